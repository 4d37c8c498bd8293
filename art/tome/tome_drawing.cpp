// The Tome controls page's drawing (see tome_drawing.h).
#include "art/tome/tome_drawing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <new>

#include "art/hand_font.h"
#include "platform/log_line.h"
#include "textures/image_io.h"
#include "textures/texture_settings.h"

namespace {

constexpr float kInk[3] = {38.0f, 27.0f, 17.0f};
constexpr float kInkOpacity = 0.86f;
constexpr float kInkWeight = 1.4f;
constexpr int kIconBox = 116;
constexpr int kIconStep = 126;  // a box and its gap
constexpr int kTextGap = 16;
constexpr float kLabelWidth = 848.0f;  // from column 770 to 1618
// A glyph picture is a button drawn into a 116-pixel box; one far larger is
// refused before it is decoded.
constexpr uint32_t kMaxIconSide = 2048;
// Grey and coloured, as the silhouettes tell a picture's parts apart.
constexpr int kGreyRange = 40;

// The glyph pictures by name, loaded once each (a failure too). Never
// destroyed: a worker may draw while the process exits.
struct IconCache {
  // Held while a picture loads too, so two threads asking for the same name do not both read the
  // file.
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const TomeIcon>> icons;
};
IconCache& icon_cache() {
  static IconCache* cache = new IconCache;
  return *cache;
}

// The spread between the strongest and weakest colour channel: (120, 120, 130) gives 10 and counts
// as grey, (200, 40, 40) gives 160 and counts as coloured.
int range_of(const uint8_t* p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}); }

// Moves the three colour channels the fraction `a`, from 0 to 1, of the way to the ink. Repeated
// calls on one pixel darken it further without passing the ink colour.
void lay_ink(float* channel, float a) {
  for (int c = 0; c < 3; ++c) channel[c] += (kInk[c] - channel[c]) * a;
}

// "a|b" gives two names and an entry without a bar gives one. The result is never empty: an empty
// entry gives one empty name.
std::vector<std::string> split_names(const std::string& entry) {
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t bar; (bar = entry.find('|', start)) != std::string::npos; start = bar + 1)
    names.push_back(entry.substr(start, bar - start));
  names.push_back(entry.substr(start));
  return names;
}

// The same test that decides whether draw_icon_box draws, so the measured width and the drawn
// boxes agree.
bool any_loaded(const std::string& entry) {
  for (const std::string& name : split_names(entry)) {
    if (!tome_icon(name)->pixels.empty()) return true;
  }
  return false;
}

// One box of the entry's pictures drawn together as ink silhouettes of
// their alpha; false when none of them has pixels.
bool draw_icon_box(PageCanvas& canvas, const std::string& entry, int x, int y) {
  std::vector<std::shared_ptr<const TomeIcon>> drawn;
  for (const std::string& name : split_names(entry)) {
    std::shared_ptr<const TomeIcon> icon = tome_icon(name);
    if (!icon->pixels.empty()) drawn.push_back(std::move(icon));
  }
  if (drawn.empty()) return false;
  // `y` is the middle of the box, while `x` is its left edge.
  const int top = y - kIconBox / 2;
  for (int v = 0; v < kIconBox; ++v) {
    const int row = top + v;
    if (row < 0 || row >= PageCanvas::kHeight) continue;
    for (int u = 0; u < kIconBox; ++u) {
      const int column = x + u;
      if (column < 0 || column >= PageCanvas::kWidth) continue;
      float e = 0.0f;
      // The strongest picture wins at each pixel; adding them would make overlapping parts darker
      // than a single silhouette.
      for (const auto& icon : drawn) {
        const int w = int(icon->width), h = int(icon->height);
        // The block of picture pixels behind this box pixel. A picture 232 wide gives columns 10
        // and 11 for u = 5. One 58 wide would give an empty range for u = 2, from 1 to 1, so at
        // least one column and one row is taken.
        const int c0 = w * u / kIconBox, c1 = std::max(c0 + 1, w * (u + 1) / kIconBox);
        const int r0 = h * v / kIconBox, r1 = std::max(r0 + 1, h * (v + 1) / kIconBox);
        float sum = 0.0f;
        int count = 0;
        for (int r = r0; r < r1 && r < h; ++r) {
          for (int c = c0; c < c1 && c < w; ++c) {
            const uint8_t* p = &icon->pixels[(size_t(r) * size_t(w) + size_t(c)) * 4];
            const float alpha = p[3];
            // A picture of one kind counts by alpha alone. In a mixed one the coloured parts count
            // in full and the grey parts not at all, or at 0.3 for a direction pad, which keeps
            // its body faintly visible beside the coloured arm. Skipped pixels still enter
            // `count`, which softens the edges.
            if (!icon->mixed) {
              sum += alpha;
            } else if (range_of(p) > kGreyRange) {
              sum += alpha;
            } else if (icon->dpad) {
              sum += 0.3f * alpha;
            }
            ++count;
          }
        }
        if (count > 0) e = std::max(e, sum / float(count));
      }
      const float a = e / 255.0f * kInkOpacity;
      if (a > 0.0f) lay_ink(canvas.at(column, row), a);
    }
  }
  return true;
}

}  // namespace

// Never returns null: a picture that could not be loaded comes back with empty pixels, which is
// what callers test. That result is cached as well, so the file is not tried again and the log
// line appears once until tome_icons_forget.
std::shared_ptr<const TomeIcon> tome_icon(const std::string& name) {
  IconCache& cache = icon_cache();
  std::scoped_lock lock(cache.mutex);
  if (auto it = cache.icons.find(name); it != cache.icons.end()) return it->second;
  auto icon = std::make_shared<TomeIcon>();
  const std::string path = texture_resource_dir() + "/ui/glyphs/" + name;
  if (!load_png_rgba(path, icon->pixels, icon->width, icon->height, kMaxIconSide) ||
      icon->pixels.size() != size_t(icon->width) * icon->height * 4) {
    icon->pixels.clear();
    log_topic("tome", "icon missing: %s", name.c_str());
  } else {
    bool grey = false, coloured = false;
    for (size_t i = 0; i < icon->pixels.size(); i += 4) {
      const uint8_t* p = &icon->pixels[i];
      // Mostly transparent pixels are left out, since the colours of a soft edge could make a
      // plain picture look mixed.
      if (p[3] < 128) continue;
      (range_of(p) <= kGreyRange ? grey : coloured) = true;
    }
    icon->mixed = grey && coloured;
    for (const char* arm : {"/dup.", "/ddown.", "/dleft.", "/dright."}) {
      if (name.find(arm) != std::string::npos) icon->dpad = true;
    }
  }
  cache.icons.emplace(name, icon);
  return icon;
}

void tome_icons_forget() {
  IconCache& cache = icon_cache();
  std::scoped_lock lock(cache.mutex);
  // Pictures already handed out stay alive through their shared pointers, so a drawing in progress
  // is not disturbed.
  cache.icons.clear();
}

// `y` is the baseline and `x` the start of the text. Returns the x where the text ends, whether or
// not anything was drawn, so callers can place what follows.
float tome_draw_text(PageCanvas& canvas, const std::string& text, float x, float y, float size) {
  const HandFont& font = hand_font();
  // Leaves 1.1 times the size above the baseline: y = 250 at size 100 gives row 140, and the
  // baseline is row 110 of the line.
  const int top = int(y - 1.1f * size);
  CoverageLine line;
  // The line's baseline row puts the glyphs on canvas row trunc(y).
  if (!hand_font_lay_out(font, text, size, int(y) - top, line))
    return x + hand_font_measure(font, text, size);
  std::vector<uint8_t> ink;
  hand_font_thicken(line, kInkWeight, ink);
  const int left = int(x - 0.25f * size);
  for (int32_t v = 0; v < line.height; ++v) {
    const int row = top + v;
    if (row < 0 || row >= PageCanvas::kHeight) continue;
    for (int32_t u = 0; u < line.width; ++u) {
      const uint8_t c = ink[size_t(v) * size_t(line.width) + size_t(u)];
      const int column = left + u;
      if (c == 0 || column < 0 || column >= PageCanvas::kWidth) continue;
      lay_ink(canvas.at(column, row), float(c) / 255.0f * kInkOpacity);
    }
  }
  return x + hand_font_measure(font, text, size);
}

int tome_icons_width(const std::vector<std::string>& entries) {
  int sum = 0;
  for (const std::string& entry : entries) {
    // A leading "=" marks an entry to be written as text; the sign itself is neither measured nor
    // drawn.
    if (!entry.empty() && entry[0] == '=') {
      sum += int(hand_font_measure(std::string_view(entry).substr(1), kTomeTextSize)) + kTextGap;
    } else if (any_loaded(entry)) {
      // An entry none of whose pictures loaded is not drawn: it takes no room.
      sum += kIconStep;
    }
  }
  // Takes off the gap after the last box: two boxes give 252 - 10 = 242.
  return sum == 0 ? 0 : sum - (kIconStep - kIconBox);
}

void tome_draw_icons(PageCanvas& canvas, const std::vector<std::string>& entries, int x, int y) {
  for (const std::string& entry : entries) {
    if (!entry.empty() && entry[0] == '=') {
      // `y` is the middle of the boxes; a baseline 0.28 of the size lower sets the letters about
      // level with them.
      const float end =
          tome_draw_text(canvas, entry.substr(1), float(x), float(y) + 0.28f * kTomeTextSize, kTomeTextSize);
      x = int(end) + kTextGap;
    } else if (draw_icon_box(canvas, entry, x, y)) {
      x += kIconStep;
    }
  }
}

// On false `picture` holds no usable page. Running out of memory can also leave this method as an
// exception, which draw_tome_page catches.
bool paint_tome_page(const TomePageJob& job, std::vector<uint8_t>& picture) {
  PageCanvas canvas;
  if (!make_tome_paper(job.page_pixels, canvas)) return false;
  const float size = kTomeTextSize;

  // The header: how to target, with the target button, and how to choose
  // the next enemy.
  const std::string target_line = "To target an enemy, press and hold";
  const float w1 = hand_font_measure(target_line, size);
  const std::vector<std::string> target = {job.target_icon};
  const int wi = tome_icons_width(target);
  const float end =
      tome_draw_text(canvas, target_line, 864.0f - (float(wi) + w1 + 24.0f) / 2.0f, 250.0f, size);
  tome_draw_icons(canvas, target, int(end + 24.0f), 217);
  const std::string next_line = "Release and hold again to select the next enemy.";
  tome_draw_text(canvas, next_line, 864.0f - hand_font_measure(next_line, size) / 2.0f, 375.0f, size);

  // The rows: icons ending 10 pixels left of column 720, labels from 770,
  // shrunk to 848 pixels when wider.
  for (size_t n = 0; n < job.rows.size(); ++n) {
    const TomePageRow& row = job.rows[n];
    // The middle of the row, 112 pixels apart: row 0 at 530, row 3 at 866.
    const int y = 530 + 112 * int(n);
    tome_draw_icons(canvas, row.icons, 720 - tome_icons_width(row.icons), y);
    const float label_size = tome_label_size(row.label);
    tome_draw_text(canvas, row.label, 770.0f, float(y) + 0.28f * label_size, label_size);
  }
  const std::string rumble = "Rumble Feature :";
  tome_draw_text(canvas, rumble, 960.0f - hand_font_measure(rumble, size), 1658.0f, size);

  // Back to the game picture's row order: its first row is the page's
  // bottom line.
  try {
    tome_canvas_picture(canvas, picture);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

float tome_label_size(const std::string& label) {
  const float width = hand_font_measure(label, kTomeTextSize);
  // A label 1060 wide is written at 0.8 of the usual size, which brings it to 848, given that
  // width grows in step with size.
  return width > kLabelWidth ? kLabelWidth / width * kTomeTextSize : kTomeTextSize;
}

void tome_canvas_picture(const PageCanvas& canvas, std::vector<uint8_t>& picture) {
  // The fill with 255 sets the alpha, because the loop below writes only the three colours.
  picture.assign(kTomePictureBytes, 255);
  for (int32_t r = 0; r < PageCanvas::kHeight; ++r) {
    uint8_t* out = &picture[size_t(r) * kTomePictureWidth * 4];
    for (int32_t j = 0; j < PageCanvas::kWidth; ++j) {
      const float* p = canvas.at(j, PageCanvas::kHeight - 1 - r);
      for (int c = 0; c < 3; ++c)
        out[size_t(j) * 4 + size_t(c)] = uint8_t(std::clamp(p[c], 0.0f, 255.0f) + 0.5f);
    }
  }
}

// Takes over the job, which is freed on return. Each run that gets through painting, or fails for
// lack of memory there, reports back with the job's signature: tome_page_store with the picture or
// tome_page_abandon without one.
void draw_tome_page(std::unique_ptr<TomePageJob> job) {
  std::vector<uint8_t> picture;
  bool painted = false;
  try {
    painted = paint_tome_page(*job, picture);
  } catch (const std::bad_alloc&) {
    painted = false;
  }
  if (!painted) {
    log_topic("tome", "no memory to draw the controls page: it stays as on the disc");
    tome_page_abandon(job->signature);
    return;
  }
  log_topic("tome", "controls page drawn (%zu rows, %s)", job->rows.size(), job->style.c_str());
  tome_page_store(std::move(picture), job->signature);
}
