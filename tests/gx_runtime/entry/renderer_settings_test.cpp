// The settings-driven renderer entries: the audio clamp, the post effects'
// settings with their initial values and the VANTOR_* variables that pin
// them, the HDR peak floor, and the values handed on to the code that reads
// them (the renderer's hooks, the planner's switches, the sound output).
#include "gx_runtime/entry/renderer_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include "gx_runtime/plan/steps/plan_switches.h"
#include "sdk/audio/audio_out.h"

namespace {

TEST(RendererSettings, AudioPrebufferIsClampedAndRaisesTheQueue) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 20}, {20, 20}, {21, 21}, {500, 500}, {9000, 500}};
  for (const auto& [given, kept] : cases) {
    dol_vantor_set_audio_prebuffer_ms(given);
    EXPECT_EQ(renderer_settings().audio_prebuffer_ms, kept) << given;
    EXPECT_GE(renderer_settings().audio_queue_limit_ms, kept + 100) << given;
  }
}

// Sets the variables (null: unset), reads the environment as start-up does,
// and after the test leaves every post variable unset and read again.
class PostVariables : public ::testing::Test {
 protected:
  void set(std::initializer_list<std::pair<const char*, const char*>> variables) {
    for (const auto& [name, value] : variables) {
      if (value != nullptr) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    }
    renderer_settings_read_environment();
  }
  void TearDown() override {
    for (const PostSettingVariable& row : kPostSettingVariables) ::unsetenv(row.variable);
    renderer_settings_read_environment();
  }
};

// The initial values of the seventeen, with no variable set.
TEST_F(PostVariables, InitialValues) {
  set({});
  const RendererSettings& r = renderer_settings();
  for (float v : {r.glow.get(), r.ssao.get(), r.sharpen.get(), r.shafts.get(), r.char_shadows.get(),
                  r.contact_shadows.get(), r.volumetric.get(), r.hdr_black_level.get()})
    EXPECT_EQ(v, 0.0f);
  for (bool v : {r.ssao_high.get(), r.smaa.get(), r.shadow_hard.get()}) EXPECT_FALSE(v);
  EXPECT_EQ(r.hdr_paper_nits.get(), 140.0f);
  EXPECT_EQ(r.hdr_peak_nits.get(), 1000.0f);
  EXPECT_EQ(r.hdr_highlight.get(), 2.5f);
  EXPECT_EQ(r.hdr_pattern.get(), 0);
  for (const PostSettingVariable& row : kPostSettingVariables) {
    const bool pinned = row.number != nullptr   ? (r.*row.number).pinned()
                        : row.toggle != nullptr ? (r.*row.toggle).pinned()
                                                : (r.*row.whole).pinned();
    EXPECT_FALSE(pinned) << row.variable;
  }
}

// A variable that is set pins its setting, whatever its text: an empty one
// pins glow to 0, and the settings cannot turn it on.
TEST_F(PostVariables, ASetVariablePinsItsSettingEvenEmpty) {
  struct Case {
    const char* variable;
    const char* text;
    void (*apply)();
    float (*read)();
    float pinned;
  };
  const Case cases[] = {
      {"VANTOR_GLOW", "", [] { dol_vantor_set_glow(1.0f); }, [] { return renderer_settings().glow.get(); },
       0.0f},
      {"VANTOR_GLOW", "0.25", [] { dol_vantor_set_glow(1.0f); },
       [] { return renderer_settings().glow.get(); }, 0.25f},
      {"VANTOR_SSAO", "1.7abc", [] { dol_vantor_set_ssao(2.4f); },
       [] { return renderer_settings().ssao.get(); }, 1.7f},
      {"VANTOR_SSAO_HIGH", "0", [] { dol_vantor_set_ssao_high(true); },
       [] { return float(renderer_settings().ssao_high.get()); }, 0.0f},
      {"VANTOR_SSAO_HIGH", "1", [] { dol_vantor_set_ssao_high(false); },
       [] { return float(renderer_settings().ssao_high.get()); }, 1.0f},
      {"VANTOR_SMAA", "0.5", [] { dol_vantor_set_smaa(false); },
       [] { return float(renderer_settings().smaa.get()); }, 1.0f},
      {"VANTOR_SHARPEN", "0", [] { dol_vantor_set_sharpen(1.0f); },
       [] { return renderer_settings().sharpen.get(); }, 0.0f},
      {"VANTOR_SHAFTS", "2", [] { dol_vantor_set_shafts(0.6f); },
       [] { return renderer_settings().shafts.get(); }, 2.0f},
      {"VANTOR_CHAR_SHADOWS", "", [] { dol_vantor_set_char_shadows(0.8f); },
       [] { return renderer_settings().char_shadows.get(); }, 0.0f},
      {"VANTOR_CONTACT", "0.3", [] { dol_vantor_set_contact_shadows(0.45f); },
       [] { return renderer_settings().contact_shadows.get(); }, 0.3f},
      {"VANTOR_SHADOW_HARD", "x", [] { dol_vantor_set_shadow_hard(true); },
       [] { return float(renderer_settings().shadow_hard.get()); }, 0.0f},
      {"VANTOR_VOLUMETRIC", "0.9", [] { dol_vantor_set_volumetric(0.1f); },
       [] { return renderer_settings().volumetric.get(); }, 0.9f},
      {"VANTOR_HDR_HIGHLIGHT", "4", [] { dol_vantor_set_hdr_highlight(3.0f); },
       [] { return renderer_settings().hdr_highlight.get(); }, 4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.text);
    set({{c.variable, c.text}});
    EXPECT_FLOAT_EQ(c.read(), c.pinned);
    c.apply();
    EXPECT_FLOAT_EQ(c.read(), c.pinned);
    // Unset, the same call goes through.
    set({{c.variable, nullptr}});
    c.apply();
    EXPECT_NE(c.read(), c.pinned);
  }
}

// The pattern's variable starts it (truncated) but never pins it: the
// calibration screen still changes it.
TEST_F(PostVariables, ThePatternVariableStartsItAndDoesNotPin) {
  set({{"VANTOR_HDR_PATTERN", "3.9"}});
  EXPECT_EQ(renderer_settings().hdr_pattern.get(), 3);
  EXPECT_FALSE(renderer_settings().hdr_pattern.pinned());
  dol_vantor_set_hdr_pattern(1);
  EXPECT_EQ(renderer_settings().hdr_pattern.get(), 1);
}

// The peak's floor is 1.5 x the paper white in effect, the pinned one when
// it is pinned; a pinned peak and the black level.
TEST_F(PostVariables, HdrLevels) {
  set({{"VANTOR_HDR_PAPER_NITS", "300"}});
  dol_vantor_set_hdr_levels(100.0f, 120.0f, 0.01f);
  const RendererSettings& r = renderer_settings();
  EXPECT_FLOAT_EQ(r.hdr_paper_nits.get(), 300.0f);
  EXPECT_FLOAT_EQ(r.hdr_peak_nits.get(), 450.0f);
  EXPECT_FLOAT_EQ(r.hdr_black_level.get(), 0.01f);

  set({{"VANTOR_HDR_PAPER_NITS", nullptr}, {"VANTOR_HDR_PEAK_NITS", "1"}});
  dol_vantor_set_hdr_levels(300.0f, 2000.0f, -0.001f);
  EXPECT_FLOAT_EQ(r.hdr_peak_nits.get(), 1.0f);
  EXPECT_FLOAT_EQ(r.hdr_paper_nits.get(), 300.0f);
  EXPECT_FLOAT_EQ(r.hdr_black_level.get(), -0.001f);

  set({{"VANTOR_HDR_PEAK_NITS", nullptr}});
  dol_vantor_set_hdr_levels(300.0f, 200.0f, 0.0f);
  EXPECT_FLOAT_EQ(r.hdr_peak_nits.get(), 450.0f);
  dol_vantor_set_hdr_levels(140.0f, 1000.0f, 0.0f);
  EXPECT_FLOAT_EQ(r.hdr_peak_nits.get(), 1000.0f);
}

// Each setter hands its value on, every call again: the renderer decides
// what a repeated value changes.
TEST(RendererSettings, SettersHandTheirValuesOnToWhatReadsThem) {
  static std::string heard;
  const RendererSettingHooks hooks{
      [](bool on) { heard += on ? "hdr on;" : "hdr off;"; },
      [](bool on) { heard += on ? "fullscreen;" : "windowed;"; },
      [](int32_t height) { heard += "height " + std::to_string(height) + ";"; },
      [](bool on) { heard += on ? "rim on;" : "rim off;"; },
  };
  renderer_setting_hooks_install(&hooks);
  for (const char* pin : {"VANTOR_PER_PIXEL", "VANTOR_SKIN", "VANTOR_SPELL_RIM"}) ::unsetenv(pin);
  dol_vantor_set_hdr(true);
  dol_vantor_set_hdr(true);
  dol_vantor_set_fullscreen(false);
  dol_vantor_set_render_scale(-5);
  dol_vantor_set_render_scale(1080);
  dol_vantor_set_spell_rim(true);
  EXPECT_EQ(heard, "hdr on;hdr on;windowed;height 0;height 1080;rim on;");
  for (const bool on : {true, false}) {
    dol_vantor_set_per_pixel_lighting(on);
    dol_vantor_set_skin_scatter(on);
    dol_vantor_set_spell_rim(on);
    EXPECT_EQ(gxruntime::plan::plan_per_pixel_lighting(), on);
    EXPECT_EQ(gxruntime::plan::plan_skin_scatter(), on);
    EXPECT_EQ(gxruntime::plan::plan_spell_rim(), on);
  }
  dol_vantor_set_audio_prebuffer_ms(120);
  EXPECT_EQ(audio_out_state().prebuffer_ms, 120);
  renderer_setting_hooks_install(nullptr);
  dol_vantor_set_hdr(false);  // an empty table keeps the value in the record alone
  EXPECT_FALSE(renderer_settings().hdr);
}

}  // namespace
