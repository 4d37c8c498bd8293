// Player 2's scripts, events and sightings on the fixture: a script run as
// player 2's through the game's script start and its end at the sentinel,
// an enemy's saw event tested for the other player, the sighting check run
// as player 2.
#include "coop/turn/p2_scripts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "coop/coop_camera_services.h"
#include "coop/coop_state.h"
#include "coop/turn/turn_state.h"
#include "machine/hle/hooks.h"
#include "tests/coop/turn_world.h"

namespace {

using namespace turn_test;
using test_support::StderrCapture;

// These addresses hold nothing until a test fills them: saw_player1 builds the enemy's list node,
// control block and event there, while the view test uses ENEMY_CONTROL alone. ENEMY_ID is printed
// in decimal by the log, so 0x33 appears as 51.
constexpr uint32_t ENEMY = 0x80700300;
constexpr uint32_t ENEMY_CONTROL = 0x80750000;
constexpr uint32_t ENEMY_ID = 0x33;
constexpr uint32_t EVENT = 0x80760000;

// One frame covers the whole round trip: the pending script starts with player 2's words and
// script record in place, returns to P2_SCRIPT_RESUME, and everything swapped is put back before
// the controller runs for player 1.
TEST(P2Scripts, AScriptRunsAsPlayerTwosAndEndsBackInPlayerOnesWorld) {
  TurnWorld w;
  auto& g = w.memory();
  g.fill(SCRIPT_TABLE, P2_SCRIPT_RECORD_SIZE, 0xD4);  // the game's (player 1's) table
  // The two fills differ so that the watched bytes tell whose record is in the table: 0xC3 while
  // the script starts, 0xD4 again once it has ended.
  std::memset(p2_script_run.record_p2, 0xC3, P2_SCRIPT_RECORD_SIZE);
  coop_state.pending_script = 77;
  coop_state.pending_script_as_p2 = 1;
  w.script_start->watch(SCRIPT_TABLE, P2_SCRIPT_RECORD_SIZE);
  w.script_start->set_check([](Machine* m) {
    std::vector<uint32_t> v = current_words_now(m);
    // The link register is checked with the current words because it decides where the script
    // returns; the end is only noticed if that is the resume sentinel.
    v.push_back(m->cpu.lr);
    return v;
  });
  // The script clobbers registers the caller's code holds.
  w.script_start->set_action([](Machine* m) {
    // One register of each sort is spoiled: a general register, both halves of a paired single,
    // and the count register. A restore that left out one of them would show in the controller's
    // check.
    m->cpu.gpr[20] = 0xBAD;
    m->cpu.ps0[5] = -7.0;
    m->cpu.ps1[5] = -8.0;
    m->cpu.ctr = 0x99;
  });
  w.controller->set_check([](Machine* m) {
    // The check yields whole words, so the floats are scaled by 4 to keep their fractions: 1.25
    // becomes 5 and 2.5 becomes 10.
    return std::vector<uint32_t>{m->cpu.gpr[20], static_cast<uint32_t>(m->cpu.ps0[5] * 4),
                                 static_cast<uint32_t>(m->cpu.ps1[5] * 4), m->cpu.ctr};
  });
  w.m.cpu().gpr[20] = 0x2020;
  w.m.cpu().ps0[5] = 1.25;
  w.m.cpu().ps1[5] = 2.5;
  w.m.cpu().ctr = 0x44;
  ASSERT_TRUE(w.frame(100));

  ASSERT_EQ(w.script_start->calls().size(), 1u);
  const auto& run = w.script_start->calls()[0];
  EXPECT_EQ(run.r[0], 77u);
  EXPECT_EQ(run.r[1], 0u);
  EXPECT_EQ(run.checked, (std::vector<uint32_t>{P2_CONTROL, P2, P2_ID, P2_SCRIPT_RESUME}));
  EXPECT_EQ(run.seen, std::vector<uint8_t>(P2_SCRIPT_RECORD_SIZE, 0xC3));
  // At the sentinel: player 1's words back through the real swap, the
  // registers and the PC back, so the game's controller ran for player 1.
  const auto& calls = w.controller->calls();
  ASSERT_EQ(calls.size(), 2u);  // player 2's turn, then player 1 after the script
  EXPECT_EQ(calls[1].r[0], P1);
  EXPECT_EQ(calls[1].checked, (std::vector<uint32_t>{0x2020, 5, 10, 0x44}));
  EXPECT_EQ(current_words_now(w.get()), (std::vector<uint32_t>{P1_CONTROL, P1, P1_ID}));
  EXPECT_EQ(w.memory().get8(SCRIPT_TABLE), 0xD4);
  EXPECT_EQ(p2_script_run.running, 0);
  EXPECT_EQ(p2_script_run.ended_itself, 0);  // taken by the controller's resumed call
  EXPECT_EQ(coop_state.globals_toggle, 0);
}

TEST(P2Scripts, WithoutPlayerTwosControlBlockNothingStarts) {
  TurnWorld w;
  // Word +52 of a character's node points to its control block; zero leaves player 2 without one
  // to swap in.
  w.memory().u32(P2 + 52, 0);
  w.m.cpu().pc = 0x80100000;
  // The flags are cleared first so that a set pc_set afterwards could only come from the call
  // under test.
  hook_flags = {};
  coop_run_p2_script(w.get(), 77, true);
  EXPECT_EQ(p2_script_run.running, 0);
  EXPECT_EQ(w.m.cpu().pc, 0x80100000u);
  EXPECT_EQ(hook_flags.pc_set, 0);
  EXPECT_EQ(current_words_now(w.get()), (std::vector<uint32_t>{P1_CONTROL, P1, P1_ID}));
}

// A viewer at the origin facing +x (words +52 and +56 both 1: a quarter turn
// doubled, less a quarter turn).
void viewer(TurnWorld& w, uint32_t control) {
  w.m.position(control, 0, 0, 0);
  w.memory().f32(control + 52, 1.0f).f32(control + 56, 1.0f);
}

// The cases sit on either side of each limit. Distance 1500 is still seen and 1500.1 is not; at
// 100 units, 1.04 radians (about 59.6 degrees) is seen and 1.0482 (about 60.06) is not. The last
// case is directly behind.
TEST(P2Scripts, AnEnemySeesWithinFifteenHundredUnitsAndSixtyDegrees) {
  TurnWorld w;
  viewer(w, ENEMY_CONTROL);
  struct Case {
    float x, y;
    bool seen;
  };
  const Case cases[] = {
      {1500.0f, 0.0f, true},
      {1500.1f, 0.0f, false},
      {100.0f * std::cos(1.04f), 100.0f * std::sin(1.04f), true},
      {100.0f * std::cos(1.0472f + 0.001f), 100.0f * std::sin(1.0472f + 0.001f), false},
      {-100.0f, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    w.m.position(P2_CONTROL, c.x, c.y, 0);
    float distance = 0;
    float angle = 0;
    EXPECT_EQ(coop_object_sees(w.get(), ENEMY_CONTROL, P2_CONTROL, &distance, &angle), c.seen);
  }
  // A wall between: not seen.
  CoopCameraServices camera{};
  // The double reports a hit only if both ends of the tested line are at height 60. Both bodies
  // stand at height 0, so this also proves that the line is raised by 60 at each end.
  camera.camera_collision_test = [](Machine*, uint32_t, const float from[3], const float to[3]) {
    return from[2] == 60.0f && to[2] == 60.0f;
  };
  coop_camera_services_add(&camera);
  // 100 units straight ahead passes both the distance and the angle limit, leaving the wall as the
  // only reason for not being seen.
  w.m.position(P2_CONTROL, 100, 0, 0);
  float distance = 0;
  float angle = 0;
  EXPECT_FALSE(coop_object_sees(w.get(), ENEMY_CONTROL, P2_CONTROL, &distance, &angle));
}

// An enemy in the list and its saw event of player 1.
void saw_player1(TurnWorld& w) {
  // Player 2 is written again with ENEMY as the next node, which puts the enemy in the list; the
  // enemy ends it with a next of 0.
  w.m.character(P2, P2_ID, P2_CONTROL, 3, ENEMY);
  w.m.character(ENEMY, ENEMY_ID, ENEMY_CONTROL, 3, 0);
  viewer(w, ENEMY_CONTROL);
  w.m.position(P2_CONTROL, 200, 0, 0);
  // Word +4 names the enemy that saw and word +8 the player seen. The last word, 0x77, is an
  // arbitrary mark that the event sent for player 2 must carry on.
  w.memory().words(EVENT, {0x3A, ENEMY_ID, P1_ID, 0, 0, 0, 0, 0x77});
  hook_slot_of(GUEST_EVENT_HANDLER)->replace = coop_events;
}

// Player 2 stands 200 units straight ahead of the enemy, well within its view, so the hook sends a
// second event naming player 2 and notes both players as seen by that enemy.
TEST(P2Scripts, ASawEventOfPlayerOneIsTestedForPlayerTwoToo) {
  TurnWorld w;
  saw_player1(w);
  w.m.env().set("KV_COOP_ENEMY_LOG", "1");
  // Placed behind the hook, the double stands for the game's own handler, so its calls show
  // whether coop_events let the event through.
  RoutineDouble handler(w.get(), GUEST_EVENT_HANDLER, 0, DoublePlace::behind);
  const uint32_t args[3] = {P1, 0, EVENT};
  StderrCapture err;
  ASSERT_TRUE(guest_call_limited(w.get(), GUEST_EVENT_HANDLER, args, 3, 0.0, nullptr, 1000));
  const std::string log = err.take();
  EXPECT_EQ(handler.calls().size(), 1u);  // the game handles player 1's event itself
  ASSERT_EQ(w.event_send->calls().size(), 1u);
  const auto& sent = w.event_send->calls()[0];
  EXPECT_EQ(sent.r[0], 39u);
  EXPECT_EQ(sent.r[1], ENEMY_ID);
  EXPECT_EQ(sent.r[2], P2_ID);
  EXPECT_EQ(sent.r[3], 0x77u);
  EXPECT_NE(log.find("[coop] 51 saw player 1; player 2 in its view too (200 away, "), std::string::npos)
      << log;
  EXPECT_EQ(turn_state.sightings[0].node, ENEMY);
  EXPECT_EQ(turn_state.sightings[0].p1_seen, 1);
  EXPECT_EQ(turn_state.sightings[0].p2_seen, 1);
}

TEST(P2Scripts, ASawEventOfAnEnemyNotInTheListChangesNothing) {
  TurnWorld w;
  saw_player1(w);
  // No character in the list has id 0x99, so there is no viewer to test player 2 against. The
  // game's handler must still get the event.
  w.memory().u32(EVENT + 4, 0x99);
  RoutineDouble handler(w.get(), GUEST_EVENT_HANDLER, 0, DoublePlace::behind);
  const uint32_t args[3] = {P1, 0, EVENT};
  ASSERT_TRUE(guest_call_limited(w.get(), GUEST_EVENT_HANDLER, args, 3, 0.0, nullptr, 1000));
  EXPECT_EQ(handler.calls().size(), 1u);
  EXPECT_EQ(w.event_send->calls().size(), 0u);
  EXPECT_EQ(turn_state.sightings[0].node, 0u);
}

// The receiver in the first argument decides the swap: the handler sees player 2's bytes (0xB2) in
// the main slice, and player 1's (0xA1) are back once it returns. The handler's result, 0x5A, must
// survive the swap back.
TEST(P2Scripts, AnEventToPlayerTwoIsHandledWithTheirSliceIn) {
  TurnWorld w;
  saw_player1(w);
  RoutineDouble handler(w.get(), GUEST_EVENT_HANDLER, 0x5A, DoublePlace::behind);
  handler.watch(SLICE_MAIN_AT, 16);
  // This overwrites the saw event from saw_player1 with another kind, so only the receiver matters
  // here.
  w.memory().words(EVENT, {1, 0, 0, 0, 0, 0, 0, 0});
  const uint32_t args[3] = {P2, 0, EVENT};
  uint32_t result = 0;
  ASSERT_TRUE(guest_call_limited(w.get(), GUEST_EVENT_HANDLER, args, 3, 0.0, &result, 1000));
  ASSERT_EQ(handler.calls().size(), 1u);
  EXPECT_EQ(handler.calls()[0].seen, std::vector<uint8_t>(16, 0xB2));
  EXPECT_EQ(result, 0x5Au);
  EXPECT_EQ(w.memory().get8(SLICE_MAIN_AT), 0xA1);
}

TEST(P2Scripts, TheSightingCheckRunsAsPlayerTwoWhenTheyAreTheTarget) {
  TurnWorld w;
  saw_player1(w);
  coop_state.status_pointer_offset = 0x90;
  constexpr uint32_t STATUS = 0x80770000;
  // The target is found in two steps: the enemy's word at status_pointer_offset leads to its
  // status record, whose word +20 holds the target's id.
  w.memory().u32(ENEMY + 0x90, STATUS).u32(STATUS + 20, P2_ID);
  hook_slot_of(GUEST_SIGHTING)->replace = coop_sighting;
  RoutineDouble check(w.get(), GUEST_SIGHTING, 1, DoublePlace::behind);
  check.set_check([](Machine* m) { return current_words_now(m); });
  const uint32_t args[1] = {ENEMY};
  ASSERT_TRUE(guest_call_limited(w.get(), GUEST_SIGHTING, args, 1, 0.0, nullptr, 1000));
  ASSERT_EQ(check.calls().size(), 1u);
  EXPECT_EQ(check.calls()[0].checked, (std::vector<uint32_t>{P2_CONTROL, P2, P2_ID}));
  // Targeting player 1: the game's check runs as it is.
  w.memory().u32(STATUS + 20, P1_ID);
  ASSERT_TRUE(guest_call_limited(w.get(), GUEST_SIGHTING, args, 1, 0.0, nullptr, 1000));
  ASSERT_EQ(check.calls().size(), 2u);
  EXPECT_EQ(check.calls()[1].checked, (std::vector<uint32_t>{P1_CONTROL, P1, P1_ID}));
}

// The node follows the control word, not the list order: changing the word alone moves the answer
// from P1 to P2. A zero word answers 0 even though both players are still in the list.
TEST(P2Scripts, ThePlayerListNodeIsTheOneWhoseControlBlockIsThePlayers) {
  TurnWorld w;
  EXPECT_EQ(coop_player_list_node(w.get()), P1);
  w.memory().u32(sdata(SDATA_CONTROL), P2_CONTROL);
  EXPECT_EQ(coop_player_list_node(w.get()), P2);
  w.memory().u32(sdata(SDATA_CONTROL), 0);
  EXPECT_EQ(coop_player_list_node(w.get()), 0u);
}

}  // namespace
