// Viewport scaling from logical to target pixels.
#include "gxcore/pipeline/target_size.h"

#include <gtest/gtest.h>

namespace {

using namespace vantor::gfx;
using namespace vantor::gfx::gxcore;

TEST(GxCoreTargetSize, ViewportScalesByTargetOverLogical) {
  const Viewport v{10.0f, 20.0f, 320.0f, 240.0f, 0.25f, 0.75f};
  // Both axes scale by 2 here (1280/640 and 960/480), and the depth range stays. A zero logical
  // height or target width returns the viewport unchanged rather than dividing by zero or
  // collapsing it.
  EXPECT_EQ(scale_viewport(v, {640, 480}, {1280, 960}),
            (Viewport{20.0f, 40.0f, 640.0f, 480.0f, 0.25f, 0.75f}));
  EXPECT_EQ(scale_viewport(v, {640, 480}, {640, 480}), v);
  EXPECT_EQ(scale_viewport(v, {640, 0}, {1280, 960}), v);
  EXPECT_EQ(scale_viewport(v, {640, 480}, {0, 960}), v);
}

}  // namespace
