// The GX host path with KV_GX_HLE: GXBegin and GXCallDisplayList through the
// game's flush functions and back at their sentinels, array set-ups, and the
// texture and TLUT slots pushed at the next draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/boot/guest_symbols.h"
#include "machine/hle/hooks.h"
#include "machine/hw/mmio.h"
#include "machine/memory/guest_resolver.h"
#include "sdk/gx/gx_hle.h"
#include "sdk/gx/gx_hle_state.h"
#include "sdk/gx/gx_notify.h"
#include "tests/support/sdk_fixture.h"

namespace {

using test_support::HostHookCall;
using test_support::HostHookRecorder;
using test_support::SDK_TEST_RETURN;
using test_support::SdkTestMachine;

constexpr uint32_t R13 = 0x80600000;
constexpr uint32_t GX_STATE = 0x80610000;
constexpr uint32_t TEXTURE_OBJECT = 0x80620000;
constexpr uint32_t TLUT_OBJECT = 0x80620100;

class GxHostPathTest : public testing::Test {
 protected:
  GxHostPathTest() {
    // The machine's set-up clears the switches: install again with the five.
    env_.set("KV_GX_HLE", "1");
    testing::internal::CaptureStderr();
    hle_install(m_.get());
    // The bus, for the three bytes GXBegin writes into the gather pipe.
    mmio_bus_init(m_.get());
    testing::internal::GetCapturedStderr();
    hooks_.clear();
    m_.cpu().gpr[13] = R13;
    // The GX library's state record: clean, no flush primitive due.
    m_.memory().u32(R13 - 0x6840, GX_STATE).u32(GX_STATE, 1).u32(GX_STATE + 0x4F4, 0);
  }
  ~GxHostPathTest() override {
    hle_gx_state_load(nullptr);
    memory_shutdown();
  }

  // Calls the dispatcher at the sentinel the guest returns to.
  void come_back(uint32_t sentinel) {
    m_.cpu().pc = sentinel;
    m_.dispatch(sentinel);
  }

  SdkTestMachine m_;
  test_support::ScopedEnv env_;
  HostHookRecorder hooks_;
};

TEST_F(GxHostPathTest, ACleanGxBeginWritesItsThreeBytesAndReturns) {
  const auto outcome = m_.call("GXBegin", {0x90, 2, 3});
  EXPECT_TRUE(outcome.consumed);
  EXPECT_EQ(outcome.pc, SDK_TEST_RETURN);
  EXPECT_EQ(hooks_.calls(), (std::vector<HostHookCall>{{2, {}}, {3, {0x92, 1}}, {3, {3, 2}}}));
  EXPECT_EQ(hlgx_state.begin_pending, 0);
}

TEST_F(GxHostPathTest, ADirtyStateIsFlushedByTheGameFirst) {
  m_.memory().u32(GX_STATE + 0x4F4, 1).u32(GX_STATE, 0);
  auto outcome = m_.call("GXBegin", {0x98, 0, 4});
  EXPECT_EQ(outcome.pc, guest_symbol_address("__GXSetDirtyState"));
  EXPECT_EQ(m_.cpu().lr, GX_BEGIN_RESUME);
  EXPECT_TRUE(hooks_.calls().empty());
  uint8_t saved[28];
  hle_gx_state_save(saved);
  EXPECT_EQ(saved[16], 1);  // pending
  EXPECT_EQ(saved[17], 1);  // dirty state flushed

  come_back(GX_BEGIN_RESUME);
  EXPECT_EQ(m_.cpu().pc, guest_symbol_address("__GXSendFlushPrim"));
  EXPECT_EQ(hlgx_state.begin_stage, 2);
  come_back(GX_BEGIN_RESUME);
  EXPECT_EQ(m_.cpu().pc, SDK_TEST_RETURN);
  EXPECT_EQ(hooks_.calls(), (std::vector<HostHookCall>{{2, {}}, {3, {0x98, 1}}, {3, {4, 2}}}));
}

TEST_F(GxHostPathTest, DisplayListsGoOverWholeOrAreNamed) {
  m_.memory().u32(0x80700000, 0x61000000);
  auto outcome = m_.call("GXCallDisplayList", {0x80700000, 32});
  EXPECT_EQ(outcome.pc, SDK_TEST_RETURN);
  ASSERT_EQ(hooks_.calls().size(), 1u);
  EXPECT_EQ(hooks_.calls()[0].slot, 4);
  EXPECT_EQ(hooks_.calls()[0].arguments[1], 32u);

  hooks_.clear();
  testing::internal::CaptureStderr();
  outcome = m_.call("GXCallDisplayList", {0x90000000, 32});
  EXPECT_NE(
      testing::internal::GetCapturedStderr().find("[gx] GXCallDisplayList unresolved address=0x90000000"),
      std::string::npos);
  EXPECT_EQ(outcome.pc, SDK_TEST_RETURN);
  EXPECT_TRUE(hooks_.calls().empty());
}

TEST_F(GxHostPathTest, ArraysAreHandedOverWithTheirAvailableBytes) {
  hle_switches.max_array_verts = 1000;
  const uint32_t ram_end = 0x80000000 + 0x01800000;
  auto outcome = m_.call("GXSetArray", {9, ram_end - 0x100, 0});
  EXPECT_EQ(outcome.pc, SDK_TEST_RETURN);
  ASSERT_EQ(hooks_.calls().size(), 1u);
  const HostHookCall& call = hooks_.calls()[0];
  EXPECT_EQ(call.slot, 6);
  EXPECT_EQ(call.arguments[0], 9u);
  EXPECT_EQ(call.arguments[1], ram_end - 0x100);
  EXPECT_EQ(call.arguments[3], 0x100u);  // what is left of RAM, below the cap
}

TEST_F(GxHostPathTest, LoadedTexturesAndTlutsArePushedOnceAtTheNextDraw) {
  // A 64 x 64 RGBA8 texture at 0x00100000 and a 256-entry TLUT.
  m_.memory()
      .u32(TEXTURE_OBJECT + 8, 63 | 63u << 10)
      .u32(TEXTURE_OBJECT + 12, 0x00100000 >> 5)
      .u32(TEXTURE_OBJECT + 20, 6)
      .u32(TEXTURE_OBJECT + 24, 3)
      .u32(TLUT_OBJECT, 1u << 10)
      .u32(TLUT_OBJECT + 4, 0x00200000 >> 5)
      .u16(TLUT_OBJECT + 8, 256);
  m_.call("GXLoadTexObj", {TEXTURE_OBJECT, 2});
  m_.call("GXLoadTlut", {TLUT_OBJECT, 19});
  m_.call("GXLoadTlut", {TLUT_OBJECT, 20});  // no such TLUT: nothing
  m_.call("GXBegin", {0x90, 0, 3});
  ASSERT_GE(hooks_.calls().size(), 3u);
  const HostHookCall& tlut = hooks_.calls()[0];
  EXPECT_EQ(tlut.slot, 10);
  EXPECT_EQ(tlut.arguments[0], 19u);
  EXPECT_EQ(tlut.arguments[1], 0x80200000u);
  EXPECT_EQ(tlut.arguments[4], 256u);
  const HostHookCall& texture = hooks_.calls()[1];
  EXPECT_EQ(texture.slot, 8);
  EXPECT_EQ(texture.arguments[0], 2u);
  EXPECT_EQ(texture.arguments[3], 64u);
  EXPECT_EQ(texture.arguments[5], 6u);

  hooks_.clear();
  m_.call("GXBegin", {0x90, 0, 3});
  EXPECT_EQ(hooks_.slots_called(), (std::vector<int>{2, 3, 3}));  // nothing changed, nothing pushed
}

// The arrays a frame set up through the host path are what GXCopyDisp
// reports for it, and then counted afresh.
TEST_F(GxHostPathTest, CopyDispReportsTheArraysTheFrameSetUp) {
  hle_switches.gfx_log = true;
  testing::internal::CaptureStderr();
  m_.call("GXSetArray", {9, 0x80300000, 12});
  m_.call("GXSetArray", {11, 0x80400000, 4});
  m_.call("GXCopyDisp", {0x80700000, 1});
  m_.call("GXCopyDisp", {0x80700000, 1});
  const std::string log = testing::internal::GetCapturedStderr();
  const uint32_t bytes = (0x01800000 - 0x00300000) + (0x01800000 - 0x00400000);
  EXPECT_NE(log.find("[gfx] frame array uploads: calls=2 bytes=" + std::to_string(bytes)), std::string::npos)
      << log;
  EXPECT_EQ(log.find("calls=", log.find("calls=2") + 1), std::string::npos) << "the second frame had none";
}

// The first draw's texture bytes, the glow probe's quads with their callers
// and the ball code's draws, each only while its switch is on.
TEST_F(GxHostPathTest, BeginDiagnosticsNameTheDrawAndItsCallers) {
  // An I8 texture of 8 x 4 texels, half of them set.
  m_.memory()
      .u32(TEXTURE_OBJECT + 8, 7 | 3u << 10)
      .u32(TEXTURE_OBJECT + 12, 0x00100000 >> 5)
      .u32(TEXTURE_OBJECT + 20, 1)
      .fill(0x80100000, 16, 0x5A);
  // Two frames of back chain: 0x80500000 -> 0x80500100 -> 0x80500200.
  m_.memory()
      .u32(0x80500000, 0x80500100)
      .u32(0x80500104, 0x8011E000)
      .u32(0x80500100, 0x80500200)
      .u32(0x80500204, 0x80020000)
      .u32(0x80500200, 0);
  m_.cpu().gpr[1] = 0x80500000;
  m_.cpu().tb = 30 * TB_TICKS_PER_FRAME;
  env_.set("KV_GLOW_PROBE", "10,40");
  env_.set("KV_BALL_STATE_LOG", "1");
  gx_notify_reset();
  hle_switches.gfx_log = true;
  m_.call("GXLoadTexObj", {TEXTURE_OBJECT, 0});
  testing::internal::CaptureStderr();
  m_.call("GXBegin", {0x80, 1, 4});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[gfx] tex-data slot=0 bytes=32 nonzero=16 hash="), std::string::npos) << log;
  EXPECT_NE(log.find("[glow] begin 4 prim 128 fmt 1 lr 0x"), std::string::npos) << log;
  EXPECT_NE(log.find("back 0x8011E000 0x80020000 0x00000000 (frame 30)"), std::string::npos) << log;
  // The ball code is the caller's caller: found up the chain.
  EXPECT_NE(log.find("[ball-draw] guest-frame=30 begin=1 prim=128 fmt=1 count=4"), std::string::npos) << log;
  m_.cpu().tb = 41 * TB_TICKS_PER_FRAME;
  m_.memory().u32(0x80500104, 0x80020000);
  testing::internal::CaptureStderr();
  m_.call("GXBegin", {0x80, 1, 4});
  const std::string later = testing::internal::GetCapturedStderr();
  EXPECT_EQ(later.find("[glow]"), std::string::npos) << later;
  EXPECT_EQ(later.find("[ball-draw]"), std::string::npos) << later;
  EXPECT_EQ(later.find("tex-data"), std::string::npos) << later;
}

TEST(GxTextureObjectBytes, TileShapes) {
  EXPECT_EQ(gx_texture_object_bytes(64, 64, 6), 16384u);  // 256 tiles of 4 x 4 texels, 64 bytes each
  EXPECT_EQ(gx_texture_object_bytes(64, 64, 14), 2048u);
  EXPECT_EQ(gx_texture_object_bytes(9, 5, 1), 4u * 32);
}

}  // namespace
