// Glyph art's tests' resource folder, made once per process: glyph pictures
// for the "xbox", "ps" and "kb" styles, each face button a coloured disc
// around a white symbol (mixed), the d-pad arms grey around a coloured dot
// (mixed, d-pad), the stick arrows and the keys in one colour each; player 1
// bound as the tests expect; and the pictures in and out of the texture's
// row order.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "art/glyph_drawing.h"
#include "sdk/pad/controls/bindings.h"
#include "sdk/pad/controls/controls.h"
#include "sdk/pad/controls/glyphs.h"
#include "tests/art/tome_fixture.h"
#include "textures/image_io.h"
#include "textures/texture_settings.h"

namespace glyph_test {

namespace fs = std::filesystem;

struct Rgb {
  uint8_t r, g, b;
};
inline constexpr Rgb kWhite{240, 240, 240}, kGrey{128, 128, 128};
inline constexpr Rgb kSouth{40, 200, 60}, kEast{200, 40, 40}, kWest{40, 60, 220}, kNorth{230, 200, 40};
inline constexpr Rgb kStickUp{255, 0, 255}, kStickDown{0, 230, 230}, kKeyW{250, 120, 0}, kKeyS{120, 0, 250};

inline std::vector<uint8_t> disc(int side, Rgb inner, Rgb outer) {
  const uint8_t i[3] = {inner.r, inner.g, inner.b}, o[3] = {outer.r, outer.g, outer.b};
  return tome_test::disc(side, i, o);
}

inline fs::path resource_folder() {
  static const fs::path folder = [] {
    const fs::path res = fs::temp_directory_path() / ("art_glyph_res_" + std::to_string(getpid()));
    fs::remove_all(res);
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& rgba, int side) {
      fs::create_directories((res / "ui" / "glyphs" / name).parent_path());
      png_write_rgba(res / "ui" / "glyphs" / name, rgba, uint32_t(side), uint32_t(side));
    };
    for (const std::string style : {"xbox", "ps"}) {
      // The ps buttons darker, so that a style switch shows.
      const auto shade = [&](Rgb c) {
        return style == "ps" ? Rgb{uint8_t(c.r / 2), uint8_t(c.g / 2), uint8_t(c.b / 2)} : c;
      };
      write(style + "/south.png", disc(64, kWhite, shade(kSouth)), 64);
      write(style + "/east.png", disc(64, kWhite, shade(kEast)), 64);
      write(style + "/west.png", disc(64, kWhite, shade(kWest)), 64);
      write(style + "/north.png", disc(64, kWhite, shade(kNorth)), 64);
      for (const char* arm : {"dup", "ddown", "dleft", "dright"})
        write(style + "/" + arm + ".png", disc(48, kSouth, kGrey), 48);
      for (const char* name : {"lb", "rb", "lt", "rt", "start"})
        write(style + "/" + name + ".png", disc(48, kGrey, kGrey), 48);
      write(style + "/stick_l_up.png", disc(40, kStickUp, kStickUp), 40);
      write(style + "/stick_l_down.png", disc(40, kStickDown, kStickDown), 40);
    }
    write("kb/w.png", disc(32, kKeyW, kKeyW), 32);
    write("kb/s.png", disc(32, kKeyS, kKeyS), 32);
    return res;
  }();
  return folder;
}

// Player 1 on a pad: the four face actions on the face buttons, the spells
// on the d-pad in order up, down, left, right unless `spells_on_dpad` is
// false (then on the shoulders and triggers).
inline void bind_player(bool spells_on_dpad = true) {
  PlayerBindings& p = controls_player(0);
  const int32_t face[8] = {BUTTON_SOUTH, BUTTON_EAST, BUTTON_WEST, BUTTON_NORTH,
                           BUTTON_RB,    BUTTON_LB,   BUTTON_LT,   BUTTON_START};
  for (int a = 0; a < 8; ++a) p.actions[a].button0 = face[a], p.actions[a].button1 = BUTTON_NONE;
  const int32_t dpad[4] = {BUTTON_DUP, BUTTON_DDOWN, BUTTON_DLEFT, BUTTON_DRIGHT};
  const int32_t shoulders[4] = {BUTTON_LB, BUTTON_RB, BUTTON_LT, BUTTON_RT};
  for (int d = 0; d < 4; ++d)
    p.actions[8 + d].button0 = spells_on_dpad ? dpad[d] : shoulders[d],
                  p.actions[8 + d].button1 = BUTTON_NONE;
}

// The folder as the resource folder, player 1's style at KV_GLYPHS, the
// glyph cache empty.
inline void use_resources(const char* style = "xbox") {
  push_texture_resource_dir(resource_folder().string());
  setenv("KV_GLYPHS", style, 1);
  controls_glyphs_reset();
  glyph_icons_forget();
}

// A picture as seen (row 0 the top) to the texture's row order and back.
inline std::vector<uint8_t> flip_rows(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
  std::vector<uint8_t> out(rgba.size());
  const size_t row = size_t(width) * 4;
  for (uint32_t y = 0; y < height; ++y)
    std::copy_n(&rgba[size_t(height - 1 - y) * row], row, &out[size_t(y) * row]);
  return out;
}

// A working image of `width` x `height` image pixels at `scale`, one colour.
inline GlyphImage flat_image(int32_t width, int32_t height, float scale, float r, float g, float b,
                             float a = 255) {
  GlyphImage image;
  image.width = width;
  image.height = height;
  image.scale = scale;
  image.pixels.resize(size_t(width) * height * 4);
  for (size_t i = 0; i < image.pixels.size(); i += 4)
    image.pixels[i] = r, image.pixels[i + 1] = g, image.pixels[i + 2] = b, image.pixels[i + 3] = a;
  return image;
}

}  // namespace glyph_test
