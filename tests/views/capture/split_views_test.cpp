// The split views of a captured frame: the view aspect per layout, the held
// views, the whole-frame fallback and its reasons, the in-between views'
// camera test, and the view camera's steps.
#include "views/capture/split_views.h"
#include "tests/views/capture/capture_fixture.h"

#include <bit>
#include <cmath>
#include <string>

namespace {

using namespace capture_test;

constexpr Matrix4 kPerspective = {1.3f, 0, 0, 0, 0, 1.73f, 0, 0, 0, 0, -1.0f, -0.2f, 0, 0, -1.0f, 0};

std::vector<uint8_t> types(const std::vector<FrameOutput>& outputs) {
  std::vector<uint8_t> out;
  for (const FrameOutput& o : outputs) out.push_back(o.type);
  return out;
}

std::vector<uint8_t> views(const std::vector<FrameOutput>& outputs) {
  std::vector<uint8_t> out;
  for (const FrameOutput& o : outputs) out.push_back(o.view);
  return out;
}

class SplitViewsTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    split_views_set_window_size(1280, 960);
    split_store_mode(1, 0);
  }
  void TearDown() override {
    split_views_set_window_size(0, 0);
    split_views_set_replay(nullptr);
    CaptureTest::TearDown();
  }
  // A frame of one perspective draw before the game camera.
  void frame() {
    begin();
    Plan draw(4);
    draw.at(0.0f, 0.0f);
    auto& p = draw.plan.vertex_constants.projection;
    std::memcpy(p, kPerspective.data(), sizeof p);
    draw.plan.vertex_constants.posnormalmatrix[2][3] = -4.0f;
    ASSERT_TRUE(draw.submit());
  }
  static void move_view(uint32_t view, std::array<float, 3> eye, float yaw = 0.0f) {
    SplitViewParams params = default_split_view_params();
    params.position = eye;
    params.basis = {std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw)};
    split_store_view_params(view, params);
  }
};

TEST_F(SplitViewsTest, TheViewAspectFollowsTheLayout) {
  EXPECT_FLOAT_EQ(split_view_aspect(1, 1280, 960), 2.6666667f);
  EXPECT_FLOAT_EQ(split_view_aspect(0, 1280, 960), 0.6666667f);
  EXPECT_EQ(split_view_aspect(0, 0, 960), 0.0f);
  for (const int32_t layout : {0, 1}) {
    split_store_mode(1, layout);
    frame();
    const std::vector<FrameOutput> outputs = split_views(packet_);
    ASSERT_EQ(types(outputs), (std::vector<uint8_t>{4, 4}));
    for (const FrameOutput& out : outputs) {
      EXPECT_FLOAT_EQ(out.aspect, layout == 1 ? 2.6666667f : 0.6666667f);
      EXPECT_EQ(out.layout, layout);
      EXPECT_EQ(out.projection_scale, 1.0f);
      ASSERT_NE(out.uniforms, nullptr);
    }
  }
}

TEST_F(SplitViewsTest, EachViewIsDrawnWithItsOwnCamera) {
  move_view(1, {2.0f, 0.0f, 0.0f}, 0.3f);
  frame();
  const std::vector<FrameOutput> outputs = split_views(packet_);
  ASSERT_EQ(views(outputs), (std::vector<uint8_t>{0, 1}));
  const uint32_t block = draw_capture_current_slot().draws[0].vertex_offset;
  Matrix4 p0, p1;
  std::memcpy(p0.data(), outputs[0].uniforms->data() + block + 96, 64);
  std::memcpy(p1.data(), outputs[1].uniforms->data() + block + 96, 64);
  SplitViewParams view1 = [] {
    const auto lock = split_settings_lock();
    return split_settings().view_params[1];
  }();
  view1.reserved = std::bit_cast<uint32_t>(0.6666667f);
  EXPECT_EQ(p1, split_view_matrix(kPerspective, view1));
  EXPECT_NE(p0, p1);
  // Through the plan: the views, then the live frame.
  EXPECT_EQ(types(plan_views(std::vector<float>{})), (std::vector<uint8_t>{4, 4, 1}));
}

TEST_F(SplitViewsTest, AHeldViewIsTheOnlyOneMadeAndBothHeldMakeNone) {
  struct Case {
    int32_t held;
    std::vector<uint8_t> views;
  };
  for (const Case& c : {Case{1, {1}}, Case{0, {0}}, Case{2, {}}}) {
    split_store_held_view(c.held);
    frame();
    EXPECT_EQ(views(split_views(packet_)), c.views) << "held view " << c.held;
  }
}

TEST_F(SplitViewsTest, AFrameThatCannotBeDrawnPerViewIsShownWholeWithItsReason) {
  const uint32_t before = split_shown_whole_count();
  // Split on only since this frame began: the capture keeps nothing yet.
  split_store_mode(0, 0);
  frame();
  split_store_mode(1, 0);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(split_views(packet_).empty());
  const std::string not_kept = testing::internal::GetCapturedStderr();
  EXPECT_EQ(split_shown_whole_count(), before + 1);
  if (before % 60 == 0) {
    EXPECT_NE(not_kept.find("[split] frame shown whole: not kept ("), std::string::npos);
  }

  frame();
  packet_.slice(Slice::Verts).reserve(memory_[0].size() + 16);  // past its staging buffer
  EXPECT_TRUE(split_views(packet_).empty());
  EXPECT_EQ(split_shown_whole_count(), before + 2);

  // View 1's rewrite finds no draws once view 0's copy was made: neither is
  // drawn.
  split_views_set_replay(
      [](int32_t view, uint32_t bytes, const ReplayCamera& camera, const SplitCornerContext* context) {
        return view == 0 ? draw_capture_replay_current(view, bytes, camera, context) : UniformCopy{};
      });
  frame();
  EXPECT_TRUE(split_views(packet_).empty());
  EXPECT_EQ(split_shown_whole_count(), before + 3);
  // A window of no size shows the frame whole too, and says nothing.
  split_views_set_replay(nullptr);
  split_views_set_window_size(0, 0);
  EXPECT_TRUE(split_views(packet_).empty());
  EXPECT_EQ(split_shown_whole_count(), before + 3);
}

TEST_F(SplitViewsTest, AViewThatCutSinceTheLastPlanGetsNoInBetweenViews) {
  const float factors[1] = {0.5f};
  // The first plan only keeps the params.
  frame();
  EXPECT_TRUE(split_between_views(packet_, factors, 1, false).empty());
  struct Case {
    uint32_t view;
    float moved;
    size_t outputs;
  };
  float x[2] = {0.0f, 0.0f};
  for (const Case& c : {Case{1, 149.0f, 2}, Case{1, 150.0f, 0}, Case{0, 150.0f, 0}, Case{0, 100.0f, 2}}) {
    x[c.view] += c.moved;
    move_view(c.view, {x[c.view], 0.0f, 0.0f});
    frame();
    const std::vector<FrameOutput> outputs = split_between_views(packet_, factors, 1, false);
    ASSERT_EQ(outputs.size(), c.outputs) << "view " << c.view << " moved " << c.moved;
    if (c.outputs == 2) {
      EXPECT_EQ(types(outputs), (std::vector<uint8_t>{5, 5}));
      EXPECT_EQ(outputs[0].second_present, 0);
      EXPECT_EQ(outputs[1].second_present, 1);  // the last view completes the picture
    }
    // The previous params are advanced either way.
    const auto lock = split_settings_lock();
    EXPECT_EQ(std::memcmp(&split_settings().previous_params, &split_settings().view_params,
                          sizeof(split_settings().view_params)),
              0);
  }
}

TEST_F(SplitViewsTest, InBetweenViewsInterpolateTheCamera) {
  const float factors[2] = {0.25f, 0.75f};
  frame();
  split_between_views(packet_, factors, 2, false);
  move_view(1, {8.0f, 0.0f, 0.0f});
  frame();
  const std::vector<FrameOutput> outputs = split_between_views(packet_, factors, 2, false);
  ASSERT_EQ(views(outputs), (std::vector<uint8_t>{0, 1, 0, 1}));
  const uint32_t block = draw_capture_current_slot().draws[0].vertex_offset;
  for (size_t i = 0; i < 2; ++i) {
    SplitViewParams view = default_split_view_params();
    view.position = {8.0f * factors[i], 0.0f, 0.0f};
    view.reserved = std::bit_cast<uint32_t>(0.6666667f);
    Matrix4 p;
    std::memcpy(p.data(), outputs[i * 2 + 1].uniforms->data() + block + 96, 64);
    const Matrix4 expected = split_view_matrix(kPerspective, view);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(p[k], expected[k], 1e-5f) << "factor " << factors[i];
  }
}

TEST(SplitViewSteps, TheViewMatrixScalesByZoomAndAspectAndMovesTheEye) {
  SplitViewParams view = default_split_view_params();
  view.zoom = 2.0f;
  view.reserved = std::bit_cast<uint32_t>(2.0f);
  view.position = {1.0f, 0.0f, 0.0f};
  const Matrix4 m = split_view_matrix(kPerspective, view);
  // Horizontal scale: zoom times the vertical scale over the aspect.
  EXPECT_FLOAT_EQ(m[0], 2.0f * 1.73f / 2.0f);
  EXPECT_FLOAT_EQ(m[5], 2.0f * 1.73f);
  // The eye one unit right: a point at x 1 lies on the view's axis.
  EXPECT_FLOAT_EQ(m[0] * 1.0f + m[3], 0.0f);
  EXPECT_FLOAT_EQ(m[10], -1.0f);
  EXPECT_FLOAT_EQ(m[14], -1.0f);
}

TEST(SplitViewSteps, TheCornerTurnOfAnAnchor) {
  SplitViewParams view = default_split_view_params();
  view.reserved = std::bit_cast<uint32_t>(1.3333334f);
  std::array<float, 4> turn{};
  // At the exact screen centre: kept where it is.
  ASSERT_TRUE(split_corner_turn(0.0f, 0.0f, kPerspective, view, &turn));
  EXPECT_EQ(turn, (std::array<float, 4>{1, 0, 0, 1}));
  // The frame's own camera keeps every anchor.
  ASSERT_TRUE(split_corner_turn(0.5f, 0.3f, kPerspective, view, &turn));
  EXPECT_NEAR(turn[0] * 0.5f + turn[1] * 0.3f, 0.5f * 1.73f / 1.3333334f / 1.3f, 1e-5f);
  // Behind the view's camera (turned half a circle): hidden.
  SplitViewParams behind = view;
  behind.basis = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  EXPECT_FALSE(split_corner_turn(0.5f, 0.3f, kPerspective, behind, &turn));
  // Landing beyond 1.4: hidden.
  SplitViewParams zoomed = view;
  zoomed.zoom = 2.0f;
  EXPECT_FALSE(split_corner_turn(0.9f, 0.0f, kPerspective, zoomed, &turn));
  EXPECT_TRUE(split_corner_turn(0.6f, 0.0f, kPerspective, zoomed, &turn));
}

}  // namespace
