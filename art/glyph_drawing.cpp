// The glyph-art drawing tools (see glyph_drawing.h).
#include "art/glyph_drawing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/log_line.h"
#include "textures/image_io.h"
#include "textures/texture_settings.h"

namespace {

// How far around the marked box the fill reads colours.
constexpr int32_t kFillMargin = 24;
// Largest gap between a pixel's strongest and weakest channel that still counts as grey: (200,
// 170, 160) has a gap of 40 and is grey, a gap of 41 is coloured.
constexpr float kGreyRange = 40.0f;

// A level of the fill's pyramid: sums of colours and weights.
struct Level {
  int32_t width = 0, height = 0;
  // Holds sums until push divides them by weight, so a colour may only be read together with its
  // weight.
  std::vector<float> colour;  // 4 a pixel
  std::vector<float> weight;
};

// Pull: each coarse pixel sums its (up to) four children.
Level coarser(const Level& fine) {
  Level c;
  // Halving rounds up so that an odd last column keeps a parent: width 5 gives 3, and x = 4 lands
  // in column 2. A side of 1 stays 1, which lets the other side go on shrinking.
  c.width = (fine.width + 1) / 2;
  c.height = (fine.height + 1) / 2;
  c.colour.assign(size_t(c.width) * c.height * 4, 0.0f);
  c.weight.assign(size_t(c.width) * c.height, 0.0f);
  for (int32_t y = 0; y < fine.height; ++y)
    for (int32_t x = 0; x < fine.width; ++x) {
      const size_t f = size_t(y) * fine.width + x, k = size_t(y / 2) * c.width + x / 2;
      for (int ch = 0; ch < 4; ++ch) c.colour[k * 4 + ch] += fine.colour[f * 4 + ch];
      c.weight[k] += fine.weight[f];
    }
  return c;
}

// Push: the pixels of `fine` without a colour of their own take the coarser
// level's, bilinear over its pixels that have one; then every pixel is
// normalised.
void push(const Level& coarse, Level& fine) {
  for (int32_t y = 0; y < fine.height; ++y) {
    // The fine pixel's centre in coarse pixel coordinates: y = 1 gives 0.25, y = 2 gives 0.75. Row
    // 0 would give -0.25, so the clamp is what keeps the taps inside the level.
    const float cy = std::min(std::max((float(y) + 0.5f) * 0.5f - 0.5f, 0.0f), float(coarse.height - 1));
    const int32_t y0 = int32_t(cy), y1 = std::min(y0 + 1, coarse.height - 1);
    const float fy = cy - float(y0);
    for (int32_t x = 0; x < fine.width; ++x) {
      const size_t f = size_t(y) * fine.width + x;
      // A weight of 1 or more means at least one unmasked pixel lies under this one, so its own
      // mean wins over the coarser guess.
      if (fine.weight[f] >= 1.0f) continue;
      const float cx = std::min(std::max((float(x) + 0.5f) * 0.5f - 0.5f, 0.0f), float(coarse.width - 1));
      const int32_t x0 = int32_t(cx), x1 = std::min(x0 + 1, coarse.width - 1);
      const float fx = cx - float(x0);
      const struct {
        int32_t x, y;
        float w;
      } taps[4] = {
          {x0, y0, (1 - fx) * (1 - fy)}, {x1, y0, fx * (1 - fy)}, {x0, y1, (1 - fx) * fy}, {x1, y1, fx * fy}};
      float sum = 0.0f, colour[4] = {0, 0, 0, 0};
      for (const auto& t : taps) {
        const size_t k = size_t(t.y) * coarse.width + t.x;
        if (coarse.weight[k] <= 0.0f || t.w <= 0.0f) continue;
        sum += t.w;
        // The division matters for the coarsest level, which no push has normalised; on the levels
        // below it the weight is already 1.
        for (int ch = 0; ch < 4; ++ch) colour[ch] += t.w * (coarse.colour[k * 4 + ch] / coarse.weight[k]);
      }
      if (sum <= 0.0f) continue;
      for (int ch = 0; ch < 4; ++ch) fine.colour[f * 4 + ch] = colour[ch] / sum;
      fine.weight[f] = 1.0f;
    }
  }
  // Turns sums into means: a pixel that gathered three known children has weight 3, and its colour
  // is divided by 3. Pixels filled above have weight 1 and do not change.
  for (size_t f = 0; f < fine.weight.size(); ++f) {
    if (fine.weight[f] <= 0.0f) continue;
    for (int ch = 0; ch < 4; ++ch) fine.colour[f * 4 + ch] /= fine.weight[f];
    fine.weight[f] = 1.0f;
  }
}

// The dither of region row i, column j: -1.5 .. +1.5.
float dither(uint32_t i, uint32_t j) {
  // Unsigned products wrap, which is well defined, and only the position goes in, so the same
  // region gets the same dither each time.
  const uint32_t m = i * 668265263u + j * 374761393u;
  const uint32_t v = (((m ^ (m >> 13)) * 15834977u) >> 16) & 255u;
  return (float(v) / 255.0f - 0.5f) * 3.0f;
}

// Alpha is left out; callers judge it themselves.
float channel_range(const uint8_t* p) {
  return float(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}));
}

// The glyph's filled outline: the transparent pixels reached from the
// border keep their alpha, the rest (the glyph and its enclosed holes) 255.
std::vector<uint8_t> filled_outline(const GlyphIcon& icon) {
  const int32_t w = icon.width, h = icon.height;
  // Starts full, so whatever the flood from the border never reaches counts as part of the glyph.
  std::vector<uint8_t> outline(size_t(w) * h, 255);
  std::vector<uint8_t> reached(size_t(w) * h, 0);
  std::vector<int32_t> stack;
  const auto visit = [&](int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    const size_t k = size_t(y) * w + x;
    // Alpha of 128 or more stops the flood, so a clear hole inside a closed ring stays 255, while
    // the soft outer edge is reached and keeps its own alpha.
    if (reached[k] || icon.pixels[k * 4 + 3] >= 128) return;
    // Marked before it is pushed, so a pixel enters the stack at most once.
    reached[k] = 1;
    stack.push_back(int32_t(k));
  };
  for (int32_t x = 0; x < w; ++x) visit(x, 0), visit(x, h - 1);
  for (int32_t y = 0; y < h; ++y) visit(0, y), visit(w - 1, y);
  while (!stack.empty()) {
    const int32_t k = stack.back();
    stack.pop_back();
    const int32_t x = k % w, y = k / w;
    visit(x + 1, y), visit(x - 1, y), visit(x, y + 1), visit(x, y - 1);
  }
  for (size_t k = 0; k < reached.size(); ++k)
    if (reached[k]) outline[k] = icon.pixels[k * 4 + 3];
  return outline;
}

// The mutex guards the map only. The icons are const once stored, so jobs read them without the
// lock.
struct GlyphCache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const GlyphIcon>> icons;
};
// Never destroyed: a detached job may draw while the process exits.
GlyphCache& glyph_cache() {
  static GlyphCache* cache = new GlyphCache;
  return *cache;
}

// Never returns null: a failure gives an icon with empty pixels, which draw_glyph_icons skips. An
// empty name, an unbound action, ends the same way but without a log line.
std::shared_ptr<const GlyphIcon> load_icon(const std::string& name) {
  auto icon = std::make_shared<GlyphIcon>();
  icon->name = name;
  if (name.empty()) return icon;
  uint32_t width = 0, height = 0;
  const std::string path = texture_resource_dir() + "/ui/glyphs/" + name;
  if (!load_png_rgba(path, icon->pixels, width, height) ||
      icon->pixels.size() != size_t(width) * height * 4 || width == 0 || height == 0) {
    // Empty pixels are the sign of failure, so a partial or mismatched read must not leave any
    // behind.
    icon->pixels.clear();
    log_topic("glyph-art", "icon missing: %s", name.c_str());
    return icon;
  }
  icon->width = int32_t(width);
  icon->height = int32_t(height);
  // Needs the width and height set just above.
  icon->outline = filled_outline(*icon);
  bool grey = false, coloured = false;
  for (size_t i = 0; i < icon->pixels.size(); i += 4) {
    // Faint edge pixels have no say in whether the glyph is mixed.
    if (icon->pixels[i + 3] < 128) continue;
    (channel_range(&icon->pixels[i]) > kGreyRange ? coloured : grey) = true;
  }
  icon->mixed = grey && coloured;
  // The slash and the dot pin the whole file name: "style/dup.png" matches, "style/dup_x.png" does
  // not.
  for (const char* arm : {"/dup.", "/ddown.", "/dleft.", "/dright."})
    if (name.find(arm) != std::string::npos) icon->dpad = true;
  return icon;
}

// What one glyph gives a square pixel: its cell's coverage, colour, outline
// and ink values.
struct CellValue {
  // All values run 0..255; the colour is the mean weighted by alpha, not multiplied by it.
  float coverage = 0.0f, colour[3] = {0, 0, 0}, outline = 0.0f, ink = 0.0f;
};

// Averages the block of icon pixels that falls under cell (i, j) of a square of `side` cells.
CellValue cell_value(const GlyphIcon& icon, int32_t i, int32_t j, int32_t side) {
  const int32_t w = icon.width, h = icon.height;
  // At least one row is read even when the glyph is enlarged: 4 rows over 8 cells give cell 1 the
  // range 0..0, widened to 0..1. The columns work alike.
  const int32_t r0 = h * i / side, r1 = std::max(h * (i + 1) / side, r0 + 1);
  const int32_t c0 = w * j / side, c1 = std::max(w * (j + 1) / side, c0 + 1);
  float alpha = 0.0f, colour[3] = {0, 0, 0}, outline = 0.0f, ink = 0.0f;
  int32_t n = 0;
  for (int32_t r = r0; r < std::min(r1, h); ++r)
    for (int32_t c = c0; c < std::min(c1, w); ++c, ++n) {
      const size_t k = size_t(r) * w + c;
      const uint8_t* p = &icon.pixels[k * 4];
      const float a = p[3];
      alpha += a;
      // Weighting by alpha keeps the hidden colour of clear pixels out: an opaque 200 beside a
      // clear 0 averages to 200, with a coverage of 127.5.
      for (int ch = 0; ch < 3; ++ch) colour[ch] += a * float(p[ch]);
      outline += icon.outline[k];
      float weight = a;
      // In a mixed glyph the coloured part carries the meaning, so grey pixels give no ink. D-pad
      // arms keep them at 0.3, so the rest of the pad shows faintly.
      if (icon.mixed && channel_range(p) <= kGreyRange) weight = icon.dpad ? 0.3f * a : 0.0f;
      ink += weight;
    }
  CellValue v;
  if (n == 0) return v;
  v.coverage = alpha / float(n);
  for (int ch = 0; ch < 3; ++ch) v.colour[ch] = alpha > 0.0f ? colour[ch] / alpha : 0.0f;
  v.outline = outline / float(n);
  v.ink = ink / float(n);
  return v;
}

// t runs from 0 (untouched) to 1 (replaced). Alpha moves towards 255 by the same share, so drawing
// on a cleared pixel makes it opaque again: alpha 0 with t = 0.5 becomes 127.5.
void lay(float* p, const float colour[3], float t) {
  for (int ch = 0; ch < 3; ++ch) p[ch] += (colour[ch] - p[ch]) * t;
  p[3] += (255.0f - p[3]) * t;
}

}  // namespace

// Copies the unmarked pixels of the box and its margin into a base level, halves that down to a
// single pixel, then pushes colours back up to the base. The mask covers the whole image, not just
// the box.
void fill_masked(GlyphImage& image, const std::vector<uint8_t>& mask, int32_t x0, int32_t y0, int32_t x1,
                 int32_t y1) {
  const int32_t rx0 = std::max(x0 - kFillMargin, 0), rx1 = std::min(x1 + kFillMargin, image.width);
  const int32_t ry0 = std::max(y0 - kFillMargin, 0), ry1 = std::min(y1 + kFillMargin, image.height);
  if (rx1 <= rx0 || ry1 <= ry0) return;
  std::vector<Level> levels(1);
  // Valid only until the vector grows below; after that the base must be reached as levels[0].
  Level& base = levels[0];
  base.width = rx1 - rx0;
  base.height = ry1 - ry0;
  base.colour.assign(size_t(base.width) * base.height * 4, 0.0f);
  base.weight.assign(size_t(base.width) * base.height, 0.0f);
  for (int32_t y = ry0; y < ry1; ++y)
    for (int32_t x = rx0; x < rx1; ++x) {
      if (mask[size_t(y) * image.width + x]) continue;
      const size_t k = size_t(y - ry0) * base.width + (x - rx0);
      std::copy_n(image.at(x, y), 4, &base.colour[k * 4]);
      base.weight[k] = 1.0f;
    }
  while (levels.back().width > 1 || levels.back().height > 1) levels.push_back(coarser(levels.back()));
  // With every pixel marked there is no colour to spread. The tiny weight makes the top pixel
  // count as known, so the fill comes out as zeros plus dither instead of being skipped at each
  // level.
  levels.back().weight[0] = std::max(levels.back().weight[0], 0.000001f);
  // Coarsest first, since a push reads a level that is already complete. With three levels it runs
  // 2 into 1, then 1 into 0.
  for (size_t l = levels.size() - 1; l-- > 0;) push(levels[l + 1], levels[l]);
  for (int32_t y = ry0; y < ry1; ++y)
    for (int32_t x = rx0; x < rx1; ++x) {
      if (!mask[size_t(y) * image.width + x]) continue;
      const uint32_t i = uint32_t(y - ry0), j = uint32_t(x - rx0);
      const float* c = &levels[0].colour[(size_t(i) * levels[0].width + j) * 4];
      // One value for all three channels, so the dither shifts brightness and not hue.
      const float n = dither(i, j);
      float* p = image.at(x, y);
      for (int ch = 0; ch < 3; ++ch) p[ch] = c[ch] + n;
      p[3] = c[3];
    }
}

// Builds a mask of the ellipse and hands it to fill_masked; a wiped spot thus takes its
// surroundings' colours, even when it is then made transparent.
void erase_ellipse(GlyphImage& image, float cx, float cy, float rx, float ry, float angle, bool clear_alpha,
                   bool spare_red) {
  const float s = image.scale;
  const float a = angle * 3.1415927f / 180.0f, c = std::cos(a), si = std::sin(a);
  // The larger half-axis bounds the ellipse at any angle, so the box needs no rotation of its own.
  const float r = std::max(rx, ry) * s;
  const int32_t x0 = std::max(int32_t(cx * s - r) - 1, 0),
                x1 = std::min(int32_t(cx * s + r) + 2, image.width);
  const int32_t y0 = std::max(int32_t(cy * s - r) - 1, 0),
                y1 = std::min(int32_t(cy * s + r) + 2, image.height);
  if (x1 <= x0 || y1 <= y0) return;
  std::vector<uint8_t> mask(size_t(image.width) * image.height, 0);
  for (int32_t py = y0; py < y1; ++py)
    for (int32_t px = x0; px < x1; ++px) {
      const float dx = (float(px) + 0.5f) / s - cx, dy = (float(py) + 0.5f) / s - cy;
      // The offset turned into the ellipse's own axes and measured in half-axes, so inside is
      // simply u² + v² <= 1.
      const float u = (dx * c + dy * si) / rx, v = (dy * c - dx * si) / ry;
      if (u * u + v * v > 1.0f) continue;
      // A spared pixel stays unmarked, so its red also feeds the fill around it.
      if (spare_red && glyph_reddish(image.at(px, py))) continue;
      mask[size_t(py) * image.width + px] = 1;
    }
  fill_masked(image, mask, x0, y0, x1, y1);
  // Alpha is cleared only after the fill, which would otherwise write the continued alpha over it.
  if (!clear_alpha) return;
  for (int32_t py = y0; py < y1; ++py)
    for (int32_t px = x0; px < x1; ++px)
      if (mask[size_t(py) * image.width + px]) image.at(px, py)[3] = 0.0f;
}

// The lock is held through the load, so two jobs wanting the same glyph read it once. Failures are
// cached too, which keeps the log to one line a name.
std::shared_ptr<const GlyphIcon> glyph_icon(const std::string& name) {
  GlyphCache& cache = glyph_cache();
  std::scoped_lock lock(cache.mutex);
  if (auto it = cache.icons.find(name); it != cache.icons.end()) return it->second;
  std::shared_ptr<const GlyphIcon> icon = load_icon(name);
  cache.icons.emplace(name, icon);
  return icon;
}

void glyph_icons_forget() {
  GlyphCache& cache = glyph_cache();
  std::scoped_lock lock(cache.mutex);
  // A drawing under way keeps its icons through its own shared pointers.
  cache.icons.clear();
}

void draw_glyph_icons(GlyphImage& image, const std::vector<std::string>& names, float x, float y, float size,
                      const IconStyle& style) {
  std::vector<std::shared_ptr<const GlyphIcon>> icons;
  for (const std::string& name : names)
    if (std::shared_ptr<const GlyphIcon> icon = glyph_icon(name); !icon->pixels.empty())
      icons.push_back(icon);
  if (icons.empty()) return;
  const float s = image.scale;
  const int32_t side = std::max(int32_t(size * s + 0.5f), 1);
  // Centres the square: x = 26, size 17 at scale 4 gives side 68 and x0 = 70, so it covers columns
  // 70..137 around 104.
  const int32_t x0 = int32_t(x * s - float(side) * 0.5f + 0.5f),
                y0 = int32_t(y * s - float(side) * 0.5f + 0.5f);
  for (int32_t i = 0; i < side; ++i)
    for (int32_t j = 0; j < side; ++j) {
      if (!image.inside(x0 + j, y0 + i)) continue;
      float* p = image.at(x0 + j, y0 + i);
      if (style.spare_red && glyph_reddish(p)) continue;
      CellValue best;
      float outline = 0.0f, ink = 0.0f;
      bool first = true;
      for (const auto& icon : icons) {
        const CellValue v = cell_value(*icon, i, j, side);
        // In natural style the glyph with the most coverage gives the colour, the earlier one on a
        // tie; ink and outline take the maximum over all glyphs instead.
        if (first || v.coverage > best.coverage) best = v;
        first = false;
        outline = std::max(outline, v.outline);
        ink = std::max(ink, v.ink);
      }
      if (style.natural) {
        const float t = best.coverage / 255.0f * style.opacity;
        if (t > 0.0f) lay(p, best.colour, t);
        continue;
      }
      // The plate has to go down before the ink, which would otherwise be covered.
      if (style.plate) {
        const float t = outline / 255.0f * style.opacity;
        if (t > 0.0f) lay(p, style.plate_colour, t);
      }
      const float t = ink / 255.0f * style.opacity;
      if (t > 0.0f) lay(p, style.ink, t);
    }
}
