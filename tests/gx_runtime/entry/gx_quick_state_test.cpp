// The GX runtime's quick-state answers: the stream between commands, the
// decoder state saved and loaded as GX commands, and the "VANT" block of the
// render side's VI state.
#include "gx_runtime/entry/gx_quick_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "gx_runtime/decode/decode_thread.h"
#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/sink/gxcore_sink.h"
#include "gx_runtime/vi_state.h"
#include "tests/support/gx_stream_builder.h"

namespace {

// The tests change the decoder or VI state, save it, disturb it and load it back, then compare
// what the getters report. Decoder state travels as a GX command stream that the front end runs
// again, so a load can fail just as a live stream can. VI state travels as a block of fixed size.
// Both live outside the class, which is why `SetUp` resets the front end, sink and decoder and
// starts with no render mode.
class GxQuickStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ram_.assign(1 << 20, 0);
    resolver_ = GuestResolver{};
    resolver_.ram_override = ram_.data();
    resolver_.ram_override_size = static_cast<uint32_t>(ram_.size());
    frontend_reset();
    frontend_attach_resolver(&resolver_);
    frontend_set_streaming(1);
    gxcore_sink().reset();
    decoder_reset();
    decoder_configure({true, true});
    decoder_set_accessor_installed(true);
    vantor::gfx::vi_configure(nullptr);
  }

  // `resolver_` points into this memory from `SetUp` on, so resizing it in a test would leave the
  // resolver with a stale pointer.
  std::vector<uint8_t> ram_;
  GuestResolver resolver_{};
};

TEST_F(GxQuickStateTest, TheDecoderStateGoesOutAndComesBackAsGxCommands) {
  GxStreamBuilder s;
  // One or more writes for each register family, CP, BP and XF, so the saved stream has to carry
  // all three.
  s.cp(0x50, 0x200).cp(0x70, 0x1).bp(0x28, 0x123).xf(0x1018, {0x0C});
  ASSERT_TRUE(frontend_run_bytes(s.data().data(), s.size(), &gxcore_sink()));
  // A null buffer with size 0 asks for the size needed. The caller allocates that much and calls
  // again.
  const uint64_t size = dol_vantor_gx_state_save(nullptr, 0);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> saved(size, 0xEE);
  // The return value is the needed size even when the buffer is too small, so a caller must
  // compare it with its own capacity to know whether anything was written. The 0xEE fill makes a
  // stray write visible.
  EXPECT_EQ(dol_vantor_gx_state_save(saved.data(), 4), size);  // too small: nothing written
  EXPECT_EQ(saved[0], 0xEE);
  EXPECT_EQ(dol_vantor_gx_state_save(saved.data(), size), size);
  const std::vector<uint8_t> before = frontend_serialize_state();

  // The reset clears the registers, so the serialized state can match `before` only through the
  // load. The resolver is attached again before any bytes run.
  frontend_reset();
  frontend_attach_resolver(&resolver_);
  EXPECT_FALSE(dol_vantor_gx_state_load(saved.data(), 0));  // empty: refused, nothing touched
  ASSERT_TRUE(dol_vantor_gx_state_load(saved.data(), saved.size()));
  EXPECT_EQ(frontend_serialize_state(), before);
  EXPECT_EQ(gxcore_sink().state.bp[0x28], 0x123u);
}

TEST_F(GxQuickStateTest, ARejectedStateTurnsTheFrontEndOff) {
  const uint8_t bad[] = {0xC1, 0, 0};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dol_vantor_gx_state_load(bad, sizeof bad));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[gx-core] saved GX state rejected: unsupported FIFO opcode"),
            std::string::npos);
  EXPECT_TRUE(decoder_frontend_failed());
  // A size of 0 therefore means that there is no state to save, not that a buffer was too small.
  EXPECT_EQ(dol_vantor_gx_state_save(nullptr, 0), 0u);  // a failed front end saves nothing
  EXPECT_TRUE(dol_vantor_gx_idle());
}

TEST_F(GxQuickStateTest, IdleOnlyBetweenCommands) {
  // A BP load is five bytes: the opcode 0x61, a register and a 24-bit value. With two of them in,
  // parsing still succeeds, as an unfinished command is kept rather than refused; the last three
  // bytes complete it.
  const uint8_t half[] = {0x61, 0x28};
  ASSERT_TRUE(frontend_append_bytes(half, sizeof half));
  ASSERT_TRUE(frontend_parse_pending(&gxcore_sink()));
  EXPECT_FALSE(dol_vantor_gx_idle());
  const uint8_t rest[] = {0, 0, 1};
  ASSERT_TRUE(frontend_append_bytes(rest, sizeof rest));
  ASSERT_TRUE(frontend_parse_pending(&gxcore_sink()));
  EXPECT_TRUE(dol_vantor_gx_idle());
}

TEST_F(GxQuickStateTest, TheViBlockRestoresModeFramebuffersAndBlack) {
  vantor::gfx::RenderMode mode{};
  mode.tv_mode = 2;
  mode.fb_width = 640;
  mode.efb_height = 448;
  mode.xfb_height = 480;
  mode.vi_width = 666;
  mode.vi_height = 480;
  vantor::gfx::vi_configure(&mode);
  // The flush makes 0x00300000 the current framebuffer. 0x00400000 is set after it and stays
  // pending, so the block has to keep the two addresses apart.
  vantor::gfx::vi_set_next_framebuffer(0x00300000);
  vantor::gfx::vi_flush();
  vantor::gfx::vi_set_next_framebuffer(0x00400000);
  vantor::gfx::vi_set_black(1);
  // `dol_vantor_state_save` is given no length, so the caller's block must hold VANTOR_STATE_SIZE
  // bytes.
  uint8_t block[VANTOR_STATE_SIZE];
  dol_vantor_state_save(block);

  // Everything checked below is first set to something else: no mode, 0x00500000 for both
  // framebuffers and black off.
  vantor::gfx::vi_configure(nullptr);
  vantor::gfx::vi_set_next_framebuffer(0x00500000);
  vantor::gfx::vi_flush();
  vantor::gfx::restore_vi_black(false);
  dol_vantor_state_load(block);
  const vantor::gfx::RenderMode* restored = vantor::gfx::current_render_mode();
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->tv_mode, 2u);
  EXPECT_EQ(restored->efb_height, 448);
  EXPECT_EQ(restored->xfb_height, 480);
  EXPECT_EQ(restored->vi_width, 666);
  EXPECT_EQ(vantor::gfx::current_xfb(), 0x00300000u);
  EXPECT_EQ(vantor::gfx::next_xfb(), 0x00400000u);
  EXPECT_TRUE(vantor::gfx::vi_black());

  // Saved with no render mode: the EFB falls back to 640 x 480.
  vantor::gfx::vi_configure(nullptr);
  dol_vantor_state_save(block);
  // The mode put back here has an EFB height of 448, so the 480 read after the load shows that
  // loading cleared it.
  vantor::gfx::vi_configure(&mode);
  dol_vantor_state_load(block);
  EXPECT_EQ(vantor::gfx::current_render_mode(), nullptr);
  EXPECT_EQ(vantor::gfx::efb_size().height, 480u);
}

}  // namespace
