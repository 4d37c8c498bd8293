// Fight events, hits between rooms, hazards and the enemies' route jobs on
// the co-op fixture with two room slots.
#include "coop/fights/fight_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coop/coop_guest.h"
#include "coop/coop_quick_state.h"
#include "coop/coop_state.h"
#include "coop/fights/enemy_rooms.h"
#include "coop/turn/turn_state.h"
#include "machine/cpu/guest_call.h"
#include "machine/hle/hooks.h"
#include "tests/coop/fight_world.h"
#include "tests/support/coop_fixture.h"

namespace {

using namespace fight_test;
using test_support::StderrCapture;

// Puts co-op hooks in front of doubles of the game's routines and checks what gets through to
// them. A test builds a FightWorld, places a hook with Placed, calls the guest address, and then
// reads the double's recorded calls, its return value and the log. What a hook changes only for
// the length of a call is read from inside the double, since it is put back before the call
// returns. The first route job test instead sets the registers and calls the open, close and frame
// functions directly. The tests share the global coop_state, so the world must be built before a
// test adjusts it.
TEST(FightEvents, TheFinishOfferIsWithheldWhileTheOtherPlayersFinisherIsOnTheEnemy) {
  struct Case {
    const char* name;
    uint32_t finisher;  // who finishes the enemy
    uint32_t sender;
    uint32_t receiver;
    bool dropped;
  };
  const Case cases[] = {
      {"player 1 offers the enemy player 2 finishes", P2, P1_ID, ENEMY_ID, true},
      {"player 2 offers it: not checked against themselves", P2, P2_ID, ENEMY_ID, false},
      {"player 2 offers the enemy player 1 finishes", P1, P2_ID, ENEMY_ID, true},
      {"receiver 0", P2, P1_ID, 0, false},
      {"receiver 0xFFFFFFFF", P2, P1_ID, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FightWorld w;
    // The finisher's chain ends at the row's own receiver. In the rows with receiver 0 and
    // 0xFFFFFFFF the target therefore equals the receiver, and the offer must still go through: a
    // plain match of the two words is not enough to withhold it.
    w.finishing(c.finisher, c.receiver);
    Placed sender(w, GUEST_EVENT_SEND, coop_send_event);
    w.m.env().set("KV_FIN_LOG", "1");
    StderrCapture err;
    uint32_t result = 0;
    ASSERT_TRUE(w.call(GUEST_EVENT_SEND, {193, c.sender, c.receiver, 5}, &result));
    EXPECT_EQ(sender.game->calls().size(), c.dropped ? 0u : 1u);
    // 7 is what the double returns, so seeing it here proves that the game's result reached the
    // caller. A withheld offer never runs the double and answers 0.
    EXPECT_EQ(result, c.dropped ? 0u : 7u);
    const std::string log = err.take();
    EXPECT_EQ(log.find("not offered") != std::string::npos, c.dropped) << log;
  }
}

TEST(FightEvents, ThreatQuestionsAreNotPutBetweenThePlayersAcrossRoomsOrToAHeldPlayer) {
  struct Case {
    const char* name;
    bool stay;
    uint32_t event, sender, receiver;
    int32_t p2_room;
    bool p2_held;
    bool dropped;
  };
  // The rows between players run without the stay setting, and there both questions are dropped in
  // both directions. From the enemy, 59 is dropped if player 2 is in another room or held. The
  // last row differs from the fifth only in its event, and 239 goes through, so the room rule must
  // not be widened to it.
  const Case cases[] = {
      {"59 from player 1 to player 2", false, 59, P1_ID, P2_ID, ROOM_A, false, true},
      {"59 from player 2 to player 1", false, 59, P2_ID, P1_ID, ROOM_A, false, true},
      {"239 from player 1 to player 2", false, 239, P1_ID, P2_ID, ROOM_A, false, true},
      {"239 from player 2 to player 1", false, 239, P2_ID, P1_ID, ROOM_A, false, true},
      {"59 from the enemy of room A to player 2 in room B", true, 59, ENEMY_ID, P2_ID, ROOM_B, false, true},
      {"59 from the enemy to player 2 in its room", true, 59, ENEMY_ID, P2_ID, ROOM_A, false, false},
      {"59 from the enemy to player 2 held in its room", true, 59, ENEMY_ID, P2_ID, ROOM_A, true, true},
      {"239 from the enemy to player 2 in room B", true, 239, ENEMY_ID, P2_ID, ROOM_B, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FightWorld w(c.stay);
    w.room(P2, c.p2_room);
    coop_state.p2_words_hold = c.p2_held ? 1 : 0;
    Placed sender(w, GUEST_EVENT_SEND, coop_send_event);
    ASSERT_TRUE(w.call(GUEST_EVENT_SEND, {c.event, c.sender, c.receiver, 0}));
    EXPECT_EQ(sender.game->calls().size(), c.dropped ? 0u : 1u);
  }
}

TEST(FightEvents, OnlyTheFirstEightHeldQuestionsAreLoggedAndPlayer2sReloadReachesThem) {
  FightWorld w;
  w.m.env().set("KV_COOP_ENEMY_LOG", "1").set("KV_COOP_LOG", "1");
  coop_state.p2_words_hold = 1;
  Placed sender(w, GUEST_EVENT_SEND, coop_send_event);
  StderrCapture err;
  // All ten questions are kept from the game, but only eight are logged. The limit is on the lines
  // written and not on the holding, which is why the empty call list and the line count are
  // checked apart.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(w.call(GUEST_EVENT_SEND, {59, ENEMY_ID, P2_ID, 0}));
  EXPECT_TRUE(sender.game->calls().empty());
  std::string log = err.take();
  size_t lines = 0;
  for (size_t at = log.find("is held"); at != std::string::npos; at = log.find("is held", at + 1)) ++lines;
  EXPECT_EQ(lines, 8u);
  EXPECT_NE(log.find("[coop] player 2 is held (words, close-up, Tome): 51's question passed over\n"),
            std::string::npos);

  // Player 2's reload, swapped in by a hook: 204 goes to player 2.
  coop_state.p2_swapped_by_hook = 1;
  // The call names player 1 as both sender and receiver, and the hook has to replace both with
  // player 2. The hold set above is not lifted by the test, so this also shows that 204 passes
  // where 59 did not. The log gives ids in decimal: 17 is P1_ID, 0x11.
  w.memory().u32(P2 + 20, 90);
  StderrCapture err2;
  ASSERT_TRUE(w.call(GUEST_EVENT_SEND, {204, P1_ID, P1_ID, 9}));
  ASSERT_EQ(sender.game->calls().size(), 1u);
  EXPECT_EQ(sender.game->calls()[0].r[1], P2_ID);
  EXPECT_EQ(sender.game->calls()[0].r[2], P2_ID);
  EXPECT_EQ(err2.take(), "[coop] player 2's reload goes on: 204 sent to them, not 17\n");
}

TEST(FightEvents, PlayerOfIdKnowsPlayer1WhilePlayer2IsCurrent) {
  FightWorld w;
  EXPECT_EQ(coop_player_of_id(w.get(), P1_ID), 0);
  EXPECT_EQ(coop_player_of_id(w.get(), P2_ID), 1);
  EXPECT_EQ(coop_player_of_id(w.get(), ENEMY_ID), -1);
  EXPECT_EQ(find_node_by_id(w.get(), ENEMY_ID), ENEMY);
  EXPECT_EQ(find_node_by_id(w.get(), 0), 0u);
  EXPECT_EQ(find_node_by_id(w.get(), 0xFFFFFFFF), 0u);
  // This overwrites the control, object and id words together, so player 1's id no longer stands
  // in any of them. A lookup that compared only with the current id would now answer -1 for player
  // 1.
  w.current(P2);  // player 2's turn: player 1 is the id remembered
  EXPECT_EQ(coop_player_of_id(w.get(), P1_ID), 0);
  EXPECT_EQ(find_node_by_id(w.get(), P2_ID), P2);
  // Player 2's node is still in the list and its id is still the current one, yet the answer
  // becomes -1. Player 2 is known through p2_object, and being found in the list does not make a
  // character a player.
  coop_state.p2_object = 0;
  EXPECT_EQ(coop_player_of_id(w.get(), P2_ID), -1);
}

// Hits: the enemy in room B hits player 1 in room A, or an enemy of the room
// in play hits.
TEST(FightEvents, AHitFromTheOtherLoadedRoomRunsWithThatRoomInPlay) {
  struct Case {
    const char* name;
    uint32_t routine;
    HookFn hook;
    int32_t enemy_room;
    bool marked;
    uint32_t room_seen;
  };
  const Case cases[] = {
      {"hit from room B", GUEST_HIT_TAKER, r6_hit_taker, ROOM_B, true, ROOM_B},
      {"damage from room B", GUEST_DAMAGE_TAKER, r6_damage_taker, ROOM_B, true, ROOM_B},
      {"hurt from room B", GUEST_HURT_TAKER, r6_hurt_taker, ROOM_B, true, ROOM_B},
      {"hit from the room in play", GUEST_HIT_TAKER, r6_hit_taker, ROOM_A, true, ROOM_A},
      {"hit from room B, its header without flags", GUEST_HIT_TAKER, r6_hit_taker, ROOM_B, false, ROOM_A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FightWorld w(true);
    w.room(P2, ROOM_B);
    w.room(ENEMY, c.enemy_room);
    // Slot 1 is room B's. In the last row its header keeps the room number but loses both flag
    // bytes, and the hit must then run with room A still in play, although the enemy stands in
    // room B.
    w.mark(1, c.marked);
    w.memory().u32(HIT_RECORD + 152, P1_ID).u32(HIT_RECORD + 156, ENEMY_ID).u32(HIT_RECORD + 4, ENEMY_ID);
    // The pair starts as 0 and 1 so that an exchange can be seen. While room B is in play the
    // double must read 1 from the first word, with room A it must read 0, and afterwards both
    // words must hold their starting values again.
    w.memory().u32(0x8058AFC0, 0).u32(0x8058AFC4, 1);
    Placed taker(w, c.routine, c.hook);
    taker.game->set_check([](Machine* m) {
      return std::vector<uint32_t>{coop_sdata_read(m, SDATA_ROOM_IN_PLAY), coop_read32(m, 0x8058AFC0)};
    });
    const bool hit = c.routine == GUEST_HIT_TAKER;
    uint32_t result = 0;
    // The hit routine takes the record as its first argument. The damage and hurt routines take
    // the player struck first and the record second.
    ASSERT_TRUE(w.call(c.routine, {hit ? HIT_RECORD : P1, HIT_RECORD, 0, 0}, &result));
    ASSERT_EQ(taker.game->calls().size(), 1u);
    EXPECT_EQ(taker.game->calls()[0].checked[0], c.room_seen);
    EXPECT_EQ(taker.game->calls()[0].checked[1], c.room_seen == ROOM_B ? 1u : 0u);
    EXPECT_EQ(result, 7u);
    EXPECT_EQ(w.word(sdata(SDATA_ROOM_IN_PLAY)), static_cast<uint32_t>(ROOM_A));
    EXPECT_EQ(w.word(0x8058AFC0), 0u);
    EXPECT_EQ(w.word(0x8058AFC4), 1u);
  }
}

TEST(FightEvents, AFifthNestedHitIsLeftToTheGameAndSaidOnce) {
  FightWorld w(true);
  w.m.env().set("KV_COOP_ENEMY_LOG", "1");
  w.room(P2, ROOM_B);
  w.room(ENEMY, ROOM_B);
  w.memory().u32(HIT_RECORD + 152, P1_ID).u32(HIT_RECORD + 156, ENEMY_ID);
  Placed taker(w, GUEST_HIT_TAKER, r6_hit_taker);
  // The game's hit, run in room B, hits again from room B while room A is
  // in play (eight times deep).
  std::vector<uint32_t> rooms;
  taker.game->set_action([&](Machine* m) {
    rooms.push_back(coop_sdata_read(m, SDATA_ROOM_IN_PLAY));
    // The room is noted before this test, so the first call and seven nested ones make eight
    // entries, and the eighth goes no deeper.
    if (rooms.size() < 8) {
      const uint32_t in_play = coop_sdata_read(m, SDATA_ROOM_IN_PLAY);
      // The hook has just put room B in play, and the enemy is in room B. Without going back to
      // room A the next hit would come from the room in play, and no further room change would be
      // nested. The old value is written back after the call so that the outer level finds the
      // room it had set.
      coop_sdata_write(m, SDATA_ROOM_IN_PLAY, ROOM_A);
      const uint32_t args[1] = {HIT_RECORD};
      guest_call_limited(m, GUEST_HIT_TAKER, args, 1, 0.0, nullptr, 1000000);
      coop_sdata_write(m, SDATA_ROOM_IN_PLAY, in_play);
    }
    m->cpu.gpr[3] = 7;
  });
  StderrCapture err;
  ASSERT_TRUE(w.call(GUEST_HIT_TAKER, {HIT_RECORD}));
  ASSERT_EQ(rooms.size(), 8u);
  // Four nested in room B, then the fifth and deeper run as the game's.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rooms[i], static_cast<uint32_t>(ROOM_B)) << i;
  // From the fifth on the hook changes nothing, so the double sees the room A that the level above
  // wrote just before calling.
  for (size_t i = 4; i < 8; ++i) EXPECT_EQ(rooms[i], static_cast<uint32_t>(ROOM_A)) << i;
  const std::string log = err.take();
  // The first and last places agree when the text occurs once, but also when it is missing, so the
  // next check is needed to prove that it was said at all.
  EXPECT_EQ(log.find("hits nested 4 deep"), log.rfind("hits nested 4 deep"));
  EXPECT_NE(log.find("[enemy] hits nested 4 deep: this one goes as the game's (frame 1000)\n"),
            std::string::npos);
  EXPECT_NE(log.find("[enemy] hit on 17 (room 3) by 51 (room 4): refused: rooms differ (frame 1000)\n"),
            std::string::npos);
  EXPECT_EQ(w.word(sdata(SDATA_ROOM_IN_PLAY)), static_cast<uint32_t>(ROOM_A));
}

TEST(FightEvents, AHazardTouchingPlayer2KeepsTheirOwnStampWhichAStateLoadForgets) {
  FightWorld w;
  w.m.env().set("KV_COOP_ENEMY_LOG", "1");
  constexpr uint32_t TOUCHED = 0x80760000;
  // The touched object points to player 2's control while the current words still name player 1,
  // so the hook must go by the object. The 40 is player 1's stamp: the double must see player 2's
  // 0 in its place, and the 40 must be back after the call.
  w.memory().u32(TOUCHED + 372, P2_CONTROL).u32(sdata(SDATA_HAZARD_STAMP), 40);
  Placed hazard(w, GUEST_HAZARD_TOUCH, coop_hazard_touch);
  hazard.game->set_check([](Machine* m) {
    return std::vector<uint32_t>{coop_sdata_read(m, SDATA_PLAYER_OBJECT), coop_sdata_read(m, SDATA_PLAYER_ID),
                                 coop_sdata_read(m, SDATA_CONTROL), coop_sdata_read(m, SDATA_HAZARD_STAMP)};
  });
  hazard.game->set_action([](Machine* m) {
    coop_sdata_write(m, SDATA_HAZARD_STAMP, 500);
    m->cpu.gpr[3] = 7;
  });
  StderrCapture err;
  ASSERT_TRUE(w.call(GUEST_HAZARD_TOUCH, {0, 0, TOUCHED}));
  ASSERT_EQ(hazard.game->calls().size(), 1u);
  EXPECT_EQ(hazard.game->calls()[0].checked, (std::vector<uint32_t>{P2, P2_ID, P2_CONTROL, 0}));
  EXPECT_EQ(coop_p2_hazard_stamp(), 500u);
  EXPECT_EQ(w.word(sdata(SDATA_HAZARD_STAMP)), 40u);  // player 1's stamp back
  EXPECT_EQ(w.word(sdata(SDATA_PLAYER_OBJECT)), P1);
  EXPECT_EQ(err.take(), "[coop] a hazard hurts player 2 (their last hit 500 frames before)\n");

  // Player 1 touched in their own turn: the game's, untouched.
  w.memory().u32(TOUCHED + 372, P1_CONTROL);
  ASSERT_TRUE(w.call(GUEST_HAZARD_TOUCH, {0, 0, TOUCHED}));
  EXPECT_EQ(hazard.game->calls()[1].checked[0], P1);
  EXPECT_EQ(w.word(sdata(SDATA_HAZARD_STAMP)), 500u);  // the game's own write
  EXPECT_EQ(coop_p2_hazard_stamp(), 500u);

  // A state load: the stamp and the remembered player-1 id are of before it.
  EXPECT_EQ(coop_p1_id(w.get()), P1_ID);
  coop_state_load(nullptr);
  EXPECT_EQ(coop_p2_hazard_stamp(), 0u);
  coop_state.p2_object = P2;
  // The id word now holds player 2's id and the load has dropped the remembered one, so there is
  // nothing left to give player 1's id from and the answer is 0.
  w.current(P2);
  EXPECT_EQ(coop_p1_id(w.get()), 0u);
}

TEST(RouteJobs, TheOtherRoomsJobRunsInItsRoomAndKeepsItsGraphMarked) {
  FightWorld w(true);
  w.m.env().set("KV_COOP_ENEMY_LOG", "1");
  Machine* m = w.get();
  w.room(P2, ROOM_B);
  w.room(ENEMY, ROOM_B);
  w.memory().u32(sdata(SDATA_ROUTE_GRAPH), 0x80900000).u32(sdata(SDATA_ROUTE_ROOM), ROOM_A);
  // 0x8000 is the PowerPC's external interrupt enable bit. Opening a job clears it, leaving
  // 0x2000, and closing must bring back the full 0xA000. A job left open would leave interrupts
  // off.
  m->cpu.msr = 0x8000 | 0x2000;
  auto open = [&] {
    m->cpu.lr = ROUTE_JOB_RETURN;
    m->cpu.gpr[24] = ENEMY;
    r6b_job_open(m);
  };
  auto close = [&] {
    m->cpu.lr = ROUTE_JOB_CLOSE_RETURN;
    r6b_job_close(m);
  };
  auto frame = [&] { route_jobs_frame(m); };
  // Each step gets a capture of its own, so its text can be compared whole and an empty string
  // proves that the step said nothing.
  auto said = [](const std::function<void()>& what) {
    StderrCapture err;
    what();
    return err.take();
  };
  EXPECT_EQ(said(open), "[enemy] room 4's route graph built for its enemies (slot 1; for 51; frame 1000)\n");
  EXPECT_EQ(w.word(sdata(SDATA_ROOM_IN_PLAY)), static_cast<uint32_t>(ROOM_B));
  EXPECT_EQ(w.word(sdata(SDATA_ROUTE_GRAPH)), ROUTE_SCRATCH);
  EXPECT_EQ(w.word(sdata(SDATA_ROUTE_ROOM)), 0xFFFFFFFFu);  // to be built
  EXPECT_EQ(m->cpu.msr, 0x2000u);
  // The test plays the game's part here. The close writes the marker after the graph pointer's
  // room has become room B, and the next open relies on that marker: it then finds room B in place
  // of 0xFFFFFFFF and no second build is announced.
  w.memory().u32(sdata(SDATA_ROUTE_ROOM), ROOM_B);  // the game built it
  close();
  EXPECT_EQ(w.word(ROUTE_MARKER), ROUTE_MARKER_WORD);
  EXPECT_EQ(w.word(ROUTE_MARKER + 4), static_cast<uint32_t>(ROOM_B));
  EXPECT_EQ(w.word(ROUTE_MARKER + 8), 1u);
  EXPECT_EQ(w.word(sdata(SDATA_ROUTE_GRAPH)), 0x80900000u);
  EXPECT_EQ(w.word(sdata(SDATA_ROUTE_ROOM)), static_cast<uint32_t>(ROOM_A));
  EXPECT_EQ(w.word(sdata(SDATA_ROOM_IN_PLAY)), static_cast<uint32_t>(ROOM_A));
  EXPECT_EQ(m->cpu.msr, 0xA000u);

  // The second job of the room reuses the graph; this one is never closed.
  EXPECT_EQ(said(open), "");
  EXPECT_EQ(w.word(sdata(SDATA_ROUTE_ROOM)), static_cast<uint32_t>(ROOM_B));
  EXPECT_EQ(said(frame),
            "[enemy] WARNING: a route job of room 4 was still open in the frame: closed (frame 1000)\n");
  EXPECT_EQ(m->cpu.msr, 0xA000u);
  EXPECT_EQ(w.word(sdata(SDATA_ROOM_IN_PLAY)), static_cast<uint32_t>(ROOM_A));
  EXPECT_EQ(w.word(ROUTE_MARKER), ROUTE_MARKER_WORD);

  // Slot 1 now holds another room: the graph is emptied.
  w.memory().u32(ROUTE_SCRATCH, 0x12345678);
  coop_state.room_slot_rooms[1] = 9;
  EXPECT_EQ(said(frame), "[enemy] room 4 left slot 1: its route graph emptied (frame 1000)\n");
  EXPECT_EQ(w.word(ROUTE_MARKER), 0u);
  EXPECT_EQ(w.word(ROUTE_SCRATCH), 0u);

  // An enemy of the room in play, or of a slot without its flag bytes: untouched.
  coop_state.room_slot_rooms[1] = ROOM_B;
  // Each pass has one reason to leave the job alone. First the enemy is in room A with slot 1
  // flagged, then it is in room B with slot 1's flags cleared. No close follows, because the open
  // must not have changed the graph pointer or the interrupt bit.
  for (bool in_play : {true, false}) {
    w.room(ENEMY, in_play ? ROOM_A : ROOM_B);
    w.mark(1, in_play);
    open();
    EXPECT_EQ(w.word(sdata(SDATA_ROUTE_GRAPH)), 0x80900000u);
    EXPECT_EQ(m->cpu.msr, 0xA000u);
  }
}

TEST(RouteJobs, ACreatureOfTheOtherRoomGetsItsEventAsItsRoomsGame) {
  FightWorld w(true);
  Machine* m = w.get();
  w.room(P2, ROOM_B);
  w.room(ENEMY, ROOM_B);
  constexpr uint32_t DATA = 0x80780000;
  constexpr uint32_t EVENT = 0x80790000;
  w.memory().u32(ENEMY + 8, 12).u32(ENEMY + 40, DATA).u8(DATA + 158, 2).u32(EVENT, 9);
  Placed delivery(w, GUEST_DELIVERY, r6c_creature);
  delivery.game->set_check([](Machine* m) {
    return std::vector<uint32_t>{coop_sdata_read(m, SDATA_ROOM_IN_PLAY),
                                 coop_sdata_read(m, SDATA_PLAYER_OBJECT)};
  });
  ASSERT_TRUE(w.call(GUEST_DELIVERY, {ENEMY, EVENT}));
  ASSERT_EQ(delivery.game->calls().size(), 1u);
  // Player 2 is the one in room B, so the delivery needs both changes at once: room B in play and
  // the current words naming player 2. Both must be undone on return.
  EXPECT_EQ(delivery.game->calls()[0].checked, (std::vector<uint32_t>{ROOM_B, P2}));
  EXPECT_EQ(w.word(sdata(SDATA_PLAYER_OBJECT)), P1);
  EXPECT_EQ(w.word(sdata(SDATA_ROOM_IN_PLAY)), static_cast<uint32_t>(ROOM_A));
  EXPECT_EQ(coop_state.creature_run_count, 0u);
  // Event 4 is the game's as it comes.
  w.memory().u32(EVENT, 4);
  // Only the event word differs from the call above, so the change from room B and player 2 to
  // room A and player 1 comes from the event alone.
  ASSERT_TRUE(w.call(GUEST_DELIVERY, {ENEMY, EVENT}));
  EXPECT_EQ(delivery.game->calls()[1].checked, (std::vector<uint32_t>{ROOM_A, P1}));
  (void)m;
}

}  // namespace
