// Pad recordings written and replayed frame by frame: the replay gives back
// the recorded port-0 bytes, holds between recorded frames, goes neutral two
// frames after the end, and skips lines it does not know with a message.
#include "sdk/pad/read/pad_replay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sdk/pad/pad_record.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "sdk/upper_hooks.h"
#include "tests/support/hle_fixture.h"

namespace {

using test_support::ScopedEnv;

// The look fields start with values that the tests do not expect at the end, so a hook that was
// never called would be noticed.
struct CameraFake {
  float saved[8] = {1.5f, -2.0f, 3.25f, 0, 0, 0, 0, 1};
  float restored[8] = {};
  int restores = 0;
  float look_x = 9, look_y = 9;
  bool aiming = true, free = false;
};
CameraFake* camera = nullptr;

const SdkUpperHooks camera_hooks = [] {
  SdkUpperHooks t{};
  // A recording starts with these eight floats as its camera line, and loading a replay hands them
  // back through the restore hook.
  t.camera_save_record = [](float r[8]) { std::memcpy(r, camera->saved, sizeof camera->saved); };
  t.camera_restore_record = [](const float r[8]) {
    std::memcpy(camera->restored, r, sizeof camera->restored);
    ++camera->restores;
  };
  t.camera_set_look_input = [](float x, float y, bool aiming, bool free) {
    camera->look_x = x;
    camera->look_y = y;
    camera->aiming = aiming;
    camera->free = free;
  };
  return t;
}();

class PadReplay : public ::testing::Test {
 protected:
  // The replay is reset after the hooks are installed and before a file is loaded. The test's name
  // is part of the path, so tests running side by side do not share a file.
  PadReplay() {
    camera = &camera_;
    sdk_upper_hooks_install(&camera_hooks);
    pad_replay_reset();
    path_ = std::filesystem::temp_directory_path() /
            ("kv_replay_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".pad");
  }
  ~PadReplay() override {
    pad_replay_reset();
    sdk_upper_hooks_install(nullptr);
    camera = nullptr;
    std::filesystem::remove(path_);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before load()
  // opens it.
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string read() {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Loads the file as the replay, with what the load printed.
  std::string load() {
    ScopedEnv env;
    env.set("KV_PAD_REPLAY", path_.c_str());
    testing::internal::CaptureStderr();
    pad_replay_load();
    return testing::internal::GetCapturedStderr();
  }
  // Port 0 starts with all sixteen buttons set, so a state that the replay failed to overwrite
  // would show. Use this only for frames where the replay should apply.
  PadState at(uint64_t frame) {
    pad_set_frame(frame);
    PadState port0{};
    port0.buttons = 0xFFFF;  // the live controller
    EXPECT_TRUE(pad_replay_apply(port0)) << frame;
    return port0;
  }

  CameraFake camera_;
  std::filesystem::path path_;
};

// The substick and trigger get fixed non-zero values, so those columns are tested too and not just
// compared as zeros.
PadState state(uint16_t buttons, int8_t x, int8_t y, uint8_t analog_a) {
  PadState s{};
  s.buttons = buttons;
  s.stick_x = x;
  s.stick_y = y;
  s.substick_x = -1;
  s.trigger_r = 77;
  s.analog_a = analog_a;
  return s;
}

// A round trip: three frames are recorded, the text is checked, and the loaded replay must give
// back the same structs byte for byte.
TEST_F(PadReplay, RecordThenReplayGivesTheSamePortZeroBytes) {
  pad_set_frame(10);
  testing::internal::CaptureStderr();
  pad_record_start(path_.c_str());
  ASSERT_TRUE(pad_recording());
  const PadState recorded[] = {state(0x0100, -127, 127, 200), state(0x1000, 5, -5, 0), state(0, 0, 0, 0)};
  for (uint64_t i = 0; i < 3; ++i) {
    pad_set_frame(10 + i);
    // The aiming flag is set in the middle frame only and the free flag in all three.
    pad_record_player1(recorded[i], 0.25f, -0.5f, i == 1, true);
    pad_record_player2(0x0008, 1, 2);  // once: player 2's pad did not change
  }
  pad_record_stop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[record] recording the controller to " + path_.string() +
                                                        " from frame 10\n[record] stopped at frame 12\n");
  const std::string text = read();
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "camera 1.500000 -2.000000 3.250000 0.000000 0.000000 0.000000 0.000000 1.000000\n");
  // Signed bytes are written as unsigned: -127 becomes 256 - 127 = 129 and -1 becomes 255. The
  // look input follows the pad with four decimals, then the aiming and free flags.
  EXPECT_NE(text.find("10 256 129 127 255 0 0 77 200 0 0 0.2500 -0.5000 0 1\n"), std::string::npos);
  EXPECT_NE(text.find("p2 10 8 1 2 0 0\n"), std::string::npos);
  EXPECT_EQ(text.find("p2 11"), std::string::npos);

  EXPECT_EQ(load(), "[replay] 3 pad reads from " + path_.string() + " (frames 10 to 12)\n");
  // The camera is restored by the load itself, before a frame has been replayed.
  EXPECT_EQ(camera_.restores, 1);
  EXPECT_EQ(camera_.restored[2], 3.25f);
  pad_set_frame(9);
  PadState live{};
  EXPECT_FALSE(pad_replay_apply(live));  // before the first frame the controller is live
  for (uint64_t i = 0; i < 3; ++i) {
    PadState got = at(10 + i);
    EXPECT_EQ(std::memcmp(&got, &recorded[i], sizeof got), 0) << i;
  }
  EXPECT_TRUE(camera_.free);
  EXPECT_EQ(camera_.look_y, -0.5f);
}

// Two records share frame 5 and the later one wins. Frames 6 and 7 have none and keep its state
// until frame 8.
TEST_F(PadReplay, ReplayHoldsGapsTakesTheLaterOfOneFrameAndEndsNeutral) {
  write(
      "5 1 0 0 0 0 0 0 0 0 0 0 0 0 1\n"
      "5 2 0 0 0 0 0 0 0 0 0 0 0 0 1\n"
      "8 3 0 0 0 0 0 0 0 0 0 0.5 0 1 1\n");
  load();
  EXPECT_EQ(at(5).buttons, 2);
  EXPECT_EQ(at(7).buttons, 2);  // the frames between hold the earlier state
  EXPECT_EQ(at(8).buttons, 3);
  // Frame 6 gave button state 2 on the way forward but gives 3 now, because the cursor moves only
  // ahead.
  EXPECT_EQ(at(6).buttons, 3);  // after a load to an earlier frame the cursor stays
  EXPECT_EQ(at(9).buttons, 3);  // one frame past the end still applies
  testing::internal::CaptureStderr();
  // The last record is frame 8, so frame 10 is the first neutral one. The replay still applies
  // there and does not hand port 0 back to the live controller, and the message comes once.
  PadState end = at(10);
  at(11);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[replay] finished at frame 10\n");
  EXPECT_EQ(end.buttons, 0);
  EXPECT_EQ(end.error, 0);
  // The look input is made neutral with the pad, or the last 0.5 and the aiming flag would stay in
  // force.
  EXPECT_FALSE(camera_.aiming);
  EXPECT_EQ(camera_.look_x, 0.0f);
}

// The camera line is valid without pad reads and is restored. "12 34" starts like a record but is
// too short, so it is counted with the other bad line.
TEST_F(PadReplay, CameraOnlyOrBrokenFilesLeaveTheControllerLive) {
  write("camera 1 2 3 4 5 6 7 8\nnot a record\n12 34\n");
  EXPECT_EQ(load(), "[replay] 0 pad reads from " + path_.string() + " (frames 0 to 0)\n[replay] 2 lines of " +
                        path_.string() + " are not pad records: skipped\n");
  EXPECT_EQ(camera_.restores, 1);
  pad_set_frame(0);
  PadState live{};
  // With no records the replay does not apply, even at frame 0, which the load message gives as
  // its range.
  EXPECT_FALSE(pad_replay_apply(live));
  pad_replay_reset();
  std::filesystem::remove(path_);
  EXPECT_EQ(load(), "[replay] cannot read " + path_.string() + "\n");
}

// The directory does not exist, so the file cannot be opened, and pad_recording() must stay false
// after the failed start.
TEST_F(PadReplay, AnUnwritablePathLeavesNoRecording) {
  testing::internal::CaptureStderr();
  pad_record_start("/nonexistent-dir/x.pad");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[record] cannot write /nonexistent-dir/x.pad\n");
  EXPECT_FALSE(pad_recording());
}

TEST(PadRecordingText, FuzzSeedsRunThroughTheFuzzingEntry) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  // This has to stop the test, because a path cannot be built from a null pointer.
  ASSERT_NE(source, nullptr);
  const std::filesystem::path seeds =
      std::filesystem::path(source) / ".." / ".." / "fuzz" / "corpus" / "pad_recording";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pad_recording_fuzz_one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++count;
  }
  // A lower bound, so an empty or misplaced seed folder cannot pass with nothing run.
  EXPECT_GE(count, 3);
  // Empty input may come as a null pointer with size 0 and must be accepted too.
  EXPECT_EQ(pad_recording_fuzz_one(nullptr, 0), 0);
}

}  // namespace
