// The turn's per-frame checks on the fixture: a B press kept through a
// refused turn, the All magick cheat's saved values, the sanity tester
// waiting for play.
#include "coop/turn/turn_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "coop/coop_accessors.h"
#include "coop/coop_quick_state.h"
#include "coop/coop_state.h"
#include "coop/turn/sanity_driver.h"
#include "coop/turn/turn_state.h"
#include "machine/hle/feature_hooks.h"
#include "sdk/dvd/dvd.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "tests/coop/turn_world.h"

namespace {

using namespace turn_test;
using test_support::ScopedFakeFront;
using test_support::StderrCapture;

constexpr int32_t PROMPT = 5;
constexpr int32_t SCRIPT = 77;

// Player 2 stands on a prompt whose press starts a script; their pad presses
// B in frame 10 (the script the pad reads player 2's presses by).
void on_a_prompt(TurnWorld& w) {
  coop_state.own_use = 1;
  coop_state.p2_prompt = PROMPT;
  coop_state.p2_script = SCRIPT;
  w.m.env().set("KV_PAD2_SCRIPT", "10,11,b");
}

// Frame `frame`: the pad read's frame, then the game's controller call.
void play(TurnWorld& w, uint64_t frame) {
  pad_set_frame(frame);
  ASSERT_TRUE(w.frame(frame));
}

TEST(TurnChecks, AKeptBGoesInAfterTenQuietFrames) {
  TurnWorld w;
  on_a_prompt(w);
  w.m.env().set("KV_COOP_LOG", "1");
  w.memory().u32(sdata(SDATA_BUSY), 1);
  StderrCapture err;
  play(w, 10);
  EXPECT_EQ(w.controller_calls_for(P2), 0u);  // refused: busy
  ASSERT_EQ(turn_state.kept.kept, 1);
  EXPECT_EQ(turn_state.kept.prompt, PROMPT);
  w.memory().u32(sdata(SDATA_BUSY), 0);
  for (uint64_t f = 11; f < 20; ++f) play(w, f);
  EXPECT_EQ(w.script_start->calls().size(), 0u);
  EXPECT_EQ(turn_state.kept.waited, 9u);
  play(w, 20);
  ASSERT_EQ(w.script_start->calls().size(), 1u);
  EXPECT_EQ(w.script_start->calls()[0].r[0], static_cast<uint32_t>(SCRIPT));
  EXPECT_EQ(turn_state.kept.kept, 0);
  const std::string log = err.take();
  EXPECT_NE(log.find("[coop] player 2's B on prompt 5 script 77 kept: player 1's scene or hold has the game"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[coop] player 2's kept B goes in: prompt 5 script 77 (frame 20)"), std::string::npos)
      << log;
}

TEST(TurnChecks, AKeptBIsDroppedAfterSixFramesOffItsPrompt) {
  TurnWorld w;
  on_a_prompt(w);
  w.memory().u32(sdata(SDATA_BUSY), 1);
  play(w, 10);
  ASSERT_EQ(turn_state.kept.kept, 1);
  w.memory().u32(sdata(SDATA_BUSY), 0);
  coop_state.p2_prompt = PROMPT + 1;
  for (uint64_t f = 11; f < 16; ++f) play(w, f);
  EXPECT_EQ(turn_state.kept.kept, 1);
  play(w, 16);
  EXPECT_EQ(turn_state.kept.kept, 0);
  coop_state.p2_prompt = PROMPT;
  for (uint64_t f = 17; f < 40; ++f) play(w, f);
  EXPECT_EQ(w.script_start->calls().size(), 0u);
}

TEST(TurnChecks, AKeptBIsDroppedWhenARoomIsAskedFor) {
  TurnWorld w;
  on_a_prompt(w);
  w.memory().u32(sdata(SDATA_BUSY), 1);
  play(w, 10);
  ASSERT_EQ(turn_state.kept.kept, 1);
  w.memory().u32(sdata(SDATA_BUSY), 0);
  ++coop_state.room_request_count;
  play(w, 11);
  EXPECT_EQ(turn_state.kept.kept, 0);
}

// The game's flag table and the magick block, each word its own value.
void magick_world(TurnWorld& w) {
  constexpr uint32_t FLAGS = 0x80760000;
  w.memory().u32(sdata(-26528), FLAGS).u32(FLAGS, 1024);
  for (uint32_t i = 0; i < 26; ++i) w.memory().u32(MAGICK_BLOCK + 4 * i, 0x100 + i);
}

TEST(TurnChecks, AllMagickOffPutsBackOnlyWhatTheCheatItselfWrote) {
  TurnWorld w;
  ScopedFakeFront front;
  front->mod_coop = true;
  magick_world(w);
  coop_cheat_set(1, 1);
  coop_turn_frame_checks(w.get());
  EXPECT_EQ(w.memory().get32(MAGICK_BLOCK), 0x3FFF3FFFu);
  EXPECT_EQ(w.memory().get32(MAGICK_BLOCK + 8), 0x0C070309u);
  EXPECT_TRUE(coop_game_flag(w.get(), 599));
  // The game changes a word of the block while the cheat is on.
  w.memory().u32(MAGICK_BLOCK + 4, 0x55);
  coop_cheat_set(1, 0);
  coop_turn_frame_checks(w.get());
  EXPECT_EQ(w.memory().get32(MAGICK_BLOCK), 0x100u);
  EXPECT_EQ(w.memory().get32(MAGICK_BLOCK + 4), 0x55u);             // the game's, kept
  EXPECT_EQ(w.memory().get32(MAGICK_BLOCK + 4 * 25), 0x100u + 25);  // past the 100 bytes too
  EXPECT_FALSE(coop_game_flag(w.get(), 599));
  EXPECT_EQ(front->calls_of("post_notice"),
            (std::vector<std::string>{"post_notice All magick on", "post_notice All magick off"}));
}

TEST(TurnChecks, AllMagickOffAfterAStateLoadLeavesTheLoadedValues) {
  TurnWorld w;
  magick_world(w);
  coop_cheat_set(1, 1);
  coop_turn_frame_checks(w.get());
  // A quick state is loaded: its block and flags are the game's now.
  for (uint32_t i = 0; i < 26; ++i) w.memory().u32(MAGICK_BLOCK + 4 * i, 0x900 + i);
  state_load_fixups(w.get());
  coop_cheat_set(1, 0);
  coop_turn_frame_checks(w.get());
  for (uint32_t i = 0; i < 26; ++i) EXPECT_EQ(w.memory().get32(MAGICK_BLOCK + 4 * i), 0x900u + i) << i;
  EXPECT_TRUE(coop_game_flag(w.get(), 599));  // as the load left it
}

TEST(TurnChecks, TheSanityTesterDropsARequestAfter1800FramesOutOfPlay) {
  TurnWorld w;
  ScopedFakeFront front;  // co-op off
  coop_state.mod_coop = 0;
  w.m.env().set("KV_SANITY_TEST", "5,0");
  w.memory().u32(sdata(SDATA_GAME_MODE), 2);
  feature_values.sanity_effects_found = true;
  dvd_open_movie = 0x40;  // a cutscene plays
  StderrCapture err;
  for (uint64_t f = 1; f <= 1800; ++f) ASSERT_TRUE(w.frame(f));
  EXPECT_EQ(sanity_tester.requested_effect, 5);
  EXPECT_TRUE(front->calls_of("post_notice").empty());
  ASSERT_TRUE(w.frame(1801));
  const std::string log = err.take();
  EXPECT_EQ(sanity_tester.requested_effect, -1);
  EXPECT_EQ(front->calls_of("post_notice"),
            (std::vector<std::string>{"post_notice Not in play: Blood pool, ceiling drip"}));
  EXPECT_NE(
      log.find("[sanity] frame 1801 chapter 0 room 0: 5 Blood pool, ceiling drip asked for: not in play"),
      std::string::npos)
      << log;
}

TEST(TurnChecks, TheSanityTesterTakesARequestOnItsFirstFrameInPlay) {
  TurnWorld w;
  ScopedFakeFront front;
  coop_state.mod_coop = 0;
  w.m.env().set("KV_SANITY_TEST", "5,0");
  w.memory().u32(sdata(SDATA_GAME_MODE), 2);
  feature_values.sanity_effects_found = true;
  RoutineDouble no_object(w.get(), 0x801F6310, 0);
  ASSERT_TRUE(w.frame(1));
  // Taken: the game has no object for the sanity, so no tracker here.
  EXPECT_EQ(sanity_tester.requested_effect, -1);
  EXPECT_EQ(no_object.calls().size(), 1u);
  EXPECT_EQ(front->calls_of("post_notice"),
            (std::vector<std::string>{"post_notice No sanity here: Blood pool, ceiling drip"}));
}

TEST(TurnChecks, TheOnceMaskSaysEachKindAndPlayerOnce) {
  test_support::CoopMachine m;
  m.env().set("KV_COOP_LOG", "1");
  EXPECT_TRUE(coop_log_once(3, 1));
  EXPECT_FALSE(coop_log_once(3, 1));
  EXPECT_TRUE(coop_log_once(3, 0));
  EXPECT_EQ(turn_state.once_mask, (uint64_t{1} << 7) | (uint64_t{1} << 6));
}

}  // namespace
