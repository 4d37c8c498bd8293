// The finishing close-up per player on the co-op fixture.
#include "coop/fights/finish_closeup.h"

#include <gtest/gtest.h>

#include <vector>

#include "coop/turn/turn_stand_ins.h"
#include "tests/coop/fight_world.h"

namespace {

using namespace fight_test;

// Runs the close-up states through their hook and checks which camera sets are asked for and whose
// finish words the game's routine works on. The hook asks for the finishing player's set before
// the routine and for the usual choice after it. For player 2 it also exchanges the finish words
// around the call. Requests collect in a global record, which a test empties before counting
// afresh.
constexpr uint32_t EVENT = 0x80780000;

// The count can pass the 16 entries that are read, so it is capped here.
std::vector<int32_t> switches() {
  const CamerasSwitchRecord& r = coop_cameras_switch_record;
  return std::vector<int32_t>(r.asked, r.asked + (r.count < 16 ? r.count : 16));
}

TEST(FinishCloseUp, Player1sFinishWithTheirCameraLentAsksForTheirSetAndBack) {
  FightWorld w;
  coop_state.lent = 1;
  w.memory().u32(EVENT, 1);
  Placed state(w, GUEST_CLOSEUP_STATE_30, coop_finish_closeup_state);
  ASSERT_TRUE(w.call(GUEST_CLOSEUP_STATE_30, {P1, EVENT}));
  EXPECT_EQ(state.game->calls().size(), 1u);
  EXPECT_EQ(switches(), (std::vector<int32_t>{CAMERA_SET_P1, coop_cameras_choice()}));
  // Not lent: the game's, untouched.
  coop_state.lent = 0;
  coop_cameras_switch_record = {};
  ASSERT_TRUE(w.call(GUEST_CLOSEUP_STATE_30, {P1, EVENT}));
  EXPECT_EQ(state.game->calls().size(), 2u);
  EXPECT_TRUE(switches().empty());
}

TEST(FinishCloseUp, Player2sFinishRunsWithTheirOwnWordsWhichTheClearResets) {
  FightWorld w;
  // These differ from the guest's 1, 2 and 3, so a mix-up of the two sets shows.
  coop_p2_finish_words() = {5, 6, 7};
  w.memory()
      .u32(EVENT, 2)
      .u32(sdata(SDATA_FINISH_COUNTDOWN), 1)
      .u32(sdata(SDATA_FINISH_CAMERA), 2)
      .u32(sdata(SDATA_FINISH_NEXT), 3);
  for (uint32_t state : {GUEST_CLOSEUP_STATE_30, GUEST_CLOSEUP_STATE_74, GUEST_CLOSEUP_STATE_84}) {
    SCOPED_TRACE(state);
    coop_cameras_switch_record = {};
    Placed placed(w, state, coop_finish_closeup_state);
    placed.game->watch(sdata(SDATA_FINISH_NEXT), 12);
    placed.game->set_action([](Machine* m) {
      coop_sdata_write(m, SDATA_FINISH_COUNTDOWN, coop_sdata_read(m, SDATA_FINISH_COUNTDOWN) - 1);
      m->cpu.gpr[3] = 9;
    });
    uint32_t result = 0;
    ASSERT_TRUE(w.call(state, {P2, EVENT}, &result));
    ASSERT_EQ(placed.game->calls().size(), 1u);
    EXPECT_EQ(result, 9u);
    EXPECT_EQ(switches(), (std::vector<int32_t>{CAMERA_SET_P2, coop_cameras_choice()}));
    EXPECT_EQ(w.word(sdata(SDATA_FINISH_COUNTDOWN)), 1u);  // the game's words back
    EXPECT_EQ(w.word(sdata(SDATA_FINISH_CAMERA)), 2u);
  }
  // 5 less one for each of the three states is 2, while the guest's own countdown stays at 1.
  EXPECT_EQ(coop_p2_finish_words().countdown, 2);  // three states, one less each
  EXPECT_EQ(coop_p2_finish_words().camera, 6);
  coop_finish_words_clear(w.get());
  EXPECT_EQ(coop_p2_finish_words().camera, 0);
  EXPECT_EQ(coop_p2_finish_words().next, 0);
  // The clear resets the camera and next words but must leave the countdown running.
  EXPECT_EQ(coop_p2_finish_words().countdown, 2);
}

TEST(FinishCloseUp, TheTraceLevelReadsItsSwitchOnce) {
  struct Case {
    const char* value;
    int level;
  };
  // Any set value gives at least level 1, even "0", and "7" is capped at 2.
  for (const Case& c :
       {Case{nullptr, 0}, Case{"0", 1}, Case{"x", 1}, Case{"1", 1}, Case{"2", 2}, Case{"7", 2}}) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    FightWorld w;
    if (c.value != nullptr) w.m.env().set("KV_FIN_TRACE", c.value);
    EXPECT_EQ(fin_trace_level(), c.level);
  }
}

}  // namespace
