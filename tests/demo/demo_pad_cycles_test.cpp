// A gamepad plugged in and pulled out again fifty times while the game reads
// the pad every frame, through the whole program (the driver program's
// virtual gamepad): the window's pump adds and removes gamepads under the
// pad mutex, so no pad read walks a gamepad that is being removed. A test
// program of its own, because the threaded tests run it again under
// ThreadSanitizer, which reports into the program's log and ends it with
// an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/demo/demo_live.h"

namespace {

using namespace demo_live;

TEST(DemoPadCycles, FiftyDetachesAndAttachesWhileTheGameReadsThePad) {
  const std::filesystem::path folder = fresh_folder();
  write_file(folder / "settings.ini", settings_text(""));
  // Sound goes nowhere, and the sanitizer (when the program has it) is told
  // of the libraries it cannot see into.
  const LiveRun run = live_run(folder,
                               "SDL_AUDIO_DRIVER=dummy TSAN_OPTIONS=\"${TSAN_OPTIONS:-} "
                               "ignore_noninstrumented_modules=1 suppressions=" KV_TSAN_SUPPRESSIONS
                               "\" KV_VANTOR_LOG=1 KV_TEST_PAD_CYCLES=50 LIVE_UNTIL='50 cycles done'",
                               KV_PAD_DRIVER_PATH);
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_NE(run.log.find("[pad-driver] 50 cycles done"), std::string::npos) << run.log;
  EXPECT_GE(count(run.log, "Added controller 'Test gamepad'"), 1u) << run.log;
  EXPECT_GE(count(run.log, "Removed controller 'Test gamepad'"), 1u) << run.log;
  EXPECT_EQ(run.log.find("ThreadSanitizer"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("[run] stopped: termination request (SIGTERM)"), std::string::npos) << run.log;
  clean_up(folder);
}

// Photo mode entered by holding Back (long enough for the slowest frames to
// see it held past half a second) and left by holding it again, the
// right stick held all the while: the camera loop reads the gamepad each
// turn (under the pad mutex) while the window's pump on the main thread and
// the game thread's pad read reach SDL's gamepads too.
TEST(DemoPadCycles, ThePhotoCameraReadsTheGamepadWhileTheWindowPumps) {
  const std::filesystem::path folder = fresh_folder();
  write_file(folder / "settings.ini", settings_text(""));
  const LiveRun run = live_run(folder,
                               "SDL_AUDIO_DRIVER=dummy TSAN_OPTIONS=\"${TSAN_OPTIONS:-} "
                               "ignore_noninstrumented_modules=1 suppressions=" KV_TSAN_SUPPRESSIONS
                               "\" KV_TEST_PAD_AXES=0,0,32767,0,-32768,-32768 KV_TEST_PAD_LOG=log.txt "
                               "KV_TEST_PAD_PRESSES='4:2000;4:600@[photo] the camera over the held frame' "
                               "LIVE_UNTIL='[photo] off'",
                               KV_PAD_DRIVER_PATH);
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_EQ(count(run.log, "[photo] on\n"), 1u) << run.log;
  EXPECT_EQ(count(run.log, "[photo] off\n"), 1u) << run.log;
  EXPECT_EQ(run.log.find("[photo] panel"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("ThreadSanitizer"), std::string::npos) << run.log;
  clean_up(folder);
}

}  // namespace
