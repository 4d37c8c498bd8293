// The copy pass on a recorder without a GPU: rectangles and texture sizes,
// texture reuse, the clear, the display copy and the XFB-to-RAM requests.
#include "copy_fixture.h"

#include "gfx/frame/hooks.h"
#include "gx_runtime/threads/xfb_sync.h"
#include "gxcore/copies/copy_install.h"

#include <gtest/gtest.h>

namespace {

using copy_test::install;
using copy_test::record;
using copy_test::world;
using copy_test::xfb_record;

// Calling install() before each test lets the tests expect absolute figures, such as one recorded
// pass or copy number 1, whatever ran before them.
class ExecuteCopy : public ::testing::Test {
 protected:
  void SetUp() override { install(); }
};

// The copy grows from 480 to 528 lines only when it starts at the top, is as wide as the picture
// and the switch is off. Each later row changes one of these conditions against the first, so a
// wrong height points at the condition that was missed.
TEST_F(ExecuteCopy, FullWidth480LineCopyOfA528LinePictureTakes528) {
  struct Case {
    uint32_t x, y, width, height;
    bool keep_480;
    uint32_t copied;
  };
  const Case cases[] = {
      {0, 0, 640, 480, false, 528},
      {0, 0, 640, 480, true, 480},   // DOL_PAL_COPY_480
      {0, 1, 640, 480, false, 480},  // not from the top
      {0, 0, 320, 480, false, 480},  // not full width
  };
  for (const Case& c : cases) {
    // The reset inside the loop keeps each case to one recorded pass; without it the second case
    // would find two.
    install();
    world().logical = {640, 528};
    copy_switches().pal_copy_480 = c.keep_480;
    EfbCopyRecord r = record(0x200000, 6, c.width, c.height);
    r.source_x = c.x;
    r.source_y = c.y;
    gxcore_execute_copy(r);
    ASSERT_EQ(world().passes.size(), 1u);
    // rect[3] is the height read from the EFB. It has to agree with the height of the texture made
    // for it, or the picture would be stretched.
    EXPECT_EQ(world().passes[0].rect[3], c.copied) << c.y << " " << c.width << " " << c.keep_480;
    EXPECT_EQ(world().passes[0].target->height, c.copied);
  }
}

// Integer halving would turn a 1 x 1 copy into 0 x 0, which is no valid texture size, so the
// result stops at one texel. The second copy shows the ordinary case, 64 x 32 becoming 32 x 16.
TEST_F(ExecuteCopy, HalfScaleHalvesButKeepsOneTexel) {
  EfbCopyRecord r = record(0x200000, 6, 1, 1);
  r.half_scale = 1;
  gxcore_execute_copy(r);
  ASSERT_EQ(world().made.size(), 1u);
  EXPECT_EQ(world().made[0].width, 1u);
  EXPECT_EQ(world().made[0].height, 1u);
  r = record(0x300000, 6, 64, 32);
  r.half_scale = 1;
  gxcore_execute_copy(r);
  EXPECT_EQ(world().made[1].width, 32u);
  EXPECT_EQ(world().made[1].height, 16u);
  // The halving happens between source and target: 64 texels are read and 32 written. Halving the
  // rectangle too would copy only a quarter of the picture.
  EXPECT_EQ(world().passes[1].rect[2], 64u);  // the copied rectangle stays whole
  // The record only asks for half scale, and that alone has to turn the filter on.
  EXPECT_EQ(world().passes[1].filter.filter_on, 1);
  EXPECT_EQ(world().passes[1].filter.half_scale, 1);
}

// One XFB copy gives two passes and one request. The source rectangle has 480 lines while the XFB
// height is 574, and it is the XFB height that sizes the second texture.
TEST_F(ExecuteCopy, XfbCopyOf574LinesMakesA574RowTextureAndRequest) {
  gxcore_execute_copy(xfb_record(0x180000, 640, 480, 1280, 574));
  ASSERT_EQ(world().passes.size(), 2u);
  // The display copy first (the whole EFB, glow chain), then the XFB copy.
  EXPECT_EQ(world().passes[0].target->width, 640u);
  EXPECT_TRUE(world().passes[0].glow);
  EXPECT_FALSE(world().passes[0].has_filter);
  EXPECT_EQ(world().passes[1].target->height, 574u);
  EXPECT_EQ(world().passes[1].target->width, 640u);
  EXPECT_EQ(world().passes[1].format, 6u);
  // The display copy made on the way is not counted as an XFB copy.
  EXPECT_EQ(gxcore_xfb_copy_count(), 1u);
  const std::vector<XfbReadbackRequest> requests = gxcore_take_xfb_readbacks();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].geometry.lines, 574u);
  EXPECT_EQ(requests[0].geometry.stride, 1280u);
  EXPECT_EQ(requests[0].geometry.copy_number, 1u);
  // Since the source is the display copy and not the 574-row texture, the geometry has to carry
  // the 574 lines and the stride for the later conversion to guest memory.
  EXPECT_EQ(requests[0].source, *gxcore_display_copy());  // read back from the display copy
  EXPECT_EQ(gxcore_xfb_copy_number(0x180000), 1u);
  // Taking the requests empties the queue, so each one is handed out once.
  EXPECT_TRUE(gxcore_take_xfb_readbacks().empty());
}

// With destination 0 there is nowhere to copy to, yet the copy is still noted and its clear values
// still take effect for what follows.
TEST_F(ExecuteCopy, XfbCopyWithoutDestinationOnlyStoresTheClearValues) {
  EfbCopyRecord r = xfb_record(0, 640, 480, 1280, 480);
  r.clear_red = 255;
  r.clear_depth = 0x123456;
  gxcore_execute_copy(r);
  EXPECT_TRUE(world().passes.empty());
  EXPECT_EQ(world().copies_noted, 1);
  float colour[4];
  uint32_t depth = 0;
  gxcore_efb_clear_values(colour, &depth);
  // The red byte comes back as a float, 255 as 1.0, while the depth stays the raw integer from the
  // record.
  EXPECT_FLOAT_EQ(colour[0], 1.0f);
  EXPECT_EQ(depth, 0x123456u);
}

// Both records ask for a clear, but only the EFB copy's pass may carry one. The XFB copy adds two
// passes, which gives three in all.
TEST_F(ExecuteCopy, ClearsOnlyEfbCopies) {
  EfbCopyRecord r = record(0x200000, 6, 64, 64);
  r.clear = 1;
  // Alpha writing is off, so the clear has to leave alpha alone while still covering colour and
  // depth.
  r.alpha_write = 0;
  r.clear_depth = 0xFFFFFF;
  gxcore_execute_copy(r);
  EfbCopyRecord x = xfb_record(0x180000, 640, 480, 1280, 480);
  x.clear = 1;
  gxcore_execute_copy(x);
  ASSERT_EQ(world().passes.size(), 3u);
  EXPECT_TRUE(world().passes[0].clear_colour);
  EXPECT_FALSE(world().passes[0].clear_alpha);
  EXPECT_TRUE(world().passes[0].clear_depth);
  // The largest 24-bit depth arrives as 0, so the pass runs its depth the other way round. The
  // tolerance admits either scale: 1 - 0xFFFFFF / 0xFFFFFF is 0, and 1 - 0xFFFFFF / 0x1000000 is
  // about 6e-8.
  EXPECT_NEAR(world().passes[0].depth, 0.0f, 1e-7f);
  // Passes 1 and 2 are the display copy and the XFB copy made by the second record.
  for (size_t i : {1u, 2u}) {
    EXPECT_FALSE(world().passes[i].clear_colour || world().passes[i].clear_alpha ||
                 world().passes[i].clear_depth);
  }
}

// A texture is reused when address, size and kind agree, where kind means converted or plain and
// not the exact format. The four copies therefore make three textures.
TEST_F(ExecuteCopy, TextureReuseKeepsToSizeAndKind) {
  // Formats 1 (converted) and 6 (plain) at one address, then a new size.
  gxcore_execute_copy(record(0x200000, 1, 64, 64));
  gxcore_execute_copy(record(0x200000, 3, 64, 64));
  EXPECT_EQ(world().made.size(), 1u);  // another converted format shares it
  EXPECT_EQ(world().passes[0].target, world().passes[1].target);
  gxcore_execute_copy(record(0x200000, 6, 64, 64));
  ASSERT_EQ(world().made.size(), 2u);  // a plain copy never lands in a conversion texture
  EXPECT_EQ(world().made[1].label, "GXCore Copy");
  EXPECT_EQ(world().made[0].label, "GXCore Copy Conv");
  gxcore_execute_copy(record(0x200000, 6, 32, 64));
  EXPECT_EQ(world().made.size(), 3u);
  // The entry describes the latest copy to the address, here plain and 32 x 64. A lookup with the
  // earlier size or with a converted format has to give null rather than a texture of the wrong
  // shape or kind.
  const EfbCopyEntry* entry = gxcore_efb_copy_entry(0x200000);
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->conversion);
  EXPECT_EQ(gxcore_find_efb_copy(0x200000, 6, 32, 64), entry->texture);
  EXPECT_EQ(gxcore_find_efb_copy(0x200000, 6, 64, 64), nullptr);
  EXPECT_EQ(gxcore_find_efb_copy(0x200000, 1, 32, 64), nullptr);
}

// When the target cannot be made, neither kind of copy may record a pass, and the XFB copy may
// register nothing and queue no request for an image that was never drawn.
TEST_F(ExecuteCopy, FailedTextureEndsTheCopy) {
  world().fail_textures = true;
  gxcore_execute_copy(record(0x200000, 6, 64, 64));
  gxcore_execute_copy(xfb_record(0x180000, 640, 480, 1280, 480));
  EXPECT_TRUE(world().passes.empty());
  EXPECT_EQ(gxcore_xfb_copy_count(), 0u);
  EXPECT_TRUE(gxcore_take_xfb_readbacks().empty());
}

// depth_copy is expected although no line here sets it: it follows from format 19. The gamma,
// clamp and filter fields are carried over from the record.
TEST_F(ExecuteCopy, FilterRecordFromTheCopy) {
  EfbCopyRecord r = record(0x200000, 19, 64, 64);
  r.gamma_on = 1;
  r.gamma = 0.45454544f;
  r.clamp_top = 1;
  r.filter_sums[0] = 10;
  r.filter_sums[1] = 44;
  r.filter_sums[2] = 10;
  r.filter_outer = 1;
  gxcore_execute_copy(r);
  const vantor::gfx::CopyFilterParams& f = world().passes[0].filter;
  EXPECT_EQ(f.filter_on, 1);
  EXPECT_EQ(f.depth_copy, 1);
  EXPECT_EQ(f.gamma_on, 1);
  EXPECT_EQ(f.filter_outer, 1);
  EXPECT_EQ(f.clamp_top, 1);
  EXPECT_EQ(f.valid, 1);
  EXPECT_FLOAT_EQ(f.gamma, 0.45454544f);
  EXPECT_EQ(f.filter_sums[1], 44u);
  // The counterpart: a record without any of these settings leaves the filter off, so the 1 above
  // comes from the fields set in this test.
  EXPECT_EQ(gxcore_copy_filter_params(record(0x200000, 6, 8, 8)).filter_on, 0);
}

// Nothing takes the requests between the copies, so the queue fills at eight. The number counts
// copies and not requests; a wait for copy 9 can then tell that its image never came instead of
// accepting an older one.
TEST_F(ExecuteCopy, NinthPendingRequestIsDroppedWhileTheNumberAdvances) {
  for (int i = 0; i < 9; ++i) gxcore_execute_copy(xfb_record(0x180000, 640, 480, 1280, 480));
  EXPECT_EQ(gxcore_xfb_copy_number(0x180000), 9u);
  EXPECT_EQ(gxcore_take_xfb_readbacks().size(), 8u);
}

TEST_F(ExecuteCopy, RequestsFollowTheSwitchAndTheRectangle) {
  copy_switches().xfb_ram = false;
  gxcore_execute_copy(xfb_record(0x180000, 640, 480, 1280, 480));
  EXPECT_TRUE(gxcore_take_xfb_readbacks().empty());
  copy_switches().xfb_ram = true;
  // YUYV stores two pixels in four bytes, so an odd width has no valid row. The switch is on again
  // by now, which leaves the width as the reason for the empty queue.
  gxcore_execute_copy(xfb_record(0x180000, 3, 480, 0, 0));  // odd width
  EXPECT_TRUE(gxcore_take_xfb_readbacks().empty());
  // No XFB bytes: the record's own height gives the lines.
  gxcore_execute_copy(xfb_record(0x180000, 640, 448, 0, 0));
  const auto requests = gxcore_take_xfb_readbacks();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].geometry.lines, 448u);
  // The record gave a stride of 0, so it is derived from the width: 640 pixels of two bytes make
  // 1280.
  EXPECT_EQ(requests[0].geometry.stride, 1280u);
}

// Fifteen draws are one short of a scene even with an effect on. The flags must be cleared all the
// same, or the draws would carry over into the next frame's decision.
TEST_F(ExecuteCopy, SceneFlagsClearedAtEveryXfbCopy) {
  static int cleared = 0;
  // The counter is static so that a lambda without captures can reach it. It outlives the test, so
  // it is set back here for repeated runs.
  cleared = 0;
  copy_hooks().scene_drawn = [] { return true; };
  copy_hooks().scene_draw_count = [] { return 15u; };
  copy_hooks().scene_effect_on = [] { return true; };
  copy_hooks().build_scene_lighting = []() -> vantor::gfx::SceneRecord* {
    ADD_FAILURE() << "15 draws are no scene";
    return nullptr;
  };
  copy_hooks().clear_scene_flags = [] { ++cleared; };
  gxcore_execute_copy(xfb_record(0x180000, 640, 480, 1280, 480));
  EXPECT_EQ(cleared, 1);
}

// Sixteen draws are the least that count as a scene, and the lighting is built only while an
// effect is on.
TEST_F(ExecuteCopy, SixteenSceneDrawsWithAnEffectEndTheScene) {
  static int built = 0;
  static bool effect = true;
  static vantor::gfx::SceneRecord scene;
  built = 0;
  copy_hooks().scene_drawn = [] { return true; };
  copy_hooks().frame_ends_in_3d = [] { return true; };
  copy_hooks().scene_draw_count = [] { return 16u; };
  copy_hooks().scene_effect_on = [] { return effect; };
  copy_hooks().build_scene_lighting = []() -> vantor::gfx::SceneRecord* {
    ++built;
    return &scene;
  };
  // The round with the effect on builds the record once; the round with it off has to leave the
  // count at 1.
  for (const bool on : {true, false}) {
    effect = on;
    gxcore_execute_copy(xfb_record(0x180000, 640, 480, 1280, 480));
  }
  EXPECT_EQ(built, 1);
  // An EFB copy never ends the scene.
  effect = true;
  // The effect is on again and the draw count still suffices, so the unchanged count is due to the
  // kind of copy alone.
  gxcore_execute_copy(record(0x200000, 6, 8, 8));
  EXPECT_EQ(built, 1);
}

TEST_F(ExecuteCopy, XfbLogNamesTheCopyAndTheImageItReplaces) {
  copy_switches().xfb_log = true;
  testing::internal::CaptureStdout();
  gxcore_execute_copy(xfb_record(0x180000, 640, 480, 1280, 574));
  const std::string line = testing::internal::GetCapturedStdout();
  // No image has been stored for this address yet, which the line shows as copy 0 with an age of
  // -1. The whole line is compared, so a change in spacing or in the width of the hex address
  // fails as well.
  EXPECT_EQ(line,
            "[xfb] copy 1 src=(0,0 640x480) xfb_h=574 stride=1280 dest=0x00180000 writes copy 0 (-1 old)\n");
}

// The test only sets the hook. The copy itself has to ask it and switch the readback on, and a
// plain EFB copy is enough for that.
TEST_F(ExecuteCopy, PlaneColourReadbackTurnsTheEfbReadbackOn) {
  copy_hooks().plane_color_readback_enabled = [] { return true; };
  gxcore_execute_copy(record(0x200000, 6, 8, 8));
  EXPECT_TRUE(efb_readback_active());
}

}  // namespace

namespace {

// The copy slot takes a pointer, so the record needs a lasting address. Being static, it is also
// the same record whose clear depth is compared later.
const EfbCopyRecord& xfb_record_for_install() {
  static const EfbCopyRecord r = xfb_record(0x180000, 640, 480, 1280, 480);
  return r;
}

// Follows one XFB copy through the frame hooks from display picture to guest memory. This test
// does not use the fixture, so it calls install() itself.
TEST(CopiesInstall, FramePictureAfterAnXfbCopyIsTheDisplayCopy) {
  install();
  vantor::gfx::FrameHooks& hooks = vantor::gfx::frame_hooks();
  // frame_hooks() hands out shared state by reference, so a copy is taken before the install
  // changes it and put back at the end.
  const vantor::gfx::FrameHooks saved = hooks;
  gxcore_copies_install();
  // Before the first copy there is no picture, and the hook has to answer null rather than fail.
  EXPECT_EQ(hooks.display_copy(), nullptr);
  gxcore_execute_copy_slot(&xfb_record_for_install());
  const vantor::gfx::SharedTexture display = hooks.display_copy();
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->width, world().present.first);
  EXPECT_EQ(hooks.copy_for_address(0x180000), display);
  // The readbacks travel through the frame end with their geometry.
  std::vector<vantor::gfx::XfbReadbackRequest> requests = hooks.take_xfb_readbacks();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].texture, display);
  EXPECT_EQ(requests[0].height, 480u);
  const std::vector<uint8_t> rows(size_t{640} * 4 * 480, 255);
  hooks.store_xfb_ram(rows.data(), 640 * 4, false, requests[0]);
  // Already stored, so it is there without a wait (the figure is the time
  // the call took, which a loaded machine can make a few milliseconds).
  EXPECT_GE(gxcore_wait_xfb_ram(0x180000, 1, 0), 0);
  // White converts to luma 235 and the image starts with a luma byte.
  EXPECT_EQ(world().guest[0x180000 - world().guest_base], 235);
  float colour[4];
  uint32_t depth = 0;
  hooks.efb_clear_values(colour, &depth);
  EXPECT_EQ(depth, xfb_record_for_install().clear_depth);  // the copy's clear values
  // The game's read of its XFB finds the stored image (masked to 25 bits),
  // and its texture use moves the display copy.
  std::fill(world().guest.begin(), world().guest.end(), 0);
  // 0x80180000 masked to 25 bits is 0x180000, the address of the copy. Guest memory was zeroed
  // just before, so the 235 below can only come from this call.
  EXPECT_TRUE(dol_vantor_xfb_ram_sync(0x80180000));
  EXPECT_EQ(world().guest[0x180000 - world().guest_base], 235);
  EXPECT_FALSE(dol_vantor_xfb_ram_sync(0x1C0000));  // never copied: waits 200 ms
  dol_vantor_xfb_texture(0x180000, 0x1C0000);
  EXPECT_NE(gxcore_moved_xfb_copy(0x1C0000), nullptr);
  // Without an installed handler the sync reports false, even for the address that has just
  // succeeded.
  xfb_sync_install(nullptr);
  EXPECT_FALSE(dol_vantor_xfb_ram_sync(0x180000));
  hooks = saved;
}

}  // namespace
