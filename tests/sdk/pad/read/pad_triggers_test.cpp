// The test triggers frame by frame: flags set once at their delays, the
// subtitle bit, a malformed entry switching its list off, and the scripts
// waiting for the game's own script to end.
#include "sdk/pad/read/pad_triggers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/sdk_fixture.h"

namespace {

using test_support::ScopedEnv;
using test_support::SdkTestMachine;

// Steps the test triggers through ranges of frames against a small memory image, then compares the
// printed lines and the changed words. The triggers keep their progress between calls, so the
// fixture resets them before and after each test, and a test sets its variables before its first
// frame. Register 13 is the base through which the flag block and the script-running word are
// found.
constexpr uint32_t R13 = 0x80600000;
constexpr uint32_t FLAGS = 0x80620000;

class TestTriggers : public ::testing::Test {
 protected:
  TestTriggers() {
    pad_test_triggers_reset();
    m_.cpu().gpr[13] = R13;
    m_.memory().u32(R13 + FLAG_BLOCK_OFFSET, FLAGS).u32(FLAGS, 64);
    // Cleared so that variables set in the developer's own shell cannot fire a trigger here.
    env_.unset("KV_SET_FLAG").unset("KV_SUBTITLES").unset("KV_RUN_SCRIPT").unset("KV_SAVE_STATE");
    env_.unset("KV_LOAD_STATE").unset("KV_FLASH_TEST");
  }
  ~TestTriggers() override { pad_test_triggers_reset(); }
  // Frames [from, to) with what they printed.
  std::string frames(uint64_t from, uint64_t to) {
    testing::internal::CaptureStderr();
    for (uint64_t f = from; f < to; ++f) pad_test_triggers(m_.get(), f);
    return testing::internal::GetCapturedStderr();
  }
  ScopedEnv env_;
  SdkTestMachine m_;
};

TEST_F(TestTriggers, FlagsAreSetOnceAtTheirDelaysFromTheFirstRead) {
  env_.set("KV_SET_FLAG", "30:5,60:39");
  // Delays count from the first frame seen: 100 + 30 gives 130, which this range leaves out.
  EXPECT_EQ(frames(100, 130), "");
  EXPECT_EQ(frames(130, 160), "[test] frame 130: setting flag 5 (set)\n");
  EXPECT_EQ(m_.memory().get32(FLAGS + 4), 1u << 5);
  EXPECT_EQ(frames(160, 300), "[test] frame 160: setting flag 39 (set)\n");
  // Flag 39 falls in the second word, at bit 39 - 32 = 7.
  EXPECT_EQ(m_.memory().get32(FLAGS + 8), 1u << 7);
}

TEST_F(TestTriggers, AMalformedOrUnreachableFlagLeavesMemoryAlone) {
  // The malformed first entry also stops the valid 0:6 after it.
  env_.set("KV_SET_FLAG", "x:5,0:6");
  EXPECT_EQ(frames(0, 50), "");
  EXPECT_EQ(m_.memory().get32(FLAGS + 4), 0u);
  pad_test_triggers_reset();
  // Both delays are 0, yet the entries act on frames 0 and 1: one entry is taken per frame.
  env_.set("KV_SET_FLAG", "0:-1,0:4");
  EXPECT_EQ(
      frames(0, 2),
      "[test] frame 0: setting flag -1 (no flag set in memory)\n[test] frame 1: setting flag 4 (set)\n");
  EXPECT_EQ(m_.memory().get32(FLAGS + 4), 1u << 4);
}

TEST_F(TestTriggers, SubtitlesOffClearsBitZeroOnly) {
  env_.set("KV_SUBTITLES", "0");
  m_.memory().u32(SUBTITLE_WORD, 0x00000103);
  EXPECT_EQ(frames(5, 8), "[test] frame 5: Subtitles off\n");
  EXPECT_EQ(m_.memory().get32(SUBTITLE_WORD), 0x00000102u);
}

TEST_F(TestTriggers, ScriptsWaitForTheGamesScriptAndCountFromALoad) {
  env_.set("KV_RUN_SCRIPT", "10:3,5:4");
  m_.memory().u32(R13 + SCRIPT_RUNNING_OFFSET, 1);
  // Script 3 is due at frame 10 but is held while the running word is 1, then starts at 20, once
  // it is 0.
  EXPECT_EQ(frames(0, 20), "");
  m_.memory().u32(R13 + SCRIPT_RUNNING_OFFSET, 0);
  EXPECT_EQ(frames(20, 21), "[test] frame 20: running script 3\n");
  EXPECT_EQ(frames(10, 14),
            "[test] a load moved the frame back to 10: the scripts' delays count from here\n");
  // Script 4's delay of 5 is counted from the frame after the load, 10 + 5 = 15.
  EXPECT_EQ(frames(14, 16), "[test] frame 15: running script 4\n");
}

TEST_F(TestTriggers, NothingActsWhileR13IsNotValid) {
  env_.set("KV_SET_FLAG", "0:1");
  m_.cpu().gpr[13] = 0x80001000;
  EXPECT_EQ(frames(0, 10), "");
}

}  // namespace
