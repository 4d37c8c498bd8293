// The diagnostic logs over frame sequences, each switched on through its
// environment variable for the one test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "scene_fixture.h"

namespace vantor::gfx::gxcore::test {
namespace {

// Feeds made-up frames to the scene bookkeeping with one log switched on and checks the captured
// standard output. Each test sets its variables before it calls gxcore_reset_scene_diagnostics;
// TearDown unsets all four variables and resets again, so no log stays on for the next test.
class SceneDiagnosticsTest : public SceneTest {
 protected:
  void TearDown() override {
    for (const char* name :
         {"VANTOR_SHADOW_FRAMEDRAWS", "VANTOR_GLOW_LOG", "VANTOR_DRAW_DUMP", "VANTOR_DRAW_DUMP_EVERY"}) {
      unsetenv(name);
    }
    gxcore_reset_scene_diagnostics();
    SceneTest::TearDown();
  }
};

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character past the last hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(SceneDiagnosticsTest, FrameDrawsReportsChangedFlatCountsAtMostTwelveTimes) {
  setenv("VANTOR_SHADOW_FRAMEDRAWS", "1", 1);
  gxcore_reset_scene_diagnostics();
  const float at[3] = {0, 0, -100};
  const auto flat = flat_plan(at);
  const auto lit = perspective_plan(1.33f);
  testing::internal::CaptureStdout();
  // Frames 1-3 have no flat: no report. Then the count changes every frame.
  for (uint32_t frame = 1; frame <= 30; ++frame) {
    gxcore_scene_observe_draw(*lit, scene_facts(frame));
    // Flats come on even frames from 4 on, so the count flips between 1 and 0 at every frame after
    // the third.
    if (frame > 3 && frame % 2 == 0) gxcore_scene_observe_draw(*flat, scene_facts(frame));
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // Each reported change prints two lines, the frame before and the frame itself, so 24 lines are
  // twelve reports, though the count goes on changing up to frame 30.
  EXPECT_EQ(count_of(out, "[framedraws] frame"), 24u) << out;
  EXPECT_NE(
      out.find("[framedraws] frame 3 flats 0:  P----v3\n[framedraws] frame 4 flats 1:  P----v3 P-a--v24\n"),
      std::string::npos)
      << out;
}

TEST_F(SceneDiagnosticsTest, DrawDumpTakesItsFrameAndEveryThirtiethAfter) {
  setenv("VANTOR_DRAW_DUMP", "100", 1);
  setenv("VANTOR_DRAW_DUMP_EVERY", "30", 1);
  gxcore_reset_scene_diagnostics();
  const auto plan = perspective_plan(1.33f);
  testing::internal::CaptureStdout();
  // Frame 95 lies before the first dump; of the rest up to 170, frames 100, 130 and 160 fall on
  // the step of 30.
  for (uint32_t frame = 95; frame <= 170; frame += 5) {
    gxcore_scene_after_pipelines(*plan, scene_facts(frame), false);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out, "[draw] f="), 3u) << out;
  for (const char* frame : {"f=100 ", "f=130 ", "f=160 "})
    EXPECT_NE(out.find(frame), std::string::npos) << frame;
  EXPECT_NE(out.find("verts=3 persp=1 view x 0..1 y 0..1 z -10..-10 off=0\n"), std::string::npos) << out;
}

TEST_F(SceneDiagnosticsTest, GlowLogPrintsRunsAndBlendsOfEverySixtiethFrame) {
  setenv("VANTOR_GLOW_LOG", "1", 1);
  gxcore_reset_scene_diagnostics();
  const auto scene = perspective_plan(1.33f);
  auto hud = layer_plan(10, 20, 10, 20);
  hud->shader.blend_enable = 1;
  hud->shader.blend_src = 4;
  hud->shader.blend_dst = 5;
  testing::internal::CaptureStdout();
  for (uint32_t frame : {59u, 60u, 61u}) {
    for (int i = 0; i < 2; ++i) {
      gxcore_scene_observe_draw(*scene, scene_facts(frame));
      gxcore_scene_after_pipelines(*scene, scene_facts(frame), true);
    }
    gxcore_scene_observe_draw(*hud, layer_facts(frame));
    gxcore_scene_after_pipelines(*hud, layer_facts(frame), false);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // The whole output is compared, so frames 59 and 61 must print nothing. In frame 60 the two
  // scene draws form one run and the blended layer draw another.
  EXPECT_EQ(out, "[glow] frame=60 runs P2 O1\n[glow] frame=60 glow=2 blends(en:src/dst) 0:0/0=2 1:4/5=1\n");
}

}  // namespace
}  // namespace vantor::gfx::gxcore::test
