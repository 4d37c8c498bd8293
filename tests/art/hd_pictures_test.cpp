// The texture pack's HD title and Options pictures: the sizes kept, the
// refusals, the first-run step's stamp, the workers with the clean Options
// picture, a worker that cannot start, and start-up's decisions.
#include "art/title/hd_pictures_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/art/art_fixture.h"
#include "textures/image_io.h"
#include "textures/texture_settings.h"

namespace {

namespace fs = std::filesystem;
using art_test::ArtFolder;
using art_test::StderrFile;
using art_test::wait_until;

// The workers and their state belong to the process, not to a test, so each test must begin and
// end with no worker running and the state reset.
class HdPictures : public testing::Test {
 protected:
  void SetUp() override {
    // The wait comes before the reset, since a worker still running could write its result into
    // the state just cleared. A failed ASSERT here also keeps the test body from running.
    ASSERT_TRUE(wait_until([] { return !title_workers_busy(); }));
    hd_pictures_reset();
  }
  void TearDown() override {
    // EXPECT rather than ASSERT, so the reset below runs even when the wait times out.
    EXPECT_TRUE(wait_until([] { return !title_workers_busy(); }));
    hd_pictures_reset();
  }
};

// Scale is the size over 850x480. 3400x1920 is scale 4: with a largest scale of 2 it is halved
// once to 1700x960, with 4 it stays whole. 5100x2880 is scale 6, halved to 3; 3 is odd, so halving
// stops there although it is above 2.
TEST_F(HdPictures, PicturesAreKeptAtTheirLargestScaleAndHalvedWhileEven) {
  struct Case {
    uint64_t hash;
    int32_t largest;
    const char* name;
    uint32_t width, height;  // in the pack
    uint32_t kept_width, kept_height;
    int32_t scale;
    // A 2x2 block of the checker holds two 0s and two 254s, so one halving gives (0 + 254 + 254 +
    // 0) / 4 = 127. A picture that is not halved starts with the checker's own 0.
    uint8_t value;  // of every channel: the checker 0/254 kept, or its mean
  };
  const Case cases[] = {
      {kOptionsPictureHash, 2, "Options", 3400, 1920, 1700, 960, 2, 127},
      {kTitlePictureHash, 4, "title", 3400, 1920, 3400, 1920, 4, 0},
      {kOptionsPictureHash, 2, "Options", 5100, 2880, 2550, 1440, 3, 127},
      {kOptionsPictureHash, 2, "Options", 1700, 960, 1700, 960, 2, 0},
  };
  ArtFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.width << "x" << c.height);
    folder.write_pack_picture(c.hash, c.width, c.height);
    StderrFile log;
    const std::shared_ptr<const HdPicture> picture = read_hd_picture(c.hash, c.largest, c.name);
    ASSERT_TRUE(picture) << log.text();
    EXPECT_EQ(picture->width, c.kept_width);
    EXPECT_EQ(picture->height, c.kept_height);
    EXPECT_EQ(picture->scale, c.scale);
    // Four bytes a pixel with no row padding. Asserted because the checks below index from both
    // ends of the buffer.
    ASSERT_EQ(picture->pixels.size(), size_t(c.kept_width) * c.kept_height * 4);
    EXPECT_EQ(picture->pixels[0], c.value);
    EXPECT_EQ(picture->pixels[3], 255);
    // Size minus 4 is the first channel of the last pixel, so a picture filled only part way would
    // show here.
    EXPECT_EQ(picture->pixels[picture->pixels.size() - 4], c.value);
    // The time taken stands between the two parts of the log line and differs from run to run, so
    // the parts are searched for separately.
    const std::string line = "[titlevideo] HD " + std::string(c.name) + ": the pack's " +
                             std::to_string(c.width) + "x" + std::to_string(c.height) + " read in ";
    const std::string kept = ", used at " + std::to_string(c.kept_width) + "x" +
                             std::to_string(c.kept_height) + " (x" + std::to_string(c.scale) + ")\n";
    EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(kept), std::string::npos) << log.text();
    // Three of the cases use the same hash and so the same file; removing it keeps a case from
    // reading the picture of the one before.
    fs::remove(folder.pack_picture(c.hash));
  }
}

TEST_F(HdPictures, PicturesOfOtherSizesAndMissingOnesAreRefused) {
  ArtFolder folder;
  struct Case {
    uint32_t width, height;
  };
  // Each size breaks the rule differently: 850x480 is only scale 1, 1700x961 is one row too high,
  // 1800 is no multiple of 850, and 2550x960 is scale 3 across but 2 down.
  for (const Case c : {Case{850, 480}, Case{1700, 961}, Case{1800, 960}, Case{2550, 960}}) {
    folder.write_pack_picture(kOptionsPictureHash, c.width, c.height);
    StderrFile log;
    EXPECT_FALSE(read_hd_picture(kOptionsPictureHash, 2, "Options"));
    EXPECT_NE(log.text().find("[titlevideo] HD Options: the pack's is " + std::to_string(c.width) + "x" +
                              std::to_string(c.height) + ", not a whole multiple of 850x480: the disc's\n"),
              std::string::npos)
        << log.text();
  }
  StderrFile log;
  // No title picture was written to this folder, so this takes the path for a missing file, which
  // has its own message.
  EXPECT_FALSE(read_hd_picture(kTitlePictureHash, 4, "title"));
  EXPECT_NE(
      log.text().find("[titlevideo] HD title: not in the pack (or HD textures off): the disc's picture\n"),
      std::string::npos);
}

TEST_F(HdPictures, TheStampFollowsThePacksOptionsFile) {
  ArtFolder folder;
  folder.write_pack_picture(kTitlePictureHash, 1700, 960);
  // The pack has a title picture, but the stamp looks at the Options picture alone.
  EXPECT_EQ(hd_pictures_stamp(), "none");
  folder.write_pack_picture(kOptionsPictureHash, 1700, 960);
  const std::string path = folder.pack_picture(kOptionsPictureHash).string();
  const FileStat file = file_stat(path.c_str());
  const std::string stamp = hd_pictures_stamp();
  // Size, write time and path are all in the stamp, so a replacement of the same size still
  // changes it through its time.
  EXPECT_EQ(stamp, "1 " + std::to_string(file.size) + " " + std::to_string(file.write_time) + " " + path);
  // Touched: another stamp.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(3));
  EXPECT_NE(hd_pictures_stamp(), stamp);
  // The picture is still in the pack, so "off" shows that the setting is looked at before the
  // file.
  push_texture_settings({.hd_textures = false});
  EXPECT_EQ(hd_pictures_stamp(), "off");
}

TEST_F(HdPictures, TheOptionsWorkerPublishesThePictureItsCleanCopyAndTheBackdrop) {
  ArtFolder folder;
  // White, the pack's picture in texture row order.
  std::vector<uint8_t> white(size_t(1700) * 960 * 4, 255);
  // On an all-white picture a 0 in the clean copy can only come from the blacking, and a 255 means
  // the pixel was left alone.
  folder.write_pack_picture(kOptionsPictureHash, 1700, 960, white);
  StderrFile log;
  ASSERT_TRUE(start_hd_options_worker());
  EXPECT_FALSE(start_hd_options_worker());  // once a run
  // The wait is over before the lock is taken; waiting with it held could block a worker that
  // needs it to publish.
  ASSERT_TRUE(wait_until([] { return !title_workers_busy(); }));
  std::lock_guard lock(hd_pictures_mutex());
  const HdPictureState& state = hd_picture_state();
  EXPECT_EQ(state.options_state, HdWorkerState::done);
  ASSERT_TRUE(state.options_picture);
  ASSERT_TRUE(state.clean_options_picture);
  const HdPicture& clean = *state.clean_options_picture;
  // Page point (x, y) at scale 2: memory row 959 - 2y, column 2x.
  auto at = [&clean](uint32_t x, uint32_t y) {
    // The arguments are already at scale 2: page point (140, 60) is passed as (280, 120) and found
    // in memory row 959 - 120 = 839, column 280.
    return clean.pixels.data() + (size_t(959 - y) * 1700 + x) * 4;
  };
  struct Point {
    uint32_t x, y;  // at scale 2
    bool blacked;
  };
  // The points sit on both sides of the edges: (280, 120) is blacked, while one column left of 280
  // or one row above 120 is not. The upper part ends at column 799, the lower one at column 881
  // and row 941.
  const Point points[] = {{280, 120, true},  {799, 399, true},  {280, 941, true},
                          {881, 941, true},  {800, 120, false}, {279, 300, false},
                          {280, 119, false}, {882, 941, false}, {280, 942, false}};
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
    EXPECT_EQ(at(p.x, p.y)[0], p.blacked ? 0 : 255);
    EXPECT_EQ(at(p.x, p.y)[3], 255);
  }
  // The words are blacked in a separate copy; the published picture keeps every pixel.
  EXPECT_EQ(state.options_picture->pixels, white);
  // The same worker makes the backdrop, so flag and file are both there once it is no longer busy.
  EXPECT_TRUE(title_look_backdrop_ready().load());
  EXPECT_TRUE(fs::exists(folder.video() / "options-clean-hd.png")) << log.text();
}

TEST_F(HdPictures, AWorkerThatCannotStartGivesBackItsCountAndItsTurn) {
  ArtFolder folder;
  folder.write_pack_picture(kTitlePictureHash, 1700, 960);
  StderrFile log;
  title_workers_fail_next_start();
  EXPECT_FALSE(start_hd_title_worker());
  // A worker that never ran cannot lower the count itself, so the failed start has to do it.
  EXPECT_EQ(title_worker_count().load(), 0);
  EXPECT_FALSE(title_workers_busy());
  {
    // The block releases the lock before the next start, which has to change the same state.
    std::lock_guard lock(hd_pictures_mutex());
    // The state must go back to not_started, or the later call would be refused as a second start.
    EXPECT_EQ(hd_picture_state().title_state, HdWorkerState::not_started);
  }
  EXPECT_NE(log.text().find("[titlevideo] the HD title worker could not start: "), std::string::npos);
  // A later call starts it.
  ASSERT_TRUE(start_hd_title_worker());
  ASSERT_TRUE(wait_until([] { return !title_workers_busy(); }));
  std::lock_guard lock(hd_pictures_mutex());
  EXPECT_EQ(hd_picture_state().title_state, HdWorkerState::done);
  ASSERT_TRUE(hd_picture_state().title_picture);
  // 1700x960 is scale 2, under the title's limit of 4, so it is not halved.
  EXPECT_EQ(hd_picture_state().title_picture->scale, 2);
}

TEST_F(HdPictures, StartUpStartsTheWorkersWithAPackAndHdTextures) {
  struct Case {
    bool hd_textures, pack, title_video;
    const char* line;  // logged, or empty
    bool options, title;
  };
  // HD textures off is reported even with a pack there. A title video holds back only the title
  // worker; the Options worker starts all the same.
  const Case cases[] = {
      {false, true, false, "[titlevideo] HD pictures: HD textures off\n", false, false},
      {true, false, false, "[titlevideo] HD pictures: no pack\n", false, false},
      {true, true, true, "", true, false},
      {true, true, false, "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hd_textures << c.pack << c.title_video);
    ArtFolder folder;
    if (c.pack) folder.write_pack_picture(kTitlePictureHash, 1700, 960);
    push_texture_settings({.hd_textures = c.hd_textures, .title_video = c.title_video});
    StderrFile log;
    // The decisions are made during this call, so pack and settings must be in place before it.
    init_hd_pictures();
    ASSERT_TRUE(wait_until([] { return !title_workers_busy(); }));
    if (*c.line != '\0') {
      EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
    }
    std::lock_guard lock(hd_pictures_mutex());
    // Compared with not_started, not done: the pack here holds no Options picture, so only the
    // start is tested, not how the worker ended.
    EXPECT_EQ(hd_picture_state().options_state != HdWorkerState::not_started, c.options);
    EXPECT_EQ(hd_picture_state().title_state != HdWorkerState::not_started, c.title);
    // Without this, the Options state left by the third case would satisfy the fourth case's check
    // without any start.
    hd_picture_state() = HdPictureState{};
  }
}

TEST_F(HdPictures, HdTexturesTurnedOnLaterStartTheOptionsWorkerOnce) {
  ArtFolder folder;
  folder.write_pack_picture(kOptionsPictureHash, 1700, 960);
  StderrFile log;
  // Asking is what starts the worker: the answer is false until the picture has been read, and
  // asking again must not start or log a second read.
  EXPECT_FALSE(title_look_picture_ready());
  EXPECT_FALSE(title_look_picture_ready());
  const std::string line =
      "[titlevideo] HD textures on after boot: the pack's Options picture read for the title look\n";
  ASSERT_TRUE(wait_until([] { return !title_workers_busy(); }));
  EXPECT_TRUE(title_look_picture_ready());
  const std::string text = log.text();
  EXPECT_NE(text.find(line), std::string::npos) << text;
  // The first and the last match are at the same place, so the line was logged exactly once.
  EXPECT_EQ(text.find(line), text.rfind(line)) << text;
}

TEST_F(HdPictures, TheExitWaitEndsWhenTheWorkersDo) {
  ArtFolder folder;
  // A scale 4 picture has to be read and halved, which gives the worker real work while the exit
  // wait begins.
  folder.write_pack_picture(kOptionsPictureHash, 3400, 1920);
  ASSERT_TRUE(start_hd_options_worker());
  // No wait_until here: this call alone must hold the test until the worker has finished.
  wait_title_workers();
  EXPECT_FALSE(title_workers_busy());
}

}  // namespace
