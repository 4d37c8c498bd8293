// The title video's decoder on fixtures made by the video tool's encoder:
// frames in order with their numbers, looping, decoding by time, the exact
// seek, a truncated file, a file that is no MPEG stream, and the colour
// conversion.
#include "art/title/mpeg_video.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/art/art_fixture.h"
#include "tests/art/mpeg_fixture.h"

namespace {

namespace fs = std::filesystem;
using art_test::ArtFolder;
using mpeg_fixture::frame_number;
using mpeg_fixture::kHeight;
using mpeg_fixture::kRate;
using mpeg_fixture::kWidth;

struct Seen {
  int64_t index;
  int64_t number;  // as the picture shows it
  double time;
};

// Records every frame the video hands out, with the number its picture shows.
void record_frames(MpegVideo& video, std::vector<Seen>& seen) {
  video.set_video_callback([&seen](const MpegFrame& frame) {
    std::vector<uint8_t> rgba(size_t(frame.width) * frame.height * 4, 0);
    mpeg_frame_to_rgba(frame, rgba.data(), size_t(frame.width) * 4);
    seen.push_back({frame.index, frame_number(rgba.data(), frame.width, frame.height, false), frame.time});
  });
}

TEST(MpegVideo, FramesComeInOrderOnePerFrameTimeAndTheStreamLoops) {
  ArtFolder folder;
  const fs::path path = folder.root() / "numbered.mpg";
  mpeg_fixture::make_numbered_video(path, 30);
  auto video = MpegVideo::open(path.string());
  ASSERT_TRUE(video);
  EXPECT_EQ(video->width(), kWidth);
  EXPECT_EQ(video->height(), kHeight);
  EXPECT_DOUBLE_EQ(video->frame_rate(), kRate);
  video->set_looping(true);
  std::vector<Seen> seen;
  record_frames(*video, seen);
  // One frame time a call: one frame a call, numbered as encoded.
  for (int call = 0; call < 30; ++call) {
    video->decode(1.0 / kRate);
    ASSERT_EQ(seen.size(), size_t(call + 1)) << "call " << call;
    EXPECT_EQ(seen.back().index, call);
    EXPECT_EQ(seen.back().number, call);
    EXPECT_NEAR(seen.back().time, double(call) / kRate, 1e-9);
  }
  // The last frame's call met the end: the play time is back at 0, and
  // frame 0 comes again.
  EXPECT_DOUBLE_EQ(video->time(), 0.0);
  video->decode(0.5);
  ASSERT_GE(seen.size(), 31u);
  EXPECT_EQ(seen[30].index, 0);
  EXPECT_EQ(seen[30].number, 0);
  EXPECT_EQ(seen.back().number, 12);  // 0.5 s at 25 a second: frames 0 to 12
  EXPECT_FALSE(video->ended());
}

TEST(MpegVideo, WithoutLoopingTheEndStays) {
  ArtFolder folder;
  const fs::path path = folder.root() / "numbered.mpg";
  mpeg_fixture::make_numbered_video(path, 8, {.key_interval = 4, .b_frames = 0});
  auto video = MpegVideo::open(path.string());
  ASSERT_TRUE(video);
  std::vector<Seen> seen;
  record_frames(*video, seen);
  video->decode(100.0);
  video->decode(1.0);
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen.back().number, 7);
  EXPECT_TRUE(video->ended());
}

TEST(MpegVideo, AnExactSeekGivesTheFrameShownThenAndPlayGoesOnFromIt) {
  ArtFolder folder;
  const fs::path path = folder.root() / "ten-seconds.mpg";
  mpeg_fixture::make_numbered_video(path, 10 * kRate);
  auto video = MpegVideo::open(path.string());
  ASSERT_TRUE(video);
  std::vector<Seen> seen;
  record_frames(*video, seen);
  struct Case {
    double seconds;
    bool exact;
    int64_t lowest, highest;  // the frame's number
  };
  const Case cases[] = {
      {8.0, true, 200, 200}, {7.99, true, 199, 199}, {8.039, true, 200, 200}, {0.0, true, 0, 0},
      {3.0, true, 75, 75},   {99.0, true, 249, 249}, {8.0, false, 189, 200},  {0.3, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << (c.exact ? " exact" : " to a key frame"));
    seen.clear();
    ASSERT_TRUE(video->seek(c.seconds, c.exact));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_GE(seen[0].number, c.lowest);
    EXPECT_LE(seen[0].number, c.highest);
    EXPECT_EQ(seen[0].index, seen[0].number);
    if (!c.exact) {
      EXPECT_EQ(seen[0].number % 12, 0);
    }
  }
  // After the exact seek to 8 s (frame 200, shown until 8.04 s) play goes
  // on with frame 201.
  seen.clear();
  ASSERT_TRUE(video->seek(8.0, true));
  EXPECT_DOUBLE_EQ(video->time(), 8.0);
  video->decode(1.0 / kRate);
  EXPECT_EQ(seen.size(), 1u);
  video->decode(1.0 / kRate);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].number, 201);
  EXPECT_EQ(seen[1].index, 201);
}

TEST(MpegVideo, ATruncatedFileGivesItsFramesUpToTheCut) {
  ArtFolder folder;
  const fs::path whole = folder.root() / "whole.mpg";
  mpeg_fixture::make_numbered_video(whole, 50);
  const fs::path cut = folder.root() / "cut.mpg";
  fs::copy_file(whole, cut);
  fs::resize_file(cut, fs::file_size(whole) / 2);
  auto video = MpegVideo::open(cut.string());
  ASSERT_TRUE(video);
  EXPECT_EQ(video->width(), kWidth);
  video->set_looping(true);
  std::vector<Seen> seen;
  record_frames(*video, seen);
  for (int call = 0; call < 200; ++call) video->decode(0.1);
  ASSERT_FALSE(seen.empty());
  // The first pass runs from 0 to some frame before the end, then it loops.
  size_t first_pass = 1;
  while (first_pass < seen.size() && seen[first_pass].index != 0) ++first_pass;
  ASSERT_LT(first_pass, seen.size()) << "never looped";
  EXPECT_GT(first_pass, 5u);
  EXPECT_LT(first_pass, 50u);
  // The last pictures before the cut lose the pictures they refer to.
  for (size_t i = 0; i + 3 < first_pass; ++i) EXPECT_EQ(seen[i].number, int64_t(i));
  EXPECT_TRUE(video->seek(0.2, true));
}

TEST(MpegVideo, AFileThatIsNoMpegHasNoSizeNoRateAndNoFrame) {
  ArtFolder folder;
  const fs::path text = folder.root() / "notes.mpg";
  std::ofstream(text) << std::string(100000, 'x');
  const fs::path empty = folder.root() / "empty.mpg";
  std::ofstream(empty).close();
  for (const fs::path& path : {text, empty}) {
    SCOPED_TRACE(path.string());
    auto video = MpegVideo::open(path.string());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->width(), 0u);
    EXPECT_EQ(video->height(), 0u);
    EXPECT_EQ(video->frame_rate(), 0.0);
    std::vector<Seen> seen;
    record_frames(*video, seen);
    video->set_looping(true);
    video->decode(1.0);
    EXPECT_FALSE(video->seek(1.0, true));
    EXPECT_TRUE(seen.empty());
  }
  // Nothing to open: no file, a folder, a device.
  for (const char* path : {"/no/such/title.mpg", "/tmp", "/dev/zero"})
    EXPECT_FALSE(MpegVideo::open(path)) << path;
}

TEST(MpegVideo, ColoursConvertByStudioRangeBt601AndAlphaIsLeftAlone) {
  struct Case {
    uint8_t y, cb, cr;
    uint8_t r, g, b;
  };
  const Case cases[] = {
      {16, 128, 128, 0, 0, 0},  {235, 128, 128, 255, 255, 255}, {126, 128, 128, 128, 128, 128},
      {0, 128, 128, 0, 0, 0},   {255, 128, 128, 255, 255, 255}, {81, 90, 240, 255, 0, 0},
      {145, 54, 34, 0, 255, 1}, {41, 240, 110, 0, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.y) << " " << int(c.cb) << " " << int(c.cr));
    // A 2 x 2 frame: one chroma sample for all four pixels.
    const uint8_t y[4] = {c.y, c.y, c.y, c.y};
    const MpegFrame frame{.width = 2, .height = 2, .y = y, .cb = &c.cb, .cr = &c.cr, .y_stride = 2};
    uint8_t rgba[16];
    std::fill(std::begin(rgba), std::end(rgba), 7);
    mpeg_frame_to_rgba(frame, rgba, 8);
    for (int p = 0; p < 4; ++p) {
      EXPECT_NEAR(rgba[p * 4], c.r, 1);
      EXPECT_NEAR(rgba[p * 4 + 1], c.g, 1);
      EXPECT_NEAR(rgba[p * 4 + 2], c.b, 1);
      EXPECT_EQ(rgba[p * 4 + 3], 7);
    }
  }
}

}  // namespace
