// The HD portraits from a texture pack: the pictures accepted or refused by
// size, the stamps that keep a maker from working twice, and the deferral
// over the running title.
#include "frontend/launcher/hd_portraits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xxhash.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "frontend/settings.h"
#include "tests/frontend/launcher/launcher_fixture.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::build_tpl;
using launcher_test::LauncherTest;
using launcher_test::menu_images;
using launcher_test::read_png;
using launcher_test::write_disc;
using launcher_test::write_pack_picture;
using testing::HasSubstr;

// Fixture with a chosen disc whose menu file holds portraits of known solid colours. The tests
// name pack pictures by the hashes of those textures, open the pack, run a maker, then check the
// PNGs and the stamp file it leaves. A maker's answer can come from memory in portrait_state(),
// from the stamp file or from real work, and the tests clear one or the other to tell these apart.
class HdPortraitsTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    write_disc("disc.iso", build_tpl(62, menu_images()));
    // This must follow the base SetUp, which clears the chosen path.
    chosen_disc_path() = "disc.iso";
    settings.hd_textures = true;
  }
  fs::path pack() const { return dir() / "pack"; }
  // Builds the same CMPR bytes the disc holds for character c and hashes them with seed 0. The
  // result goes into the pack picture's file name, so it has to equal the hash of the texture on
  // the disc.
  static uint64_t portrait_hash(int32_t c) {
    const auto data =
        launcher_test::solid_cmpr(kPortraitWidth, kPortraitHeight, launcher_test::portrait_colour(c));
    return XXH64(data.data(), data.size(), 0);
  }
  // A missing file reads as an empty string, so a comparison with a stamp fails instead of
  // throwing.
  std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Runs `maker` afresh (nothing remembered) and returns the log.
  template <typename Maker>
  std::string run(Maker maker, bool* result) {
    // Only the remembered results are cleared; a stamp file on disk stays and can still stop the
    // maker.
    portrait_state().default_hd_setting = portrait_state().hd_portraits_setting = -1;
    testing::internal::CaptureStderr();
    *result = maker();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(HdPortraitsTest, DefaultsHdPictureIsCutFromWholeMultiplesOfTheTitlePicture) {
  struct Case {
    uint32_t width, height;
    bool made;
    uint32_t card_width, card_height;
  };
  // The card is a 615x434 part of the 640x480 title, scaled. 1280 is 2 times, giving 1230x868.
  // 3200 is 5 times, then halved: 3075x2170 becomes 1537x1085, the half pixel dropped. 640 is only
  // 1 time, and 1300 is no whole multiple.
  for (const Case& c : {Case{1280, 960, true, 1230, 868}, Case{640, 480, false, 0, 0},
                        Case{3200, 2400, true, 1537, 1085}, Case{1300, 975, false, 0, 0}}) {
    SCOPED_TRACE(c.width);
    fs::remove_all(pack());
    // A refused case expects no DefaultHD.png, which read_png reports as 0x0, so the picture made
    // by the case before has to go.
    fs::remove_all(made_file("portraits"));
    portrait_state() = PortraitState{};
    write_pack_picture(pack(), 14, 640, 480, kTitleTextureHash, c.width, c.height);
    open_pack(pack());
    const std::string stamp = default_hd_stamp();
    ASSERT_THAT(stamp, testing::StartsWith("default-hd 1 "));
    EXPECT_THAT(stamp, testing::EndsWith(" " + texpack_path(14, 640, 480, kTitleTextureHash)));
    // Starts as the wrong answer, so the check passes only on what the maker returned.
    bool made = !c.made;
    const std::string log = run(make_default_hd_portrait, &made);
    EXPECT_EQ(made, c.made);
    const auto picture = read_png(portraits_folder() + "DefaultHD.png");
    EXPECT_EQ(picture.width, c.card_width);
    EXPECT_EQ(picture.height, c.card_height);
    // Success and failure write the same stamp; only the "failed " in front tells them apart.
    EXPECT_EQ(read(default_hd_stamp_path()), (c.made ? "" : "failed ") + stamp + "\n");
    if (!c.made) {
      EXPECT_THAT(log, HasSubstr("the pack's is " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 ", not 2 or more times 640x480"));
    } else {
      // The card's first row is the mean of the pack's rows 434a - 1 down
      // to 434a - f (grey y % 256 each).
      const uint32_t a = c.width / 640, f = c.width >= 2560 ? c.width / 1280 : 1;
      uint32_t sum = 0;
      for (uint32_t k = 1; k <= f; ++k) sum += (434 * a - k) % 256;
      // Each of the f rows gives f equal pixels to the block, and f * f / 2 rounds to nearest. At
      // 1280, row 867 alone gives 867 % 256 = 99. At 3200, rows 2169 and 2168 give 121 + 120 =
      // 241, and (2 * 241 + 2) / 4 = 121.
      EXPECT_EQ(picture.rgba[0], (f * sum + f * f / 2) / (f * f));
    }
    // Remembered for the setting; a failure is not tried again for its stamp.
    testing::internal::CaptureStderr();
    EXPECT_EQ(make_default_hd_portrait(), c.made);
    // The call above could answer from memory. Clearing it acts as a new start, so the next call
    // has only the stamp file to go by, and it must stay silent too.
    portrait_state() = PortraitState{};
    EXPECT_EQ(make_default_hd_portrait(), c.made);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(HdPortraitsTest, TwelvePackPortraitsAreWrittenRowsReversed) {
  // 252x178 is exactly 2 times the 126x89 of the game's portrait.
  for (int32_t c = 1; c <= 12; ++c) write_pack_picture(pack(), 14, 126, 89, portrait_hash(c), 252, 178);
  open_pack(pack());
  std::vector<uint64_t> hashes;
  ASSERT_EQ(pack_portrait_sources(&hashes).size(), 12u);
  // The hashes come in character order, with character 12 at index 11.
  EXPECT_EQ(hashes[11], portrait_hash(12));
  EXPECT_THAT(hd_portraits_stamp(), testing::StartsWith("portraits-hd 1 "));
  bool made = false;
  EXPECT_THAT(run(make_hd_portraits, &made), HasSubstr("HD portraits made from the pack (12, "));
  EXPECT_TRUE(made);
  for (int32_t c = 1; c <= 12; ++c) {
    const auto picture = read_png(made_file(hd_portrait_path(c)));
    ASSERT_EQ(picture.width, 252u);
    ASSERT_EQ(picture.height, 178u);
    // The 178 rows have greys 0 to 177, below 256, so the grey is the row number itself.
    EXPECT_EQ(picture.rgba[0], 177);  // the pack's last row first
  }
  EXPECT_EQ(read(hd_portraits_stamp_path()), hd_portraits_stamp() + "\n");
}

TEST_F(HdPortraitsTest, AWrongPortraitLeavesAFailedStampUntilItsFileChanges) {
  // Only character 11 is wrong: its height is 2 times 89, but 250 is not a multiple of 126, so one
  // bad side is enough.
  for (int32_t c = 1; c <= 12; ++c)
    write_pack_picture(pack(), 14, 126, 89, portrait_hash(c), c == 11 ? 250 : 252, 178);
  open_pack(pack());
  bool made = true;
  const std::string stamp = hd_portraits_stamp();
  EXPECT_THAT(run(make_hd_portraits, &made),
              HasSubstr(std::string("HD portraits NOT made: the pack's ") + character_name(11) +
                        " is 250x178, not a whole multiple of 126x89"));
  EXPECT_FALSE(made);
  // The portraits are written in order and the work stops at the bad one: 1 to 10 stay on disk, 11
  // and 12 are never written. Finding some files therefore does not mean the set is complete; the
  // stamp tells that.
  for (int32_t c = 1; c <= 12; ++c) EXPECT_EQ(fs::exists(made_file(hd_portrait_path(c))), c <= 10) << c;
  EXPECT_EQ(read(hd_portraits_stamp_path()), "failed " + stamp + "\n");

  // The next start: nothing tried while the file is the same.
  portrait_state() = PortraitState{};
  EXPECT_EQ(run(make_hd_portraits, &made), "");
  EXPECT_FALSE(made);
  // Mended in the pack: the stamp changes, so it is made.
  write_pack_picture(pack(), 14, 126, 89, portrait_hash(11), 252, 178);
  const std::string mended = texpack_path(14, 126, 89, portrait_hash(11));
  // The rewrite may come so soon after the first write that both get the same file time, so the
  // time is moved 5 seconds on to make the change certain.
  fs::last_write_time(mended, fs::last_write_time(mended) + std::chrono::seconds(5));
  open_pack(pack());
  portrait_state() = PortraitState{};
  run(make_hd_portraits, &made);
  EXPECT_TRUE(made);
}

TEST_F(HdPortraitsTest, NothingIsTouchedWithoutAPackOrWithHdTexturesOff) {
  bool made = true;
  EXPECT_EQ(default_hd_stamp(), "");
  EXPECT_EQ(run(make_default_hd_portrait, &made), "");
  EXPECT_FALSE(made);
  write_pack_picture(pack(), 14, 640, 480, kTitleTextureHash, 1280, 960);
  open_pack(pack());
  // The pack stays open, so the setting alone has to give the same empty answers as having no
  // pack.
  settings.hd_textures = false;
  EXPECT_EQ(default_hd_stamp(), "");
  EXPECT_TRUE(pack_portrait_sources(nullptr).empty());
  EXPECT_FALSE(run(make_default_hd_portrait, &made).size());
  // Not even a failed stamp may be left, since that could keep the maker from trying once HD
  // textures are on again.
  EXPECT_FALSE(fs::exists(default_hd_stamp_path()));
}

TEST_F(HdPortraitsTest, OverTheRunningTitleTheMakersWaitWithOneNote) {
  write_pack_picture(pack(), 14, 640, 480, kTitleTextureHash, 1280, 960);
  open_pack(pack());
  menu_state().skin = PageSkin::Title;
  bool made = true;
  // run() clears the remembered results before each call, so it is not those that hold back the
  // second note. Both logs are joined to show that one note came out in total.
  const std::string log = run(make_default_hd_portrait, &made) + run(make_default_hd_portrait, &made);
  EXPECT_FALSE(made);
  EXPECT_EQ(log,
            "[frontend] HD portraits not made over a live title page (the disc's are shown): made at the "
            "next page that stops the game, or the next start\n");
  // Nothing was remembered: the next page that stops the game makes it.
  menu_state().skin = PageSkin::Plain;
  testing::internal::CaptureStderr();
  // Called directly and not through run(), which would clear the remembered result and hide a
  // wrongly stored failure.
  EXPECT_TRUE(make_default_hd_portrait());
  testing::internal::GetCapturedStderr();
}

}  // namespace
