// The card operations on one card: space and slot limits of create, the
// range checks of read and write, files of other games, the slots' start-up
// probe, and what a card without a mount answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/card/card.h"
#include "sdk/card/card_mount.h"

namespace {

// Runs the card operations directly on one mounted 4 Mbit card, without guest memory or callbacks,
// and checks their results, the transferred byte count and the file entries. The fixture loads and
// mounts a fresh card for each test and frees it afterwards, so a first file lands in entry 0. The
// last test uses the two global slots instead and must close them itself.
class CardTest : public testing::Test {
 protected:
  void SetUp() override {
    const CardConfig config{nullptr, 4, 0, {'G', 'K', 'V', 'P'}, {'0', '1'}, 42};
    card_ = card_container_load(config);
    ASSERT_NE(card_, nullptr);
    card_mount(card_);
  }
  void TearDown() override { card_container_free(card_); }
  // Passes null for the file count, which the function accepts when just the bytes are wanted.
  uint32_t free_bytes() {
    uint32_t bytes = 0;
    card_free_blocks(card_, &bytes, nullptr);
    return bytes;
  }
  MemoryCard* card_ = nullptr;
};

TEST_F(CardTest, CreateTakesTheLowestSlotAndItsBlocks) {
  EXPECT_EQ(free_bytes(), 483328u);
  int32_t number = -1;
  ASSERT_EQ(card_create(card_, "first", 8192, &number), 0);
  EXPECT_EQ(number, 0);
  // A create counts two blocks, 2 * 8192 = 16384, even though the file takes just one block of
  // free space.
  EXPECT_EQ(card_transferred(card_), 16384u);
  EXPECT_EQ(free_bytes(), 475136u);
  const CardFile& f = card_->files[0];
  // A new file reads as 0xFF bytes and has no image offset until a status is set.
  EXPECT_EQ(f.data[0], 0xFF);
  EXPECT_EQ(f.image_offset, CARD_NO_OFFSET);
  EXPECT_EQ(f.icon_param, 1);

  struct Case {
    const char* name;
    uint32_t length;
    int32_t want;
  };
  // 33 characters is one more than a card file name may have.
  const std::string long_name(33, 'x');
  const Case cases[] = {
      {"first", 8192, -7},  // a visible file with that name
      {long_name.c_str(), 8192, -12},
      {nullptr, 8192, -128},
      {"odd", 4096, -128},  // not a multiple of a block
      {"none", 0, -128},
      {"huge", 0xFFFFE000, -9},  // bounded by the card before any allocation
  };
  // 0xFFFFE000 is a multiple of 8192, so it passes the block check and must be stopped by the
  // space check. None of these refused creates may take space, or the 58-block file below would
  // not fit.
  for (const Case& c : cases) EXPECT_EQ(card_create(card_, c.name, c.length, &number), c.want) << c.length;

  // 58 more blocks fill the card's 59; the 60th does not fit.
  ASSERT_EQ(card_create(card_, "big", 58 * 8192, &number), 0);
  EXPECT_EQ(card_create(card_, "one more", 8192, &number), -9);
  EXPECT_EQ(card_result(card_), -9);
}

TEST_F(CardTest, ReadAndWriteStayInsideTheFile) {
  int32_t number = -1;
  ASSERT_EQ(card_create(card_, "save", 8192, &number), 0);
  uint8_t byte = 0;
  struct Case {
    uint32_t file, offset, length;
    int32_t want;
  };
  // Offset 8192 with length 0 is allowed, as it sits exactly at the end; 8193 is not, even for no
  // bytes. 1 + 0xFFFFFFFF wraps to 0 in 32 bits, so a plain sum would wrongly pass. File 1 is
  // unused and 200 is past the 127 entries; both answer -4.
  const Case cases[] = {
      {0, 8192, 0, 0},         {0, 8192, 1, -11}, {0, 8193, 0, -11},
      {0, 1, 0xFFFFFFFF, -11}, {1, 0, 1, -4},     {200, 0, 1, -4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(card_read(card_, c.file, c.offset, &byte, c.length), c.want) << c.offset << " " << c.length;
    EXPECT_EQ(card_write(card_, c.file, c.offset, &byte, c.length), c.want) << c.offset << " " << c.length;
  }
  EXPECT_EQ(card_read(card_, 0, 0, nullptr, 1), -128);
  EXPECT_EQ(card_write(card_, 0, 0, nullptr, 1), -128);
  const uint8_t data[3] = {7, 8, 9};
  // 8189 + 3 = 8192, so this write ends on the file's last byte.
  ASSERT_EQ(card_write(card_, 0, 8189, data, 3), 0);
  EXPECT_EQ(card_transferred(card_), 3u);
  uint8_t back[3] = {};
  ASSERT_EQ(card_read(card_, 0, 8189, back, 3), 0);
  EXPECT_EQ(std::memcmp(back, data, 3), 0);
}

TEST_F(CardTest, FilesOfAnotherGameAreNotSeen) {
  int32_t number = -1;
  ASSERT_EQ(card_create(card_, "theirs", 8192, &number), 0);
  // Changes the owner in the entry itself; the code is four bytes with no terminator, and differs
  // from the fixture's GKVP.
  std::memcpy(card_->files[number].game_code, "GXXE", 4);
  EXPECT_EQ(card_delete(card_, "theirs"), -4);
  EXPECT_EQ(card_->files[number].in_use, 1);
  EXPECT_EQ(card_find(card_, "theirs", &number, nullptr), -4);
  EXPECT_EQ(card_validate_file(card_, uint32_t(number)), -128);
  // The same name is free for this game.
  int32_t ours = -1;
  EXPECT_EQ(card_create(card_, "theirs", 8192, &ours), 0);
  // Entry 0 is still taken by the other game's file, so the new one gets entry 1. Names need to be
  // unique within one game, not across the card.
  EXPECT_EQ(ours, 1);
  EXPECT_EQ(card_delete(card_, "theirs"), 0);
  EXPECT_EQ(card_->files[1].in_use, 0);

  ASSERT_EQ(card_format(card_), 0);
  // Format clears the entries of other games too, which delete refused to touch.
  EXPECT_EQ(card_->files[0].in_use, 0);
  EXPECT_EQ(card_transferred(card_), 40960u);
}

TEST_F(CardTest, AnUnmountedCardOrNoCardAnswersNoCard) {
  card_unmount(card_);
  int32_t number = -1;
  EXPECT_EQ(card_create(card_, "x", 8192, &number), -3);
  EXPECT_EQ(card_check(card_), -3);
  EXPECT_EQ(card_free_blocks(card_, nullptr, nullptr), -3);
  uint32_t size = 0, sector = 0;
  // Probing reads the card's size and sector length and needs no mount, so it works where the
  // calls above answer -3.
  EXPECT_EQ(card_probe(card_, &size, &sector), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(sector, 8192u);
  EXPECT_EQ(card_mount(card_), 0);
  EXPECT_EQ(card_transferred(card_), 40960u);

  // A null card is a normal input, standing for an empty slot: calls that return a result give -3,
  // and the plain getters give zero or false.
  EXPECT_EQ(card_check(nullptr), -3);
  EXPECT_EQ(card_result(nullptr), -3);
  EXPECT_EQ(card_transferred(nullptr), 0u);
  EXPECT_EQ(card_serial(nullptr), 0u);
  EXPECT_FALSE(card_mounted(nullptr));
}

TEST(CardSlots, SlotsProbeTheirCardsAndCloseThem) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(card_mount_slot_a(""));
  ASSERT_TRUE(card_mount_slot_b(""));
  const std::string printed = testing::internal::GetCapturedStdout();
  // The match stops before the serial's value, so the test does not depend on it.
  EXPECT_NE(printed.find("[card] slot A: (memory) (4 Mbit, 8192-byte sectors, serial "), std::string::npos);
  EXPECT_NE(printed.find("[card] slot B: (memory)"), std::string::npos);
  EXPECT_EQ(card_result(card_slots[0]), 0);  // the probe, not the record's -3
  // Start-up leaves the card probed but unmounted; mounting is a separate step.
  EXPECT_FALSE(card_mounted(card_slots[0]));
  card_unmount_slots();
  // Closing also resets the global pointers, so later code sees empty slots and not freed cards.
  EXPECT_EQ(card_slots[0], nullptr);
  EXPECT_EQ(card_slots[1], nullptr);
}

}  // namespace
