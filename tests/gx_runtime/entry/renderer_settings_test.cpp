// The settings-driven renderer entries: the audio clamp, the HDR peak floor,
// the VANTOR_* variables that win over the settings, and the values handed
// on to the code that reads them (the renderer's hooks, the planner's
// switches, the sound output).
#include "gx_runtime/entry/renderer_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

TEST(RendererSettings, VariablesWinOverTheSettings) {
  ::setenv("VANTOR_SMAA", "0", 1);
  ::setenv("VANTOR_HDR_PEAK_NITS", "1", 1);
  const float peak = renderer_settings().hdr_peak_nits;
  dol_vantor_set_smaa(true);
  dol_vantor_set_hdr_levels(300.0f, 2000.0f, 0.001f);
  EXPECT_FALSE(renderer_settings().smaa);
  EXPECT_FLOAT_EQ(renderer_settings().hdr_peak_nits, peak);
  EXPECT_FLOAT_EQ(renderer_settings().hdr_paper_nits, 300.0f);
  EXPECT_FLOAT_EQ(renderer_settings().hdr_black_level, 0.001f);
  ::unsetenv("VANTOR_SMAA");
  ::unsetenv("VANTOR_HDR_PEAK_NITS");
  dol_vantor_set_smaa(true);
  dol_vantor_set_hdr_levels(300.0f, 200.0f, 0.0f);
  EXPECT_TRUE(renderer_settings().smaa);
  EXPECT_FLOAT_EQ(renderer_settings().hdr_peak_nits, 450.0f);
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
