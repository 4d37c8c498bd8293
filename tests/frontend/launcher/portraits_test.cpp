// The portraits from the disc: the texture file found (or refused) in the
// image, the CMPR decoder, Default's crop, and the pictures written.
#include "frontend/launcher/portraits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/frontend/launcher/launcher_fixture.h"

namespace {

using launcher_test::build_tpl;
using launcher_test::LauncherTest;
using launcher_test::menu_images;
using launcher_test::read_png;
using launcher_test::write_disc;
using launcher_test::fs::exists;
using test_support::DiscImageBuilder;
using test_support::put_be32;
using testing::HasSubstr;
using testing::Not;

class PortraitsTest : public LauncherTest {
 protected:
  // Makes the portraits from the disc at `path` and returns the log.
  std::string make_from(const std::string& path, bool* result = nullptr) {
    chosen_disc_path() = path;
    testing::internal::CaptureStderr();
    const bool made = make_disc_portraits();
    if (result != nullptr) *result = made;
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(PortraitsTest, TwelvePortraitsComeFromTheDiscButDefaultOnlyFromTheRealTitleTexture) {
  write_disc("disc.iso", build_tpl(62, menu_images()));
  bool made = false;
  const std::string log = make_from("disc.iso", &made);
  EXPECT_TRUE(made);
  EXPECT_THAT(log, HasSubstr("Default's picture NOT made: UMnMenu.tpl's image 26 is not the Tome and skull "
                             "(640x480 format 14): the emblem"));
  EXPECT_THAT(log, HasSubstr("character portraits written to " + made_file("portraits/")));
  EXPECT_FALSE(default_portrait_exists());
  for (int32_t c = 1; c <= 12; ++c) {
    SCOPED_TRACE(c);
    const auto picture = read_png(made_file(portrait_path(c)));
    ASSERT_EQ(picture.width, 126u);
    ASSERT_EQ(picture.height, 89u);
    const uint16_t colour = launcher_test::portrait_colour(c);
    EXPECT_EQ(picture.rgba[0], ((colour >> 11) & 31) * 255 / 31);
    EXPECT_EQ(picture.rgba[1], ((colour >> 5) & 63) * 255 / 63);
    EXPECT_EQ(picture.rgba[3], 255);
  }
  EXPECT_EQ(portrait_path(0), "portraits/Default.png");
  EXPECT_EQ(hd_portrait_path(0), "portraits/hd/Default.png");
  EXPECT_EQ(portrait_path(12), std::string("portraits/") + character_name(12) + ".png");
}

TEST_F(PortraitsTest, OnlyARootFileOfTheNameInAnyCaseIsRead) {
  const std::vector<uint8_t> tpl = build_tpl(62, menu_images());
  struct Case {
    const char* name;
    bool found;
  };
  for (const Case& c : {Case{"UMnMenu.tpl", true}, Case{"umnmenu.TPL", true},
                        Case{"menus/UMnMenu.tpl", false}, Case{"UMnMenu.tpl2", false}}) {
    SCOPED_TRACE(c.name);
    write_disc("disc.iso", tpl, c.name);
    EXPECT_EQ(read_menu_tpl("disc.iso") == tpl, c.found);
  }
  EXPECT_TRUE(read_menu_tpl("missing.iso").empty());
  write_disc("sub.iso", tpl, "menus/UMnMenu.tpl");
  EXPECT_THAT(make_from("sub.iso"), HasSubstr("no portraits: UMnMenu.tpl not found or not as expected"));
}

// Sizes read from the image are checked against it before anything is
// allocated or read past a buffer.
TEST_F(PortraitsTest, DamagedImagesAndTextureFilesAreRefused) {
  const std::vector<uint8_t> tpl = build_tpl(62, menu_images());
  DiscImageBuilder builder;
  builder.add_file("UMnMenu.tpl", tpl);
  const std::vector<uint8_t> good = builder.build();
  const uint32_t file_entry = builder.fst_offset() + 12;
  struct Case {
    const char* what;
    uint32_t at;
    uint32_t value;
  };
  for (const Case& c :
       {Case{"table size", 0x428, 0xFFFFFFF0}, Case{"table offset", 0x424, 0xFFFFFF00},
        Case{"file offset", file_entry + 4, 0xFFFFFF00}, Case{"file length", file_entry + 8, 0x7FFFFFFF},
        Case{"root count", builder.fst_offset() + 8, 0x00FFFFFF},
        Case{"name offset", file_entry, 0x00FFFFF0}}) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = good;
    put_be32(image, c.at, c.value);
    EXPECT_TRUE(menu_tpl_in_image(image.data(), image.size()).empty());
    DiscImageBuilder::write_bytes("bad.iso", image);
    EXPECT_TRUE(read_menu_tpl("bad.iso").empty());
  }
  EXPECT_EQ(menu_tpl_in_image(good.data(), good.size()), tpl);

  // Inside the texture file: too few images, and a portrait's data past the end.
  write_disc("few.iso", build_tpl(61, menu_images()));
  EXPECT_THAT(make_from("few.iso"), HasSubstr("no portraits"));
  portrait_state() = PortraitState{};
  std::vector<uint8_t> far = tpl;
  const uint32_t header = test_support::get_be32(tpl, 12 + portrait_image(1) * 8);
  put_be32(far, header + 8, uint32_t(far.size() + 1));
  ASSERT_EQ(tpl_image(far, portrait_image(1)).data_offset, far.size() + 1);
  write_disc("far.iso", far);
  bool made = true;
  make_from("far.iso", &made);
  EXPECT_FALSE(made);
  EXPECT_FALSE(exists(made_file(portrait_path(1))));
}

TEST_F(PortraitsTest, AWrongPortraitStopsTheRunAndTheDiscIsTriedOncePerProcess) {
  auto images = menu_images();
  images[portrait_image(3)].width = 128;
  write_disc("disc.iso", build_tpl(62, images));
  bool made = true;
  make_from("disc.iso", &made);
  EXPECT_FALSE(made);
  EXPECT_TRUE(exists(made_file(portrait_path(1))));
  EXPECT_TRUE(exists(made_file(portrait_path(2))));
  EXPECT_FALSE(exists(made_file(portrait_path(3))));

  // Fixed on disc, the second call still does not read it.
  write_disc("disc.iso", build_tpl(62, menu_images()));
  EXPECT_EQ(make_from("disc.iso", &made), "");
  EXPECT_FALSE(made);
  EXPECT_FALSE(exists(made_file(portrait_path(3))));
}

TEST_F(PortraitsTest, WithTheTwelveThereOnlyDefaultIsTried) {
  write_disc("disc.iso", build_tpl(62, menu_images()));
  make_from("disc.iso");
  portrait_state() = PortraitState{};
  // A disc whose portraits are all wrong: no matter, as only Default is due.
  auto images = menu_images();
  for (int32_t c = 1; c <= 12; ++c) images[portrait_image(c)].width = 1;
  write_disc("other.iso", build_tpl(62, images));
  bool made = false;
  const std::string log = make_from("other.iso", &made);
  EXPECT_TRUE(made);
  EXPECT_THAT(log, HasSubstr("Default's picture NOT made"));
  EXPECT_THAT(log, Not(HasSubstr("portraits written")));
}

TEST_F(PortraitsTest, CmprBlocksDecodeInTheirFourModesAndRowsComeLastFirst) {
  // One 8x8 tile: four blocks. c0 > c1 (four colours), c0 == c1 (three and
  // transparent), then a truncated block.
  std::vector<uint8_t> tpl = {
      0xF8, 0x00, 0x00, 0x1F, 0x1B, 0x00, 0x00, 0x00,   // red over blue, indexes 0 1 2 3
      0x07, 0xE0, 0x07, 0xE0, 0xFF, 0x00, 0x00, 0x00,   // green twice, index 3 first
      0x00, 0x1F, 0xF8, 0x00, 0xAA, 0x00, 0x00, 0x00};  // c0 < c1: index 2 is the mean
  const std::vector<uint8_t> out = decode_tpl_cmpr(tpl, 0, 8, 8);
  auto pixel = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = out.data() + (size_t(7 - y) * 8 + x) * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(1, 0), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(2, 0), (std::vector<int>{170, 0, 85, 255}));
  EXPECT_EQ(pixel(3, 0), (std::vector<int>{85, 0, 170, 255}));
  EXPECT_EQ(pixel(4, 0), (std::vector<int>{0, 0, 0, 0}));  // c0 == c1, index 3
  EXPECT_EQ(pixel(5, 0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(4, 1), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(0, 4), (std::vector<int>{127, 0, 127, 255}));  // c0 < c1, index 2
  EXPECT_EQ(pixel(0, 5), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(4, 4), (std::vector<int>{0, 0, 0, 0}));  // no data left
  // A data offset past the file decodes nothing.
  EXPECT_EQ(decode_tpl_cmpr(tpl, 1000, 8, 8), std::vector<uint8_t>(256, 0));
}

TEST_F(PortraitsTest, TheCropTakesTheSameRegionFromEitherRowOrder) {
  // A 1280x960 picture (scale 2) whose pixel holds its column and row.
  const uint32_t a = 2, w = 640 * a, h = 480 * a;
  std::vector<uint8_t> top_first(size_t(w) * h * 4), last_first(top_first.size());
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = top_first.data() + (size_t(y) * w + x) * 4;
      p[0] = uint8_t(x);
      p[1] = uint8_t(x >> 8);
      p[2] = uint8_t(y);
      p[3] = uint8_t(y >> 8);
      std::copy_n(p, 4, last_first.data() + (size_t(h - 1 - y) * w + x) * 4);
    }
  struct Case {
    uint32_t factor, width, height;
  };
  for (const Case& c : {Case{1, 1230, 868}, Case{2, 615, 434}}) {
    const CroppedPicture reversed = crop_title_picture(top_first.data(), a, true, c.factor);
    const CroppedPicture plain = crop_title_picture(last_first.data(), a, false, c.factor);
    EXPECT_EQ(reversed.width, c.width);
    EXPECT_EQ(reversed.height, c.height);
    EXPECT_EQ(reversed.rgba, plain.rgba);
  }
  // The first output row is the texture's row 434a - 1, from column 25a.
  const CroppedPicture one = crop_title_picture(top_first.data(), a, true, 1);
  EXPECT_EQ(one.rgba[0] | one.rgba[1] << 8, 50);
  EXPECT_EQ(one.rgba[2] | one.rgba[3] << 8, 867);
}

}  // namespace
