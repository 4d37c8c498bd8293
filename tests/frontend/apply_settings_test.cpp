// Applying the settings: the values each setter receives, the level tables,
// the environment overrides and the glow texture registrations.
#include <gtest/gtest.h>

#include <cstdlib>

#include "frontend/settings.h"
#include "gfx/frame/hooks.h"
#include "gx_runtime/entry/renderer_settings.h"
#include "gxcore/textures/glow_list.h"
#include "post/glow.h"
#include "sdk/pad/pad.h"
#include "tests/frontend/frontend_fixture.h"
#include "textures/fonts/game_fonts.h"
#include "textures/texture_packs.h"
#include "textures/texture_settings.h"

namespace {

using frontend_test::FrontendTest;

// The glow textures reach the gxcore renderer's list and the listed
// strength through the renderer's entry point, as program entry connects it.
class ApplySettingsTest : public FrontendTest {
 protected:
  void SetUp() override {
    FrontendTest::SetUp();
    // The list is global and keeps its entries from test to test, so it is emptied first; the size
    // checked later then counts only what this test registered.
    vantor::gfx::gxcore::gxcore_clear_glow_textures();
    // The whole table is copied before one of its hooks is replaced, so TearDown can put back
    // whatever stood there, even an empty hook.
    saved_views_ = vantor::gfx::view_hooks();
    vantor::gfx::view_hooks().add_glow_texture = vantor::post::glow_add_texture;
  }
  // Undoes SetUp in reverse, while the base fixture is still up, so neither the hook nor the
  // listed textures reach the next test.
  void TearDown() override {
    vantor::gfx::view_hooks() = saved_views_;
    vantor::gfx::gxcore::gxcore_clear_glow_textures();
    FrontendTest::TearDown();
  }
  vantor::gfx::ViewHooks saved_views_;
};

TEST_F(ApplySettingsTest, DisplayFrameRateAudioAndRumble) {
  settings.aspect = 4;
  settings.render_scale = 3;
  settings.fullscreen = false;
  settings.frame_rate = 144;
  settings.vibration = false;
  apply_settings();
  // A reference, not a copy: the checks after the second apply read the new values through it.
  const RendererSettings& r = renderer_settings();
  EXPECT_EQ(r.aspect_mode, 4);
  EXPECT_TRUE(r.depth_remap);
  EXPECT_EQ(r.render_height, 1440);
  EXPECT_FALSE(r.fullscreen);
  EXPECT_EQ(r.frame_rate.load(), 144);
  EXPECT_EQ(r.audio_prebuffer_ms, 60);
  EXPECT_FALSE(pad_vibration_on());

  settings.mod_coop = true;  // co-op runs at 60 whatever the setting
  settings.vibration = true;
  // The stored frame rate is still 144, so the 60 comes from the co-op rule and not from the
  // setting. Vibration went from off to on, which shows that an apply moves it both ways.
  apply_settings();
  EXPECT_EQ(r.frame_rate.load(), 60);
  EXPECT_TRUE(pad_vibration_on());
}

TEST_F(ApplySettingsTest, TextureSettingsReachThePackAndTheFonts) {
  settings.hd_textures = false;
  settings.spell_fx = true;
  settings.game_font = 2;
  apply_settings();
  EXPECT_FALSE(texpack_hd_textures());
  EXPECT_TRUE(texpack_spell_fx());
  EXPECT_EQ(game_fonts_choice(), 2);
  // Only the title video changes here. hd_textures is still false from the first apply, and the
  // last check of this block finds it in the texture settings as well as in the pack.
  settings.mod_title_video = 0;
  apply_settings();
  EXPECT_FALSE(texture_settings().title_video);
  EXPECT_FALSE(texture_settings().hd_textures);

  // A settings change reaches them again.
  settings.mod_title_video = 1;
  settings.hd_textures = true;
  settings.spell_fx = false;
  settings.game_font = 0;
  apply_settings();
  EXPECT_TRUE(texpack_hd_textures());
  EXPECT_FALSE(texpack_spell_fx());
  EXPECT_EQ(game_fonts_choice(), 0);
  EXPECT_TRUE(texture_settings().title_video);
}

// One menu level and the strengths it must give. The highlight has no setting of its own in the
// loop, yet it moves with the levels: 2.5 at level 0, 3.0 at 1 and 2.
struct LevelCase {
  int32_t level;
  float glow, ssao, sharpen, shafts, char_shadows, highlight;
};

TEST_F(ApplySettingsTest, LevelsBecomeStrengths) {
  const LevelCase cases[] = {
      {0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.5f},
      {1, 0.6f, 1.3f, 0.35f, 0.6f, 0.5f, 3.0f},
      {2, 1.0f, 2.4f, 0.65f, 1.2f, 0.8f, 3.0f},
  };
  const RendererSettings& r = renderer_settings();
  for (const LevelCase& c : cases) {
    // All five settings share one level, so a mix-up of two tables shows only where their columns
    // differ: glow and shafts agree at 0.6 on level 1 but part at 1.0 and 1.2 on level 2.
    settings.glow = settings.ssao = settings.sharpen = settings.shafts = settings.char_shadows = c.level;
    apply_graphics_settings();
    EXPECT_FLOAT_EQ(r.glow, c.glow) << c.level;
    EXPECT_FLOAT_EQ(r.ssao, c.ssao) << c.level;
    EXPECT_FLOAT_EQ(r.sharpen, c.sharpen) << c.level;
    EXPECT_FLOAT_EQ(r.shafts, c.shafts) << c.level;
    EXPECT_FLOAT_EQ(r.char_shadows, c.char_shadows) << c.level;
    EXPECT_FLOAT_EQ(r.hdr_highlight, c.highlight) << c.level;
  }
  // A level past the table's rows, checked for sharpening alone; the other four settings keep
  // level 2 from the loop's last pass.
  settings.sharpen = 3;
  apply_graphics_settings();
  EXPECT_FLOAT_EQ(r.sharpen, 1.0f);
}

TEST_F(ApplySettingsTest, HazeContactAndHdrLevels) {
  const RendererSettings& r = renderer_settings();
  // Haze is a percentage of 0.9, so 50 gives 0.45 and 100 gives 0.9. The black level counts in
  // steps of 0.0002, so -10 gives -0.002.
  settings.haze = 50;
  settings.hdr_black = -10;
  settings.hdr_paper = 200;
  // Under the floor that the paper white sets, 1.5 x 200 = 300, so 300 must arrive in place of
  // this 250.
  settings.hdr_peak = 250;
  apply_graphics_settings();
  EXPECT_FLOAT_EQ(r.volumetric, 0.45f);
  EXPECT_FLOAT_EQ(r.contact_shadows, 0.45f);
  EXPECT_FLOAT_EQ(r.hdr_black_level, -0.002f);
  EXPECT_FLOAT_EQ(r.hdr_paper_nits, 200.0f);
  EXPECT_FLOAT_EQ(r.hdr_peak_nits, 300.0f);  // at least 1.5 x paper white

  settings.haze = 100;
  // Haze and contact shadows both came out at 0.45 above; here one doubles while the other drops
  // to zero, so neither can be following the other.
  settings.contact_shadows = false;
  settings.hdr_black = 10;
  apply_graphics_settings();
  EXPECT_FLOAT_EQ(r.volumetric, 0.9f);
  EXPECT_FLOAT_EQ(r.contact_shadows, 0.0f);
  EXPECT_FLOAT_EQ(r.hdr_black_level, 0.002f);
}

TEST_F(ApplySettingsTest, GlowVariableWinsAndTexturesRegisterOnce) {
  ::setenv("VANTOR_GLOW", "0.25", 1);
  // Setting the variable changes nothing until this call reads it. Without the override, glow
  // level 2 would give 1.0.
  renderer_settings_read_environment();  // as at start-up
  settings.glow = 2;
  apply_graphics_settings();
  apply_settings();
  EXPECT_FLOAT_EQ(renderer_settings().glow, 0.25f);
  const auto t = vantor::gfx::gxcore::gxcore_glow_textures();
  // An assert and not an expect, because the lines below index three entries and must not run on a
  // shorter list.
  ASSERT_EQ(t.size(), 3u);  // each once, though applied twice
  EXPECT_EQ(t[0].format, 9u);
  EXPECT_EQ(t[0].width, 256u);
  EXPECT_EQ(t[0].height, 256u);
  EXPECT_EQ(t[0].hash, 0u);
  EXPECT_EQ(t[1].format, 14u);
  EXPECT_EQ(t[1].width, 64u);
  EXPECT_EQ(t[1].hash, 0x81AACB2BA734F59Bull);
  EXPECT_EQ(t[2].hash, 0x7CB863247F69C913ull);
  EXPECT_FLOAT_EQ(renderer_settings().listed_glow, 0.6f);

  ::unsetenv("VANTOR_GLOW");
  // Reading again with the variable gone drops the override, so level 2 gives its 1.0 again and
  // the 0.25 does not stay behind for later tests.
  renderer_settings_read_environment();
  apply_graphics_settings();
  EXPECT_FLOAT_EQ(renderer_settings().glow, 1.0f);
}

}  // namespace
