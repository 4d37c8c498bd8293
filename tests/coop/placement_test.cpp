// Player 2 kept beside player 1 and the subtitle copies, as the per-frame
// update runs them on the guest-memory fixture.
#include <gtest/gtest.h>

#include <string>

#include "coop/frame/frame_update.h"
#include "machine/memory/guest_memory.h"
#include "tests/coop/frame_world.h"

namespace {

using namespace frame_test;
using test_support::ScopedFakeFront;
using test_support::StderrCapture;

TEST(CoopPlacement, PlayerTwoStandingInsidePlayerOneIsMovedOnceOrRests) {
  struct Case {
    float place_x;  // where the place beside player 1 is found
    bool moved;
  };
  for (const Case c : {Case{200, true}, Case{110, false}}) {
    FrameWorld w;
    w.m.position(B2, 105, 100, 0);  // inside player 1 at 100 100 0
    place_answer[0] = c.place_x;
    place_answer[1] = 100;
    place_answer[2] = 0;
    StderrCapture err;
    uint64_t f = 1000;
    for (; f < 1100; ++f) w.update(f);
    EXPECT_EQ(count_of("place_beside"), 1u) << c.place_x;
    EXPECT_FLOAT_EQ(w.getf(B2), c.moved ? 200.0f : 105.0f);
    const std::string log = err.take();
    EXPECT_EQ(
        log.find("[coop] player 2 stood inside player 1 (at 0, stood at 0): beside player 1, at 200 100 0") !=
            std::string::npos,
        c.moved)
        << log;
    if (c.moved) continue;
    // The place was found in frame 1060 (the 60th still frame): the check
    // rests 600 frames from it, then looks again.
    for (; f < 1660; ++f) w.update(f);
    EXPECT_EQ(count_of("place_beside"), 1u);
    w.update(f);
    EXPECT_EQ(count_of("place_beside"), 2u);
  }
}

TEST(CoopPlacement, PlayerTwoFallenOutOfTheRoomIsMovedAtOnceWithinTheRest) {
  FrameWorld w;
  w.update(1000);
  w.update(1001);  // still: stood at 0
  coop_state.stood_back_off_frame = 5000;
  w.m.position(B2, 300, 100, -2500);
  place_answer[0] = 150;
  place_answer[1] = 100;
  place_answer[2] = 0;
  StderrCapture err;
  w.update(1002);
  EXPECT_EQ(count_of("place_beside"), 1u);
  EXPECT_FLOAT_EQ(w.getf(B2), 150.0f);
  EXPECT_NE(
      err.take().find("[coop] player 2 fell out of the room (at -2500, stood at 0): beside player 1, at 150 "
                      "100 0"),
      std::string::npos);
  EXPECT_EQ(coop_state.arrival_word, 2u);
}

TEST(CoopPlacement, SwitchingTheSplitOffFreesTheSubtitleCopy) {
  constexpr uint32_t LINES = 0x805F87D0;
  constexpr uint32_t LINE0 = LINES;
  constexpr uint32_t LINE3 = LINES + 3 * 1632;
  FrameWorld w;
  ScopedFakeFront front;
  front->split_layout = 1;
  w.m.env().set("KV_COOP_LOG", "1");
  auto& g = w.memory();
  // The game's line shows in line 0; the make routine answers line 3.
  g.u32(0x80308DFC, LINE0).u8(LINE0 + 122, 1).u16(LINE0 + 8, 100);
  RoutineDouble make(w.get(), 0x801DB374, LINE3);
  make.set_action([](Machine* m) {
    mem_write8(m, LINE3 + 122, 1);
    m->cpu.gpr[3] = LINE3;
  });
  RoutineDouble close(w.get(), 0x801DA4D8);
  w.update(1000);
  ASSERT_EQ(make.calls().size(), 1u);
  EXPECT_EQ(coop_state.subtitle_copy.element, LINE3);
  StderrCapture err;
  front->split_layout = 0;
  w.update(1001);
  const std::string log = err.take();
  EXPECT_EQ(coop_state.subtitle_copy.element, 0u);
  ASSERT_EQ(close.calls().size(), 1u);
  EXPECT_EQ(close.calls()[0].r[0], LINE3);
  EXPECT_NE(
      log.find("[coop] subtitle copy freed: the split is off (element 0x805F9AF0, 8 of 10 free, frame 1001)"),
      std::string::npos)
      << log;
  // No copy while the split is off.
  w.update(1002);
  EXPECT_EQ(make.calls().size(), 1u);
}

}  // namespace
