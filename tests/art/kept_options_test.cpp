// The kept Options picture and the title look's files: "options.rgba" read
// and written, the game's texture decoded, the scroll marks, the clean
// Options picture, and the HD backdrop with its stamp.
#include "art/title/kept_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "art/title/options_words.h"
#include "platform/files.h"
#include "tests/art/art_fixture.h"
#include "textures/image_io.h"

namespace {

namespace fs = std::filesystem;
using art_test::ArtFolder;
using art_test::StderrFile;

// Makes the missing folders first, as an ofstream does not create them. The stream is a temporary,
// closed at the end of its statement, so the file is complete on return.
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Loads and copies under one lock, so the result cannot change while a test compares it. After a
// reset this shows what the file gives; with a picture already in memory it shows that one.
std::vector<uint8_t> kept_copy() {
  std::lock_guard lock(kept_options_mutex());
  load_options_rgba();
  return kept_options_picture();
}

// A failed read is reported but does not stop the test; the caller's checks of size and pixels
// then fail too. Both pointers are written through and must not be null.
std::vector<uint8_t> read_png(const fs::path& path, uint32_t* width, uint32_t* height) {
  std::vector<uint8_t> pixels;
  EXPECT_TRUE(load_png_rgba(path.string(), pixels, *width, *height)) << path;
  return pixels;
}

class KeptOptions : public testing::Test {
 protected:
  void SetUp() override { kept_options_reset(); }
  // The title look also uses the Options words, which have their own state and mutex, so they are
  // cleared here as well.
  void TearDown() override {
    kept_options_reset();
    std::lock_guard lock(options_words_mutex());
    options_words_reset();
  }
};

TEST_F(KeptOptions, OptionsRgbaIsTakenOnlyWhenItHoldsAWholePicture) {
  struct Case {
    size_t size;
    bool kept;
  };
  // One byte short is refused, the exact size is taken, and a longer file is cut to its first
  // kOptionsRgbaBytes bytes.
  for (const Case c : {Case{kOptionsRgbaBytes - 1, false}, Case{kOptionsRgbaBytes, true},
                       Case{kOptionsRgbaBytes + 7, true}, Case{0, false}}) {
    SCOPED_TRACE(c.size);
    ArtFolder folder;
    // Drops the picture of the case before, which would otherwise still be in memory when a bad
    // file is refused.
    kept_options_reset();
    std::vector<uint8_t> bytes(c.size);
    // The bytes step by 31 and wrap at 256 (i = 9 gives 279 - 256 = 23), so a read from a shifted
    // offset would not match.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31);
    write_bytes(folder.video() / "options.rgba", bytes);
    const std::vector<uint8_t> kept = kept_copy();
    ASSERT_EQ(kept.size(), c.kept ? kOptionsRgbaBytes : 0u);
    if (c.kept) {
      EXPECT_TRUE(std::equal(kept.begin(), kept.end(), bytes.begin()));
    }
  }
  // A link to a device in its place is not read.
  ArtFolder folder;
  kept_options_reset();
  fs::create_directories(folder.video());
  // /dev/zero gives zeros without end, so a reader that only counted bytes would take it for a
  // whole picture.
  fs::create_symlink("/dev/zero", folder.video() / "options.rgba");
  EXPECT_TRUE(kept_copy().empty());
}

TEST_F(KeptOptions, TheFirstPictureIsKeptAndWrittenOnceAndAFileThereWins) {
  ArtFolder folder;
  std::vector<uint8_t> first(kOptionsRgbaBytes, 11), second(kOptionsRgbaBytes, 22);
  {
    StderrFile log;
    keep_options_rgba(first.data());
    // The second picture is ignored: both the memory and the file compared below must hold the
    // first.
    keep_options_rgba(second.data());
    EXPECT_NE(log.text().find("[titlevideo] the Options picture kept in " + options_rgba_path() + "\n"),
              std::string::npos);
  }
  EXPECT_EQ(kept_copy(), first);
  std::vector<uint8_t> file;
  // Read back from the disk, as kept_copy() alone could be answered from memory.
  ASSERT_EQ(file_read_bounded(options_rgba_path().c_str(), kOptionsRgbaBytes, file).status,
            FileReadStatus::ok);
  EXPECT_EQ(file, first);

  // Next run: the file is there, the game's picture does not replace it.
  kept_options_reset();
  StderrFile log;
  // The reset cleared the memory but not the file, as at a new start, so the call has to find the
  // file before it takes a picture.
  keep_options_rgba(second.data());
  // This text is also part of "NOT kept in", so the check rules out a failed write as well as a
  // finished one.
  EXPECT_EQ(log.text().find("kept in"), std::string::npos);
  EXPECT_EQ(kept_copy(), first);
}

TEST_F(KeptOptions, AFailedWriteLeavesNoFileAndKeepsThePictureInMemory) {
  ArtFolder folder;
  std::vector<uint8_t> picture(kOptionsRgbaBytes, 33);
  StderrFile log;
  // The limit is far below the picture's size, so the write breaks off part way rather than at the
  // start.
  files_fail_writes_after(1000);
  keep_options_rgba(picture.data());
  EXPECT_NE(log.text().find("[titlevideo] the Options picture NOT kept in " + options_rgba_path()),
            std::string::npos)
      << log.text();
  EXPECT_FALSE(fs::exists(options_rgba_path()));
  // The bytes go to a ".tmp" file first, so options.rgba never holds part of a picture; after a
  // failure that file has to go too.
  EXPECT_FALSE(fs::exists(options_rgba_path() + ".tmp"));
  // There is no file to load, so this picture can only come from memory: a full disk does not cost
  // the current run its picture.
  EXPECT_EQ(kept_copy(), picture);
}

TEST_F(KeptOptions, TheGamesTextureIsDecodedAndKept) {
  ArtFolder folder;
  {
    // 107 x 60 CMPR tiles of 32 bytes: every colour 0, every index 0.
    StderrFile log;
    // 107 * 60 * 32 = 205440 bytes. With equal colours CMPR has a transparent entry, but that is
    // index 3; index 0 is still opaque, so the result is black with alpha 255.
    decode_options_picture(std::vector<uint8_t>(205440, 0));
    EXPECT_NE(log.text().find("[titlevideo] the Options picture taken from the game's memory at the title ("),
              std::string::npos)
        << log.text();
  }
  const std::vector<uint8_t> kept = kept_copy();
  ASSERT_EQ(kept.size(), kOptionsRgbaBytes);
  EXPECT_EQ(kept[0], 0);
  EXPECT_EQ(kept[3], 255);
  EXPECT_TRUE(fs::exists(options_rgba_path()));

  kept_options_reset();
  // Both the memory and the file have to be cleared, or the picture decoded above would be found
  // again and hide the failure.
  fs::remove(options_rgba_path());
  StderrFile log;
  // 1000 bytes are far short of the 205440 needed; the decode must fail and leave nothing kept.
  decode_options_picture(std::vector<uint8_t>(1000, 0));
  EXPECT_NE(log.text().find("[titlevideo] the Options picture from the game's memory did not decode ("),
            std::string::npos)
      << log.text();
  EXPECT_TRUE(kept_copy().empty());
}

TEST_F(KeptOptions, TheScrollMarksPointUpAndDown) {
  struct Case {
    int direction;
    uint32_t tip_y, base_y;
  };
  // y grows downwards: the mark for -1 has its tip at row 7 above its base at row 25, and the mark
  // for 1 has the two rows exchanged.
  for (const Case c : {Case{-1, 7, 25}, Case{1, 25, 7}}) {
    SCOPED_TRACE(c.direction);
    const std::vector<uint8_t> mark = scroll_mark_picture(c.direction);
    ASSERT_EQ(mark.size(), size_t(kScrollMarkWidth) * kScrollMarkHeight * 4);
    auto alpha = [&mark](uint32_t x, uint32_t y) { return mark[(size_t(y) * kScrollMarkWidth + x) * 4 + 3]; };
    EXPECT_EQ(alpha(24, c.tip_y), 255);
    // The base corners lie 19 columns either side of the tip's column: 24 - 19 = 5 and 24 + 19 =
    // 43.
    EXPECT_EQ(alpha(5, c.base_y), 255);
    EXPECT_EQ(alpha(43, c.base_y), 255);
    int opaque = 0;
    for (uint32_t y = 0; y < kScrollMarkHeight; ++y) {
      for (uint32_t x = 0; x < kScrollMarkWidth; ++x) {
        const uint8_t* p = mark.data() + (size_t(y) * kScrollMarkWidth + x) * 4;
        // The colour is checked in transparent pixels too; with one colour everywhere, a scaled
        // mark does not pick up a fringe at its edges.
        EXPECT_EQ(p[0], 88);
        EXPECT_EQ(p[1], 118);
        EXPECT_EQ(p[2], 126);
        // Only full alpha is counted, so softened edge pixels are left out of the 308 expected for
        // either direction.
        opaque += p[3] == 255 ? 1 : 0;
        // The outermost columns and the rows near the top and bottom must stay clear, so the mark
        // never touches its picture's border.
        if (x == 0 || x == 47 || y <= 2 || y >= 29) {
          EXPECT_EQ(p[3], 0) << x << ", " << y;
        }
      }
    }
    EXPECT_EQ(opaque, 308);
  }
}

TEST_F(KeptOptions, TheTitleLookIsWrittenUprightWithTheWordsTakenOut) {
  ArtFolder folder;
  const fs::path look = folder.root() / "look";
  // Nothing kept: the marks only.
  EXPECT_FALSE(write_title_look(look.string()));
  EXPECT_TRUE(fs::exists(look / "mark-up.png"));
  EXPECT_TRUE(fs::exists(look / "mark-down.png"));
  EXPECT_FALSE(fs::exists(look / "options-clean.png"));

  std::vector<uint8_t> picture = art_test::measured_options_picture();
  art_test::fill_page(picture, 0, 0, 850, 10, 90);  // a band at the top as seen
  // Cleared again after the call that found nothing, so that this picture is taken as the first
  // one.
  kept_options_reset();
  keep_options_rgba(picture.data());
  ASSERT_TRUE(write_title_look(look.string()));
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> clean = read_png(look / "options-clean.png", &width, &height);
  ASSERT_EQ(width, 850u);
  ASSERT_EQ(height, 480u);
  // A PNG's rows run from the top, so there is no flip here: (5, 5) is at byte (5 * 850 + 5) * 4 =
  // 17020.
  auto seen = [&clean](int32_t x, int32_t y) { return clean.data() + (size_t(y) * 850 + size_t(x)) * 4; };
  EXPECT_EQ(seen(5, 5)[0], 90);  // upright: the band is at the top
  // Upside down, row 470 would show row 479 - 470 = 9, which is inside the ten-row band, so a
  // missing flip fails both checks.
  EXPECT_EQ(seen(5, 470)[0], 0);
  EXPECT_EQ(seen(152, 103)[0], 0);  // a letter, taken out
  EXPECT_EQ(seen(152, 103)[3], 255);
  EXPECT_EQ(seen(321, 104)[0], 0);  // a dot
  uint32_t mark_width = 0, mark_height = 0;
  EXPECT_EQ(read_png(look / "mark-up.png", &mark_width, &mark_height), scroll_mark_picture(-1));
  EXPECT_EQ(mark_width, 48u);
}

TEST_F(KeptOptions, TheHdBackdropIsMadeAgainOnlyWhenItsStampDiffers) {
  ArtFolder folder;
  folder.write_pack_picture(kOptionsPictureHash, 1700, 960);
  HdPicture clean{
      .pixels = std::vector<uint8_t>(size_t(1700) * 960 * 4, 0), .width = 1700, .height = 960, .scale = 2};
  // Memory rows run from the bottom, so row 959 is the top one. Only the first channel is set, the
  // one read back below.
  for (size_t x = 0; x < 1700; ++x) clean.pixels[(size_t(959) * 1700 + x) * 4] = 200;  // the top row as seen
  const fs::path backdrop = folder.video() / "options-clean-hd.png";
  const fs::path stamp = folder.video() / "options-clean-hd.png.stamp";
  auto made = [&](const std::string& expected) {
    // Cleared before each call, so a true flag afterwards was set by this call, also when the file
    // was already up to date.
    title_look_backdrop_ready().store(false);
    StderrFile log;
    make_hd_backdrop(clean);
    const std::string text = log.text();
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_TRUE(title_look_backdrop_ready().load());
    return text;
  };
  const std::string first =
      made("[titlevideo] the title look's HD backdrop written " + backdrop.string() + " (1700x960, ");
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> written = read_png(backdrop, &width, &height);
  EXPECT_EQ(width, 1700u);
  // The first pixel of the PNG comes from memory row 959, so the rows were turned over on writing.
  EXPECT_EQ(written[0], 200);  // upright
  std::vector<uint8_t> text;
  ASSERT_EQ(file_read_bounded(stamp.c_str(), 2048, text).status, FileReadStatus::ok);
  EXPECT_EQ(std::string(text.begin(), text.end()), hd_backdrop_stamp(clean));
  const FileStat pack = file_stat(folder.pack_picture(kOptionsPictureHash).c_str());
  // The stamp is made from the scale, the size and the pack file's path, length and write time.
  // The pixels are not in it, so a change to them alone would not cause a new backdrop.
  EXPECT_EQ(hd_backdrop_stamp(clean), "options-clean-hd 1\nscale 2 1700x960\npack " +
                                          folder.pack_picture(kOptionsPictureHash).string() + "\nsize " +
                                          std::to_string(pack.size) + "\ntime " +
                                          std::to_string(pack.write_time) + "\n");

  // Nothing has changed since the first call, so the stamp matches and the file is used as it is.
  made("[titlevideo] the title look's HD backdrop up to date (" + backdrop.string() + ")\n");
  const fs::path pack_file = folder.pack_picture(kOptionsPictureHash);
  // Only the write time moves; that one differing line is enough to have the backdrop made again.
  fs::last_write_time(pack_file, fs::last_write_time(pack_file) + std::chrono::seconds(5));
  made("[titlevideo] the title look's HD backdrop is another pack's or an older build's: made again\n");
  // The backdrop itself is still there, but without a stamp nothing tells which pack it came from,
  // so it is not reused.
  fs::remove(stamp);
  made("[titlevideo] the title look's HD backdrop is not stamped: made again\n");
  EXPECT_TRUE(fs::exists(stamp));
}

TEST_F(KeptOptions, ABackdropWriteFailingPartWayLeavesNothing) {
  ArtFolder folder;
  folder.write_pack_picture(kOptionsPictureHash, 1700, 960);
  const HdPicture clean{
      .pixels = std::vector<uint8_t>(size_t(1700) * 960 * 4, 9), .width = 1700, .height = 960, .scale = 2};
  title_look_backdrop_ready().store(false);
  StderrFile log;
  // Deflate shrinks data by at most about 1032 to 1, so even this one-colour picture of 6528000
  // bytes needs more than 4096 and the write fails part way.
  files_fail_writes_after(4096);
  make_hd_backdrop(clean);
  const fs::path backdrop = folder.video() / "options-clean-hd.png";
  EXPECT_NE(log.text().find("[titlevideo] the title look's HD backdrop NOT written " + backdrop.string()),
            std::string::npos)
      << log.text();
  // The flag must stay false, as it tells the title look that there is a backdrop to use.
  EXPECT_FALSE(title_look_backdrop_ready().load());
  EXPECT_FALSE(fs::exists(backdrop));
  EXPECT_FALSE(fs::exists(backdrop.string() + ".tmp"));
  // The stamp vouches for a finished backdrop, so none may be left when the picture was not
  // written.
  EXPECT_FALSE(fs::exists(backdrop.string() + ".stamp"));
  // A rename that fails likewise.
  files_fail_next_rename(true);
  // This time the temporary file is complete and only its move into place fails; it has to be
  // removed all the same.
  make_hd_backdrop(clean);
  EXPECT_FALSE(fs::exists(backdrop));
  EXPECT_FALSE(fs::exists(backdrop.string() + ".tmp"));
  // The next try makes it.
  make_hd_backdrop(clean);
  // Neither failure leaves anything behind that blocks a later call, so the backdrop is made in
  // the same run.
  EXPECT_TRUE(fs::exists(backdrop));
  EXPECT_TRUE(title_look_backdrop_ready().load());
}

}  // namespace
