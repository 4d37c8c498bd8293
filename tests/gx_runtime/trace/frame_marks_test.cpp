// Frame marks: numbering, the report seven seconds later, and the WAV file
// of the audio around the mark.
#include "gx_runtime/trace/frame_marks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sdk/audio/audio_capture.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t S = 1'000'000'000;

class FrameMarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kv-marks-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    setenv("KV_MARK_DIR", dir_.c_str(), 1);
    frame_marks_reset();
    audio_capture_reset();
  }
  void TearDown() override {
    frame_marks_wait_writers();
    unsetenv("KV_MARK_DIR");
    fs::remove_all(dir_);
  }
  void present(uint64_t number, uint64_t time) {
    FrameHistoryEntry e{};
    e.time_ns = time;
    e.present = number;
    frame_marks_present(e, time);
  }
  fs::path dir_;
};

TEST_F(FrameMarksTest, TwoPressesGiveTwoMarksWrittenSevenSecondsLater) {
  // One second of a 48 kHz tone's worth of frames, then marks.
  std::vector<int16_t> samples(48000 * 2);
  for (size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<int16_t>(k);
  audio_capture_push(samples.data(), 48000, 48000);
  testing::internal::CaptureStderr();
  present(1, 1 * S);
  request_frame_mark();
  request_frame_mark();
  present(2, 1 * S + S / 60);
  present(3, 5 * S);
  present(4, 8 * S + S / 60);  // a gap of more than 7 s: both marks are due
  frame_marks_wait_writers();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[mark 1] marked at 1.017 s (present 2); writing it out in 7 s"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[mark 2] marked at 1.017 s"), std::string::npos);
  EXPECT_LT(log.find("[mark 1] summary"), log.find("[mark 2] summary"));
  EXPECT_NE(log.find("SLOW"), std::string::npos);  // the 3.98 s present gap

  for (const char* name : {"mark-1.wav", "mark-2.wav"}) {
    std::ifstream in(dir_ / name, std::ios::binary);
    const std::vector<uint8_t> wav(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(wav.size(), 44u + 48000 * 4) << name;
    uint32_t rate = 0, data = 0;
    uint16_t channels = 0, bits = 0;
    std::memcpy(&channels, wav.data() + 22, 2);
    std::memcpy(&rate, wav.data() + 24, 4);
    std::memcpy(&bits, wav.data() + 34, 2);
    std::memcpy(&data, wav.data() + 40, 4);
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(data, 48000u * 4);
  }
}

// The run ending before a mark is due: the mark registered at a present and
// one asked for after the last present are both written out at the end, cut
// to what was recorded, their files whole when the finish returns.
TEST_F(FrameMarksTest, MarksStillWaitingAreWrittenWhenTheRunEnds) {
  std::vector<int16_t> samples(48000 * 2, 7);  // one second of frames
  audio_capture_push(samples.data(), 48000, 48000);
  testing::internal::CaptureStderr();
  present(1, 10 * S);
  request_frame_mark();
  present(2, 11 * S);
  request_frame_mark();  // M, then quit at once
  frame_marks_finish(11 * S + S / 2);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[mark 1] the run ends 0.5 s after the mark: written out with what was recorded"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[mark 2] the run ends 0.0 s after the mark"), std::string::npos) << log;
  EXPECT_NE(log.find("[mark 2] audio: " + (dir_ / "mark-2.wav").string() + " (1.0 s, the mark 1.0 s in)"),
            std::string::npos)
      << log;
  for (const char* name : {"mark-1.wav", "mark-2.wav"}) {
    ASSERT_TRUE(fs::exists(dir_ / name)) << name;
    EXPECT_EQ(fs::file_size(dir_ / name), 44u + 48000 * 4) << name;  // all the recorded second
  }
  testing::internal::CaptureStderr();
  frame_marks_finish(20 * S);  // nothing left to write
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A good WAV is written without a word; a failed one names the step and
// leaves no temporary file.
TEST_F(FrameMarksTest, AMarkWavIsReportedAsItWent) {
  fs::create_directories(dir_);
  std::string error;
  EXPECT_TRUE(write_mark_wav((dir_ / "good.wav").string(), std::vector<int16_t>(96, 1), 48000, &error))
      << error;
  EXPECT_EQ(fs::file_size(dir_ / "good.wav"), 44u + 96 * 2);
  fs::create_directories(dir_ / "taken.wav" / "inside");
  EXPECT_FALSE(write_mark_wav((dir_ / "taken.wav").string(), std::vector<int16_t>(96, 1), 48000, &error));
  EXPECT_EQ(error, "replacing " + (dir_ / "taken.wav").string() + ": Is a directory");
  EXPECT_FALSE(fs::exists(dir_ / "taken.wav.tmp"));

  // Through a mark: no "could not write" line for a file that was written.
  testing::internal::CaptureStderr();
  present(1, S);
  request_frame_mark();
  present(2, 2 * S);
  present(3, 9 * S);
  frame_marks_wait_writers();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(dir_ / "mark-1.wav"));
  EXPECT_EQ(log.find("could not write"), std::string::npos) << log;
}

TEST_F(FrameMarksTest, WithoutAMarkDirTheAudioGoesToLogs) {
  unsetenv("KV_MARK_DIR");
  const fs::path old = fs::current_path();
  fs::create_directories(dir_);
  fs::current_path(dir_);
  present(1, S);
  request_frame_mark();
  present(2, 2 * S);
  present(3, 9 * S);
  frame_marks_wait_writers();
  EXPECT_TRUE(fs::exists(dir_ / "logs" / "mark-1.wav"));
  fs::current_path(old);
}

}  // namespace
