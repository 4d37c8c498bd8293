// The turn controller on the guest-memory fixture: the game calls its
// controller for player 1 and the doubles of the game's routines (the
// controller's own behind the hook) see what the turn swapped in.
#include "coop/turn/turn_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "coop/coop_accessors.h"
#include "coop/coop_state.h"
#include "coop/turn/turn_state.h"
#include "machine/cpu/guest_call.h"
#include "machine/hle/hooks.h"
#include "sdk/dvd/dvd.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "sdk/upper_hooks.h"
#include "tests/coop/turn_world.h"

namespace {

using namespace turn_test;
using test_support::ScopedFakeFront;
using test_support::StderrCapture;

constexpr uint32_t PAD_ARRAY = 0x80740000;
constexpr uint32_t SECOND_BLOCK = 0x805D7900;

// The controller's calls keep the slice's first 224 bytes (the channels'
// holds lie after them) and the second block, and the host check the
// current-player words, the busy word, the guard and the pad-step flags.
void watch_slices(TurnWorld& w) {
  w.controller->watch(SLICE_MAIN_AT, 224);
  w.controller->watch(SECOND_BLOCK, 768);
  w.controller->set_check([](Machine* m) {
    std::vector<uint32_t> v = current_words_now(m);
    v.push_back(mem_read32(m, sdata(SDATA_BUSY)));
    v.push_back(hook_controller_guard);
    return v;
  });
}

bool all_bytes(const std::vector<uint8_t>& bytes, uint8_t value) {
  for (uint8_t b : bytes) {
    if (b != value) return false;
  }
  return !bytes.empty();
}

bool guest_bytes_are(TurnWorld& w, uint32_t address, uint32_t size, uint8_t value) {
  for (uint32_t i = 0; i < size; ++i) {
    if (w.memory().get8(address + i) != value) return false;
  }
  return true;
}

// Player 2's pad as the pad read would give it.
void player2_pad(PadState* state) {
  *state = PadState{};
  state->buttons = 0x0200;
  state->stick_x = 40;
}

struct PadReadScope {
  PadReadScope() {
    SdkUpperHooks pad{};
    pad.pad_coop_get = pad_coop_view_from_state;
    pad.pad_coop_put = pad_coop_view_to_state;
    sdk_upper_hooks_add(&pad);
    pad_read_set_player2_reader(player2_pad);
    pad_read_road_reset();
  }
  ~PadReadScope() {
    const SdkUpperHooks none{};
    sdk_upper_hooks_install(&none);
    pad_read_set_player2_reader(nullptr);
    pad_read_road_reset();
  }
};

TEST(TurnController, PlayerTwoTakesATurnInTheirOwnSliceThenPlayerOnePlays) {
  TurnWorld w;
  ScopedFakeFront front;
  front->mod_coop = true;
  PadReadScope pad_read;
  watch_slices(w);
  // The game's pad step reads the pad through PADRead.
  w.pad_step->set_action([](Machine* m) {
    m->cpu.gpr[3] = PAD_ARRAY;
    hle_pad_read(m);
  });
  w.pad_step->watch(PAD_ARRAY, 4);
  const std::vector<uint8_t> view_before = [&] {
    std::vector<uint8_t> v;
    for (uint32_t i = 0; i < 24; ++i) v.push_back(w.memory().get8(VIEW_WORDS + i));
    return v;
  }();
  StderrCapture err;
  ASSERT_TRUE(w.frame(100));
  const std::string log = err.take();

  const auto& calls = w.controller->calls();
  ASSERT_EQ(calls.size(), 2u);
  // Player 2's call: their slice and the current-player words are theirs.
  EXPECT_EQ(calls[0].r[0], P2);
  EXPECT_TRUE(all_bytes(calls[0].seen, 0xB2));
  EXPECT_EQ(calls[0].checked[0], P2_CONTROL);
  EXPECT_EQ(calls[0].checked[1], P2);
  EXPECT_EQ(calls[0].checked[2], P2_ID);
  EXPECT_EQ(calls[0].checked[4], 0u);  // no guard
  // The pad step read player 2's pad through PADRead's player-2 road.
  ASSERT_EQ(w.pad_step->calls().size(), 1u);
  EXPECT_EQ(w.memory().get16(PAD_ARRAY), 0x0200);
  EXPECT_EQ(static_cast<int8_t>(w.memory().get8(PAD_ARRAY + 2)), 40);
  // The object step and the camera's turn came with it.
  ASSERT_EQ(w.object_step->calls().size(), 1u);
  EXPECT_EQ(w.object_step->calls()[0].r[0], P2);
  // Then the game's own call for player 1, in player 1's slice.
  EXPECT_EQ(calls[1].r[0], P1);
  EXPECT_TRUE(all_bytes(calls[1].seen, 0xA1));
  EXPECT_EQ(calls[1].checked[1], P1);

  // After: player 1's slice byte for byte, the view and the words back.
  EXPECT_TRUE(guest_bytes_are(w, SLICE_MAIN_AT, 284, 0xA1));
  EXPECT_TRUE(guest_bytes_are(w, SLICE_MAIN_AT + 288, 816 - 288, 0xA1));
  EXPECT_EQ(w.memory().get32(0x805881BC), POINTED);
  EXPECT_TRUE(guest_bytes_are(w, SECOND_BLOCK, 768, 0xA1));
  EXPECT_TRUE(guest_bytes_are(w, POINTED, 208, 0xA1));
  for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(w.memory().get8(VIEW_WORDS + i), view_before[i]) << i;
  EXPECT_EQ(current_words_now(w.get()), (std::vector<uint32_t>{P1_CONTROL, P1, P1_ID}));
  EXPECT_EQ(coop_state.turn, 0);
  EXPECT_EQ(coop_state.p2_pad_read, 0);
  EXPECT_NE(log.find("[coop] player 2's first turn ran (player 1's node 0x80700100, player 2's 0x80700200)"),
            std::string::npos)
      << log;
  // Player 2's record holds what their turn left.
  EXPECT_EQ(coop_state.player_records[1].slice[0], 0xB2);
}

TEST(TurnController, AControllerThatNeverReturnsStillSwapsEverythingBack) {
  TurnWorld w;
  coop_call_limit = 2000;
  watch_slices(w);
  w.controller->fail_budget_when([](Machine* m) { return m->cpu.gpr[3] == P2; });
  StderrCapture err;
  ASSERT_TRUE(w.frame(100));
  const std::string log = err.take();
  EXPECT_EQ(w.controller_calls_for(P2), 1u);
  EXPECT_EQ(w.controller_calls_for(P1), 1u);
  EXPECT_TRUE(guest_bytes_are(w, SLICE_MAIN_AT, 224, 0xA1));
  EXPECT_TRUE(guest_bytes_are(w, SECOND_BLOCK, 768, 0xA1));
  EXPECT_EQ(current_words_now(w.get()), (std::vector<uint32_t>{P1_CONTROL, P1, P1_ID}));
  EXPECT_EQ(coop_state.turn, 0);
  EXPECT_NE(log.find("player 2's first turn did not return"), std::string::npos) << log;
}

TEST(TurnController, TheChannelsStayPlayerOnesAndALooseHoldComesBackTight) {
  TurnWorld w;
  constexpr uint32_t HOLD = CHANNEL_HOLDS + 32 * 3;
  w.memory().u32(HOLD, CHANNEL_HOLD_LOOSE);
  w.controller->watch(HOLD, 4);
  w.controller->watch(CHANNEL_HOLDS + 32 * 4, 4);
  ASSERT_TRUE(w.frame(100));
  const auto& p2_call = w.controller->calls()[0];
  ASSERT_EQ(p2_call.r[0], P2);
  EXPECT_EQ(be_load32(p2_call.seen.data()), CHANNEL_HOLD_OFF);
  EXPECT_EQ(be_load32(p2_call.seen.data() + 4), 0xA1A1A1A1u);  // player 1's, not player 2's 0xB2
  EXPECT_EQ(w.memory().get32(HOLD), CHANNEL_HOLD_LOOSE);       // player 1's own again after
}

TEST(TurnController, TheStayersHeldWordsLetTheBusyWordDownForPlayerTwosTurnOnly) {
  TurnWorld w;
  watch_slices(w);
  coop_state.stayer_words_hold = 1;
  w.memory().u32(sdata(SDATA_BUSY), 1);
  ASSERT_TRUE(w.frame(100));
  ASSERT_GE(w.controller->calls().size(), 1u);
  EXPECT_EQ(w.controller->calls()[0].r[0], P2);
  EXPECT_EQ(w.controller->calls()[0].checked[3], 0u);
  EXPECT_EQ(w.memory().get32(sdata(SDATA_BUSY)), 1u);
}

TEST(TurnController, InPlayerTwosScreenPlayerOnePlaysInsideItAndTheGamesCallIsSkipped) {
  TurnWorld w;
  watch_slices(w);
  w.pad_step->set_check(
      [](Machine*) { return std::vector<uint32_t>{turn_state.in_screen.flags[1], coop_state.p2_pad_read}; });
  // The game is in player 2's screen: their slice is the game's.
  w.m.player_slice(0xB2, POINTED);
  coop_state.screen = 1;
  ASSERT_TRUE(w.frame(100));
  ASSERT_EQ(w.controller->calls().size(), 1u);
  const auto& call = w.controller->calls()[0];
  EXPECT_EQ(call.r[0], P1);
  EXPECT_EQ(call.checked[1], P1);
  EXPECT_EQ(call.checked[4], 1u);  // under the guard
  ASSERT_EQ(w.pad_step->calls().size(), 1u);
  EXPECT_EQ(w.pad_step->calls()[0].checked, (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(w.object_step->calls().size(), 0u);  // no turn of player 2's
  EXPECT_TRUE(guest_bytes_are(w, SLICE_MAIN_AT, 224, 0xB2));
  EXPECT_EQ(turn_state.in_screen.flags[0], 1);
  EXPECT_EQ(hook_controller_guard, 0);

  // A movie playing: the screen test is skipped and the ordinary gates turn.
  dvd_open_movie = 0x1234;
  w.m.player_slice(0xA1, POINTED);
  ASSERT_TRUE(w.frame(101));
  ASSERT_EQ(w.controller->calls().size(), 3u);
  EXPECT_EQ(w.controller->calls()[1].r[0], P2);
  EXPECT_EQ(w.controller->calls()[2].r[0], P1);
  EXPECT_EQ(w.controller->calls()[2].checked[4], 0u);
}

TEST(TurnController, BackFromAUseThePlayerOneCallRunsAloneWithOneGateLine) {
  TurnWorld w;
  w.m.env().set("KV_COOP_LOG", "1");
  coop_state.p1_closeup_hold = 1;  // the gate lines are written while player 1's close-up holds
  // Player 1's close-up hold with nothing busy lets go on the first look.
  p2_script_run.ended_itself = 1;
  StderrCapture err;
  ASSERT_TRUE(w.frame(100));
  p2_script_run.ended_itself = 1;
  ASSERT_TRUE(w.frame(159));
  const std::string log = err.take();
  EXPECT_EQ(w.controller_calls_for(P2), 0u);
  EXPECT_EQ(w.controller_calls_for(P1), 2u);
  const std::string line =
      "[coop] gate controller resumed from a use: busy 0 turn 0 screen 0 use 0/0 resumed 0";
  size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  EXPECT_EQ(p2_script_run.ended_itself, 0);
  // Sixty frames on, the same reason is written again.
  p2_script_run.ended_itself = 1;
  StderrCapture again;
  ASSERT_TRUE(w.frame(160));
  EXPECT_NE(again.take().find(line), std::string::npos);
}

TEST(TurnController, TheFieldOfViewRatioIsOneWhenEitherAngleIsOutOfRange) {
  struct Case {
    float before;
    float after;
    float ratio;
  };
  const Case cases[] = {{170.0f, 60.0f, 1.0f},
                        {90.0f, 170.0f, 1.0f},
                        {1.0f, 60.0f, 1.0f},
                        {90.0f, 60.0f, std::tan(45.0f * 0.017453292f) / std::tan(30.0f * 0.017453292f)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    TurnWorld w;
    coop_state.lent = 1;
    w.memory().f32(VIEW_FOV, c.before);
    const float after = c.after;
    w.camera_step->set_action([after](Machine* m) {
      mem_write32(m, VIEW_FOV, std::bit_cast<uint32_t>(after));
      mem_write32(m, VIEW_WORDS, std::bit_cast<uint32_t>(9.0f));
    });
    coop_lent_camera_step(w.get());
    ASSERT_EQ(w.camera_step->calls().size(), 1u);
    EXPECT_EQ(w.camera_step->calls()[0].r[0], 3u);
    if (c.ratio == 1.0f) {
      EXPECT_EQ(coop_state.p2_game_camera.fov_ratio, 1.0f);
    } else {
      EXPECT_NEAR(coop_state.p2_game_camera.fov_ratio, c.ratio, 1e-5);
    }
    EXPECT_EQ(coop_state.p2_game_camera.eye[0], 9.0f);  // the view the step left is player 2's
    EXPECT_EQ(coop_state.p2_game_camera.stamp, 100u);
    EXPECT_EQ(w.memory().get32(VIEW_FOV), std::bit_cast<uint32_t>(c.before));  // the view back
    EXPECT_EQ(w.memory().get32(VIEW_WORDS), std::bit_cast<uint32_t>(1.0f));
  }
}

TEST(TurnController, TheLentStepNamesTheCurrentPlayerInTheCameraSet) {
  TurnWorld w;
  coop_state.lent = 1;
  w.memory()
      .u32(0x80602B18 + 8, P2_CONTROL)
      .u32(0x80602B18 + 3524, P2_CONTROL)
      .u32(0x80602B18 + 3528, P2_CONTROL);
  coop_lent_camera_step(w.get());
  EXPECT_EQ(w.memory().get32(0x80602B18 + 8), P1_CONTROL);
  EXPECT_EQ(w.memory().get32(0x80602B18 + 3524), P1_CONTROL);
  EXPECT_EQ(w.memory().get32(0x80602B18 + 3528), P2_CONTROL);  // past the rewritten range
}

}  // namespace

namespace {

TEST(TurnController, PlayerTwosOwnScriptWaitsForTheGamesWordsThenRunsAsTheirs) {
  TurnWorld w;
  w.m.env().set("KV_COOP_LOG", "1");
  coop_state.own_scripts[0] = {61, 0x5150, 1};
  coop_state.own_scripts[1] = {62, 0, 0};
  coop_state.p2_scripts_waiting = 2;
  coop_state.own_script_word = 0xAB;
  w.memory().u32(sdata(SDATA_WORDS_UP), 1);
  w.script_start->set_check([](Machine* m) {
    return std::vector<uint32_t>{m->cpu.gpr[5], mem_read32(m, sdata(SDATA_PLAYER_ID_B)),
                                 mem_read32(m, sdata(SDATA_PLAYER_OBJECT_B)),
                                 mem_read32(m, sdata(SDATA_SCRIPT_WORD))};
  });
  StderrCapture err;
  ASSERT_TRUE(w.frame(100));
  ASSERT_TRUE(w.frame(101));
  EXPECT_EQ(w.script_start->calls().size(), 0u);
  w.memory().u32(sdata(SDATA_WORDS_UP), 0);
  ASSERT_TRUE(w.frame(102));
  const std::string log = err.take();
  ASSERT_EQ(w.script_start->calls().size(), 1u);
  const auto& run = w.script_start->calls()[0];
  EXPECT_EQ(run.r[0], 61u);
  // A pick-up's script: its r5, and the second pair of current-player words
  // player 1's as they were.
  EXPECT_EQ(run.checked, (std::vector<uint32_t>{0x5150, P1_ID, P1, 0xAB}));
  EXPECT_EQ(coop_state.p2_scripts_waiting, 1u);
  EXPECT_EQ(coop_state.own_scripts[0].script, 62u);
  const std::string wait = "[coop] player 2's own script 61 waits: the game's words are up (frame 100)";
  ASSERT_NE(log.find(wait), std::string::npos) << log;
  EXPECT_EQ(log.find(wait, log.find(wait) + 1), std::string::npos) << log;
  EXPECT_NE(log.find("[coop] player 2's own pick up's script 61 runs as theirs (r5 20816, frame 102)"),
            std::string::npos)
      << log;
}

}  // namespace

namespace {

TEST(TurnController, AnOwnScriptThatCannotStartLeavesNoEntryRunning) {
  for (uint8_t kind : {uint8_t{0}, uint8_t{2}}) {
    SCOPED_TRACE(kind);
    TurnWorld w;
    w.m.env().set("KV_COOP_LOG", "1");
    coop_state.own_scripts[0] = {61, 0, kind};
    coop_state.p2_scripts_waiting = 1;
    // No control block of player 2's after their turn: nothing starts.
    w.controller->set_check([](Machine* m) {
      if (m->cpu.gpr[3] == P2) mem_write32(m, P2 + 52, 0);
      return std::vector<uint32_t>{};
    });
    StderrCapture err;
    ASSERT_TRUE(w.frame(100));
    const std::string log = err.take();
    EXPECT_EQ(w.script_start->calls().size(), 0u);
    EXPECT_EQ(p2_script_run.running, 0);
    EXPECT_EQ(p2_script_run.use_pending, 0);
    EXPECT_EQ(coop_state.p2_scripts_waiting, 0u);
    EXPECT_EQ(log.find("player 2's own find's script 61 didn't start") != std::string::npos, kind != 0)
        << log;
  }
}

}  // namespace
