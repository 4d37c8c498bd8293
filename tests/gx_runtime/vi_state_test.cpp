// The render side's VI state: resizes on a changed EFB size, the XFB size
// rules and the framebuffer addresses.
#include "gx_runtime/vi_state.h"

#include <gtest/gtest.h>

namespace {

// Drives the VI state functions with render modes and addresses and checks what they report back.
// The state and the resize callback outlive a single test, so the tests start from a null mode or
// a zero framebuffer, and the first one removes its callback when it ends.
int resizes = 0;

vantor::gfx::RenderMode mode(uint16_t width, uint16_t efb_height, uint16_t xfb_height) {
  vantor::gfx::RenderMode m{};
  m.fb_width = width;
  m.efb_height = efb_height;
  m.xfb_height = xfb_height;
  return m;
}

TEST(ViState, AResizeIsAskedOnlyWhenTheEfbSizeChanges) {
  using namespace vantor::gfx;
  set_resize_request([] { ++resizes; });
  resizes = 0;
  vi_configure(nullptr);
  const RenderMode full = mode(640, 480, 480);
  vi_configure(&full);
  EXPECT_EQ(resizes, 0);
  const RenderMode short_mode = mode(640, 448, 448);
  vi_configure(&short_mode);
  EXPECT_EQ(resizes, 1);
  vi_configure(&short_mode);
  EXPECT_EQ(resizes, 1);
  // Going from 448 back to 480 lines is the second request; the null mode after it means the same
  // size and adds none.
  vi_configure(&full);
  vi_configure(nullptr);  // 640 x 480 either way
  EXPECT_EQ(resizes, 2);
  set_resize_request(nullptr);
}

TEST(ViState, XfbSizeFallsBackToTheEfbHeight) {
  using namespace vantor::gfx;
  // Width 0 falls back to 640, and XFB height 0 takes the EFB's 456 lines.
  const RenderMode m = mode(0, 456, 0);
  vi_configure(&m);
  EXPECT_EQ(xfb_size().width, 640u);
  EXPECT_EQ(xfb_size().height, 456u);
  vi_configure(nullptr);
  EXPECT_EQ(xfb_size().height, 480u);
}

TEST(ViState, FramebuffersArePhysicalAndPendingSurvivesAFlush) {
  using namespace vantor::gfx;
  vi_set_next_framebuffer(0);
  vi_flush();
  // The top address bits are dropped, so 0xC0300000 reads back as 0x00300000. A second flush with
  // no new address returns the same one.
  vi_set_next_framebuffer(0xC0300000);
  EXPECT_EQ(next_xfb(), 0x00300000u);
  EXPECT_EQ(vi_flush(), 0x00300000u);
  EXPECT_EQ(current_xfb(), 0x00300000u);
  EXPECT_EQ(vi_flush(), 0x00300000u);
  vi_set_black(5);
  EXPECT_TRUE(vi_black());
  restore_vi_black(false);
  EXPECT_FALSE(vi_black());
}

}  // namespace
