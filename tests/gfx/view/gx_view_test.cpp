// Viewports and scissors from EFB pixels to target pixels: the scaling rules,
// and the GX setters recording into an open pass of a larger target.
#include "gfx/view/gx_view.h"
#include "gfx/view/target_size.h"

#include "gfx/frame/frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantor::gfx {
namespace {

TEST(TargetSize, ViewportScalesByTargetOverLogicalAndKeepsItsDepthRange) {
  const Viewport v{10.0f, 20.0f, 320.0f, 240.0f, 0.25f, 0.75f};
  EXPECT_EQ(scale_viewport(v, {640, 480}, {1280, 960}),
            (Viewport{20.0f, 40.0f, 640.0f, 480.0f, 0.25f, 0.75f}));
  EXPECT_EQ(scale_viewport(v, {640, 480}, {640, 480}), v);
  EXPECT_EQ(scale_viewport(v, {640, 0}, {1280, 960}), v);
  EXPECT_EQ(scale_viewport(v, {640, 480}, {0, 960}), v);
}

TEST(TargetSize, ScissorEdgesRoundOutwardsAndClampToTheTarget) {
  struct Case {
    ScissorRect in;
    TargetSize logical, target;
    ScissorRect out;
  };
  const Case cases[] = {
      {{10, 10, 100, 100}, {640, 480}, {1280, 960}, {20, 20, 200, 200}},
      {{0, 0, 640, 480}, {640, 480}, {1920, 1080}, {0, 0, 1920, 1080}},
      // 639 x 3 = 1917; the right edge (644 x 3) stops at the target's.
      {{639, 0, 5, 10}, {640, 480}, {1920, 1080}, {1917, 0, 3, 23}},
      // 1.5 per pixel: the left edge rounds down, the right one up.
      {{1, 1, 1, 1}, {640, 480}, {960, 720}, {1, 1, 2, 2}},
      // Past the logical frame: clamped, never wrapping.
      {{700, 500, 10, 10}, {640, 480}, {1280, 960}, {1280, 960, 0, 0}},
      {{0, 0, 0xFFFFFFFFu, 10}, {640, 480}, {1280, 960}, {0, 0, 1280, 20}},
      // A minimised window (0 x 0) or no logical size: unscaled.
      {{10, 10, 100, 100}, {640, 480}, {0, 0}, {10, 10, 100, 100}},
      {{10, 10, 100, 100}, {0, 480}, {1280, 960}, {10, 10, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in.x << "," << c.in.y << " " << c.in.width << "x" << c.in.height
                                      << " to " << c.target.first << "x" << c.target.second);
    const ScissorRect got = scale_scissor(c.in, c.logical, c.target);
    EXPECT_EQ(got, c.out) << got.x << "," << got.y << " " << got.width << "x" << got.height;
  }
}

// An open frame whose EFB pass is 1280 x 960 while the VI mode keeps the
// default 640 x 480 EFB.
class GxViewRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_recorder();
    vantor::gx::reset_view_rects();
    for (size_t i = 0; i < kSliceCount; ++i) {
      memory_[i].assign(size_t(1) << 12, 0);
      packet_.slices[i].borrow(memory_[i].data(), memory_[i].size());
    }
    open_packet(&packet_, 0, {0, 0, 0, 1}, 1.0f, {0, 0, 1280, 960, 0, 1}, {0, 0, 1280, 960});
    packet_.passes.back().width = 1280;
    packet_.passes.back().height = 960;
  }
  void TearDown() override {
    reset_recorder();
    vantor::gx::reset_view_rects();
  }
  const PassCommand& last() const { return packet_.passes.back().commands.back(); }

  FramePacket packet_;
  std::vector<uint8_t> memory_[kSliceCount];
};

TEST_F(GxViewRecording, TheSettersKeepTheLogicalRectanglesAndRecordThemScaled) {
  using namespace vantor::gx;
  gx_set_viewport({0, 0, 320, 480, 0.25f, 1.0f});
  EXPECT_EQ(last().type, CommandType::SetViewport);
  EXPECT_EQ(last().viewport, (Viewport{0, 0, 640, 960, 0.25f, 1.0f}));
  EXPECT_EQ(view_rects().viewport, (Viewport{0, 0, 320, 480, 0.25f, 1.0f}));
  EXPECT_EQ(view_rects().viewport_scaled, last().viewport);

  gx_set_scissor({10, 10, 100, 100});
  EXPECT_EQ(last().type, CommandType::SetScissor);
  EXPECT_EQ(last().scissor, (ScissorRect{20, 20, 200, 200}));
  EXPECT_EQ(view_rects().scissor, (ScissorRect{10, 10, 100, 100}));

  // The unscaled forms take target pixels and leave the logical rectangles.
  gx_set_scissor_unscaled({1, 2, 3, 4});
  EXPECT_EQ(last().scissor, (ScissorRect{1, 2, 3, 4}));
  EXPECT_EQ(view_rects().scissor, (ScissorRect{10, 10, 100, 100}));
  EXPECT_EQ(view_rects().scissor_scaled, (ScissorRect{1, 2, 3, 4}));
  gx_set_viewport_unscaled({5, 6, 7, 8, 0, 1});
  EXPECT_EQ(last().viewport, (Viewport{5, 6, 7, 8, 0, 1}));
  EXPECT_EQ(view_rects().viewport.width, 320.0f);

  // A frame opens with the logical rectangles scaled to its target.
  Viewport viewport;
  ScissorRect scissor;
  gx_frame_view(1920, 1440, &viewport, &scissor);
  EXPECT_EQ(viewport, (Viewport{0, 0, 960, 1440, 0.25f, 1.0f}));
  EXPECT_EQ(scissor, (ScissorRect{30, 30, 300, 300}));
}

TEST_F(GxViewRecording, OffscreenRenderingScalesByOne) {
  start_offscreen_rendering(256, 256);
  vantor::gx::gx_set_scissor({10, 10, 100, 100});
  EXPECT_EQ(last().scissor, (ScissorRect{10, 10, 100, 100}));
  stop_offscreen_rendering();
}

}  // namespace
}  // namespace vantor::gfx
