// The hand font (see hand_font.h): its one load, the line layout through the
// TrueType library's glyph boxes and coverage rasteriser, and the thickening
// of the ink.
#include "art/hand_font.h"

#include <stb_truetype.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "art/font_tables.h"
#include "platform/files.h"
#include "platform/log_line.h"
#include "textures/texture_settings.h"

namespace {

// A font file past this is none a page letters with (the largest lettering
// fonts are a few megabytes).
constexpr uint64_t kMaxFontBytes = uint64_t(64) << 20;
// The rasteriser's curve flatness, as its own bitmap calls use it.
constexpr float kFlatness = 0.35f;

// How far a glyph's outline may reach from its origin, in font heights
// (ascender to descender). Letters keep within about one; a damaged font's
// glyph that reaches thousands of pixels past its line would still cost the
// rasteriser its whole length in every row it crosses, so it is left out.
constexpr int32_t kGlyphReachHeights = 4;

std::atomic<uint64_t> g_library_calls{0};

// Written once by the first hand_font_load; read-only after it, on any thread.
// Never destroyed (see the header).
struct ProcessFont {
  std::once_flag once;
  HandFont font;
};
ProcessFont& process_font() {
  static ProcessFont* font = new ProcessFont;
  return *font;
}

float scale_of(const HandFont& font, float size) {
  return size / float(font.tables->ascender - font.tables->descender);
}

float kerning(const HandFont& font, uint8_t first, uint8_t second) {
  return float(font_pair_kerning(font.bytes, *font.tables, first, second));
}

// The line's sides from the text and the size, or false past the bound.
bool line_sides(float measure, float size, int64_t* width, int64_t* height) {
  const auto bounded = [](float v) { return std::isfinite(v) ? std::clamp(v, -1e12f, 1e12f) : 1e12f; };
  *width = std::max<int64_t>(0, int64_t(bounded(measure)) + int64_t(bounded(size)));
  *height = std::max<int64_t>(0, int64_t(bounded(1.6f * size)));
  if (*width > kMaxLinePixels || *height > kMaxLinePixels) return false;
  return *width * *height <= kMaxLinePixels;
}

// Whether every point of the outline, control points included (the curves
// lie inside their hull), stays within `reach` font units of the origin.
// TrueType outlines are quadratic: the library leaves the second control
// point of its vertices unset for them.
bool outline_within(const stbtt_vertex* vertices, int count, int32_t reach) {
  for (int i = 0; i < count; ++i) {
    const stbtt_vertex& v = vertices[i];
    for (const int32_t c : {int32_t(v.x), int32_t(v.y), int32_t(v.cx), int32_t(v.cy)}) {
      if (c > reach || c < -reach) return false;
    }
  }
  return true;
}

// One glyph's coverage merged by maximum into the line, clipped to it: only
// the part of the glyph's box inside the line is rasterised.
void merge_glyph(const HandFont& font, int glyph, float scale, float pen, CoverageLine& line) {
  const float fx = std::floor(pen);
  // A pen that far away draws nothing on any line.
  if (!(std::fabs(fx) < 1e9f)) return;
  const float shift = pen - fx;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ++g_library_calls;
  stbtt_GetGlyphBitmapBoxSubpixel(font.info.get(), glyph, scale, scale, shift, 0.0f, &x0, &y0, &x1, &y1);
  if (x1 <= x0 || y1 <= y0) return;
  const int64_t column = int64_t(fx) + x0;
  const int64_t row = int64_t(line.baseline) + y0;
  const int64_t u0 = std::max<int64_t>(0, -column), u1 = std::min<int64_t>(x1 - x0, line.width - column);
  const int64_t v0 = std::max<int64_t>(0, -row), v1 = std::min<int64_t>(y1 - y0, line.height - row);
  if (u0 >= u1 || v0 >= v1) return;
  stbtt_vertex* vertices = nullptr;
  ++g_library_calls;
  const int count = stbtt_GetGlyphShape(font.info.get(), glyph, &vertices);
  const int32_t reach = kGlyphReachHeights * (font.tables->ascender - font.tables->descender);
  if (count > 0 && outline_within(vertices, count, reach)) {
    const int w = int(u1 - u0), h = int(v1 - v0);
    std::vector<uint8_t> coverage(size_t(w) * size_t(h), 0);
    stbtt__bitmap bitmap{w, h, w, coverage.data()};
    ++g_library_calls;
    stbtt_Rasterize(&bitmap, kFlatness, vertices, count, scale, scale, shift, 0.0f, int(x0 + u0),
                    int(y0 + v0), 1, font.info->userdata);
    for (int j = 0; j < h; ++j) {
      uint8_t* to = &line.pixels[size_t(row + v0 + j) * size_t(line.width) + size_t(column + u0)];
      const uint8_t* from = &coverage[size_t(j) * size_t(w)];
      for (int i = 0; i < w; ++i) to[i] = std::max(to[i], from[i]);
    }
  }
  stbtt_FreeShape(font.info.get(), vertices);
}

}  // namespace

HandFont::HandFont() = default;
HandFont::~HandFont() = default;

bool hand_font_open(HandFont& font, const std::string& path, std::string* problem) {
  font.loaded = false;
  font.info.reset();
  font.tables.reset();
  font.bytes.clear();
  const FileRead read = file_read_bounded(path.c_str(), kMaxFontBytes, font.bytes, true);
  if (read.status != FileReadStatus::ok) {
    if (problem != nullptr) *problem = file_read_problem(read, kMaxFontBytes, "a font");
    font.bytes.clear();
    return false;
  }
  auto tables = std::make_unique<FontTables>();
  if (std::string why = check_font_tables(font.bytes, *tables); !why.empty()) {
    if (problem != nullptr) *problem = std::move(why);
    return false;
  }
  auto info = std::make_unique<stbtt_fontinfo>();
  ++g_library_calls;
  if (stbtt_InitFont(info.get(), font.bytes.data(), 0) == 0) {
    if (problem != nullptr) *problem = "its tables cannot be read";
    return false;
  }
  font.info = std::move(info);
  font.tables = std::move(tables);
  font.loaded = true;
  return true;
}

float hand_font_measure(const HandFont& font, std::string_view text, float size) {
  if (!font.loaded || text.empty()) return 0.0f;
  const float scale = scale_of(font, size);
  float width = 0.0f;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = uint8_t(text[i]);
    width += float(font.tables->advance[c]) * scale;
    if (i + 1 < text.size()) width += kerning(font, c, uint8_t(text[i + 1])) * scale;
  }
  return width;
}

bool hand_font_lay_out(const HandFont& font, std::string_view text, float size, int32_t baseline,
                       CoverageLine& line) {
  if (!font.loaded) return false;
  int64_t width = 0, height = 0;
  if (!line_sides(hand_font_measure(font, text, size), size, &width, &height)) return false;
  line.width = int32_t(width);
  line.height = int32_t(height);
  line.baseline = baseline;
  line.pixels.assign(size_t(width * height), 0);
  if (line.pixels.empty()) return true;
  const float scale = scale_of(font, size);
  float pen = 0.25f * size;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = uint8_t(text[i]);
    const int glyph = font.tables->glyph[c];
    if (glyph < font.tables->num_glyphs) merge_glyph(font, glyph, scale, pen, line);
    pen += float(font.tables->advance[c]) * scale;
    if (i + 1 < text.size()) pen += kerning(font, c, uint8_t(text[i + 1])) * scale;
  }
  return true;
}

void hand_font_thicken(const CoverageLine& line, float weight, std::vector<uint8_t>& out) {
  out.assign(size_t(line.width) * size_t(line.height), 0);
  const int r = int(weight);
  if (-2 - r > r) return;
  // The window's offsets with a weight above 0; the rest add nothing to a
  // maximum that starts at 0.
  struct Tap {
    int dx, dy;
    float w;
  };
  std::vector<Tap> taps;
  for (int dy = -(r + 1); dy <= r + 1; ++dy) {
    for (int dx = -(r + 1); dx <= r + 1; ++dx) {
      const float w = std::clamp(weight + 0.5f - std::sqrt(float(dx * dx + dy * dy)), 0.0f, 1.0f);
      if (w > 0.0f) taps.push_back({dx, dy, w});
    }
  }
  for (int32_t y = 0; y < line.height; ++y) {
    for (int32_t x = 0; x < line.width; ++x) {
      float most = 0.0f;
      for (const Tap& t : taps) {
        const int32_t sx = x + t.dx, sy = y + t.dy;
        if (sx < 0 || sy < 0 || sx >= line.width || sy >= line.height) continue;
        most = std::max(most, float(line.pixels[size_t(sy) * size_t(line.width) + size_t(sx)]) * t.w);
      }
      out[size_t(y) * size_t(line.width) + size_t(x)] = uint8_t(most + 0.5f);
    }
  }
}

bool hand_font_render(const HandFont& font, const char* text, float size, float weight,
                      std::vector<uint8_t>& picture, int32_t* width, int32_t* height, int32_t* baseline) {
  if (text == nullptr || !font.loaded) return false;
  CoverageLine line;
  if (!hand_font_lay_out(font, text, size, int32_t(1.1f * size), line)) return false;
  hand_font_thicken(line, weight, picture);
  if (width != nullptr) *width = line.width;
  if (height != nullptr) *height = line.height;
  if (baseline != nullptr) *baseline = line.baseline;
  return true;
}

void hand_font_load() {
  ProcessFont& p = process_font();
  std::call_once(p.once, [&p] {
    const std::string path = texture_resource_dir() + "/fonts/LaBelleAurore.ttf";
    std::string problem;
    if (hand_font_open(p.font, path, &problem)) return;
    // A missing file is the common case (the font is the user's to add); a
    // file that is there but refused says why.
    if (std::error_code error; !std::filesystem::exists(path, error)) {
      log_topic("tome", "%s missing: the controls page stays as on the disc", path.c_str());
    } else {
      log_topic("tome", "%s is not a font the pictures can use (%s): the controls page stays as on the disc",
                path.c_str(), problem.c_str());
    }
  });
}

bool hand_font_loaded() {
  hand_font_load();
  return process_font().font.loaded;
}

const HandFont& hand_font() {
  hand_font_load();
  return process_font().font;
}

float hand_font_measure(std::string_view text, float size) {
  return hand_font_measure(hand_font(), text, size);
}

bool hand_font_render(const char* text, float size, float weight, std::vector<uint8_t>& picture,
                      int32_t* width, int32_t* height, int32_t* baseline) {
  return hand_font_render(hand_font(), text, size, weight, picture, width, height, baseline);
}

uint64_t hand_font_library_calls() { return g_library_calls.load(std::memory_order_relaxed); }
