// Enemies' targets between the players and player 2's held behaviour on the
// co-op fixture.
#include "coop/fights/enemy_targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coop/fights/grab_events.h"
#include "coop/turn/p2_scripts.h"
#include "tests/coop/fight_world.h"

namespace {

using namespace fight_test;
using test_support::StderrCapture;

// Small scenes in a FightWorld, each built fresh for its case so that nothing carries over. A
// scene writes guest memory and coop_state, calls one co-op function, and checks the target word,
// the noted sighting or the returned value. Where the code under test calls a game routine, a
// double stands at its address, and the number of calls to it tells which way the code went. The
// behaviour record at this address is shared by the target and sighting scenes.
constexpr uint32_t BEHAVIOUR = 0x80770000;
constexpr int16_t BEHAVIOUR_AT = 60;
constexpr int16_t HEALTH_AT = 8;

// The offsets go into coop_state because the code under test finds the record and its health
// through them. The enemy points to the record at +60, and the record has its target at +20 and
// its health as a halfword at +8.
void behaviour(FightWorld& w, uint32_t target, int16_t health) {
  coop_state.status_pointer_offset = BEHAVIOUR_AT;
  coop_state.health_offset = HEALTH_AT;
  w.memory()
      .u32(ENEMY + BEHAVIOUR_AT, BEHAVIOUR)
      .u32(BEHAVIOUR + 20, target)
      .u16(BEHAVIOUR + HEALTH_AT, static_cast<uint16_t>(health));
}

TEST(EnemyTargets, AnEnemyApartDropsATargetOutsideItsRoomOrHeld) {
  struct Case {
    const char* name;
    uint32_t target;
    bool p2_held;
    uint32_t after;
    const char* line;
  };
  // The first target fails on the room, 3 against 4, and the second on being held although the
  // room matches. The last two must leave the word alone and log nothing.
  const Case cases[] = {
      {"player 1 in the other room", P1_ID, false, 0,
       "[enemy] 51 (room 4) dropped player 1 (room 3) (frame 1000)\n"},
      {"player 2 in its room, held", P2_ID, true, 0,
       "[enemy] 51 (room 4) passed over player 2 (room 4, held) (frame 1000)\n"},
      {"player 2 in its room", P2_ID, false, P2_ID, ""},
      {"no target", 0, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FightWorld w(true);
    w.m.env().set("KV_COOP_ENEMY_LOG", "1");
    w.room(P2, ROOM_B);
    w.room(ENEMY, ROOM_B);
    behaviour(w, c.target, 50);
    coop_state.p2_words_hold = c.p2_held ? 1 : 0;
    StderrCapture err;
    coop_enemy_health_apart(w.get(), ENEMY_CONTROL, ROOM_B, P1);
    EXPECT_EQ(w.word(BEHAVIOUR + 20), c.after);
    EXPECT_EQ(err.take(), c.line);
  }
}

TEST(EnemyTargets, ASightingWhoseEnemyHasNoHealthLeftIsKeptAndSendsNothing) {
  struct Case {
    const char* name;
    uint32_t answer;
    int16_t health;
    bool kept;
  };
  // An answer of 8 has bit 3 set, so the enemy still sees its target, but with health 0 the
  // sighting waits. An answer of 0 drops it even at health 50.
  const Case cases[] = {
      {"health 0", 8, 0, true},
      {"no longer seeing (bit 3 clear)", 0, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FightWorld w;
    behaviour(w, P1_ID, c.health);
    RoutineDouble answer(w.get(), GUEST_SIGHTING_ANSWER, c.answer);
    RoutineDouble send(w.get(), GUEST_EVENT_SEND);
    coop_sighting_note(ENEMY, ENEMY_ID, 0x99, true, false);
    const uint32_t objects[2] = {P1, P2};
    const uint32_t controls[2] = {P1_CONTROL, P2_CONTROL};
    coop_enemy_sighting(w.get(), ENEMY, ENEMY_CONTROL, objects, controls, BEHAVIOUR);
    EXPECT_EQ(answer.calls().size(), 1u);
    EXPECT_TRUE(send.calls().empty());
    EXPECT_EQ(turn_state.sightings[0].node, c.kept ? ENEMY : 0u);
  }
}

TEST(EnemyTargets, TheDoorChangeGivesEveryEnemyTheStayerUnlessTheSwitchIsExactlyOne) {
  struct Case {
    const char* value;
    int32_t mover;
  };
  // The value "10" shows that the whole text is compared and not just its first character.
  const Case cases[] = {{nullptr, 0}, {"1", -1}, {"10", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    FightWorld w;
    if (c.value != nullptr) w.m.env().set("KV_SPLIT_TARGET_MOVER", c.value);
    CoopState& s = coop_state;
    s.change_ticket_active = 1;
    s.change_hold_ticket = 2;  // player 2's door: player 1 stays
    s.ticket_room = ROOM_A;
    s.ticket_busy = 1;
    // Bit 0 was already busy at the ticket, and the new bit 2 is not above bit 2, so 5 still holds
    // the door. Later 12 brings in bit 3 and ends it.
    w.memory().u32(STAY_CONDITION, 30).u32(sdata(SDATA_BUSY), 4 | 1);
    EXPECT_TRUE(split_door_holds(w.get()));
    EXPECT_EQ(split_target_mover(w.get()), c.mover);
    // A busy bit above bit 2 that was not there at the ticket lets go.
    w.memory().u32(sdata(SDATA_BUSY), 4 | 8);
    EXPECT_FALSE(split_door_holds(w.get()));
    EXPECT_EQ(split_target_mover(w.get()), -1);
  }
}

TEST(GrabEvents, Player1sBusySetDoesNotLetGoOfPlayer2UnlessALookHolds) {
  for (bool look : {false, true}) {
    SCOPED_TRACE(look ? "a look holds" : "no look");
    FightWorld w;
    coop_state.p2_record_valid = 0;  // player 2's state is not swapped for this one
    w.memory().u32(sdata(SDATA_BUSY), look ? 4 : 0);
    constexpr uint32_t EVENT = 0x80780000;
    w.memory().u32(EVENT, 102).u32(EVENT + 4, P1_ID);
    Placed held(w, GUEST_HELD_BEHAVIOUR, coop_grab_events);
    uint32_t result = 0;
    ASSERT_TRUE(w.call(GUEST_HELD_BEHAVIOUR, {P2, 3, EVENT}, &result));
    // With a look, the game's own routine runs once and its answer 7 is passed on. Without one it
    // is skipped, and the caller gets 1.
    EXPECT_EQ(held.game->calls().size(), look ? 1u : 0u);
    EXPECT_EQ(result, look ? 7u : 1u);
  }
}

}  // namespace
