// The resource folder the build puts beside the program: every picture and
// sound the code asks for by name is there and reads, from the program's
// own (tools/make_res) where the checkout's res/ has none.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>
#include <set>
#include <string>

#include "sdk/pad/controls/bindings.h"
#include "sdk/pad/controls/glyphs.h"
#include "textures/image_io.h"

namespace {

namespace fs = std::filesystem;
const fs::path kRes = KV_BUILT_RES_DIR;

TEST(BuiltResources, EveryGlyphTheBindingsMayNameIsThereForTheOverlaysAndInInkForTheMenus) {
  std::set<std::string> names;
  for (const char* style : {"xbox", "ps", "switch"})
    for (int button = 0; button < BINDING_BUTTONS; ++button)
      names.insert(std::string(style) + "/" + std::string(binding_button_name(button)));
  for (int key = 1; key < SDL_SCANCODE_COUNT; ++key)
    if (const std::string glyph = controls_key_glyph(key); !glyph.empty()) names.insert(glyph);
  EXPECT_GE(names.size(), 3u * 15 + 60);  // the keys that have a glyph of their own
  for (const std::string& name : names)
    for (const char* folder : {"ui/glyphs/", "ui/glyphs/ink/"}) {
      SCOPED_TRACE(folder + name);
      std::vector<uint8_t> pixels;
      uint32_t width = 0, height = 0;
      ASSERT_TRUE(load_png_rgba((kRes / (folder + name + ".png")).string(), pixels, width, height));
      EXPECT_EQ(width, 64u);
      EXPECT_EQ(height, 64u);
    }
}

TEST(BuiltResources, ThePicturesOfThePagesAndTheWindowAndTheLaunchersMusicRead) {
  struct Case {
    const char* path;
    uint32_t side;
  };
  const Case kCases[] = {{"icon/window.png", 64},  {"ui/emblem.png", 256},    {"ui/random.png", 256},
                         {"ui/tome/mark.png", 64}, {"video/mark-up.png", 32}, {"video/mark-down.png", 32}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(load_png_rgba((kRes / c.path).string(), pixels, width, height));
    EXPECT_EQ(width, c.side);
    EXPECT_EQ(height, c.side);
    size_t opaque = 0;
    for (size_t i = 3; i < pixels.size(); i += 4) opaque += pixels[i] == 255;
    EXPECT_GT(opaque, pixels.size() / 4 / 8) << "mostly empty";
  }
  SDL_AudioSpec spec{};
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(SDL_LoadWAV((kRes / "music/launcher.wav").c_str(), &spec, &bytes, &length)) << SDL_GetError();
  EXPECT_EQ(spec.format, SDL_AUDIO_S16LE);
  EXPECT_EQ(spec.channels, 1);
  EXPECT_EQ(spec.freq, 44100);
  EXPECT_EQ(length, 44100u * 6 * 2);  // six seconds, the loop
  // It joins end to start without a step: the last sample runs into the first.
  const auto* samples = reinterpret_cast<const int16_t*>(bytes);
  EXPECT_LT(std::abs(samples[length / 2 - 1] - samples[0]), 2000);
  SDL_free(bytes);
  // The menu document, from the checkout's res/.
  EXPECT_TRUE(fs::is_regular_file(kRes / "ui/menu.rml"));
  EXPECT_TRUE(fs::is_regular_file(kRes / "ui/menu.rcss"));
}

}  // namespace
