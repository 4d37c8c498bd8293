// The seven co-op quick-state blocks at their fixed offsets, the COOP load
// with and without a block, the fix-ups after a load, and a real state file
// written and read by quick states over a 56 MB machine.
#include "coop/coop_quick_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "coop/coop_state.h"
#include "machine/cpu/guest_call.h"
#include "machine/memory/aram.h"
#include "machine/memory/guest_resolver.h"
#include "machine/state/quick_state.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/completion_state.h"
#include "tests/support/coop_fixture.h"

namespace {

namespace fs = std::filesystem;
using test_support::COOP_RAM_SLOTS;
using test_support::CoopMachine;
using test_support::ScopedEnv;
using test_support::StderrCapture;
using testing::HasSubstr;
using testing::Not;

// Round trips of the global coop_state through its table of block rows, and the repairs made after
// a load. fill_state gives the saved fields recognisable values, save_row turns one row into
// bytes, le reads single values out of them, and the load functions must rebuild the state from
// those bytes alone. The fix-up tests instead set guest memory and globals by hand, run
// state_load_fixups, and compare both the globals and the lines on stderr. Because the state is
// global, a CoopMachine is made before a test fills anything in; the file test drives g_machine
// itself and has to tear it down again.
template <typename T>
T le(const std::vector<uint8_t>& b, size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

// The buffer starts as 0xCC, so a byte the save function leaves unwritten shows up instead of
// passing as a zero. An unknown tag gives an empty vector, and le checks no bounds, so callers
// must use a tag from the table.
std::vector<uint8_t> save_row(const char* tag) {
  for (const CoopBlockRow& row : coop_block_rows) {
    if (std::strcmp(row.tag, tag) == 0) {
      std::vector<uint8_t> b(row.size(), 0xCC);
      row.save(b.data());
      return b;
    }
  }
  return {};
}

// A co-op state with every saved field set to something recognisable.
void fill_state() {
  CoopState& s = coop_state;
  s.p2_object = 0x80812340;
  s.copies_owner = 0x80812340;
  // Values depend on the index, so an entry that lands one place off is noticed: entry 3 gets the
  // node 0x80900030. The loop stops at 21 because that is how many whole 12-byte entries fit
  // between offset 8 and the player records at 264.
  for (uint32_t i = 0; i < 21; ++i) s.copies[i] = {100 + i, 0x80900000 + 16 * i, 200 + i};
  std::memset(s.player_records[0].slice, 0xA1, sizeof s.player_records[0].slice);
  std::memset(s.player_records[1].slice, 0xB2, sizeof s.player_records[1].slice);
  s.player_records[1].flags[0] = 1;
  // The last value is loaded_character. Equal to the first, as in both slots here, it means the
  // slot's set has finished loading.
  s.move_set_slots[0] = {4, 1, 0x81800000, 0x81800100, 4};
  s.move_set_slots[1] = {7, 2, 0x81900000, 0x81900100, 7};
  s.p1_model = 85;
  s.p2_record_valid = 1;
  s.p2_out_of_the_way = 0;
  s.p2_counts_as_player = 1;
  for (uint32_t i = 0; i < 5; ++i) s.quick_spells[i] = 0x10 + i;
  for (uint32_t i = 0; i < 4; ++i) s.exchange_words[i] = 0x20 + i;
  for (uint32_t i = 0; i < 12; ++i) {
    s.spell_words[i] = 0x30 + i;
    s.spell_companions[i] = 0x50 + i;
    // Odd entries get an address and even ones stay 0, so both set and empty bodies pass through
    // the block.
    s.form_bodies[i] = i % 2 != 0 ? 0x81C00000 + i : 0;
    for (uint32_t j = 0; j < 3; ++j) s.form_body_sources[i][j] = 0x1000 * i + j;
  }
  s.spell_mask = 0xABCD;
  s.spells_held = 1;
  // The product is cut to a byte: entry 100 is 700, which leaves 188.
  for (uint32_t i = 0; i < 768; ++i) s.reload_counts[i] = static_cast<uint8_t>(i * 7);
  s.prompt_handle = 0x80777000;
  s.prompt_value = 9;
  s.prompt_object = 0x80812340;
  s.prompt_id = 14;
  // The state must be one that the trip's block keeps. With 0, 1 or 7 here the whole block would
  // be saved as zeros and the other trip fields would be lost.
  s.tome_trip.state = 3;
  s.tome_trip.starter = 2;
  s.tome_trip.player_a = 2;
  s.tome_trip.player_b = 1;
  s.tome_trip.way_back_room = 17;
  s.tome_trip.noted_room = 44;
  s.tome_trip.trip_room = 5;
  s.tome_trip.step_stamp = 99;
  s.tome_trip.step_flag = 1;
}

TEST(CoopBlocks, EachBlockHasItsSizeAndItsFieldsAtTheirOffsets) {
  CoopMachine m;
  const size_t sizes[] = {4136, 40, 104, 768, 16, 296, 192};
  const char* tags[] = {"COOP", "COMG", "COSP", "COKN", "COPR", "COTT", "COFM"};
  // The row count sets the length of this loop, so a new row needs an entry in both arrays above,
  // at the same position as in the table.
  for (size_t i = 0; i < COOP_BLOCK_ROW_COUNT; ++i) {
    EXPECT_STREQ(coop_block_rows[i].tag, tags[i]);
    EXPECT_EQ(coop_block_rows[i].size(), sizes[i]) << tags[i];
  }
  fill_state();
  // Slot 1 now holds character 7 but has 3 loaded, a mismatch the save has to record.
  coop_state.move_set_slots[1].loaded_character = 3;  // slot 1's set was still loading

  std::vector<uint8_t> coop = save_row("COOP");
  EXPECT_EQ(le<uint32_t>(coop, 0), 0x80812340u);
  EXPECT_EQ(le<uint32_t>(coop, 4), 0x80812340u);
  // Two words come first, then entries of 12 bytes with the copy node as their second word: 8 + 36
  // + 4 is offset 48.
  EXPECT_EQ(le<uint32_t>(coop, 8 + 12 * 3 + 4), 0x80900030u);  // entry 3's copy node
  EXPECT_EQ(coop[264], 0xA1);
  EXPECT_EQ(coop[264 + 1915], 0xA1);
  // The two records lie back to back: 264 + 1916 is 2180 for the second, which ends at 4096 where
  // the slots begin.
  EXPECT_EQ(coop[264 + 1916], 0xB2);
  EXPECT_EQ(le<int32_t>(coop, 4096), 4);
  EXPECT_EQ(le<uint32_t>(coop, 4104), 0x81800000u);
  EXPECT_EQ(le<int32_t>(coop, 4112), 7);
  EXPECT_EQ(le<int32_t>(coop, 4128), 85);
  EXPECT_EQ(coop[4132], 1);
  EXPECT_EQ(coop[4133], 0);
  EXPECT_EQ(coop[4134], 1);
  // A slot has 16 bytes here, four words without loaded_character, so the unfinished load of slot
  // 1 has to travel in this byte.
  EXPECT_EQ(coop[4135], 2);
  EXPECT_TRUE(coop_block_has_player2(coop.data()));

  std::vector<uint8_t> comg = save_row("COMG");
  EXPECT_EQ(le<uint32_t>(comg, 16), 0x14u);
  EXPECT_EQ(le<uint32_t>(comg, 20), 0x20u);
  EXPECT_EQ(le<uint32_t>(comg, 32), 0x23u);
  EXPECT_EQ(comg[36], 2);
  // These three bytes follow the block's version byte and must be written as zeros; left alone
  // they would still be 0xCC.
  EXPECT_EQ(comg[37] | comg[38] | comg[39], 0);
  std::vector<uint8_t> cosp = save_row("COSP");
  EXPECT_EQ(le<uint32_t>(cosp, 44), 0x3Bu);
  EXPECT_EQ(le<uint32_t>(cosp, 48), 0x50u);
  EXPECT_EQ(le<uint32_t>(cosp, 96), 0xABCDu);
  EXPECT_EQ(le<uint32_t>(cosp, 100), 1u);
  std::vector<uint8_t> copr = save_row("COPR");
  EXPECT_EQ(le<uint32_t>(copr, 0), 0x80777000u);
  EXPECT_EQ(le<int32_t>(copr, 12), 14);
  std::vector<uint8_t> cott = save_row("COTT");
  EXPECT_EQ(le<uint32_t>(cott, 0), 3u);
  EXPECT_EQ(le<uint32_t>(cott, 172), 17u);
  EXPECT_EQ(le<uint32_t>(cott, 184), 2u);
  EXPECT_EQ(le<uint32_t>(cott, 284), 44u);
  EXPECT_EQ(le<uint32_t>(cott, 292), 5u);
  std::vector<uint8_t> cofm = save_row("COFM");
  EXPECT_EQ(le<uint32_t>(cofm, 4), 0x81C00001u);
  // Twelve body words fill the first 48 bytes, then each body has a row of three sources. Row 2,
  // column 2 is at offset 80 and was filled with 0x1000 * 2 + 2.
  EXPECT_EQ(le<uint32_t>(cofm, 48 + 12 * 2 + 8), 0x2002u);
  std::vector<uint8_t> cokn = save_row("COKN");
  EXPECT_EQ(cokn[100], static_cast<uint8_t>(700));

  // Every block back into a state that forgot everything.
  const CoopState before = coop_state;
  coop_state = coop_state_none();
  // A count that is not zero shows where the trip's stamp comes from: it must come back as 41, one
  // past this run's count, and not as anything read from the block.
  coop_state.change_count = 40;
  StderrCapture err;
  // These saves run on the emptied state and their bytes are thrown away. The loads below use the
  // buffers taken earlier, so a save that disturbed the state would show in the checks.
  for (const CoopBlockRow& row : coop_block_rows) {
    std::vector<uint8_t> b = save_row(row.tag);
    (void)b;
  }
  coop_state_load(coop.data());
  coop_globals_block_load(comg.data());
  coop_spells_block_load(cosp.data());
  coop_kinds_block_load(cokn.data());
  coop_prompt_block_load(copr.data());
  // The trip's block comes after the prompt's, since the prompt load also puts the trip back to
  // state 0, as ThePromptLoadClosesTheTomeSharing checks for a null block. The other way round,
  // the restored trip could be lost.
  coop_tome_trip_block_load(cott.data());
  coop_forms_block_load(cofm.data());
  std::string text = err.take();
  const CoopState& s = coop_state;
  EXPECT_EQ(s.p2_object, before.p2_object);
  EXPECT_EQ(std::memcmp(s.copies, before.copies, sizeof s.copies), 0);
  EXPECT_EQ(std::memcmp(s.player_records[0].slice, before.player_records[0].slice, 1916), 0);
  EXPECT_EQ(std::memcmp(s.player_records[1].slice, before.player_records[1].slice, 1916), 0);
  EXPECT_EQ(s.player_records[1].flags[0], 1);
  EXPECT_EQ(s.move_set_slots[0].loaded_character, 4);
  EXPECT_EQ(s.move_set_slots[1].character, 7);
  // The character and the buffer addresses survive, but -2 marks the set itself as still to be
  // loaded. An empty slot has -1 instead.
  EXPECT_EQ(s.move_set_slots[1].loaded_character, -2);  // loaded again
  EXPECT_EQ(s.move_set_slots[1].entries, 0x81900100u);
  EXPECT_EQ(s.p1_model, 85);
  EXPECT_EQ(s.p2_record_valid, 1);
  EXPECT_EQ(std::memcmp(s.quick_spells, before.quick_spells, sizeof s.quick_spells), 0);
  EXPECT_EQ(std::memcmp(s.exchange_words, before.exchange_words, sizeof s.exchange_words), 0);
  EXPECT_EQ(std::memcmp(s.spell_words, before.spell_words, sizeof s.spell_words), 0);
  EXPECT_EQ(std::memcmp(s.spell_companions, before.spell_companions, sizeof s.spell_companions), 0);
  EXPECT_EQ(s.spell_mask, 0xABCDu);
  EXPECT_EQ(s.spells_held, 1);
  EXPECT_EQ(std::memcmp(s.reload_counts, before.reload_counts, 768), 0);
  EXPECT_EQ(s.prompt_id, 14);
  EXPECT_EQ(s.prompt_object, 0x80812340u);
  EXPECT_EQ(s.tome_trip.state, 3u);
  EXPECT_EQ(s.tome_trip.noted_room, 44u);
  EXPECT_EQ(s.tome_trip.step_stamp, 0u);  // transient
  EXPECT_EQ(s.tome_trip.step_flag, 0);
  EXPECT_EQ(s.tome_trip.change_count, 41u);
  EXPECT_EQ(std::memcmp(s.form_bodies, before.form_bodies, sizeof s.form_bodies), 0);
  EXPECT_EQ(std::memcmp(s.form_body_sources, before.form_body_sources, sizeof s.form_body_sources), 0);
  EXPECT_THAT(text,
              HasSubstr("[tome-trip] a state loaded with the trip in state 3 (A player 2, B player 1)\n"));
  EXPECT_THAT(text, HasSubstr("[player] the forms' own bodies from the save\n"));
}

TEST(CoopBlocks, CopiesPastTheBlockAreFreeAfterALoadAndNamedAtTheSave) {
  CoopMachine m;
  fill_state();
  // Entries 21 to 24 are four copies beyond the block's room, which is the 4 in the expected line.
  for (uint32_t i = 21; i < 25; ++i) coop_state.copies[i] = {100 + i, 0x80900000 + 16 * i, 200 + i};
  StderrCapture err;
  std::vector<uint8_t> coop = save_row("COOP");
  std::string text = err.take();
  EXPECT_THAT(text,
              HasSubstr("[coop] 4 of player 2's copies (entries 21 and on) not kept by a quick state\n"));
  // The first and the last match are at the same place, so the text occurs once. The check above
  // has already ruled out that it is missing altogether.
  EXPECT_EQ(text.find("not kept"), text.rfind("not kept"));  // one line
  // Entry 21 would begin at 8 + 21 * 12 = 260, and only one word is left before the records at
  // 264. Its thing id is written there, without its node.
  EXPECT_EQ(le<uint32_t>(coop, 8 + 252), 121u);              // entry 21's thing id

  coop_state_load(coop.data());
  for (uint32_t i = 0; i < 21; ++i) EXPECT_EQ(coop_state.copies[i].copy_node, 0x80900000 + 16 * i) << i;
  // Entry 21 must come back empty as well, although its thing id 121 is in the block: an id
  // without its copy node is no use.
  for (uint32_t i = 21; i < 32; ++i) {
    EXPECT_EQ(coop_state.copies[i].thing_id, 0u) << i;
    EXPECT_EQ(coop_state.copies[i].copy_node, 0u) << i;
  }
}

TEST(CoopBlocks, WithoutBlocksEachStateTakesItsEmptyForm) {
  CoopMachine m;
  fill_state();
  StderrCapture err;
  // A null pointer stands for a state file that lacks the block. The load must then clear what the
  // running game had, or old values would mix with the loaded state.
  for (const CoopBlockRow& row : coop_block_rows) row.load(nullptr);
  std::string text = err.take();
  const CoopState& s = coop_state;
  EXPECT_EQ(s.p2_object, 0u);
  EXPECT_EQ(s.p2_record_valid, 0);
  EXPECT_EQ(s.copies_owner, 0u);
  for (const MoveSetSlot& slot : s.move_set_slots) {
    // The slots' empty value is -1 and not 0, and loaded_character must be -1 too, because -2
    // would ask for a load.
    EXPECT_EQ(slot.character, -1);
    EXPECT_EQ(slot.part, -1);
    EXPECT_EQ(slot.loaded_character, -1);
  }
  EXPECT_EQ(s.quick_spells[0], 0u);
  EXPECT_EQ(s.exchange_words[3], 0u);
  EXPECT_EQ(s.spells_held, 0);
  EXPECT_EQ(s.reload_counts[100], 0);
  EXPECT_EQ(s.prompt_id, -1);
  EXPECT_EQ(s.prompt_handle, 0u);
  EXPECT_EQ(s.tome_trip.state, 0u);
  EXPECT_EQ(s.form_bodies[1], 0u);
  EXPECT_THAT(text, HasSubstr("[player] this save has no forms' own bodies"));
}

TEST(CoopBlocks, AnOlderGlobalsBlockRestoresOnlyTheSpareWords) {
  CoopMachine m;
  fill_state();
  std::vector<uint8_t> comg = save_row("COMG");
  // The save writes 2 in this byte. With 1 the load must distrust the quick spells and clear them,
  // but still take the exchange words from offset 20 on.
  comg[36] = 1;
  coop_state.globals_toggle = 1;
  coop_globals_block_load(comg.data());
  EXPECT_EQ(coop_state.quick_spells[0], 0u);
  EXPECT_EQ(coop_state.quick_spells[4], 0u);
  EXPECT_EQ(coop_state.exchange_words[0], 0x20u);
  EXPECT_EQ(coop_state.exchange_words[3], 0x23u);
  EXPECT_EQ(coop_state.globals_toggle, 0);
}

TEST(CoopBlocks, ATomeTripNotYetKeptIsSavedAsZerosAndDroppedAtALoad) {
  CoopMachine m;
  fill_state();
  // These are states the save does not keep; the first test carries state 3 through as one that it
  // does.
  for (uint32_t state : {0u, 1u, 7u}) {
    coop_state.tome_trip.state = state;
    std::vector<uint8_t> cott = save_row("COTT");
    EXPECT_EQ(std::vector<uint8_t>(296, 0), cott) << state;
    // The raw copy goes around the save's zeroing, so the load has to turn such a trip down by its
    // own check of the state.
    std::memcpy(cott.data(), &coop_state.tome_trip, 296);  // an older writer kept it
    StderrCapture err;
    coop_tome_trip_block_load(cott.data());
    EXPECT_EQ(err.take(), "");
    EXPECT_EQ(coop_state.tome_trip.noted_room, 0u);
  }
}

TEST(CoopBlocks, ThePromptLoadClosesTheTomeSharing) {
  CoopMachine m;
  fill_state();
  coop_state.tome_world_behind = coop_state.world_tick = coop_state.tome_copy_up = 1;
  coop_state.split_view_state = 3;
  coop_state.tome_copy_wait_prompt = 8;
  // The fake front must be in place before the load, because it records the calls made to the
  // render side, and their order is compared as well.
  test_support::ScopedFakeFront front;
  coop_prompt_block_load(nullptr);
  // The render side is told too: no view state, paced frames, no held view.
  EXPECT_EQ(front->calls,
            (std::vector<std::string>{"set_split_view_state 0", "set_unpaced 0", "set_split_held_view -1"}));
  EXPECT_EQ(coop_state.tome_world_behind | coop_state.world_tick | coop_state.tome_copy_up, 0);
  EXPECT_EQ(coop_state.split_view_state, 0u);
  EXPECT_EQ(coop_state.tome_copy_wait_prompt, -1);
  EXPECT_EQ(coop_state.tome_trip.state, 0u);
}

TEST(CoopStateLoad, NothingUnderWayOutlivesALoad) {
  CoopMachine m;
  m.env().set("KV_COOP_LOG", "1");
  fill_state();
  // The block is taken before anything below is set going, so whatever is gone after the load was
  // cleared by the load and not overwritten from the block.
  std::vector<uint8_t> coop = save_row("COOP");
  CoopState& s = coop_state;
  s.turn = s.screen = s.lent = 1;
  s.tome_owner = 1;
  s.change_ticket_active = s.held_request_active = s.route_job_open = 1;
  s.kept_tome_items = 2;
  s.kept_tome_item_scripts[0] = 31;
  s.kept_tome_item_scripts[1] = 32;
  // Player 1's kept press still matches its mark; player 2's prompt changed.
  s.window_kept[0] = {1, 1, 1, 1, 5, 0x99, 12, 5, 0x99, 4, 4};
  // Player 1's prompt and mark are both 5, while player 2 has prompt 6 against mark 7. Both
  // presses are let go, but only player 1's line mentions the door's window.
  s.window_kept[1] = {1, 1, 0, 0, 6, 0x98, 13, 7, 0x98, 0, 0};
  p2_script_run.running = 1;
  StderrCapture err;
  coop_state_load(coop.data());
  std::string text = err.take();
  EXPECT_THAT(text, HasSubstr("[stayer] player 2's kept Tome item script 31 dropped: a state load\n"));
  EXPECT_THAT(text, HasSubstr("[stayer] player 2's kept Tome item script 32 dropped: a state load\n"));
  EXPECT_THAT(
      text, HasSubstr("[coop] player 1's kept B (prompt 5 script 12) let go: a state load (kept in a door's "
                      "window)\n"));
  EXPECT_THAT(text, HasSubstr("[stayer] player 1's way out from a door's window let go: a state load\n"));
  EXPECT_THAT(text, HasSubstr("[coop] player 2's kept B (prompt 6 script 13) let go: a state load\n"));
  EXPECT_EQ(s.window_kept[0].b_active | s.window_kept[1].b_active, 0);
  EXPECT_EQ(s.turn | s.screen | s.lent | s.change_ticket_active | s.held_request_active | s.route_job_open,
            0);
  EXPECT_EQ(s.tome_owner, -1);
  EXPECT_EQ(s.kept_tome_items, 0u);
  EXPECT_EQ(p2_script_run.running, 0);
  // The load leaves this one flag raised while it lowers the others.
  EXPECT_EQ(s.just_loaded, 1);
  EXPECT_EQ(s.p2_object, 0x80812340u);
  EXPECT_FALSE(coop_save_must_wait());
}

TEST(CoopStateLoad, SaveWaitsWhileAnythingOfPlayer2sIsInFlight) {
  CoopMachine m;
  EXPECT_FALSE(coop_save_must_wait());
  uint8_t* flags[] = {
      &coop_state.p2_equipment_swapped, &coop_state.p2_own_closeup,       &coop_state.p2_words_flags[0],
      &coop_state.p2_words_flags[1],    &coop_state.p2_own_find,          &coop_state.p2_words_hold,
      &coop_state.enemy_route_jobs[1],  &coop_state.subtitle_copy_in_use, &p2_script_run.running};
  // Each flag goes up alone and comes down again before the next, so a flag that the check ignores
  // cannot hide behind another.
  for (uint8_t* flag : flags) {
    *flag = 1;
    EXPECT_TRUE(coop_save_must_wait());
    *flag = 0;
  }
  coop_state.p2_scripts_waiting = 1;
  EXPECT_TRUE(coop_save_must_wait());
}

// Two room slots with their records; player 2 in `p2_room`.
void room_slots(CoopMachine& m, int32_t in_play, int32_t p2_room) {
  constexpr uint32_t SLOT0 = 0x81000000, SLOT1 = 0x81100000;
  m.memory().u32(0x8058AFCC, SLOT0).u32(0x8058AFD0, SLOT1);
  // Guest memory is big-endian, so the shift puts the room in the two bytes at 33088. The word
  // also covers the loaded byte at 33090, which therefore has to be written second.
  m.memory().u32(SLOT0 + 33088, 12u << 16).u8(SLOT0 + 33090, 1);
  m.memory().u32(SLOT1 + 33088, 31u << 16).u8(SLOT1 + 33090, 1);
  m.memory().u32(CoopMachine::sdata(-23276), static_cast<uint32_t>(in_play));
  coop_state.mod_coop = 1;
  coop_state.p2_object = 0x80800000;
  m.character(0x80800000, 2, 0x80810000, p2_room);
}

TEST(CoopFixups, AStateSavedApartBringsPlayer2BackToPlayer1) {
  {
    CoopMachine m(COOP_RAM_SLOTS);
    m.env().set("KV_ROOM_SLOTS", "2");
    room_slots(m, 12, 31);
    coop_state.change_count = 9;
    StderrCapture err;
    state_load_fixups(m.get());
    std::string text = err.take();
    EXPECT_THAT(text, HasSubstr("[rooms] the load's slots: 12 and 31\n"));
    EXPECT_THAT(text,
                HasSubstr("[stay] a state saved apart: player 2 (room 31) goes to player 1 in room 12\n"));
    // The fix-up only files the move: it leaves a pending rejoin with the goal room and the change
    // count of 9 it was made under.
    EXPECT_EQ(coop_state.rejoin.pending, 1);
    EXPECT_EQ(coop_state.rejoin.change_count, 9);
    EXPECT_EQ(coop_state.rejoin.room, 12);
  }
  {
    CoopMachine m(COOP_RAM_SLOTS);
    m.env().set("KV_ROOM_SLOTS", "2");
    room_slots(m, 12, 12);
    // The slot's record still names room 31, but with the loaded byte at 0 the slot must be
    // reported as -1.
    m.memory().u8(0x81100000 + 33090, 0);  // slot 1 not loaded
    StderrCapture err;
    state_load_fixups(m.get());
    std::string text = err.take();
    EXPECT_THAT(text, HasSubstr("[rooms] the load's slots: 12 and -1\n"));
    EXPECT_THAT(text, Not(HasSubstr("saved apart")));
    EXPECT_EQ(coop_state.rejoin.pending, 0);
  }
}

TEST(CoopFixups, ClearsTheHoldsAndNotesPlayer1sCloseUp) {
  CoopMachine m;
  coop_state.mod_coop = 1;
  coop_state.p2_own_hold = coop_state.stayer_words_hold = coop_state.stayer_find_hold = 1;
  coop_state.closeup_input_mode = 3;
  // The last of these words is the busy value 2 in the expected log line.
  m.memory().u32(0x80307148, 1).u32(0x80307128, 3).u32(CoopMachine::sdata(-23344), 2);
  StderrCapture err;
  state_load_fixups(m.get());
  EXPECT_THAT(err.take(), HasSubstr("[coop] the state loaded inside player 1's close-up (kind 3, busy 2)\n"));
  EXPECT_EQ(coop_state.p1_closeup_hold, 1);
  EXPECT_EQ(coop_state.p2_own_hold | coop_state.stayer_words_hold | coop_state.stayer_find_hold, 0);
  EXPECT_EQ(coop_state.closeup_input_mode, -1);
  EXPECT_EQ(coop_state.room_slot_rooms[0], -1);  // one room slot: not read
}

TEST(CoopFixups, AStuckStreamReadIsClearedUnlessItsCallbackIsPending) {
  for (bool pending : {false, true}) {
    CoopMachine m;
    // These instruction words identify the routine at this address. Without them, as in the last
    // case of this test, the stream record is not touched.
    m.memory().words(0x801A294C,
                     {0x9421FFF0, 0x7C0802A6, 0x90010014, 0x93E1000C, 0x38A00000, 0x3C60805E, 0x3863B410});
    m.memory().u8(0x805DB494, 1).u32(0x805DB494 + 0x74, 0x8000);
    if (pending) {
      // A pending entry is matched by the routine and by its argument, which points 0x14 bytes
      // into the stream's record. Head 3 and count 1 make this the only live entry. Clearing the
      // read here would cut off a callback that is still to come.
      completion_queue.entries[3] = {0x801A294C, static_cast<int32_t>(0x805DB494 + 0x14), 0};
      completion_queue.head = 3;
      completion_queue.count = 1;
    }
    StderrCapture err;
    state_load_fixups(m.get());
    std::string text = err.take();
    if (pending) {
      EXPECT_EQ(m.memory().get32(0x805DB494 + 0x74), 0x8000u);
      EXPECT_EQ(text, "");
    } else {
      EXPECT_EQ(m.memory().get32(0x805DB494 + 0x74), 0u);
      EXPECT_EQ(text, "[hle] disc stream 1: cleared a stuck read (state from an older build)\n");
    }
  }
  // Another routine at the address: the records are not the game's streams.
  CoopMachine m;
  m.memory().u8(0x805DB494, 1).u32(0x805DB494 + 0x74, 0x8000);
  state_load_fixups(m.get());
  EXPECT_EQ(m.memory().get32(0x805DB494 + 0x74), 0x8000u);
}

TEST(CoopFixups, PendingCallbacksAreStampedAnew) {
  CoopMachine m;
  m.cpu().msr = 0x8000;
  m.memory().u32(0x800000E4, 0x80456000);
  // The queue is a ring of 32: two entries from head 31 are 31 and then 0. Entry 1 gets the same
  // old hold but lies outside, so it must keep it.
  completion_queue.head = 31;
  completion_queue.count = 2;
  // Dispatch counts of the old run: the re-stamped ones hold back anew.
  constexpr uint64_t kOldDispatch = 0xDEADBEEF00;
  completion_queue.holds[31] = {1, 9, 5, kOldDispatch};
  completion_queue.holds[0] = {1, 9, 5, kOldDispatch};
  completion_queue.holds[1] = {1, 9, 5, kOldDispatch};
  state_load_fixups(m.get());
  for (uint32_t i : {31u, 0u}) {
    EXPECT_EQ(completion_queue.holds[i].requesting_thread, 0x80456000u);
    EXPECT_EQ(completion_queue.holds[i].sightings, 0u);
    EXPECT_GT(completion_queue.holds[i].queue_time_ns, 5u);
    EXPECT_NE(completion_queue.holds[i].queue_dispatch, kOldDispatch);
  }
  // Both are stamped with the same dispatch count, since no dispatch happens between them.
  EXPECT_EQ(completion_queue.holds[31].queue_dispatch, completion_queue.holds[0].queue_dispatch);
  EXPECT_EQ(completion_queue.holds[1].sightings, 9u);  // not queued
}

TEST(CoopFixups, TheOldStatesMovieFileIsClosed) {
  CoopMachine m;
  // An open movie belongs to the run before the load, so the handle must not stay behind.
  dvd_open_movie = 0x80456780;
  state_load_fixups(m.get());
  EXPECT_EQ(dvd_open_movie, 0u);
}

TEST(CoopBlocks, RandomBytesOfEachSizeLoadWithoutHarm) {
  CoopMachine m;
  // The fixed seed makes a failing round repeat exactly.
  std::mt19937 random(36);
  std::vector<uint8_t> bytes(5000);
  for (int round = 0; round < 200; ++round) {
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    // The first byte steps through 0 to 199 instead of being left to chance. The length runs from
    // 1 to 5000, so it can be shorter or longer than the largest block of 4136 bytes. The test
    // passes if nothing crashes.
    bytes[0] = static_cast<uint8_t>(round);
    StderrCapture err;
    coop_block_fuzz_one(bytes.data(), 1 + random() % bytes.size());
  }
}

TEST(CoopBlocks, TheFuzzSeedsLoadThroughTheFuzzEntry) {
  CoopMachine m;
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  // The folder is built from this variable, and a path cannot be made from a null pointer, so the
  // test has to stop here when it is unset.
  ASSERT_NE(source, nullptr);
  const fs::path folder = fs::path(source) / ".." / ".." / "fuzz" / "corpus" / "coop_blocks";
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    StderrCapture err;
    EXPECT_EQ(coop_block_fuzz_one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++count;
  }
  // A folder without seeds would otherwise pass with nothing loaded.
  EXPECT_GE(count, 7u);
}

// A real file: the quick-state writer and reader with the co-op rows.
TEST(CoopQuickStateFile, AllSevenBlocksTravelInAStateFileAndComeBackByteIdentical) {
  ScopedEnv env;
  // This has to be set before machine_init, as the RAM size checked below depends on the two room
  // slots.
  env.set("KV_ROOM_SLOTS", "2");
  for (const char* name : {"KV_QUICKSTATE", "KV_QUICKLOAD", "KV_NO_BOOT_STATE", "KV_SAVE_TRIGGER"})
    env.unset(name);
  // The process id keeps test processes that run side by side out of each other's files.
  const fs::path folder = fs::path(testing::TempDir()) / ("coop_quick_state_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string path = (folder / "coop.state").string();
  ASSERT_TRUE(machine_init(&g_machine));
  ASSERT_EQ(g_machine.ram_size, COOP_RAM_SLOTS);
  aram_alloc();
  ASSERT_TRUE(extra_regions_init(&extra_regions));
  quick_state_reset();
  for (const CoopBlockRow& row : coop_block_rows) {
    ASSERT_TRUE(quick_state_register_block(row.tag, row.size, row.save, row.load));
  }
  QuickStateHooks hooks{};
  hooks.coop_block_has_player2 = coop_block_has_player2;
  quick_state_hooks_install(&hooks);
  {
    // The fixture lives in a scope of its own so that it is gone before fill_state runs and cannot
    // touch the filled state.
    CoopMachine fixture;  // resets the co-op state
  }
  fill_state();
  coop_state.tome_trip.step_stamp = 0;  // transient: not carried
  coop_state.tome_trip.step_flag = 0;
  std::vector<std::vector<uint8_t>> before;
  for (const CoopBlockRow& row : coop_block_rows) before.push_back(save_row(row.tag));

  StderrCapture err;
  quick_state_request_save(path.c_str());
  // The request only marks a save as pending; the service call does the work. The limit of four
  // turns lets a save that never finishes fail the checks below and not hang the test.
  for (int i = 0; i < 4 && quick_state_pending.load(); ++i) quick_state_service(&g_machine);
  // With the state emptied, equal bytes later can only have come from the file.
  coop_state = coop_state_none();
  EXPECT_TRUE(quick_state_read(&g_machine, path.c_str()));
  std::string text = err.take();
  EXPECT_THAT(text, HasSubstr("[quick] saved"));
  EXPECT_EQ(quick_state_is_coop(path.c_str()), 1);
  {
    // Each block is a section of its own: tag, zero word, 64-bit size.
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const CoopBlockRow& row : coop_block_rows) {
      // The tag goes in without its terminator, so the header is 4 + 4 + 8 = 16 bytes, with the
      // size in the host's byte order.
      std::string header(row.tag, 4);
      header.append(4, '\0');
      const uint64_t size = row.size();
      header.append(reinterpret_cast<const char*>(&size), 8);
      EXPECT_NE(file.find(header), std::string::npos) << row.tag;
    }
  }
  for (size_t i = 0; i < COOP_BLOCK_ROW_COUNT; ++i) {
    std::vector<uint8_t> after = save_row(coop_block_rows[i].tag);
    if (std::strcmp(coop_block_rows[i].tag, "COTT") == 0) {
      // The trip's change stamp is the load's, the rest is the save's.
      EXPECT_EQ(le<uint32_t>(after, 8), 1u);
      // With the old stamp put back at offset 8, the comparison below still covers the other 292
      // bytes.
      std::memcpy(after.data() + 8, before[i].data() + 8, 4);
    }
    EXPECT_EQ(after, before[i]) << coop_block_rows[i].tag;
  }

  for (const CoopBlockRow& row : coop_block_rows) {
    // The registrations outlast this test, so each tag is registered again with a size of 0 before
    // the reset.
    quick_state_register_block(row.tag, [] { return size_t{0}; }, row.save, row.load);
  }
  quick_state_hooks_install(nullptr);
  quick_state_reset();
  extra_regions_free(&extra_regions);
  aram_free();
  machine_release(&g_machine);
  fs::remove_all(folder);
}

TEST(CoopFixture, RoutineDoublesRunThroughTheDispatcherAndCanSpendTheBudget) {
  CoopMachine m;
  test_support::RoutineDouble routine(m.get(), 0x80100000, 0x55);
  // The double notes these four bytes at the moment of each call, so a test can see what memory
  // held then and not afterwards.
  routine.watch(0x80200000, 4);
  m.memory().u32(0x80200000, 0xDEADBEEF);
  const uint32_t args[3] = {1, 2, 3};
  uint32_t result = 0;
  EXPECT_TRUE(guest_call_limited(m.get(), 0x80100000, args, 3, 2.5, &result, 100));
  EXPECT_EQ(result, 0x55u);
  ASSERT_EQ(routine.calls().size(), 1u);
  // The registers are counted from the first argument, so index 2 is the third one, 3.
  EXPECT_EQ(routine.calls()[0].r[2], 3u);
  EXPECT_EQ(routine.calls()[0].f1, 2.5);
  EXPECT_EQ(routine.calls()[0].seen, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  // From here the double uses up the call's budget, and the limited call must report that by
  // returning false.
  routine.fail_budget(true);
  EXPECT_FALSE(guest_call_limited(m.get(), 0x80100000, args, 3, 0.0, &result, 100));
}

}  // namespace
