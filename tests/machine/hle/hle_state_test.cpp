// The 'HLE ' quick-state block: its layout, a round trip of every field,
// and the clamps a load applies to damaged values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machine/hle/hooks.h"
#include "sdk/card/card.h"
#include "sdk/dvd/dvd.h"
#include "sdk/hle_state.h"
#include "sdk/os/completion_state.h"
#include "tests/support/hle_fixture.h"

namespace {

// Each byte is widened to 32 bits before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
void put_le32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

class HleStateTest : public testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_hook_layer();
    slot_a_.mounted = 1;
    card_slots[0] = &slot_a_;
    card_slots[1] = nullptr;
  }
  // The slot table points into this fixture, so both pointers are cleared before the card goes
  // away. The directory and the intro state are globals that a load changes, and they are put back
  // as well.
  void TearDown() override {
    card_slots[0] = card_slots[1] = nullptr;
    std::strcpy(dvd_current_dir, "/");
    skip_intro_state = {};
    test_support::reset_hook_layer();
  }

  std::vector<uint8_t> save() {
    // The buffer starts as 0xEE, so a byte that the save fails to write cannot pass for a zero.
    std::vector<uint8_t> b(HLE_STATE_SIZE, 0xEE);
    hle_state_save(b.data());
    return b;
  }

  MemoryCard slot_a_{};
};

TEST_F(HleStateTest, RoundTripAndLayout) {
  // 1488 is 0x5D0, one past the last flag checked below at 0x5CF. A change of size or offset
  // breaks states already saved.
  ASSERT_EQ(hle_state_size(), 1488u);
  for (uint32_t i = 0; i < COMPLETION_QUEUE_SIZE; ++i)
    completion_queue.entries[i] = {0x80100000 + i, int32_t(i), -1};
  completion_queue.head = 5;
  completion_queue.count = 3;
  completion_queue.holds[5] = {0x80400000, 9, 1, 2};
  callback_injection = {2, 0x80400100, 0x80150000, 1, -3, 1};
  for (size_t i = 0; i < CARD_EMULATION_STATE_SIZE; ++i) card_emulation_state[i] = uint8_t(i);
  std::strcpy(dvd_current_dir, "/movies");
  skip_intro_state = {1, 1, 77};

  std::vector<uint8_t> b = save();
  // The second queue entry starts at 0x0C, so an entry takes 12 bytes and 32 of them end at 0x180,
  // where the head is stored.
  EXPECT_EQ(le32(b, 0x0C), 0x80100001u);
  EXPECT_EQ(le32(b, 0x180), 5u);
  EXPECT_EQ(le32(b, 0x184), 3u);
  EXPECT_EQ(b[0x188], 1);
  // The gap up to the card state at 0x190 must be written as zeros, not left as it was.
  for (size_t i = 0x189; i < 0x190; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(b[0x190 + 1], 1);
  EXPECT_EQ(le32(b, 0x4B8), 2u);
  EXPECT_EQ(le32(b, 0x4C8), uint32_t(-3));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[0x4CC])), "/movies");
  // The text takes seven bytes and its terminator the eighth; this is the byte after that, so the
  // rest of the field has to be cleared too.
  EXPECT_EQ(b[0x4CC + 8], 0);
  EXPECT_EQ(b[0x5CC], 1);
  EXPECT_EQ(b[0x5CE], 1);  // slot A mounted
  EXPECT_EQ(b[0x5CF], 0);  // no slot B

  // Everything is wiped before the load, so the values checked afterwards can come only from the
  // block.
  test_support::reset_hook_layer();
  std::memset(card_emulation_state, 0, CARD_EMULATION_STATE_SIZE);
  std::strcpy(dvd_current_dir, "/");
  skip_intro_state = {};
  // The hold is filled again on purpose: holds are not restored, and the load has to clear the one
  // it finds.
  completion_queue.holds[5] = {0x80400000, 9, 1, 2};
  hle_state_load(b.data());
  EXPECT_EQ(completion_queue.entries[31].function, 0x8010001Fu);
  EXPECT_EQ(completion_queue.entries[31].result, -1);
  EXPECT_EQ(completion_queue.head, 5u);
  EXPECT_EQ(completion_queue.count, 3u);
  EXPECT_EQ(completion_queue.holds[5].requesting_thread, 0u);  // restored callbacks go at once
  EXPECT_EQ(callback_injection.step, 2u);
  EXPECT_EQ(callback_injection.saved_context, 0x80400100u);
  EXPECT_EQ(callback_injection.callback, 0x80150000u);
  EXPECT_EQ(callback_injection.channel, 1);
  EXPECT_EQ(callback_injection.result, -3);
  EXPECT_EQ(callback_injection.in_progress, 1);
  // The last of 808 bytes, which fill 0x190 to 0x4B7 exactly. Its value wraps to 807 - 768 = 39.
  EXPECT_EQ(card_emulation_state[807], uint8_t(807));
  EXPECT_STREQ(dvd_current_dir, "/movies");
  EXPECT_EQ(skip_intro_state.opening_over, 1);
  EXPECT_EQ(skip_intro_state.movie_opened, 1);
}

// A bad head is wrapped into the ring, 37 becoming 37 - 32 = 5, but a count above 32 empties the
// queue instead of being cut to 32. An injection stays in progress only with a flag of 1 and a
// step of at most 3.
TEST_F(HleStateTest, LoadClampsDamagedValues) {
  struct Case {
    const char* name;
    uint32_t head, count, step;
    uint8_t in_progress;
    std::string dir;
    uint32_t want_head, want_count;
    uint8_t want_in_progress;
    std::string want_dir;
  };
  const std::string long_dir = "/" + std::string(300, 'a');
  const Case cases[] = {
      {"sound values", 31, 32, 3, 1, "/a/b", 31, 32, 1, "/a/b"},
      {"count 40 and head 37", 37, 40, 0, 0, "/", 5, 0, 0, "/"},
      {"count 33", 0, 33, 0, 0, "/", 0, 0, 0, "/"},
      {"in progress at step 4", 0, 0, 4, 1, "/", 0, 0, 0, "/"},
      {"in progress byte 2", 0, 0, 1, 2, "/", 0, 0, 0, "/"},
      {"no leading slash", 0, 0, 0, 0, "data", 0, 0, 0, "/"},
      {"empty directory", 0, 0, 0, 0, "", 0, 0, 0, "/"},
      {"directory without its end", 0, 0, 0, 0, long_dir, 0, 0, 0, long_dir.substr(0, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b(HLE_STATE_SIZE, 0);
    put_le32(b, 0x180, c.head);
    put_le32(b, 0x184, c.count);
    put_le32(b, 0x4B8, c.step);
    b[0x188] = c.in_progress;
    // The directory field is 256 bytes. The long name fills it without a terminator, and the load
    // must then keep 255 characters and end the string itself; the limit also keeps the copy off
    // the flags at 0x5CC.
    std::memcpy(&b[0x4CC], c.dir.data(), std::min<size_t>(c.dir.size(), 0x5CC - 0x4CC));
    hle_state_load(b.data());
    EXPECT_EQ(completion_queue.head, c.want_head);
    EXPECT_EQ(completion_queue.count, c.want_count);
    EXPECT_EQ(callback_injection.in_progress, c.want_in_progress);
    EXPECT_EQ(std::string(dvd_current_dir), c.want_dir);
  }
}

TEST_F(HleStateTest, CardSlotsFollowTheSavedMountState) {
  MemoryCard slot_b{};
  card_slots[1] = &slot_b;
  std::vector<uint8_t> b(HLE_STATE_SIZE, 0);
  // The bytes are the reverse of the present state: slot A was mounted in SetUp and slot B starts
  // unmounted, so the load has to change both.
  b[0x5CE] = 0;
  b[0x5CF] = 1;
  hle_state_load(b.data());
  EXPECT_FALSE(slot_a_.mounted);
  EXPECT_TRUE(slot_b.mounted);

  // A slot without a card is left alone.
  card_slots[1] = nullptr;
  // The block still says that slot B is mounted, so the load must test the pointer before it
  // writes the flag.
  hle_state_load(b.data());
  EXPECT_EQ(card_slots[1], nullptr);
}

}  // namespace
