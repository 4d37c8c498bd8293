// The GX and VI notify hooks through the dispatcher, with a recording host
// hook table: what reaches the GX runtime and in which order, the
// split-screen tags on position matrices, the copy-display diagnostics.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "machine/boot/guest_symbols.h"
#include "machine/hle/hooks.h"
#include "sdk/gx/gx_notify.h"
#include "sdk/upper_hooks.h"
#include "tests/support/sdk_fixture.h"

namespace {

using test_support::HostHookCall;
using test_support::HostHookRecorder;
using test_support::SdkTestMachine;
using testing::HasSubstr;
using testing::Not;

constexpr uint32_t RENDER_MODE = 0x80500000;
constexpr uint32_t MATRIX = 0x80510000;

// Sends calls through the dispatcher and compares what the host hook table recorded. Tests whose
// tags depend on the caller use GxMatrixTagTest instead, which sets lr itself.
class GxNotifyTest : public testing::Test {
 protected:
  // A notify row: the guest's own function runs afterwards.
  void notify(const char* name, std::initializer_list<uint32_t> arguments = {}) {
    auto outcome = m_.call(name, arguments);
    EXPECT_FALSE(outcome.consumed) << name;
    EXPECT_EQ(outcome.pc, guest_symbol_address(name)) << name;
  }

  SdkTestMachine m_;
  HostHookRecorder hooks_;
};

TEST_F(GxNotifyTest, VideoCallsReachTheirSlots) {
  // The halfwords at +4, +6, +8, +14 and +16 are handed over in that order after the word at +0.
  // The ones at +10 and +12 are not passed on.
  m_.memory()
      .u32(RENDER_MODE, 2)
      .u16(RENDER_MODE + 4, 640)
      .u16(RENDER_MODE + 6, 448)
      .u16(RENDER_MODE + 8, 480);
  m_.memory().u16(RENDER_MODE + 14, 666).u16(RENDER_MODE + 16, 480);
  notify("VIConfigure", {0});  // no render mode: nothing
  notify("VIConfigure", {RENDER_MODE});
  // The framebuffer arrives as a physical address, with the top bits of 0xC0F00000 removed. The
  // black flag arrives as 0 or 1: 0x100 must give 1, though its low byte is zero.
  notify("VISetNextFrameBuffer", {0xC0F00000});
  notify("VISetBlack", {0x100});
  notify("VIFlush");
  EXPECT_EQ(hooks_.calls(), (std::vector<HostHookCall>{
                                {14, {2, 640, 448, 480, 666, 480}},
                                {15, {0x00F00000}},
                                {17, {1}},
                                {16, {}},  // the VI flush before the frame end
                                {1, {}},
                            }));
}

// The second argument, 1 or 0, is not passed on. An address without RAM behind it is still
// reported, with a null host pointer.
TEST_F(GxNotifyTest, CopyTexHandsOverTheGuestAddressAndItsHostBytes) {
  notify("GXCopyTex", {0x80600000, 1});
  notify("GXCopyTex", {0x81F00000, 0});  // past the RAM: no host bytes
  ASSERT_EQ(hooks_.calls().size(), 2u);
  EXPECT_EQ(
      hooks_.calls()[0].arguments,
      (std::vector<uint64_t>{0x80600000, reinterpret_cast<uintptr_t>(m_.memory().host(0x80600000, 1))}));
  EXPECT_EQ(hooks_.calls()[1].arguments, (std::vector<uint64_t>{0x81F00000, 0}));
}

// What the installed hooks answer. The defaults mean no flash and no found object, so no matrix is
// tagged until a test changes them.
struct Tags {
  int32_t flash_half = -1;
  bool found_mark = false;
  uint8_t found_player = 0;
};
// A global, because the hooks are lambdas without captures and cannot reach the fixture. SetUp
// resets it for each test.
Tags tags;

class GxMatrixTagTest : public GxNotifyTest {
 protected:
  void SetUp() override {
    tags = {};
    // Value-initialised, so the hooks not set here are null.
    SdkUpperHooks upper{};
    upper.flash_half = [] { return tags.flash_half; };
    upper.found_object_mark = [](uint8_t* player) {
      *player = tags.found_player;
      return tags.found_mark;
    };
    sdk_upper_hooks_install(&upper);
  }
  void TearDown() override { sdk_upper_hooks_install(nullptr); }

  // A matrix with translations 10, 20, 30 at `address`, loaded from `lr`.
  std::vector<uint32_t> load_from(uint32_t lr, uint32_t address = MATRIX) {
    // Three rows of four floats, with the translation last in each row, at byte offsets 12, 28 and
    // 44. 0x41200000 is 10.0.
    m_.memory().words(
        address, {0x3F800000, 0, 0, 0x41200000, 0, 0x3F800000, 0, 0x41A00000, 0, 0, 0x3F800000, 0x41F00000});
    m_.cpu().gpr[3] = address;
    m_.cpu().gpr[4] = 0;
    // The return address tells the hook which draw is loading the matrix, so it is set by hand
    // before the dispatch.
    m_.cpu().lr = lr;
    uint32_t pc = guest_symbol_address("GXLoadPosMtxImm");
    m_.cpu().pc = pc;
    // The hook writes its tags into guest memory and declines the call, so the guest's own
    // function then loads the tagged matrix. The words are read back from that memory.
    EXPECT_FALSE(hle_dispatch(m_.get(), pc));
    return {m_.memory().get32(address + 12), m_.memory().get32(address + 28),
            m_.memory().get32(address + 44)};
  }
};

constexpr uint32_t SCREEN_FLASH_LR = 0x80023DA4;
constexpr uint32_t FOUND_OBJECT_LR = 0x8011A300;
const std::vector<uint32_t> UNTAGGED = {0x41200000, 0x41A00000, 0x41F00000};

// The three translation words are replaced whole, and the low bit of the middle one is the half:
// 0xA0 or 0xA1. Read as floats they are about 2e-31, practically zero. A return address four bytes
// further on gets no tag.
TEST_F(GxMatrixTagTest, ScreenFlashTagsTheWholeWordsOfItsHalf) {
  EXPECT_EQ(load_from(SCREEN_FLASH_LR), UNTAGGED);  // no flash: -1
  tags.flash_half = 1;
  EXPECT_EQ(load_from(SCREEN_FLASH_LR), (std::vector<uint32_t>{0x0C8000D2, 0x0C8000A1, 0x0C8000E5}));
  tags.flash_half = 0;
  EXPECT_EQ(load_from(SCREEN_FLASH_LR), (std::vector<uint32_t>{0x0C8000D2, 0x0C8000A0, 0x0C8000E5}));
  EXPECT_EQ(load_from(SCREEN_FLASH_LR + 4), UNTAGGED);  // another draw
}

// Only the low byte of each word changes, so the position survives: 0x412000D2 is still about
// 10.0002. The player is added to 0xA0 in the middle word.
TEST_F(GxMatrixTagTest, FoundObjectsTagTheLowBytesOnly) {
  tags.found_mark = true;
  tags.found_player = 1;
  EXPECT_EQ(load_from(FOUND_OBJECT_LR), (std::vector<uint32_t>{0x412000D2, 0x41A000A1, 0x41F000E5}));
  EXPECT_EQ(load_from(0x8011B400), UNTAGGED);  // past the found-object draw
  tags.found_mark = false;
  EXPECT_EQ(load_from(FOUND_OBJECT_LR), UNTAGGED);
}

TEST_F(GxMatrixTagTest, AMatrixWithoutFortyEightBytesOfRamIsNeverTagged) {
  tags.flash_half = 1;
  // A matrix takes 3 * 4 * 4 = 48 bytes. At 40 bytes before the end of RAM its last translation
  // word, at +44, would lie outside, so none of the three may be written.
  const uint32_t ram_end = 0x80000000 + m_.get()->ram_size;
  m_.memory().fill(ram_end - 40, 40, 0x77);
  m_.cpu().gpr[3] = ram_end - 40;
  m_.cpu().lr = SCREEN_FLASH_LR;
  hle_dispatch(m_.get(), guest_symbol_address("GXLoadPosMtxImm"));
  for (uint32_t i = 0; i < 40; ++i) ASSERT_EQ(m_.memory().get8(ram_end - 40 + i), 0x77) << i;
  m_.cpu().gpr[3] = 0x00000010;  // a physical address is not a guest RAM address
  hle_dispatch(m_.get(), guest_symbol_address("GXLoadPosMtxImm"));
}

TEST_F(GxNotifyTest, CopyDispReportsArrayUploadsOnlyForFramesThatHadThem) {
  hle_switches.gfx_log = true;
  testing::internal::CaptureStderr();
  notify("GXCopyDisp", {0x80700000, 1});
  EXPECT_THAT(testing::internal::GetCapturedStderr(), Not(HasSubstr("array uploads")));
  // The totals are set by hand in place of real uploads: 2 * 1048576 bytes is the 2.00 MB in the
  // log. Reporting clears the calls and bytes for the next frame but keeps the peak.
  gx_array_uploads.calls = 3;
  gx_array_uploads.bytes = 2 * 1048576;
  testing::internal::CaptureStderr();
  notify("GXCopyDisp", {0x80700000, 1});
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[gfx] frame array uploads: calls=3 bytes=2097152 (2.00 MB) peak=2.00 MB cap=8MB"));
  EXPECT_EQ(gx_array_uploads.calls, 0u);
  EXPECT_EQ(gx_array_uploads.bytes, 0u);
  EXPECT_EQ(gx_array_uploads.peak_bytes, 2097152u);
}

TEST_F(GxNotifyTest, MatrixLogDumpsTheFrameMatricesAndCountsTiltedLoads) {
  test_support::ScopedEnv env;
  env.set("KV_MATRIX_LOG", "1");
  // The reset comes after the variable is set, so that the hooks take up the new setting, and it
  // starts the frame count again: the dump below is frame 1.
  gx_notify_reset();
  // The 0.5 in the second row lies off the diagonal, which makes this matrix count as tilted.
  m_.memory().floats(MATRIX, {1, 0, 0, 0, 0, 1, 0.5f, 0, 0, 0, 1, 0});
  testing::internal::CaptureStderr();
  notify("GXLoadPosMtxImm", {MATRIX, 3});
  notify("GXCopyDisp", {0x80700000, 1});
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[posmtx] id=3 TILTED:\n   1  0  0  0\n   0  1  0.5  0\n   0  0  1  0\n"));
  EXPECT_THAT(log,
              HasSubstr("[matrix] ---- frame 1 ----\n[matrix] gx_proj      @0x8032C090:\n    0  0  0  0\n"));
  EXPECT_THAT(log, HasSubstr("[matrix] posmtx loads=1 tilted=1\n"));
}

// These rows have their effect elsewhere: each lets the guest's function run, and none may call
// the host hook table.
TEST_F(GxNotifyTest, PixelEngineAndGatherPipeRowsRunBeforeTheGuest) {
  notify("GXSetDrawSync", {0x1234});
  notify("GXEnableBreakPt", {0x80100000});
  notify("GXSetDrawDone");
  notify("PPCMtwpar", {0x0C008000});
  notify("VIWaitForRetrace");
  EXPECT_TRUE(hooks_.calls().empty());
}

}  // namespace
