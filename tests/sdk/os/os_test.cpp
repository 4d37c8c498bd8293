// The OS, ARAM, locked-cache and matrix rows through the dispatcher: the
// ARAM queue request and its callback, the locked-cache block counts, the
// reset-button window, the reboot paths without a boot state, and the
// matrix product with its rounding and aliasing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "machine/boot/guest_symbols.h"
#include "machine/hle/hooks.h"
#include "machine/memory/aram.h"
#include "sdk/audio/audio.h"
#include "sdk/os/os.h"
#include "tests/support/sdk_fixture.h"

namespace {

using test_support::ScopedEnv;
using test_support::SDK_TEST_RETURN;
using test_support::SdkTestMachine;
using testing::HasSubstr;

class OsTest : public testing::Test {
 protected:
  void SetUp() override { aram_alloc(); }
  void TearDown() override { aram_free(); }
  SdkTestMachine m_;
};

TEST_F(OsTest, AramQueueRequestIsFilledCopiedAndItsCallbackReturnsToTheCaller) {
  constexpr uint32_t REQUEST = 0x80500000, SOURCE = 0x80510000, DESTINATION = 0x80520000;
  constexpr uint32_t CALLBACK = 0x80160000;
  m_.memory().words(SOURCE, {0x11223344, 0x55667788});
  // Main RAM to ARAM, no callback; then back from ARAM with one.
  auto to_aram = m_.call("ARQPostRequest", {REQUEST, 7, 0, 1, SOURCE, 0x2000, 8, 0});
  EXPECT_EQ(to_aram.pc, SDK_TEST_RETURN);
  EXPECT_EQ(aram_read(0x2000, 8), 0x1122334455667788u);
  auto back = m_.call("ARQPostRequest", {REQUEST, 7, 1, 1, 0x2000, DESTINATION, 8, CALLBACK});
  EXPECT_EQ(back.pc, CALLBACK);
  EXPECT_EQ(back.r3, REQUEST);
  EXPECT_EQ(m_.cpu().lr, SDK_TEST_RETURN);  // the callback returns to the caller
  EXPECT_EQ(m_.memory().get64(DESTINATION), 0x1122334455667788u);
  const uint32_t fields[8] = {0, 7, 1, 1, 0x2000, DESTINATION, 8, CALLBACK};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(m_.memory().get32(REQUEST + 4 * i), fields[i]) << i;

  // Without a request record the copy is made all the same.
  m_.memory().fill(REQUEST, 32, 0xEE);
  m_.memory().u64(SOURCE, 0x0102030405060708);
  m_.call("ARQPostRequest", {0, 7, 0, 1, SOURCE, 0x3000, 8, 0});
  EXPECT_EQ(aram_read(0x3000, 8), 0x0102030405060708u);
  EXPECT_EQ(m_.memory().get32(REQUEST), 0xEEEEEEEEu);

  m_.call("ARStartDMA", {1, DESTINATION + 16, 0x3000, 8});
  EXPECT_EQ(m_.memory().get64(DESTINATION + 16), 0x0102030405060708u);
}

TEST_F(OsTest, SoundLibraryDspStartUpMarksTheDspReady) {
  audio_init();
  EXPECT_EQ(m_.call("salInitDsp").r3, 1u);
  EXPECT_TRUE(dsp_ready());
}

TEST_F(OsTest, LockedCacheCopiesCountBlocks) {
  constexpr uint32_t SOURCE = 0x80500000, DESTINATION = 0x80600000;
  m_.memory().fill(SOURCE, 8192, 0x5A);
  m_.call("LCStoreBlocks", {DESTINATION, SOURCE, 0});  // 0 blocks: 128 of them
  EXPECT_EQ(m_.memory().get8(DESTINATION + 4095), 0x5A);
  EXPECT_EQ(m_.memory().get8(DESTINATION + 4096), 0);
  m_.call("LCLoadBlocks", {DESTINATION + 8192, SOURCE, 2});
  EXPECT_EQ(m_.memory().get8(DESTINATION + 8192 + 63), 0x5A);
  EXPECT_EQ(m_.memory().get8(DESTINATION + 8192 + 64), 0);

  // LCStoreData answers its number of 128-block transfers.
  struct Case {
    uint32_t bytes;
    uint32_t transfers;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{4096, 1}, Case{4097, 2}, Case{8192, 2}}) {
    m_.cpu().gpr[3] = DESTINATION;
    m_.cpu().gpr[4] = SOURCE;
    m_.cpu().gpr[5] = c.bytes;
    hle_lc_store_data(m_.get());  // not in the test's symbol table
    EXPECT_EQ(m_.cpu().gpr[3], c.transfers) << c.bytes;
  }
}

TEST_F(OsTest, ResetButtonIsPressedInsideItsFrameWindow) {
  struct Case {
    const char* window;  // null: unset
    uint64_t frame;
    uint32_t pressed;
  };
  const Case cases[] = {{"100,110", 99, 0}, {"100,110", 100, 1}, {"100,110", 109, 1}, {"100,110", 110, 0},
                        {"-1,5", 0, 0},     {"-1,5", 3, 0},      {"100", 100, 0},     {nullptr, 100, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window != nullptr ? c.window : "unset");
    ScopedEnv env;
    if (c.window != nullptr) {
      env.set("KV_RESET_BUTTON", c.window);
    } else {
      env.unset("KV_RESET_BUTTON");
    }
    os_switches_reset();
    m_.cpu().tb = c.frame * TB_TICKS_PER_FRAME + 1;
    EXPECT_EQ(m_.call("OSGetResetButtonState").r3, c.pressed) << c.frame;
  }
}

TEST_F(OsTest, RebootsWithoutABootStateFallBackToTheGuest) {
  const uint32_t reboot = guest_symbol_address("__OSReboot"), reset = guest_symbol_address("Reset");
  // OSSetSaveRegion is not of the expected shape on the fixture.
  testing::internal::CaptureStderr();
  auto outcome = m_.call(reboot);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(outcome.consumed);
  EXPECT_EQ(outcome.pc, reboot);
  EXPECT_THAT(log, HasSubstr("[reset] OSSetSaveRegion not found; keeping nothing"));
  EXPECT_THAT(log, HasSubstr("[reset] no boot state to restart from"));
  testing::internal::CaptureStderr();
  outcome = m_.call(reset, {0x10});
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("[reset] hot reset: no boot state"));
  EXPECT_FALSE(outcome.consumed);
  EXPECT_EQ(os_restarting, 0);

  // Once a restart is queued both stay at their entry until it happens.
  os_restarting = 1;
  EXPECT_EQ(m_.call(reboot).pc, reboot);
  EXPECT_TRUE(m_.call(reset).consumed);
  EXPECT_EQ(m_.cpu().pc, reset);
}

void put_matrix(test_support::GuestMemoryBuilder& memory, uint32_t address, const float (&values)[12]) {
  for (uint32_t i = 0; i < 12; ++i) memory.f32(address + 4 * i, values[i]);
}

uint32_t bits_of(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

TEST_F(OsTest, MatrixConcatRoundsInItsOrderAndAllowsAliasing) {
  constexpr uint32_t A = 0x80500000, B = 0x80500100, R = 0x80500200;
  const float a[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const float b[12] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3};
  put_matrix(m_.memory(), A, a);
  put_matrix(m_.memory(), B, b);
  m_.call("PSMTXConcat", {A, B, R});
  const float want[12] = {1, 2, 3, 18, 5, 6, 7, 46, 9, 10, 11, 74};
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(m_.memory().get32(R + 4 * i), bits_of(want[i])) << i;

  // Single precision, (a0 b0 + a1 b1) + a2 b2: 1e8 + 1 rounds back to 1e8,
  // so the sum is 0 (another order, or double sums, would give 1).
  const float cancel[12] = {1e8f, 1, -1e8f, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const float first_column_ones[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  put_matrix(m_.memory(), A, cancel);
  put_matrix(m_.memory(), B, first_column_ones);
  m_.call("PSMTXConcat", {A, B, R});
  EXPECT_EQ(m_.memory().get32(R), bits_of(0.0f));

  // The result may be either input.
  put_matrix(m_.memory(), A, a);
  put_matrix(m_.memory(), B, b);
  m_.call("PSMTXConcat", {A, B, A});
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(m_.memory().get32(A + 4 * i), bits_of(want[i])) << i;
  put_matrix(m_.memory(), A, a);
  m_.call("PSMTXConcat", {A, B, B});
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(m_.memory().get32(B + 4 * i), bits_of(want[i])) << i;
}

TEST_F(OsTest, NotifyRowsLetTheGuestFunctionRun) {
  for (const char* name : {"OSSleepThread", "OSLoadContext", "LCEnable", "LCDisable"}) {
    auto outcome = m_.call(name, {0x80500000});
    EXPECT_FALSE(outcome.consumed) << name;
    EXPECT_EQ(outcome.pc, guest_symbol_address(name)) << name;
  }
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m_.call("OSResetSystem", {1, 0x80, 0}).consumed);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[reset] OSResetSystem mode=1 code=0x00000080 force-menu=0 lr=0x80003100"));
}

}  // namespace
