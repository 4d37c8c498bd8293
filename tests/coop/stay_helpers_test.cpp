// The stay helpers and the co-op core's small hooks on the fixture.
#include "coop/turn/stay_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "coop/coop_stay.h"
#include "coop/turn/camera_set.h"
#include "coop/turn/turn_state.h"
#include "machine/hle/hooks.h"
#include "tests/coop/turn_world.h"

namespace {

using namespace turn_test;
using test_support::StderrCapture;

TEST(StayHelpers, TheRoomInPlayTakesASlotOnlyForASlotRoomAndComesBackWhole) {
  TurnWorld w;
  coop_state.room_slot_rooms[0] = 3;
  coop_state.room_slot_rooms[1] = 7;
  w.memory().u32(sdata(SDATA_ROOM_IN_PLAY), 3).u32(SLOT_ACTIVE, 0).u32(SLOT_PREVIOUS, 1);
  // Enter fills this for the restore below. The previous slot has to come back with the room and
  // the active slot, because entering room 9 turns it from 1 to 0.
  RoomInPlay saved{};
  coop_room_in_play_enter(w.get(), 9, &saved);
  EXPECT_EQ(w.memory().get32(sdata(SDATA_ROOM_IN_PLAY)), 9u);
  EXPECT_EQ(w.memory().get32(SLOT_ACTIVE), 0xFFFFFFFFu);  // no slot
  EXPECT_EQ(w.memory().get32(SLOT_PREVIOUS), 0u);         // the active one kept as the previous
  coop_room_in_play_restore(w.get(), saved);
  EXPECT_EQ(w.memory().get32(sdata(SDATA_ROOM_IN_PLAY)), 3u);
  EXPECT_EQ(w.memory().get32(SLOT_ACTIVE), 0u);
  EXPECT_EQ(w.memory().get32(SLOT_PREVIOUS), 1u);
  // The second slot's room makes its slot the active one.
  coop_room_in_play_enter(w.get(), 7, &saved);
  EXPECT_EQ(w.memory().get32(SLOT_ACTIVE), 1u);
  EXPECT_EQ(w.memory().get32(SLOT_PREVIOUS), 0u);
  // The room already in play's slot: the slot words stay.
  coop_room_in_play_restore(w.get(), saved);
  coop_room_in_play_enter(w.get(), 3, &saved);
  // Room 3 has slot 0, which is active already. Moving it to the previous word as for another room
  // would leave 0 here instead of 1.
  EXPECT_EQ(w.memory().get32(SLOT_PREVIOUS), 1u);
}

TEST(StayHelpers, TheStayersPressesAreReadOnceWithOneLineForAnUnknownText) {
  struct Case {
    const char* text;
    uint32_t mode;
    bool line;
  };
  // Mode 3 is both directions, and it is what the unset variable, "1" and an unknown text all
  // give; the unknown text also prints a line.
  const Case cases[] = {{nullptr, 3, false}, {"0", 0, false},  {"1", 3, false},
                        {"p1", 1, false},    {"p2", 2, false}, {"x", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "unset");
    test_support::CoopMachine m;
    if (c.text != nullptr) m.env().set("KV_STAYER_PRESSES", c.text);
    StderrCapture err;
    EXPECT_EQ(stayer_presses_mode(), c.mode);
    // The second read has to give the same mode and add nothing to the log, so the line for "x" is
    // expected once although the mode is asked for twice.
    EXPECT_EQ(stayer_presses_mode(), c.mode);
    const std::string log = err.take();
    EXPECT_EQ(log, c.line ? "[stayer] KV_STAYER_PRESSES=x is not 0, 1, p1 or p2: both directions\n" : "");
  }
}

TEST(StayHelpers, PlayerOnesObjectFollowsTheCurrentPlayerTheCreatureAndTheTurn) {
  TurnWorld w;
  EXPECT_EQ(coop_p1_object(w.get()), P1);
  w.memory().u32(sdata(SDATA_PLAYER_OBJECT), P2);  // player 2 is the current player
  // With player 2 as the current player, the player word no longer leads to player 1, so the noted
  // object answers. Each source set below wins over the ones before it: the turn's object, then
  // the creature run's.
  coop_state.p1_object_noted = 0x80700900;
  EXPECT_EQ(coop_p1_object(w.get()), 0x80700900u);
  coop_state.turn = 1;
  coop_state.turn_p1_object = P1;
  EXPECT_EQ(coop_p1_object(w.get()), P1);
  coop_state.creature_run_count = 1;
  coop_state.creature_run_object = 0x80700A00;
  EXPECT_EQ(coop_p1_object(w.get()), 0x80700A00u);
  EXPECT_EQ(coop_object_room(w.get(), P1), 3);
  EXPECT_EQ(coop_object_room(w.get(), 0), -1);
  // The room is found through the word at +52. With an address there that cannot be followed the
  // answer is -1, as for object 0, where the same object gave room 3 before.
  w.memory().u32(P1 + 52, 0x90000000);
  EXPECT_EQ(coop_object_room(w.get(), P1), -1);
}

TEST(StayHelpers, APlayerTwoTimerAtOneRunsItsScriptAndTheRestWait) {
  TurnWorld w;
  uint8_t* table = p2_script_run.record_p2;
  auto entry = [&](int i, uint16_t script, uint16_t timer) {
    // An entry is 8 bytes, big-endian, with the script at +0 and the timer at +4, so the timers of
    // entries 0, 1 and 2 are read back at 4, 12 and 20.
    be_store16(table + 8 * i, script);
    be_store16(table + 8 * i + 4, timer);
  };
  // The pass goes in table order: timer 3 becomes 2, then timer 1 becomes 0 and starts script 41.
  // The entries after that one wait, so entry 2 keeps its 5.
  entry(0, 40, 3);
  entry(1, 41, 1);
  entry(2, 42, 5);
  hook_slot_of(0x80163E00)->replace = coop_script_timers;
  // The double stands behind the hook, so the call meets coop_script_timers first and the double
  // records when the game's own step is reached.
  RoutineDouble timers(w.get(), 0x80163E00, 0, DoublePlace::behind);
  w.m.cpu().lr = CALLER;
  ASSERT_TRUE(guest_call_limited(w.get(), 0x80163E00, nullptr, 0, 0.0, nullptr, 1000));
  EXPECT_EQ(be_load16(table + 4), 2);
  EXPECT_EQ(be_load16(table + 12), 0);
  EXPECT_EQ(be_load16(table + 20), 5);  // not counted in this frame
  ASSERT_EQ(w.script_start->calls().size(), 1u);
  EXPECT_EQ(w.script_start->calls()[0].r[0], 41u);
  // The game's timer step ran once, after the script's end.
  EXPECT_EQ(timers.calls().size(), 1u);
}

// A hero script's chunk with its gate at +427 (script 583).
void hero_chunk(TurnWorld& w, uint32_t chunk, uint32_t gate) {
  auto le = [&](uint32_t at, uint32_t v) {
    // The script's words are little-endian, the reverse of the guest's own, so they are stored a
    // byte at a time with the lowest byte first.
    for (int i = 0; i < 4; ++i) w.memory().u8(at + i, static_cast<uint8_t>(v >> (8 * i)));
  };
  le(chunk + 427 - 4, 11);
  le(chunk + 427, gate);
  le(chunk + 427 + 4, 0x20);
}

TEST(StayHelpers, TheHeroGatesOpenForPlayerTwoAndAreNotWrittenWhenTheyHoldIt) {
  TurnWorld w;
  w.m.env().set("KV_COOP_LOG", "1");
  coop_state.hero_id = 1;
  constexpr uint32_t CHUNK = 0x80780000;
  hero_chunk(w, CHUNK, 0x46);
  w.memory().u16(sdata(-23228), 583);
  w.memory().u32(sdata(SDATA_PLAYER_ID), P2_ID);
  w.m.cpu().gpr[4] = CHUNK;
  w.m.cpu().gpr[5] = 1000;
  StderrCapture err;
  coop_hero_gates(w.get());
  // With id 34 this is 34 * 64 + 0x7FFFFFC6 = 0x80000846. The low byte at +427 is 0x46 before and
  // after, so the top byte at +430, going from 0 to 0x80, is what shows the write.
  const uint32_t wanted = P2_ID * 64 + 0x7FFFFFC6u;
  EXPECT_EQ(w.memory().get8(CHUNK + 427), static_cast<uint8_t>(wanted));
  EXPECT_EQ(w.memory().get8(CHUNK + 430), static_cast<uint8_t>(wanted >> 24));
  // The gate now holds the wanted value, so this second pass logs nothing and the single line
  // below stands for both.
  coop_hero_gates(w.get());
  const std::string log = err.take();
  EXPECT_EQ(log, "[hero] script 583: gate +0x1AB opens for player 2 (id 34; frame 100)\n");
}

TEST(StayHelpers, TheKeepFilterDropsTheTomesCloseRequestOnlyBehindTheSharedTome) {
  TurnWorld w;
  coop_state.tome_world_behind = 1;
  w.memory().u32(sdata(-25172), 8);
  w.m.cpu().lr = 0x800085B4;
  w.m.cpu().gpr[3] = 0x8 | 0x1;
  StderrCapture err;
  // Bit 0x8 is taken out of r3 and 0x1 stays. The game's routine still runs, with the reduced
  // request.
  coop_keep_request(w.get());
  EXPECT_EQ(w.m.cpu().gpr[3], 0x1u);
  EXPECT_EQ(hook_flags.run_guest, 1);
  w.m.cpu().lr = 0x80001234;  // another caller
  w.m.cpu().gpr[3] = 0x8;
  coop_keep_request(w.get());
  EXPECT_EQ(w.m.cpu().gpr[3], 0x8u);
  EXPECT_NE(err.take().find("[keep] the world's frame behind the Tome leaves request 8"), std::string::npos);
}

TEST(StayHelpers, TheBodyStepIsSkippedOnlyFromTheTitlesCode) {
  TurnWorld w;
  w.m.cpu().lr = 0x8001D0E8;
  // The hook decides by the return address in lr: 0x8001D0E8 leaves the step out, while 0x8001D4A4
  // lets it run.
  coop_routine_skip(w.get());
  EXPECT_EQ(hook_flags.run_guest, 0);
  w.m.cpu().lr = 0x8001D4A4;
  coop_routine_skip(w.get());
  EXPECT_EQ(hook_flags.run_guest, 1);
}

TEST(StayHelpers, TheCameraSetRewriteCountsAndNamesTheWordsPastItsRange) {
  TurnWorld w;
  w.m.env().set("KV_COOP_LOG", "1");
  // The owner stands at +0, +400 and +3600. The first two are replaced and counted; the third lies
  // past the range, so it keeps 0x123 and is named in the log.
  w.memory().u32(CAMERA_SET, 0x123).u32(CAMERA_SET + 400, 0x123).u32(CAMERA_SET + 3600, 0x123);
  StderrCapture err;
  EXPECT_EQ(camera_set_owner_rewrite(w.get(), 0x123, 0x456), 2u);
  EXPECT_EQ(camera_set_rewrites(), 2u);
  EXPECT_EQ(w.memory().get32(CAMERA_SET + 400), 0x456u);
  EXPECT_EQ(w.memory().get32(CAMERA_SET + 3600), 0x123u);
  EXPECT_EQ(
      err.take(),
      "[coop] the camera set's word 0x80603928 (+3600) names the owner 0x00000123 too: left as it is\n");
}

}  // namespace
