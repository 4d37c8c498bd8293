// The title video's reader: the frames it stores (bottom row first, alpha
// 255), its passes by the request clock (nothing before the first request,
// halted when the requests stop, at most 0.1 s at once), and the reader
// thread itself on a fixture.
#include "art/title/title_video.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "art/title/mpeg_video.h"
#include "tests/art/art_fixture.h"
#include "tests/art/mpeg_fixture.h"

namespace {

namespace fs = std::filesystem;
using art_test::ArtFolder;

TEST(TitleVideo, ThePathIsTheResourceFoldersVideo) {
  ArtFolder folder;
  EXPECT_EQ(title_video_path(), (folder.res() / "video" / "title.mpg").string());
}

TEST(TitleVideo, AFrameIsStoredBottomRowFirstWithAlpha255) {
  TitleVideoFrame& shared = title_video_frame();
  // 2 x 3, each row its own luma; the middle row of an odd height stays.
  const uint8_t y[6] = {16, 16, 126, 126, 235, 235};
  const uint8_t chroma[4] = {128, 128, 128, 128};
  const uint64_t before = shared.frame_count.load();
  on_title_video_frame({.width = 2,
                        .height = 3,
                        .y = y,
                        .cb = chroma,
                        .cr = chroma,
                        .y_stride = 2,
                        .cb_stride = 1,
                        .cr_stride = 1});
  {
    std::lock_guard lock(shared.mutex);
    ASSERT_EQ(shared.width, 2u);
    ASSERT_EQ(shared.height, 3u);
    ASSERT_EQ(shared.pixels.size(), 24u);
    const uint8_t rows[3] = {255, 128, 0};  // memory rows: the frame's bottom first
    for (int row = 0; row < 3; ++row)
      for (int x = 0; x < 2; ++x) {
        const uint8_t* p = shared.pixels.data() + (row * 2 + x) * 4;
        EXPECT_EQ(p[0], rows[row]) << row;
        EXPECT_EQ(p[3], 255);
      }
  }
  EXPECT_EQ(shared.frame_count.load(), before + 1);
  // A frame of another size replaces the first whole.
  const uint8_t one[1] = {235};
  on_title_video_frame({.width = 1,
                        .height = 1,
                        .y = one,
                        .cb = chroma,
                        .cr = chroma,
                        .y_stride = 1,
                        .cb_stride = 1,
                        .cr_stride = 1});
  std::lock_guard lock(shared.mutex);
  EXPECT_EQ(shared.width, 1u);
  EXPECT_EQ(shared.height, 1u);
  EXPECT_EQ(shared.pixels, (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(TitleVideo, PassesDecodeOnlyWhileAskedAndAtMostATenthOfASecond) {
  ArtFolder folder;
  const fs::path path = folder.root() / "numbered.mpg";
  mpeg_fixture::make_numbered_video(path, 40);
  auto video = MpegVideo::open(path.string());
  ASSERT_TRUE(video);
  video->set_looping(true);
  std::vector<int64_t> frames;
  video->set_video_callback([&frames](const MpegFrame& frame) { frames.push_back(frame.index); });
  std::atomic<int64_t>& last_request = title_video_frame().last_request_ms;

  // Never asked: a clock near 0 at start decodes nothing.
  last_request.store(kTitleVideoNeverRequested);
  EXPECT_EQ(title_video_pass(*video, 0.04, 0), 0.0);
  EXPECT_EQ(title_video_pass(*video, 0.04, 500), 0.0);
  EXPECT_TRUE(frames.empty());

  // Asked at 1000 ms: frame 0; a long step decodes 0.1 s only (1 to 3).
  last_request.store(1000);
  EXPECT_DOUBLE_EQ(title_video_pass(*video, 0.04, 1000), 0.04);
  EXPECT_DOUBLE_EQ(title_video_pass(*video, 5.0, 1999), 0.1);
  EXPECT_EQ(frames, (std::vector<int64_t>{0, 1, 2, 3}));

  // The requests stop: 1000 ms after the last one the video halts on its frame.
  EXPECT_EQ(title_video_pass(*video, 0.5, 2000), 0.0);
  EXPECT_EQ(title_video_pass(*video, 3.0, 9000), 0.0);
  EXPECT_EQ(frames.size(), 4u);

  // They resume: on from frame 4, the first pass 0.1 s however long the pause.
  last_request.store(9000);
  EXPECT_DOUBLE_EQ(title_video_pass(*video, 7.0, 9004), 0.1);
  EXPECT_EQ(frames, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
  last_request.store(kTitleVideoNeverRequested);
}

TEST(TitleVideo, TheReaderOpensLogsAndDecodesOnlyOnceAsked) {
  ArtFolder folder;
  fs::create_directories(folder.video());
  mpeg_fixture::make_numbered_video(folder.video() / "title.mpg", 50);
  TitleVideoFrame& shared = title_video_frame();
  shared.last_request_ms.store(kTitleVideoNeverRequested);
  const uint64_t before = shared.frame_count.load();
  const std::string path = title_video_path();
  art_test::StderrFile log;
  // The reader runs until the process ends, as in the program.
  std::thread(title_video_reader, path).detach();
  const std::string opened = "[titlevideo] " + path + ": 160x96 at 25 a second\n";
  ASSERT_TRUE(art_test::wait_until([&] { return log.text().find(opened) != std::string::npos; }))
      << log.text();
  EXPECT_EQ(shared.frame_count.load(), before);

  // Asked: frames arrive, the picture's rows from its bottom (the blue
  // band), every alpha 255.
  ASSERT_TRUE(art_test::wait_until([&] {
    note_title_video_request();
    return shared.frame_count.load() >= before + 3;
  }));
  std::lock_guard lock(shared.mutex);
  ASSERT_EQ(shared.width, mpeg_fixture::kWidth);
  ASSERT_EQ(shared.height, mpeg_fixture::kHeight);
  const uint8_t* bottom = shared.pixels.data();
  EXPECT_LT(bottom[0], 60);
  EXPECT_GT(bottom[2], 180);
  const uint8_t* top = shared.pixels.data() + size_t(shared.height - 1) * shared.width * 4;
  EXPECT_GT(top[0], 180);
  EXPECT_LT(top[2], 60);
  for (size_t at = 3; at < shared.pixels.size(); at += 4) ASSERT_EQ(shared.pixels[at], 255) << at;
  shared.last_request_ms.store(kTitleVideoNeverRequested);
}

// (That it gives no frame is the decoder's test: the reader of the fixture
// above still runs in this process and would answer the requests.)
TEST(TitleVideo, AFileThatIsNoMpegIsLoggedWithSizesAndRate0) {
  ArtFolder folder;
  const fs::path path = folder.root() / "notes.mpg";
  std::ofstream(path) << std::string(5000, 'x');
  art_test::StderrFile log;
  std::thread(title_video_reader, path.string()).detach();
  const std::string line = "[titlevideo] " + path.string() + ": 0x0 at 0 a second\n";
  ASSERT_TRUE(art_test::wait_until([&] { return log.text().find(line) != std::string::npos; })) << log.text();
}

TEST(TitleVideo, AFileThatCannotBeOpenedEndsTheReaderWithOneLine) {
  art_test::StderrFile log;
  title_video_reader("/no/such/title.mpg");
  EXPECT_NE(log.text().find("[titlevideo] /no/such/title.mpg could not be read\n"), std::string::npos);
}

}  // namespace
