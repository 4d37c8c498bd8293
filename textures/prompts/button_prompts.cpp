// Remaking the button-prompt sheet: enlarge by repetition, redraw the two
// arrows as antialiased triangles, paint the glyph cells from the glyph
// pictures (read once each, missing ones logged once).
#include "textures/prompts/button_prompts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/log_line.h"
#include "sdk/pad/controls/glyphs.h"
#include "textures/image_io.h"

namespace {

// Turns the game's sheet into a picture four times as wide and high, in steps that paint over each
// other. make_button_prompts checks size and colours, copies each texel as a 4x4 block, redraws
// two arrows of row 0 from the original texels, then lays icons over the cells of kCells. A step
// that cannot do its work leaves its cell as the enlarged copy, so the order of the steps matters.
// Icons come through icon_for, whose cache has no lock and lasts until the resource folder is set
// again.
constexpr uint32_t kSheetWidth = 512;
constexpr uint32_t kSheetHeight = 64;
constexpr uint32_t kWidth = 2048;
constexpr uint32_t kHeight = 256;

// With action 0 or above, the name comes from controls_action_glyph and both pointers stay null.
// With -1 both must be non-null, because a std::string is built from them; glyph lacks folder and
// extension, while keyboard_glyph is already a complete name.
struct PromptCell {
  int column, row;
  int action;  // -1: a fixed glyph
  int kind;
  const char* glyph;
  const char* keyboard_glyph;  // "" for none
};

// The cells that show buttons, sticks and directions, in drawing order.
constexpr PromptCell kCells[] = {
    {0, 0, 5, 2, nullptr, nullptr},
    {1, 0, 6, 2, nullptr, nullptr},
    {2, 0, 3, 1, nullptr, nullptr},
    {3, 0, 2, 1, nullptr, nullptr},
    {4, 0, 0, 1, nullptr, nullptr},
    {5, 0, 1, 1, nullptr, nullptr},
    {6, 1, 1, 1, nullptr, nullptr},
    {15, 1, 4, 2, nullptr, nullptr},
    {1, 1, -1, 0, "stick_l", ""},
    {2, 1, -1, 0, "stick_l_left", "kb/a.png"},
    {3, 1, -1, 0, "stick_l_right", "kb/d.png"},
    {4, 1, -1, 0, "stick_l_up", "kb/w.png"},
    {5, 1, -1, 0, "stick_l_down", "kb/s.png"},
    {7, 1, -1, 0, "stick_r_left", "kb/f.png"},
    {8, 1, -1, 0, "stick_r_right", "kb/h.png"},
    {9, 1, -1, 0, "stick_r_up", "kb/t.png"},
    {10, 1, -1, 0, "stick_r_down", "kb/g.png"},
    {11, 1, 10, 0, nullptr, nullptr},
    {12, 1, 11, 0, nullptr, nullptr},
    {13, 1, 8, 0, nullptr, nullptr},
    {14, 1, 9, 0, nullptr, nullptr},
};
static_assert(std::size(kCells) == 21);

struct GlyphIcon {
  std::vector<uint8_t> pixels;  // empty when the picture cannot be read
  uint32_t width = 0;
  uint32_t height = 0;
};

// Renderer's thread only.
std::string g_resource_dir = "res";
// Holds failed loads too, as entries without pixels. Map entries do not move on insertion, so a
// reference from icon_for holds until the map is cleared.
std::map<std::string, GlyphIcon> g_icons;

const GlyphIcon& icon_for(const std::string& name) {
  if (const auto it = g_icons.find(name); it != g_icons.end()) return it->second;
  GlyphIcon icon;
  const std::string path = g_resource_dir + "/ui/glyphs/" + name;
  if (!load_png_rgba(path, icon.pixels, icon.width, icon.height, gpu_picture_side()) || icon.pixels.empty()) {
    // Drops whatever a failed load left behind, so that empty pixels alone mark the failure.
    icon = GlyphIcon{};
    log_topic("buttons", "icon missing: %s", path.c_str());
  }
  return g_icons.emplace(name, std::move(icon)).first->second;
}

struct Triangle {
  float x[3], y[3];
};

// Bounds are inclusive texel indices, hence the + 1 to reach the far edge. For x0 = 8 and x1 = 23
// the base runs from 8 to 24 and the apex sits at 16.
Triangle arrow_triangle(int x0, int x1, int y0, int y1, bool up) {
  const float apex_x = float(x0 + x1 + 1) / 2.0f;
  if (up) return {{apex_x, float(x1 + 1), float(x0)}, {float(y0), float(y1 + 1), float(y1 + 1)}};
  return {{apex_x, float(x0), float(x1 + 1)}, {float(y1 + 1), float(y0), float(y0)}};
}

// Each e[i] tells on which side of one edge the point lies. Accepting all signs alike, positive or
// negative, makes the winding of the corners irrelevant.
bool inside(const Triangle& t, float px, float py) {
  float e[3];
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    e[i] = (t.x[j] - t.x[i]) * (py - t.y[i]) - (t.y[j] - t.y[i]) * (px - t.x[i]);
  }
  // Points on an edge are inside.
  return (e[0] >= 0 && e[1] >= 0 && e[2] >= 0) || (e[0] <= 0 && e[1] <= 0 && e[2] <= 0);
}

void dump_picture(const std::vector<uint8_t>& picture, const char* path) {
  if (!png_write_rgba(path, picture, kWidth, kHeight)) log_topic("buttons", "could not write %s", path);
}

}  // namespace

void button_prompts_set_resource_dir(const std::string& dir) {
  g_resource_dir = dir;
  // Remembered failures go as well, so missing icons are tried again in the new folder.
  g_icons.clear();
}

std::string button_prompts_resource_dir() { return g_resource_dir; }

// Averages the middle 12x12 texels of a 32x32 cell in the top row, hence the division by 144.
// Alpha is ignored. Column 4 covers x 138 to 149.
PromptMean prompt_cell_mean(const uint8_t* sheet, int column) {
  int sum[3] = {0, 0, 0};
  for (int y = 10; y <= 21; ++y) {
    for (int x = 32 * column + 10; x <= 32 * column + 21; ++x) {
      const uint8_t* t = sheet + (size_t(y) * kSheetWidth + size_t(x)) * 4;
      for (int c = 0; c < 3; ++c) sum[c] += t[c];
    }
  }
  return {sum[0] / 144, sum[1] / 144, sum[2] / 144};
}

void redraw_arrow_cell(const uint8_t* sheet, uint8_t* picture, int column) {
  // Two boxes are gathered: one around every texel that is not fully transparent, one around the
  // nearly white ones. They start inverted, so a cell without such texels fails the size test
  // below.
  int min_x = 32, max_x = -1, min_y = 32, max_y = -1;
  int w_min_x = 32, w_max_x = -1, w_min_y = 32, w_max_y = -1;
  auto texel = [&](int x, int y) { return sheet + (size_t(y) * kSheetWidth + size_t(32 * column + x)) * 4; };
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint8_t* t = texel(x, y);
      if (t[3] == 0) continue;
      min_x = std::min(min_x, x), max_x = std::max(max_x, x), min_y = std::min(min_y, y),
      max_y = std::max(max_y, y);
      if (t[0] > 200 && t[1] > 200 && t[2] > 200) {
        w_min_x = std::min(w_min_x, x), w_max_x = std::max(w_max_x, x);
        w_min_y = std::min(w_min_y, y), w_max_y = std::max(w_max_y, y);
      }
    }
  }
  // The bright box must be at least 5 texels wide and 4 high; otherwise the cell is left
  // untouched.
  if (w_max_x < w_min_x + 4 || w_max_y < w_min_y + 3) return;
  auto count_row = [&](int y) {
    int n = 0;
    for (int x = w_min_x; x <= w_max_x; ++x) n += texel(x, y)[3] != 0 && texel(x, y)[0] > 200;
    return n;
  };
  // The row with fewer bright texels is taken as the tip. Equal counts give a downward arrow.
  const bool up = count_row(w_min_y) < count_row(w_max_y);
  const Triangle inner = arrow_triangle(w_min_x, w_max_x, w_min_y, w_max_y, up);
  const Triangle outer = arrow_triangle(min_x, max_x, min_y, max_y, up);
  constexpr float kOffsets[4] = {0.125f, 0.375f, 0.625f, 0.875f};
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      int a = 0, o = 0;
      for (float p : kOffsets) {
        for (float q : kOffsets) {
          // An output pixel is a quarter texel wide, so its 4x4 sample points are divided by 4 to
          // land in the sheet's coordinates.
          const float sx = (float(x) + q) / 4.0f;
          const float sy = (float(y) + p) / 4.0f;
          a += inside(inner, sx, sy);
          o += inside(outer, sx, sy);
        }
      }
      const int n = std::max(a, o);
      // Inner samples count as 255 and the remaining covered ones as 24, averaged over covered
      // samples only; coverage goes to alpha. With a = 8 and o = 16, grey is (2040 + 192) / 16 =
      // 139 and alpha 255.
      const uint8_t g = n == 0 ? 0 : uint8_t((255 * a + 24 * (n - a)) / n);
      uint8_t* out = picture + (size_t(y) * kWidth + size_t(128 * column + x)) * 4;
      out[0] = out[1] = out[2] = g;
      out[3] = uint8_t(255 * n / 16);
    }
  }
}

void draw_icon_cell(const uint8_t* icon, uint32_t w, uint32_t h, uint8_t* picture, int column, int row) {
  for (uint32_t j = 0; j < 128; ++j) {
    const uint32_t y0 = j * h / 128;
    // Keeps the source box at least one row high when the icon is smaller than the cell. With h =
    // 64 and j = 2 both bounds come to 1, so row 1 is read. The icon must have non-zero sides.
    const uint32_t y1 = std::max((j + 1) * h / 128, y0 + 1);
    for (uint32_t i = 0; i < 128; ++i) {
      const uint32_t x0 = i * w / 128;
      const uint32_t x1 = std::max((i + 1) * w / 128, x0 + 1);
      uint64_t sum[3] = {0, 0, 0};
      uint64_t alpha = 0;
      uint64_t n = 0;
      for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
          const uint8_t* p = icon + (size_t(y) * w + x) * 4;
          // Weighting by alpha keeps the colour of transparent pixels out of the edges: one opaque
          // white and one clear black pixel give white at alpha 127.
          for (int c = 0; c < 3; ++c) sum[c] += uint64_t{p[c]} * p[3];
          alpha += p[3];
          ++n;
        }
      }
      // The game draws this sheet upside down.
      uint8_t* out = picture + (size_t(128 * row + 127 - j) * kWidth + size_t(128 * column) + i) * 4;
      for (int c = 0; c < 3; ++c) out[c] = alpha == 0 ? 0 : uint8_t(sum[c] / alpha);
      out[3] = uint8_t(alpha / n);
    }
  }
}

int make_button_prompts(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t** out_pixels,
                        uint32_t* out_width, uint32_t* out_height) {
  if (width != kSheetWidth || height != kSheetHeight || !pixels) return 0;
  const PromptMean green = prompt_cell_mean(pixels, 4);
  const PromptMean red = prompt_cell_mean(pixels, 5);
  // Green must lead by more than 20 and red by more than 40 in their cells, or the sheet is
  // refused with the outputs untouched.
  if (!(green.g > green.r + 20 && green.g > green.b + 20 && red.r > red.g + 40 && red.r > red.b + 40))
    return 0;
  std::vector<uint8_t> picture(size_t{kWidth} * kHeight * 4);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      std::memcpy(&picture[(size_t(y) * kWidth + x) * 4], pixels + (size_t(y / 4) * kSheetWidth + x / 4) * 4,
                  4);
    }
  }
  redraw_arrow_cell(pixels, picture.data(), 6);
  redraw_arrow_cell(pixels, picture.data(), 15);
  const std::string style = controls_glyph_style();
  for (const PromptCell& cell : kCells) {
    std::string name;
    if (cell.action >= 0) {
      name = controls_action_glyph(cell.action, cell.kind);
    } else if (style == "kb") {
      name = cell.keyboard_glyph;
    } else {
      name = style + "/" + cell.glyph + ".png";
    }
    if (name.empty()) continue;
    const GlyphIcon& icon = icon_for(name);
    if (icon.pixels.empty()) continue;
    draw_icon_cell(icon.pixels.data(), icon.width, icon.height, picture.data(), cell.column, cell.row);
  }
  if (const char* dump = std::getenv("KV_BUTTONS_DUMP")) dump_picture(picture, dump);
  // The caller takes ownership of this block; the vector's own memory ends with this function.
  auto* block = static_cast<uint8_t*>(std::malloc(picture.size()));
  if (!block) return 0;
  std::memcpy(block, picture.data(), picture.size());
  *out_pixels = block;
  *out_width = kWidth;
  *out_height = kHeight;
  return 1;
}
