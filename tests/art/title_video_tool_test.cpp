// The video tool (kv-title-video, which tools/title_video runs) on folders of
// generated pictures: the video it writes decodes frame for frame through
// the title video's decoder; a folder it cannot take leaves no file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "art/title/mpeg_video.h"
#include "tests/art/art_fixture.h"
#include "tests/art/mpeg_fixture.h"
#include "textures/image_io.h"

namespace {

namespace fs = std::filesystem;
using art_test::ArtFolder;

struct ToolRun {
  // Stays -1 when the tool did not exit normally, so it can't be mistaken for an exit code.
  int code = -1;
  std::string output;
};

// Runs the tool through the shell and waits for it. Both output streams go to `tool.txt` in
// `folder`, overwritten on each run and read back whole. `arguments` enters the command as it
// stands, so callers put their own single quotes around paths.
ToolRun run_tool(const fs::path& folder, const std::string& arguments) {
  const fs::path log = folder / "tool.txt";
  const std::string command = "'" KV_TITLE_VIDEO_TOOL "' " + arguments + " > '" + log.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(log);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

// Writes pictures numbered from 0. A failed ASSERT here leaves only this function; the calling
// test carries on.
void write_frames(const fs::path& folder, int count, uint32_t width = mpeg_fixture::kWidth) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    char name[32];
    // Zero-padded to three digits, so sorting by name is also sorting by number: frame-002 comes
    // before frame-010.
    std::snprintf(name, sizeof name, "frame-%03d.png", i);
    ASSERT_TRUE(
        png_write_rgba(folder / name, mpeg_fixture::numbered_frame(i, width), width, mpeg_fixture::kHeight));
  }
}

TEST(TitleVideoTool, AFolderOfPicturesBecomesAVideoThatDecodesFrameForFrame) {
  ArtFolder folder;
  write_frames(folder.root() / "frames", 20);
  // A file that is no picture must not count: the tool still has to report 20 frames.
  std::ofstream(folder.root() / "frames" / "notes.txt") << "not a picture";
  const fs::path video = folder.video() / "title.mpg";
  const ToolRun run = run_tool(
      folder.root(), "--rate 25 '" + (folder.root() / "frames").string() + "' '" + video.string() + "'");
  ASSERT_EQ(run.code, 0) << run.output;
  EXPECT_NE(run.output.find(video.string() + ": 20 frames of 160x96 at 25 a second"), std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(video.string() + ".tmp"));

  auto decoder = MpegVideo::open(video.string());
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->width(), 160u);
  EXPECT_EQ(decoder->frame_rate(), 25.0);
  std::vector<int64_t> numbers;
  // The number is read back from the decoded pixels rather than from the frame's index, so a
  // dropped, repeated or swapped picture shows up.
  decoder->set_video_callback([&numbers](const MpegFrame& frame) {
    std::vector<uint8_t> rgba(size_t(frame.width) * frame.height * 4);
    mpeg_frame_to_rgba(frame, rgba.data(), size_t(frame.width) * 4);
    numbers.push_back(mpeg_fixture::frame_number(rgba.data(), frame.width, frame.height, false));
  });
  // 20 frames at 25 a second last 0.8 s, so 10 s runs well past the end and would also bring out
  // surplus frames.
  decoder->decode(10.0);
  std::vector<int64_t> expected(20);
  for (int64_t i = 0; i < 20; ++i) expected[size_t(i)] = i;
  EXPECT_EQ(numbers, expected);
}

TEST(TitleVideoTool, WhatItCannotTakeLeavesNoFile) {
  ArtFolder folder;
  write_frames(folder.root() / "mixed", 3);
  // Differs from the three 160-wide frames in width alone, and sorts after them.
  ASSERT_TRUE(png_write_rgba(folder.root() / "mixed" / "frame-009.png", mpeg_fixture::numbered_frame(9, 176),
                             176, mpeg_fixture::kHeight));
  fs::create_directories(folder.root() / "empty");
  const fs::path video = folder.video() / "title.mpg";
  struct Case {
    std::string arguments;
    int code;
    std::string said;
  };
  // Exit code 1 goes with a folder that can't be used, 2 with a wrong command line. The last case
  // has both faults, and the usage message is expected.
  const Case cases[] = {
      {"'" + (folder.root() / "mixed").string() + "' '" + video.string() + "'", 1,
       "NOT written: " + (folder.root() / "mixed" / "frame-009.png").string() + " is not a 160x96 picture"},
      {"'" + (folder.root() / "empty").string() + "' '" + video.string() + "'", 1, "no PNG pictures in "},
      {"--rate 23 '" + (folder.root() / "empty").string() + "' '" + video.string() + "'", 2, "usage: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = run_tool(folder.root(), c.arguments);
    EXPECT_EQ(run.code, c.code) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    // All cases share this output path, so a file left by one would fail the later ones too.
    EXPECT_FALSE(fs::exists(video));
    EXPECT_FALSE(fs::exists(video.string() + ".tmp"));
  }
}

}  // namespace
