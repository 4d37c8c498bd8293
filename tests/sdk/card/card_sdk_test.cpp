// The card SDK functions through the dispatcher: channels without cards,
// the file-info and status records in guest memory, the argument checks of
// set-status, close, reads of nothing, and callbacks with a full queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/boot/guest_symbols.h"
#include "sdk/card/card.h"
#include "sdk/card/card_mount.h"
#include "sdk/card/card_sdk.h"
#include "sdk/os/completion_state.h"
#include "tests/support/sdk_fixture.h"

namespace {

using test_support::SDK_TEST_RETURN;
using test_support::SdkTestMachine;

// Calls the card functions by name on a simulated machine and compares the returned r3, the guest
// memory they write and the callback queue with fixed values. Each test starts with a card in slot
// A held in memory and slot B empty. The card must be mounted by CARDMountAsync before files can
// be created, and the tests then work on the file through the guest record at INFO or by its file
// number. The completion queue and card slots are globals shared with the code under test, so some
// tests read or set them directly.
constexpr uint32_t NAME = 0x80500000, INFO = 0x80500100, STATUS = 0x80500200, BUFFER = 0x80501000;
constexpr uint32_t OUT_A = 0x80500400, OUT_B = 0x80500404;
constexpr uint32_t CALLBACK = 0x80160000;

class CardSdkTest : public testing::Test {
 protected:
  // Putting the card in its slot prints a line about it, so stdout is captured to keep the test
  // output quiet. This step does not mount the card for the guest.
  void SetUp() override {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(card_mount_slot_a(""));  // a card in memory in slot A, none in B
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override { card_unmount_slots(); }
  // Results come back in r3 as unsigned bits; the cast to signed lets errors compare as negative
  // numbers, such as 0xFFFFFF80 as -128.
  int32_t call(const char* name, std::initializer_list<uint32_t> args) {
    return int32_t(m_.call(name, args).r3);
  }
  // Overwrites the guest string at NAME and has the file's record written at INFO, on channel 0. A
  // callback of 0 queues nothing.
  int32_t create(const char* name, uint32_t length, uint32_t callback = 0) {
    m_.memory().c_string(NAME, name);
    return call("CARDCreateAsync", {0, NAME, length, INFO, callback});
  }
  SdkTestMachine m_;
};

TEST_F(CardSdkTest, ChannelsWithoutACard) {
  EXPECT_EQ(call("CARDProbe", {0}), 1);
  EXPECT_EQ(call("CARDProbe", {2}), 0);
  // A channel other than 0 or 1 is a bad argument, -128, while a valid channel with an empty slot
  // answers -3.
  EXPECT_EQ(call("CARDProbeEx", {2, OUT_A, OUT_B}), -128);
  EXPECT_EQ(call("CARDProbeEx", {1, OUT_A, OUT_B}), -3);
  EXPECT_EQ(call("CARDProbeEx", {0xFFFFFFFF, 0, 0}), -128);
  EXPECT_EQ(call("CARDProbeEx", {0, OUT_A, OUT_B}), 0);
  EXPECT_EQ(m_.memory().get32(OUT_A), 4u);
  EXPECT_EQ(m_.memory().get32(OUT_B), 8192u);
  EXPECT_EQ(call("CARDGetResultCode", {1}), -3);
  EXPECT_EQ(call("CARDGetXferredBytes", {1}), 0);
}

TEST_F(CardSdkTest, MountCreateOpenAndTheFileInfoRecord) {
  EXPECT_EQ(call("CARDMountAsync", {0, 0, 0, CALLBACK}), 0);
  EXPECT_EQ(completion_queue.count, 1u);
  EXPECT_EQ(completion_queue.entries[completion_queue.head].function, CALLBACK);
  // 40960 is five blocks of 8192 bytes, counted as moved by the mount.
  EXPECT_EQ(call("CARDGetXferredBytes", {0}), 40960);

  // The pattern covers the 20-byte record, so any write by the failing create below would show.
  m_.memory().fill(INFO, 20, 0xEE);
  EXPECT_EQ(create("kv-save", 4096), -128);
  EXPECT_EQ(m_.memory().get32(INFO), 0xEEEEEEEEu);  // a failed create writes nothing
  EXPECT_EQ(create("kv-save", 8192, CALLBACK), 0);
  EXPECT_EQ(completion_queue.count, 2u);
  const uint32_t info[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m_.memory().get32(INFO + 4 * i), info[i]) << i;
  // The halfword at 16 is the file's first block: with five blocks in front (40960 / 8192), the
  // first file starts at block 5.
  EXPECT_EQ(m_.memory().get16(INFO + 16), 5u);

  m_.memory().c_string(NAME, "missing");
  EXPECT_EQ(call("CARDOpen", {0, NAME, INFO}), -4);
  // Unlike a failed create, a failed open does write: it puts -1 in the first word, marking the
  // record as holding no file.
  EXPECT_EQ(m_.memory().get32(INFO), 0xFFFFFFFFu);
  m_.memory().c_string(NAME, "kv-save");
  EXPECT_EQ(call("CARDOpen", {0, NAME, INFO}), 0);
  EXPECT_EQ(m_.memory().get32(INFO), 0u);

  EXPECT_EQ(call("CARDClose", {INFO}), 0);
  EXPECT_EQ(m_.memory().get32(INFO), 0xFFFFFFFFu);
  // The first close left -1 in the record, so a second close finds no file there and is refused,
  // as is a null record address.
  EXPECT_EQ(call("CARDClose", {INFO}), -128);
  EXPECT_EQ(call("CARDClose", {0}), -128);
}

TEST_F(CardSdkTest, ReadsAndWritesMoveGuestBytesInsideTheFile) {
  call("CARDMountAsync", {0, 0, 0, 0});
  ASSERT_EQ(create("data", 8192), 0);
  m_.memory().words(BUFFER, {0x01020304, 0x05060708});
  EXPECT_EQ(call("CARDWriteAsync", {INFO, BUFFER, 8, 16, 0}), 0);
  // Clearing the buffer proves that the words checked below come from the card and not from the
  // earlier write.
  m_.memory().fill(BUFFER, 16, 0);
  EXPECT_EQ(call("CARDReadAsync", {INFO, BUFFER + 4, 8, 16, 0}), 0);
  EXPECT_EQ(m_.memory().get32(BUFFER + 4), 0x01020304u);
  EXPECT_EQ(m_.memory().get32(BUFFER + 8), 0x05060708u);
  EXPECT_EQ(call("CARDGetXferredBytes", {0}), 8);

  // A guest length past the file is refused before anything is made for it.
  EXPECT_EQ(call("CARDReadAsync", {INFO, BUFFER, 0xFFFFFF00, 0, CALLBACK}), -11);
  // 0x7FFFFFFF is positive as a signed length and 0xFFFFFF00 above is negative; both get the same
  // range error.
  EXPECT_EQ(call("CARDWriteAsync", {INFO, BUFFER, 0x7FFFFFFF, 0, CALLBACK}), -11);
  EXPECT_EQ(completion_queue.count, 0u);  // a negative result queues nothing

  // A read of nothing writes nothing and still calls back.
  m_.memory().fill(BUFFER, 4, 0xAB);
  EXPECT_EQ(call("CARDReadAsync", {INFO, BUFFER, 0, 0, CALLBACK}), 0);
  EXPECT_EQ(m_.memory().get32(BUFFER), 0xABABABABu);
  EXPECT_EQ(completion_queue.count, 1u);
}

TEST_F(CardSdkTest, StatusRecordOffsetsAndTheSetStatusChecks) {
  call("CARDMountAsync", {0, 0, 0, 0});
  ASSERT_EQ(create("status", 8192), 0);
  // Fills the whole 108-byte record, so fields the call sets can be told from bytes it leaves
  // alone, such as the one at 47.
  m_.memory().fill(STATUS, 108, 0xEE);
  EXPECT_EQ(call("CARDGetStatus", {0, 0, STATUS}), 0);
  EXPECT_EQ(m_.memory().get32(STATUS + 32), 8192u);
  EXPECT_EQ(m_.memory().get8(STATUS + 46), 0u);
  EXPECT_EQ(m_.memory().get8(STATUS + 47), 0xEEu);  // not written
  EXPECT_EQ(m_.memory().get32(STATUS + 48), 0xFFFFFFFFu);
  EXPECT_EQ(m_.memory().get16(STATUS + 52), 0u);
  EXPECT_EQ(m_.memory().get16(STATUS + 54), 0u);
  EXPECT_EQ(m_.memory().get32(STATUS + 60), 0xFFFFFFFFu);
  EXPECT_EQ(m_.memory().get32(STATUS + 64), 0xFFFFFFFFu);
  EXPECT_EQ(m_.memory().get32(STATUS + 104), 0u);

  // Banner kind 1 at 0 and one indexed icon.
  m_.memory().u8(STATUS + 46, 1).u32(STATUS + 48, 0).u16(STATUS + 52, 0x0001).u16(STATUS + 54, 2);
  // 8128 is the highest accepted value here: 8128 + 64 = 8192, the end of the file. One more,
  // 8129, is refused below.
  m_.memory().u32(STATUS + 56, 8128);
  EXPECT_EQ(call("CARDSetStatusAsync", {0, 0, STATUS, 0}), 0);
  EXPECT_EQ(call("CARDGetStatus", {0, 0, STATUS}), 0);
  EXPECT_EQ(m_.memory().get32(STATUS + 60), 0u);
  // The offsets add up from banner start 0: 3072 bytes of banner give its palette at 3072, 512
  // bytes of palette give the icon at 3584, 1024 bytes of icon give the icon palette at 4608, and
  // another 512 give the end at 5120.
  EXPECT_EQ(m_.memory().get32(STATUS + 64), 3072u);
  EXPECT_EQ(m_.memory().get32(STATUS + 68), 3584u);
  // Just one icon was set, so the other seven offsets read as -1, meaning absent.
  for (uint32_t i = 1; i < 8; ++i) EXPECT_EQ(m_.memory().get32(STATUS + 68 + 4 * i), 0xFFFFFFFFu) << i;
  EXPECT_EQ(m_.memory().get32(STATUS + 100), 4608u);
  EXPECT_EQ(m_.memory().get32(STATUS + 104), 5120u);
  EXPECT_EQ(m_.memory().get32(STATUS + 56), 8128u);

  m_.memory().u32(STATUS + 56, 8129);
  EXPECT_EQ(call("CARDSetStatusAsync", {0, 0, STATUS, CALLBACK}), -128);
  m_.memory().u32(STATUS + 56, 0xFFFFFFFF).u32(STATUS + 48, 512);
  // Channel 1 has no card and would otherwise answer -3; getting -128 shows that the record is
  // checked first.
  EXPECT_EQ(call("CARDSetStatusAsync", {1, 0, STATUS, CALLBACK}), -128);  // before the empty slot
  EXPECT_EQ(completion_queue.count, 0u);
}

TEST_F(CardSdkTest, AFullCallbackQueueHoldsTheCallBackInsteadOfFailingIt) {
  call("CARDMountAsync", {0, 0, 0, 0});
  completion_queue.head = 0;
  // Setting the count alone makes the queue look full; its entries are not filled in.
  completion_queue.count = COMPLETION_QUEUE_SIZE;
  m_.memory().c_string(NAME, "late");
  const uint32_t entry = guest_symbol_address("CARDCreateAsync");
  const auto held = m_.call("CARDCreateAsync", {0, NAME, 8192, INFO, CALLBACK});
  // A held call leaves pc at the function's own entry, so the guest runs the same call again with
  // its arguments intact.
  EXPECT_EQ(held.pc, entry);  // made again once there is room
  int32_t number = -1;
  // Asks the card directly, past the dispatcher. The room check has to come before the create, or
  // the repeated call would find its own file and fail with -7.
  EXPECT_EQ(card_find(card_slots[0], "late", &number, nullptr), -4);  // nothing done yet

  completion_queue.count = 0;
  const auto done = m_.call("CARDCreateAsync", {0, NAME, 8192, INFO, CALLBACK});
  EXPECT_EQ(done.pc, SDK_TEST_RETURN);
  EXPECT_EQ(done.r3, 0u);
  EXPECT_EQ(completion_queue.count, 1u);
}

TEST_F(CardSdkTest, FreeBlocksSerialAndUnmount) {
  EXPECT_EQ(call("CARDFreeBlocks", {0, OUT_A, OUT_B}), -3);  // not mounted yet
  call("CARDMountAsync", {0, 0, 0, 0});
  EXPECT_EQ(call("CARDFreeBlocks", {0, OUT_A, OUT_B}), 0);
  // 483328 is 59 blocks of 8192 bytes; with the five reserved blocks that makes 64, or 4 Mbit. The
  // second output is the number of free file entries.
  EXPECT_EQ(m_.memory().get32(OUT_A), 483328u);
  EXPECT_EQ(m_.memory().get32(OUT_B), 127u);
  EXPECT_EQ(call("CARDGetSerialNo", {0, BUFFER}), 0);
  EXPECT_EQ(m_.memory().get64(BUFFER), card_serial(card_slots[0]));
  EXPECT_EQ(call("CARDCheckExAsync", {0, OUT_A, 0}), 0);
  // OUT_A still held 483328 from the free-space call, so reading 0 proves the check wrote it.
  EXPECT_EQ(m_.memory().get32(OUT_A), 0u);
  EXPECT_EQ(call("CARDFormatAsync", {0, 0}), 0);
  EXPECT_EQ(call("CARDUnmount", {0}), 0);
  // The card stays in its slot after the unmount, but operations that need a mount answer -3
  // again.
  EXPECT_EQ(call("CARDCheckAsync", {0, CALLBACK}), -3);
}

}  // namespace
