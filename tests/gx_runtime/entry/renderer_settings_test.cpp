// The settings-driven renderer entries: the audio clamp, the HDR peak floor
// and the VANTOR_* variables that win over the settings.
#include "gx_runtime/entry/renderer_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
