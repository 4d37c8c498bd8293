// Routing of the texture hook table over stand-in features that claim the
// sizes and hashes the real ones do and say which of them made a picture.
#include "textures/hooks/hook_table.h"

#include "textures/fonts/game_fonts.h"
#include "textures/texture_hooks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kCmpr = 14;
constexpr uint64_t kTitleHash = 0x7171;
constexpr uint64_t kGlyphHash = 0x6161;
constexpr uint64_t kTomeHash = 0x5151;
constexpr uint64_t kPlaqueHash = 0x4141;

std::string g_made;
bool g_font_chosen = true;

bool cmpr(uint32_t format) { return format == kCmpr; }
// 850x480 is also in glyph_size below, and 432x480 is shared by glyph art and tome pages. Those
// overlaps are deliberate test material: only the hash can separate the features there.
bool title_size(uint32_t f, uint32_t w, uint32_t h) {
  return cmpr(f) &&
         ((w == 850 && h == 480) || (w == 160 && h == 62) || (w == 96 && h == 111) || (w == 79 && h == 25));
}
bool glyph_size(uint32_t f, uint32_t w, uint32_t h) {
  return cmpr(f) && ((w == 432 && h == 480) || (w == 850 && h == 480) || (w == 32 && h == 64));
}

int made(const char* who) {
  g_made = who;
  return kTextureHookGiven;
}

class HookTable : public ::testing::Test {
 protected:
  void SetUp() override {
    g_made.clear();
    g_font_chosen = true;
    TextureFeatures& f = texture_features();
    f.title_size_match = title_size;
    f.title_hash_match = [](uint32_t, uint32_t, uint64_t hash) { return hash == kTitleHash; };
    // The width is part of the answer, so a test can see that it was passed on: 850 gives 1850 and
    // 160 gives 1160.
    f.title_generation = [](uint32_t w, uint32_t) -> uint64_t { return 1000 + w; };
    f.make_title_picture = [](const uint8_t*, uint32_t, uint32_t, uint64_t, uint8_t**, uint32_t*, uint32_t*) {
      return made("title");
    };
    f.button_prompts_signature = []() -> uint64_t { return 77; };
    // Records its name but declines. If the routing tried another feature after this answer,
    // g_made would be overwritten and the "prompts" rows would fail.
    f.make_button_prompts = [](const uint8_t*, uint32_t, uint32_t, uint8_t**, uint32_t*, uint32_t*) {
      g_made = "prompts";
      return int{kTextureHookNotMine};
    };
    f.game_font_size_match = [](uint32_t fmt, uint32_t w, uint32_t h) {
      return g_font_chosen && cmpr(fmt) && w == 512 && h == 512;
    };
    f.game_font_generation = []() -> uint64_t { return 55; };
    f.make_game_font_page = [](const uint8_t*, uint32_t, uint32_t, uint8_t**, uint32_t*, uint32_t*) {
      g_made = "font";
      return int{kTextureHookPending};
    };
    f.tome_page_size_match = [](uint32_t fmt, uint32_t w, uint32_t h) {
      return cmpr(fmt) && w == 432 && h == 480;
    };
    f.tome_page_hash_match = [](uint64_t hash) { return hash == kTomeHash; };
    f.make_tome_page = [](const uint8_t*, uint32_t, uint32_t, uint8_t**, uint32_t*, uint32_t*) {
      return made("tome");
    };
    f.glyph_art_size_match = glyph_size;
    f.glyph_art_hash_match = [](uint64_t hash) { return hash == kGlyphHash; };
    f.glyph_art_generation = []() -> uint64_t { return 33; };
    f.make_glyph_art = [](const uint8_t*, uint32_t, uint32_t, uint64_t, uint8_t**, uint32_t*, uint32_t*) {
      return made("glyph");
    };
    f.plaque_size_match = [](uint32_t fmt, uint32_t w, uint32_t h) {
      return cmpr(fmt) && w == 280 && h == 64;
    };
    f.plaque_hash_match = [](uint64_t hash) { return hash == kPlaqueHash; };
    f.make_plaque = [](const uint8_t*, uint32_t, uint32_t, uint64_t, uint8_t**, uint32_t*, uint32_t*) {
      return made("plaque");
    };
    f.lightmap_hook_test = [](uint32_t fmt, uint32_t w, uint32_t h) {
      return cmpr(fmt) && w <= 256 && h <= 256;
    };
    f.lightmap_make = [](const uint8_t*, uint32_t, uint32_t, uint8_t**, uint32_t*, uint32_t*) {
      return made("lightmap");
    };
  }
  void TearDown() override { reset_texture_features(); }
};

struct RouteCase {
  uint32_t format, width, height;
  uint64_t hash;
  bool sized, claimed;
  // The generation is asked for without a hash, so it follows the size alone: 850x480 gives the
  // title's 1850 even when the hash sends the picture to glyph art.
  uint64_t generation;
  const char* maker;  // the feature make routes to ("" when none is called)
};

TEST_F(HookTable, RoutesEachFeatureBySizeHashGenerationAndMake) {
  const RouteCase cases[] = {
      {kCmpr, 850, 480, kTitleHash, true, true, 1850, "title"},
      // A title size whose hash is no title picture's qualifies but is
      // handed to lightmap smoothing.
      {kCmpr, 160, 62, 0x1234, true, true, 1160, "lightmap"},
      // 850x480 is also glyph art: with a glyph hash it goes there, with
      // neither hash it is not claimed.
      {kCmpr, 850, 480, kGlyphHash, true, true, 1850, "glyph"},
      {kCmpr, 850, 480, 0x1234, true, false, 1850, "lightmap"},
      {kCmpr, 512, 64, 0x1234, true, true, 77, "prompts"},
      {kCmpr, 512, 512, 0x1234, true, true, 55, "font"},
      {kCmpr, 432, 480, kTomeHash, true, true, 33, "tome"},
      {kCmpr, 432, 480, kGlyphHash, true, true, 33, "glyph"},
      {kCmpr, 432, 480, 0x1234, true, false, 33, "lightmap"},
      {kCmpr, 32, 64, kGlyphHash, true, true, 33, "glyph"},
      {kCmpr, 280, 64, kPlaqueHash, true, true, 2, "plaque"},
      // Not a plaque marker: not claimed; lightmap smoothing may still take it.
      {kCmpr, 280, 64, 0x1234, true, false, 2, "lightmap"},
      {kCmpr, 128, 128, 0, false, true, 1, "lightmap"},
      {4, 512, 64, 0, false, true, 1, "prompts"},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(texture_hook_size_test(c.format, c.width, c.height, nullptr), c.sized);
    // The answer is not simply "size and hash match". A texture that fails the size test, such as
    // 128x128 with hash 0, still gets true here, while 280x64 with a foreign hash gets false.
    EXPECT_EQ(texture_hook_hash_test(c.format, c.width, c.height, c.hash, nullptr), c.claimed);
    EXPECT_EQ(texture_hook_generation(c.format, c.width, c.height, nullptr), c.generation);
    // Cleared for each row, so a make that calls nothing cannot pass on the name left by the row
    // before.
    g_made.clear();
    uint8_t* out = nullptr;
    uint32_t ow = 0, oh = 0;
    texture_hook_make(nullptr, c.width, c.height, c.hash, &out, &ow, &oh, nullptr);
    EXPECT_EQ(g_made, c.maker);
  }
}

TEST_F(HookTable, AnswersPassThroughUnchanged) {
  uint8_t* out = nullptr;
  uint32_t ow = 0, oh = 0;
  EXPECT_EQ(texture_hook_make(nullptr, 512, 512, 0, &out, &ow, &oh, nullptr), kTextureHookPending);
  EXPECT_EQ(texture_hook_make(nullptr, 512, 64, 0, &out, &ow, &oh, nullptr), kTextureHookNotMine);
  EXPECT_EQ(texture_hook_make(nullptr, 280, 64, kPlaqueHash, &out, &ow, &oh, nullptr), kTextureHookGiven);
}

TEST_F(HookTable, OriginalFontLeavesTheFontPagesUnclaimed) {
  g_font_chosen = false;
  EXPECT_FALSE(texture_hook_size_test(kCmpr, 512, 512, nullptr));
  // With the size match refusing, the generation falls back to 1 instead of the font's 55.
  EXPECT_EQ(texture_hook_generation(kCmpr, 512, 512, nullptr), 1u);
}

TEST(HookTableDefaults, FeaturesNotBuiltAnswerNotMine) {
  // This test does not use the fixture, so it starts from the default features itself and resets
  // them again at the end.
  reset_texture_features();
  // Lightmap smoothing is built: stand it aside for the rows still missing.
  texture_features().lightmap_make = [](const uint8_t*, uint32_t, uint32_t, uint8_t**, uint32_t*, uint32_t*) {
    return int{kTextureHookNotMine};
  };
  uint8_t* out = nullptr;
  uint32_t ow = 0, oh = 0;
  const uint32_t sizes[][2] = {{850, 480}, {432, 480}, {280, 64}, {32, 64}, {128, 128}};
  for (const auto& s : sizes) {
    EXPECT_FALSE(texture_hook_size_test(kCmpr, s[0], s[1], nullptr));
    EXPECT_EQ(texture_hook_make(nullptr, s[0], s[1], 0, &out, &ow, &oh, nullptr), kTextureHookNotMine);
    // A declined call must leave the output pointer alone; it is never reassigned between sizes,
    // so a write for any of them shows here.
    EXPECT_EQ(out, nullptr);
  }
  // The prompt sheet's size row is always there; its make answers 0 until
  // the sheet is built.
  EXPECT_TRUE(texture_hook_size_test(kCmpr, 512, 64, nullptr));
  EXPECT_EQ(texture_hook_make(nullptr, 512, 64, 0, &out, &ow, &oh, nullptr), kTextureHookNotMine);
  reset_texture_features();
}

TEST(HookTableDefaults, RegisteredTableFillsFiveSlotsAndLeavesMakeUnhashedEmpty) {
  texture_hooks_init();
  const TextureHooks& t = texture_hook_slots();
  // The slots are compared by address, which proves which function is registered without calling
  // it.
  EXPECT_EQ(t.replaceable, &texture_hook_size_test);
  EXPECT_EQ(t.make_unhashed, nullptr);
  EXPECT_EQ(t.generation, &texture_hook_generation);
  EXPECT_EQ(t.smooth_lightmap, &texture_hook_lightmap_test);
  EXPECT_EQ(t.hash_qualifies, &texture_hook_hash_test);
  EXPECT_EQ(t.make, &texture_hook_make);
  EXPECT_EQ(t.user, nullptr);
  // The same number the route table expects for textures whose size no feature matches.
  EXPECT_EQ(lightmap_generation(), 1u);
  game_fonts_shutdown();
}

}  // namespace
