// The aspect vote, the squeeze of wide draws and the shift of centred 2D
// layers towards the screen edges, over short frame sequences.
#include <gtest/gtest.h>

#include "scene_fixture.h"

namespace vantor::gfx::gxcore::test {
namespace {

using AspectTest = SceneTest;

TEST_F(AspectTest, VoteNeedsThirtyTwoDrawsAndTiesLeanTo43) {
  struct Row {
    int wide, narrow, expected;
  };
  // Row 20/12 reaches the minimum of 32 draws exactly and the wide side wins. 20/11 has 31 and
  // gives no vote despite its clear majority. An even 16/16 counts as narrow.
  const Row rows[] = {{20, 12, 1}, {16, 16, -1}, {12, 20, -1}, {20, 11, 0}, {0, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.wide << "/" << row.narrow);
    const auto wide = perspective_plan(1.78f);
    const auto narrow = perspective_plan(1.33f);
    for (int i = 0; i < row.wide; ++i) gxcore_scene_observe_draw(*wide, scene_facts(1));
    for (int i = 0; i < row.narrow; ++i) gxcore_scene_observe_draw(*narrow, scene_facts(1));
    EXPECT_EQ(gxcore_take_aspect_vote(), row.expected);
    // Taking the vote also clears the counts. The rows share one fixture, so without that the
    // draws of one row would be added to the next.
    EXPECT_EQ(gxcore_take_aspect_vote(), 0) << "the counts start again from 0";
  }
}

TEST_F(AspectTest, RatiosOutsideTheBandsDoNotVote) {
  const auto square = perspective_plan(1.0f);
  const auto edge = perspective_plan(1.65f);  // bounds are exclusive
  // Forty draws of each ratio are more than the 32 a vote needs, so the 0 comes from the ratios
  // being ignored and not from too few draws.
  for (int i = 0; i < 40; ++i) {
    gxcore_scene_observe_draw(*square, scene_facts(1));
    gxcore_scene_observe_draw(*edge, scene_facts(1));
  }
  EXPECT_EQ(gxcore_take_aspect_vote(), 0);
}

TEST_F(AspectTest, PerspectiveSqueezeNeedsAWideViewport) {
  const auto full = perspective_plan(1.78f, 320.0f);   // 640 wide
  const auto small = perspective_plan(1.78f, 128.0f);  // 256 wide
  const auto narrow = perspective_plan(1.33f, 320.0f);
  EXPECT_EQ(gxcore_draw_aspect_scale(*full, scene_facts(1)), 1.0f) << "scale 1.0 changes nothing";
  // From here a draw is squeezed only if its ratio is wide, its viewport is large enough and
  // viewport_valid is set. Each case below breaks one of these conditions and falls back to 1.0.
  gxcore_set_aspect_scale(0.75f);
  EXPECT_EQ(gxcore_draw_aspect_scale(*full, scene_facts(1)), 0.75f);
  EXPECT_EQ(gxcore_draw_aspect_scale(*small, scene_facts(1)), 1.0f);
  EXPECT_EQ(gxcore_draw_aspect_scale(*narrow, scene_facts(1)), 1.0f);
  full->viewport_valid = 0;
  EXPECT_EQ(gxcore_draw_aspect_scale(*full, scene_facts(1)), 1.0f);
}

TEST_F(AspectTest, FullScreenLayersKeepCopiesOfTheFrameUnsqueezed) {
  // Static so that the lambda below can read it without a capture.
  static uint32_t copy_address = 0x00123400;
  scene_services().has_copy_texture = [](uint32_t a) { return a == copy_address; };
  scene_services().has_moved_xfb_copy = [](uint32_t a) { return a == 0x00456000; };
  gxcore_set_aspect_scale(0.75f);
  // A box that covers only part of the screen is an ordinary layer element and takes the squeeze;
  // the exceptions below concern boxes covering the whole 640 by 480.
  const auto element = layer_plan(100, 200, 10, 20);
  EXPECT_EQ(gxcore_draw_aspect_scale(*element, layer_facts(1)), 0.75f);

  auto screen = layer_plan(0, 640, 0, 480);
  EXPECT_EQ(gxcore_draw_aspect_scale(*screen, layer_facts(1)), 1.0f) << "untextured";
  screen->single_texture.valid = 1;
  screen->single_texture.address = copy_address;
  EXPECT_EQ(gxcore_draw_aspect_scale(*screen, layer_facts(1)), 1.0f) << "EFB copy";
  // The hook knows the copy as 0x00456000, so the address must lose its top bit before the lookup.
  // Passed on as it stands, it would not match and the copy would be squeezed.
  screen->single_texture.address = 0x80456000;  // a cached alias of the moved XFB
  EXPECT_EQ(gxcore_draw_aspect_scale(*screen, layer_facts(1)), 1.0f) << "moved XFB copy";
  screen->single_texture.address = 0x00777700;
  EXPECT_EQ(gxcore_draw_aspect_scale(*screen, layer_facts(1)), 0.75f) << "art of its own";
}

TEST_F(AspectTest, EdgeShiftMovesSideElementsAndRespectsMarkedRows) {
  const float s = 16.0f / 21.0f;
  gxcore_set_aspect_scale(s);
  // With s about 0.762, d is about 0.238: moving a squeezed element by d brings the layer's right
  // edge from clip x = s back to 1, and by -d its left edge back to -1.
  const float d = 1.0f - s;  // the layer's right edge sits at clip x = s
  const auto shift = [](const DrawPlan& plan) {
    return gxcore_draw_edge_shift(plan, layer_facts(1), gxcore_draw_aspect_scale(plan, layer_facts(1)));
  };
  EXPECT_NEAR(shift(*layer_plan(560, 620, 40, 60)), d, 1e-6f) << "right side moves right";
  EXPECT_NEAR(shift(*layer_plan(20, 80, 40, 60)), -d, 1e-6f) << "left side moves left";
  EXPECT_EQ(shift(*layer_plan(200, 440, 200, 230)), 0.0f)
      << "a box across the middle stays and marks rows 25-28";
  EXPECT_EQ(shift(*layer_plan(20, 80, 210, 220)), 0.0f) << "its row neighbour stays with it";
  // Taking the vote is also what moves the marks on by a frame. They are kept for the current and
  // the previous frame, so one call still holds the element and the second frees it. The held
  // element must not mark rows itself, or it would stay held for good.
  gxcore_take_aspect_vote();
  EXPECT_EQ(shift(*layer_plan(20, 80, 210, 220)), 0.0f) << "rows of the previous frame still hold";
  gxcore_take_aspect_vote();
  EXPECT_NEAR(shift(*layer_plan(20, 80, 210, 220)), -d, 1e-6f) << "two frames later the rows are free";

  gxcore_set_edge_shift_enabled(false);
  EXPECT_EQ(shift(*layer_plan(560, 620, 40, 60)), 0.0f);
  gxcore_set_edge_shift_enabled(true);
  gxcore_set_aspect_scale(1.0f);
  EXPECT_EQ(shift(*layer_plan(560, 620, 40, 60)), 0.0f) << "a full-width layer does not move";
}

TEST_F(AspectTest, SplitViewsTurnTheEdgeShiftOff) {
  gxcore_set_aspect_scale(16.0f / 21.0f);
  scene_services().split_has_view_state = [] { return true; };
  const auto plan = layer_plan(560, 620, 40, 60);
  // The same box and scale that give a shift of d in the test above give 0 as soon as the hook
  // reports a split view.
  EXPECT_EQ(gxcore_draw_edge_shift(*plan, layer_facts(1), 16.0f / 21.0f), 0.0f);
}

}  // namespace
}  // namespace vantor::gfx::gxcore::test
