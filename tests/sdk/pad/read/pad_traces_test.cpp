// The pad read's traces: player 1's pad line on changes, and the magic-word
// and flag-bit changes from the second read on.
#include "sdk/pad/read/pad_traces.h"

#include <gtest/gtest.h>

#include <string>

#include "sdk/pad/read/pad_triggers.h"
#include "tests/support/sdk_fixture.h"

namespace {

using test_support::ScopedEnv;
using test_support::SdkTestMachine;

// Checks the trace lines by their exact text on stderr. The traces remember what they saw in
// earlier calls and print only differences, so each test resets them at both ends to keep that
// memory from reaching another test.
TEST(PadTraces, PlayerOnesLineOnlyWhenTheButtonsChange) {
  pad_traces_reset();
  ScopedEnv env;
  env.set("KV_COOP_PAD_LOG", "1");
  SdkTestMachine m;
  testing::internal::CaptureStderr();
  pad_trace_player1(m.get(), 5, 0x0100, true, 1);
  // The same buttons one frame later print nothing, so the expected text goes from frame 5 to
  // frame 7.
  pad_trace_player1(m.get(), 6, 0x0100, true, 1);
  pad_trace_player1(m.get(), 7, 0, false, -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[coop] player 1's pad: buttons 0x0100 (Tome open 1, its owner 1, frame 5)\n"
            "[coop] player 1's pad: buttons 0x0000 (Tome open 0, its owner -1, frame 7)\n");
  pad_traces_reset();
}

TEST(PadTraces, MagicWordsAndFlagBitsFromTheSecondRead) {
  pad_traces_reset();
  ScopedEnv env;
  env.set("KV_COOP_TRACE", "1");
  SdkTestMachine m;
  constexpr uint32_t R13 = 0x80600000, FLAGS = 0x80620000;
  m.cpu().gpr[13] = R13;
  // The flag block holds its bit count, then the flag words from +4. Flag 39 is bit 7 of the
  // second word, hence 0x80 at +8 below.
  m.memory().u32(R13 + FLAG_BLOCK_OFFSET, FLAGS).u32(FLAGS, 40).u32(FLAGS + 4, 1).u32(MAGIC_WORDS + 8, 7);
  testing::internal::CaptureStderr();
  // The first read only records the values that the second is compared with.
  pad_trace_coop(m.get(), 1, -1);
  m.memory().u32(MAGIC_WORDS + 8, 9).u32(FLAGS + 4, 2).u32(FLAGS + 8, 0x80);
  pad_trace_coop(m.get(), 2, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[magick] +0x08 0x00000007 -> 0x00000009 (frame 2, Tome owner 0)\n"
            "[flag] 0 off (frame 2)\n[flag] 1 on (frame 2)\n[flag] 39 on (frame 2)\n");
  // A bit count past the limit reads no flag words.
  m.memory().u32(FLAGS, 9000).u32(FLAGS + 4, 0);
  testing::internal::CaptureStderr();
  // The word at +4 went from 2 to 0, which would print flag 1 going off if the words were still
  // read.
  pad_trace_coop(m.get(), 3, 0);
  pad_trace_coop(m.get(), 4, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  pad_traces_reset();
}

}  // namespace
