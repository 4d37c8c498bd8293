// Player 2's own rounds on the co-op fixture: the swap into the kind
// records, the slots, the quick state's kinds block and player 2's load.
#include "coop/fights/reload_counts.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "coop/coop_guest.h"
#include "coop/coop_quick_state.h"
#include "coop/coop_services.h"
#include "coop/coop_state.h"
#include "coop/turn/turn_state.h"
#include "machine/cpu/guest_call.h"
#include "machine/hle/hooks.h"
#include "tests/support/coop_fixture.h"

namespace {

using test_support::CoopMachine;
using test_support::DoublePlace;
using test_support::RoutineDouble;

constexpr uint32_t HEAD = 0x80700000;
constexpr uint32_t P1 = 0x80700100;
constexpr uint32_t P2 = 0x80700200;
constexpr uint32_t THINGS = 0x80700400;  // things, 0x100 apart
constexpr uint32_t ITEMS = 0x80740000;   // their item records, 0x10 apart
constexpr uint32_t KINDS = 0x80750000;   // kind records, 0x100 apart
constexpr uint32_t P1_CONTROL = 0x80710000;
constexpr uint32_t P2_CONTROL = 0x80720000;
constexpr int16_t LIST_OFFSET = -30000;
constexpr uint32_t LOAD_ROUTINE = 0x8007A000;

uint32_t sdata(int32_t offset) { return CoopMachine::sdata(offset); }

struct ReloadWorld {
  CoopMachine m;
  uint32_t last = P2;

  ReloadWorld() {
    CoopState& s = coop_state;
    s.installed = 1;
    s.mod_coop = 1;
    s.character_list_offset = LIST_OFFSET;
    s.player_object_offset = -26524;
    s.p2_object = P2;
    s.p2_record_valid = 1;
    m.memory().u32(sdata(LIST_OFFSET), HEAD).u32(HEAD + 4, P1);
    m.character(P1, 0x11, P1_CONTROL, 3, P2);
    m.character(P2, 0x22, P2_CONTROL, 3, 0);
    m.memory()
        .u32(sdata(SDATA_CONTROL), P1_CONTROL)
        .u32(sdata(SDATA_PLAYER_OBJECT), P1)
        .u32(sdata(SDATA_PLAYER_ID), 0x11);
    m.set_frame(50);
  }
  Machine* get() { return m.get(); }
  uint32_t word(uint32_t a) { return m.memory().get32(a); }
  uint16_t count(uint32_t kind) { return m.memory().get16(kind + KIND_COUNT); }

  // A kind record with a key and a count, and a thing of it in the list.
  uint32_t kind(int i, uint32_t key, uint16_t rounds) {
    const uint32_t kind = KINDS + 0x100 * static_cast<uint32_t>(i);
    const uint32_t thing = THINGS + 0x100 * static_cast<uint32_t>(i);
    const uint32_t item = ITEMS + 0x10 * static_cast<uint32_t>(i);
    m.memory()
        .u32(kind + KIND_KEY, key)
        .u16(kind + KIND_COUNT, rounds)
        .u32(item + 4, kind)
        .u32(thing + 44, item);
    m.character(thing, 0x100 + static_cast<uint32_t>(i), 0x80770000 + 0x400 * static_cast<uint32_t>(i), -1,
                0);
    m.memory().u32(last + 4, thing);
    last = thing;
    return kind;
  }
};

TEST(ReloadCounts, NestedSwapsSwapOnceAndANewKindStartsWithPlayer1sCount) {
  ReloadWorld w;
  const uint32_t a = w.kind(0, 0xA, 30);
  const uint32_t b = w.kind(1, 0xB, 8);
  const uint32_t keyless = w.kind(2, 0, 5);
  // Player 2 has 4 of kind a already; b is new to them.
  const ReloadSlotRef slot = coop_reload_slot(w.get(), a, true);
  ASSERT_TRUE(slot);
  slot.set_count(4);
  // Kind b's state words are cleared while player 2's count is in.
  w.m.memory().u32(b + 28, 0x77).u32(b + 80, 0x12345678);

  coop_reload_counts_swap(w.get(), true);
  coop_reload_counts_swap(w.get(), true);
  EXPECT_EQ(w.count(a), 4);
  EXPECT_EQ(w.count(b), 8);  // player 1's count at that moment
  EXPECT_EQ(w.count(keyless), 5);
  EXPECT_EQ(w.word(b + 28), 0u);
  EXPECT_EQ(w.word(b + 80), 0x12000078u);
  // Player 2 fires: the counts change in the kinds.
  w.m.memory().u16(a + KIND_COUNT, 1).u16(b + KIND_COUNT, 6);
  coop_reload_counts_swap(w.get(), false);
  EXPECT_EQ(w.count(a), 1);  // the inner leave only counts
  coop_reload_counts_swap(w.get(), false);
  EXPECT_EQ(w.count(a), 30);
  EXPECT_EQ(w.count(b), 8);
  EXPECT_EQ(w.word(b + 28), 0x77u);
  EXPECT_EQ(w.word(b + 80), 0x12345678u);
  EXPECT_EQ(coop_reload_slot(w.get(), a, false).count(), 1);
  EXPECT_EQ(coop_reload_slot(w.get(), b, false).count(), 6);
  EXPECT_FALSE(coop_reload_slot(w.get(), keyless, false));  // skipped by the swap
  EXPECT_TRUE(coop_reload_slot(w.get(), keyless, true));    // but a slot when asked
  // A leave too many does nothing.
  coop_reload_counts_swap(w.get(), false);
  EXPECT_EQ(w.count(a), 30);
}

TEST(ReloadCounts, APlayer2CopyOfAKindLendsItsCountAndWordsWhileSwapped) {
  ReloadWorld w;
  const uint32_t a = w.kind(0, 0xA, 30);
  const uint32_t copy = P2_KIND_COPIES + 2 * P2_KIND_COPY_SIZE;
  w.m.memory().u32(P2_KIND_COPY_TABLE + 8, a).u16(copy + KIND_COUNT, 9).u32(copy + 4, 0x44).u32(a + 4, 0x11);
  coop_reload_counts_swap(w.get(), true);
  EXPECT_EQ(w.count(a), 9);
  EXPECT_EQ(w.word(a + 4), 0x44u);
  w.m.memory().u16(a + KIND_COUNT, 3).u32(a + 4, 0x45);
  coop_reload_counts_swap(w.get(), false);
  EXPECT_EQ(w.count(a), 30);
  EXPECT_EQ(w.word(a + 4), 0x11u);
  EXPECT_EQ(w.count(copy), 3);
  EXPECT_EQ(w.word(copy + 4), 0x45u);
}

TEST(ReloadCounts, Player2sCountsComeBackFromTheKindsBlockInTheSameSlots) {
  ReloadWorld w;
  const uint32_t a = w.kind(0, 0xA, 30);
  const uint32_t b = w.kind(1, 0xB, 8);
  coop_reload_slot(w.get(), a, true).set_count(4);
  coop_reload_slot(w.get(), b, true).set_count(2);
  std::vector<uint8_t> block(coop_kinds_block_size());
  coop_kinds_block_save(block.data());
  coop_kinds_block_load(nullptr);
  EXPECT_FALSE(coop_reload_slot(w.get(), a, false));
  coop_kinds_block_load(block.data());
  coop_reload_counts_swap(w.get(), true);
  EXPECT_EQ(w.count(a), 4);
  EXPECT_EQ(w.count(b), 2);
  coop_reload_counts_swap(w.get(), false);
}

TEST(ReloadCounts, Player2ReloadsFromABoxInPlayer1sListFromTheirOwnCount) {
  ReloadWorld w;
  w.m.env().set("KV_COOP_LOG", "1");
  const uint32_t ammo = w.kind(0, 0xA, 30);
  const uint32_t box = THINGS;  // the thing of kind `ammo` in player 1's list
  coop_reload_slot(w.get(), ammo, true).set_count(12);
  // Player 2's weapon: a record whose kind is one of their copies.
  constexpr uint32_t WEAPON = 0x80760000;
  w.m.memory().u32(WEAPON + 4, P2_KIND_COPIES);
  hook_slot_of(LOAD_ROUTINE)->replace = [](Machine* m) { coop_reload_load_step(m, LOAD_ROUTINE); };
  RoutineDouble look(w.get(), GUEST_AMMO_LOOK, box);
  RoutineDouble load(w.get(), LOAD_ROUTINE, 0, DoublePlace::behind);
  load.set_check([](Machine* m) {
    return std::vector<uint32_t>{coop_sdata_read(m, SDATA_PLAYER_OBJECT), coop_read16(m, KINDS + KIND_COUNT)};
  });
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the load runs out of its budget" : "the load comes back");
    load.fail_budget(fails);
    load.set_action([](Machine* m) {
      coop_write16(m, KINDS + KIND_COUNT, static_cast<uint16_t>(coop_read16(m, KINDS + KIND_COUNT) - 5));
      m->cpu.gpr[3] = 1;
    });
    test_support::StderrCapture err;
    const uint32_t args[2] = {P2, WEAPON};
    guest_call_limited(w.get(), LOAD_ROUTINE, args, 2, 0.0, nullptr, 1000000);
    ASSERT_FALSE(load.calls().empty());
    EXPECT_EQ(load.calls().back().checked[0], P2);  // run as player 2
    EXPECT_EQ(w.count(ammo), 30);                   // player 1's count unchanged
    EXPECT_EQ(w.word(sdata(SDATA_PLAYER_OBJECT)), P1);
    if (!fails) {
      EXPECT_EQ(load.calls().back().checked[1], 12u);  // player 2's count drawn
      EXPECT_EQ(coop_reload_slot(w.get(), ammo, false).count(), 7);
      EXPECT_EQ(err.take(), "[coop] player 2's load, from their own count\n");
    }
  }
  hook_slot_of(LOAD_ROUTINE)->replace = nullptr;
}

TEST(ReloadCounts, TheServiceSlotIsTheSwapAtStartUp) {
  ReloadWorld w;
  const uint32_t a = w.kind(0, 0xA, 30);
  coop_reload_slot(w.get(), a, true).set_count(4);
  coop_services.reload_counts_swap = coop_reload_counts_swap_slot;
  coop_services.reload_counts_swap(w.get(), 1);
  EXPECT_EQ(w.count(a), 4);
  EXPECT_EQ(coop_state.reload_nesting[0], 1u);
  coop_services.reload_counts_swap(w.get(), 0);
  EXPECT_EQ(w.count(a), 30);
}

}  // namespace
