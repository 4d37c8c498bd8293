// The per-frame input and screen routing on the guest-memory fixture: the
// pad the game receives through the real PADRead as the screen passes to
// player 2 and back, player 2's Start, and player 1's kept B.
#include "coop/frame/frame_trace.h"

#include <gtest/gtest.h>

#include <string>

#include "sdk/dvd/dvd.h"
#include "tests/coop/frame_world.h"

namespace {

using namespace frame_test;
using test_support::ScopedFakeFront;
using test_support::StderrCapture;

constexpr uint16_t A = 0x0100;
constexpr uint16_t B = 0x0200;

// The routing's world: PADRead in its slots, co-op on at the front.
struct RoutingWorld : FrameWorld {
  ScopedFakeFront front;
  PadReadScope reads;
  RoutingWorld() { front->mod_coop = true; }
  // Player 2's close-up holds the game (the assist with the busy bits).
  void p2_closeup(bool on) {
    coop_state.assist = on ? 1 : 0;
    memory().u32(sdata(SDATA_BUSY), on ? 1 : 0);
  }
};

TEST(CoopFrameTrace, PlayerTwosStartWithTheirWordsUpOpensNoTome) {
  struct Case {
    bool words_up;
    bool opens;
  };
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    RoutingWorld w;
    w.m.env().set("KV_COOP_TOME_COPY", "2");
    w.m.env().set("KV_COOP_LOG", "1");
    w.m.env().set("KV_PAD2_SCRIPT", "1003,1005,start");
    coop_state.p2_words_flags[0] = c.words_up ? 1 : 0;
    StderrCapture err;
    for (uint64_t f = 1000; f < 1008; ++f) w.pad_read(f);
    const std::string log = err.take();
    EXPECT_EQ(coop_state.tome_opening_pending != 0, c.opens) << c.words_up;
    EXPECT_EQ(
        log.find("[coop] player 2's Start refused: their own words, close-up or find is up (frame 1003)") !=
            std::string::npos,
        !c.opens)
        << log;
  }
}

TEST(CoopFrameTrace, ACutsceneWhilePlayerTwoOwnsTheScreenGivesItBackThatFrame) {
  RoutingWorld w;
  w.m.env().set("KV_PAD2_SCRIPT", "1002,1020,a");
  w.p2_closeup(true);
  for (uint64_t f = 1000; f < 1005; ++f) {
    const PadState p = w.pad_read(f);
    EXPECT_EQ((p.buttons & A) != 0, f >= 1002) << f;  // player 2's pad
  }
  EXPECT_EQ(coop_state.tome_owner, 1);
  EXPECT_EQ(coop_state.screen, 1);
  StderrCapture err;
  dvd_open_movie = 1;
  const PadState p = w.pad_read(1005);
  dvd_open_movie = 0;
  EXPECT_EQ(p.buttons & A, 0);  // player 1's pad, which presses nothing
  EXPECT_EQ(coop_state.tome_owner, -1);
  EXPECT_EQ(coop_state.screen, 0);
  EXPECT_EQ(coop_state.p2_b_held_over, 1);
  EXPECT_NE(err.take().find("[coop] a cutscene: the screen and the pad are player 1's again"),
            std::string::npos);
}

TEST(CoopFrameTrace, ButtonsHeldAsThePadBecomesPlayerTwosDoNothingUntilReleased) {
  RoutingWorld w;
  // Player 2 holds A from before the hand-over to frame 1010, then presses
  // it again.
  w.m.env().set("KV_PAD2_SCRIPT", "999,1010,a;1012,1015,a");
  w.pad_read(1000);
  w.pad_read(1001);
  w.p2_closeup(true);
  for (uint64_t f = 1002; f < 1015; ++f) {
    const PadState p = w.pad_read(f);
    EXPECT_EQ(coop_state.tome_owner, 1) << f;
    EXPECT_EQ((p.buttons & A) != 0, f >= 1012) << f;
  }
}

TEST(CoopFrameTrace, AKeptBIsGivenOnceItsPromptIsShownForTenFrames) {
  constexpr uint32_t PROMPT_LIST = 0x80335A38;
  constexpr uint32_t PROMPT = 0x80335AE8;
  constexpr uint32_t PROMPT_KIND = 0x80335AE4;
  for (const uint32_t shown_frames : {9u, 10u}) {
    FrameWorld w;
    auto& g = w.memory();
    // Player 1's first prompt that a B takes: prompt 5 of script 0x42.
    g.u32(PROMPT_LIST + 4, 0x02000000).u32(PROMPT_LIST + 8, 5).u32(PROMPT_LIST + 12, 0x42);
    for (uint32_t i = 1; i < 6; ++i) g.u8(PROMPT_LIST + i * 28 + 8, 0x80);
    g.u32(PROMPT, 0xFFFFFFFF).u32(PROMPT_KIND, 2);
    // Player 1 presses B while player 2's own close-up holds the game.
    coop_state.p2_own_closeup = 1;
    PadState states[4] = {};
    states[0].buttons = B;
    w.m.set_frame(1000);
    coop_frame_trace(w.get(), false, false, states);
    coop_state.p2_own_closeup = 0;
    // The prompt comes back for a while, then goes.
    StderrCapture err;
    std::vector<uint16_t> pads;
    for (uint64_t f = 1001; f < 1020; ++f) {
      g.u32(PROMPT, f < 1001 + shown_frames ? 5 : 0xFFFFFFFF);
      PadState now[4] = {};
      w.m.set_frame(f);
      coop_frame_trace(w.get(), false, false, now);
      pads.push_back(now[0].buttons & B);
    }
    const std::string log = err.take();
    const bool given = shown_frames == 10;
    EXPECT_EQ(
        log.find("[coop] player 1's kept B goes in: prompt 5 script 66 (frame 1010)") != std::string::npos,
        given)
        << log;
    // Given: released in its frame, then pressed for two.
    const std::vector<uint16_t> expected_given = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, B, B, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(pads, given ? expected_given : std::vector<uint16_t>(19, 0)) << shown_frames;
  }
}

}  // namespace
