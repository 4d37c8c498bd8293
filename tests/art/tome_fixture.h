// The Tome page tests' resource folder, made once per process: a DejaVu
// face of the build root as the hand font, and synthetic glyph pictures for
// the "xbox" and "kb" styles (solid discs, a grey ring around a coloured
// centre for the mixed pictures, the d-pad arms mixed too). Also a synthetic
// 432x480 page: paper with a slight gradient and dark print.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sdk/pad/controls/controls.h"
#include "sdk/pad/controls/glyphs.h"
#include "textures/image_io.h"
#include "textures/texture_settings.h"

namespace tome_test {

namespace fs = std::filesystem;

inline const fs::path kHandFontSource = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A picture of a disc of radius `r` in a square of `side`: `inner` inside
// `r / 2`, `outer` between, transparent outside.
inline std::vector<uint8_t> disc(int side, const uint8_t inner[3], const uint8_t outer[3]) {
  std::vector<uint8_t> rgba(size_t(side) * side * 4, 0);
  const float c = (side - 1) / 2.0f, r = side / 2.0f;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const float d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c));
      if (d > r) continue;
      uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
      const uint8_t* colour = d < r / 2 ? inner : outer;
      p[0] = colour[0], p[1] = colour[1], p[2] = colour[2], p[3] = 255;
    }
  return rgba;
}

inline fs::path resource_folder() {
  static const fs::path folder = [] {
    const fs::path res = fs::temp_directory_path() / ("art_tome_res_" + std::to_string(getpid()));
    fs::remove_all(res);
    fs::create_directories(res / "fonts");
    if (fs::exists(kHandFontSource)) fs::copy_file(kHandFontSource, res / "fonts" / "LaBelleAurore.ttf");
    const uint8_t white[3] = {240, 240, 240}, grey[3] = {128, 128, 128}, green[3] = {40, 200, 60};
    for (const char* style : {"xbox", "kb"}) fs::create_directories(res / "ui" / "glyphs" / style);
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& rgba, int side) {
      png_write_rgba(res / "ui" / "glyphs" / name, rgba, uint32_t(side), uint32_t(side));
    };
    for (const char* name : {"south", "east", "west", "north", "lb", "rb", "lt", "rt", "start", "stick_l"})
      write(std::string("xbox/") + name + ".png", disc(64, white, white), 64);
    // The mixed ones: coloured in the middle, grey around it.
    for (const char* name : {"dup", "ddown", "dleft", "dright"})
      write(std::string("xbox/") + name + ".png", disc(48, green, grey), 48);
    write("xbox/l3.png", disc(200, green, grey), 200);
    for (const char* name :
         {"w", "a", "s", "d", "e", "space", "escape", "shift", "q", "r", "tab", "f", "1", "2", "3", "4"})
      write(std::string("kb/") + name + ".png", disc(32, white, white), 32);
    return res;
  }();
  return folder;
}

// Points the texture layer at the folder before the font's first use, and
// player 1's style at KV_GLYPHS.
inline void use_resources(const char* style = "xbox") {
  push_texture_resource_dir(resource_folder().string());
  setenv("KV_GLYPHS", style, 1);
  controls_glyphs_reset();
}

// Paper of about (214, 198, 166), lighter to the right, with dark print:
// two header bars and nine row bars, in the page's own row order (its row
// 479 is the top of the page as shown).
inline std::vector<uint8_t> synthetic_page() {
  std::vector<uint8_t> page(432 * 480 * 4);
  for (int row = 0; row < 480; ++row) {
    const int y = 479 - row;  // as shown
    for (int x = 0; x < 432; ++x) {
      uint8_t* p = &page[(size_t(row) * 432 + x) * 4];
      const int lift = x / 40 + y / 80;
      p[0] = uint8_t(206 + lift), p[1] = uint8_t(190 + lift), p[2] = uint8_t(158 + lift), p[3] = 255;
      const bool header =
          (y >= 50 && y < 62 && x >= 60 && x < 370) || (y >= 84 && y < 96 && x >= 40 && x < 390);
      bool rows = false;
      for (int n = 0; n < 9; ++n) {
        const int cy = (530 + 112 * n) / 4;
        rows |= y >= cy - 5 && y < cy + 5 && ((x >= 110 && x < 175) || (x >= 195 && x < 380));
      }
      if (header || rows) p[0] = 50, p[1] = 40, p[2] = 30;
    }
  }
  return page;
}

}  // namespace tome_test
