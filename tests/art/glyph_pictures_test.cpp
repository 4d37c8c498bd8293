// Glyph art's pictures: each of pictures 0-14 repainted from a synthetic
// game picture with dark buttons at its listed spots (red marks in the middle
// buttons of the rows), written as PNGs and compared at the game's size with
// the references beside this file; the d-pad picture left alone when the
// spells are on the d-pad; the keyboard's stick arrows; red sparing of
// pictures 12 and 13; positions and picture 0's words at a pack's scale 3.
#include "art/glyph_pictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "art/enlarge.h"
#include "tests/art/glyph_fixture.h"
#include "tests/support/picture_compare.h"

namespace {

namespace fs = std::filesystem;

struct Spot {
  float x, y, r;
  bool red = false;
};

constexpr uint8_t kPaper[3] = {190, 170, 130};
constexpr uint8_t kButton[3] = {50, 50, 60};

// The buttons the game painted into each picture, in picture units.
std::vector<Spot> buttons(uint32_t picture) {
  switch (picture) {
    case 1:
      return {{109.5f, 28, 12}};
    case 2:
      return {{166.5f, 30.5f, 12}};
    case 3:
      return {{394, 408, 11}};
    case 4:
      return {{97, 223, 13}, {97, 261, 13}, {545, 223, 13}, {545, 261, 13}};
    case 5:
      return {{27, 23, 18}};
    case 6:
      return {{36, 14, 8}, {36, 61, 8}, {13, 37, 8}, {60, 37, 8}};
    case 7:
      return {{45, 31, 12}, {106, 46, 12}, {69, 68, 20}, {31, 100, 12}};
    case 8:
    case 9:
    case 10:
    case 11:
      return {{11, 47, 8}};
    default:
      break;
  }
  std::vector<Spot> spots;
  if (picture == 12 || picture == 13 || picture == 14) {
    const auto& table = picture == 14 ? kGlyphSequenceB : kGlyphSequenceA;
    const float p = picture == 14 ? 10.5f : 5.8f;
    for (const GlyphSequenceEntry& e : table) spots.push_back({e.x, e.y, p, e.red != 0});
  }
  return spots;
}

// The game's picture as seen (row 0 the top): paper, dark buttons, a red
// square in the middle of each red-flagged button; picture 0 has four lines
// of words with a button at their left.
std::vector<uint8_t> game_picture(const GlyphArtPicture& row) {
  const uint32_t w = row.width, h = row.height;
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(kPaper[c] + (x + y) % 7);
      p[3] = 255;
      const float cx = x + 0.5f, cy = y + 0.5f;
      std::vector<Spot> spots = buttons(row.picture);
      if (row.picture == 0) {
        for (const float line : {52.0f, 73.0f, 94.5f, 116.0f}) spots.push_back({26, line, 7});
        for (const float line : {52.0f, 73.0f, 94.5f, 116.0f})
          if (std::abs(cy - line) < 4 && cx >= 92 && cx < 180 && int(cx) % 5 < 2) std::copy_n(kButton, 3, p);
      }
      for (const Spot& s : spots) {
        const float dx = cx - s.x, dy = cy - s.y;
        if (dx * dx + dy * dy <= s.r * s.r) std::copy_n(kButton, 3, p);
        if (s.red && std::abs(dx) < 1.5f && std::abs(dy) < 1.5f) p[0] = 210, p[1] = 30, p[2] = 30;
      }
    }
  return rgba;
}

// A job of that picture with player 1's glyphs as they stand.
GlyphArtJob job_for(uint32_t picture) {
  GlyphArtJob job;
  for (const GlyphArtPicture& row : kGlyphArtPictures)
    if (row.picture == picture) {
      job.picture = row;
      break;
    }
  job.glyphs = gather_glyph_set();
  job.pixels = glyph_test::flip_rows(game_picture(job.picture), job.picture.width, job.picture.height);
  return job;
}

// The made picture as seen, at the game's size (4 x 4 boxes averaged), laid
// over grey so that its alpha shows.
std::vector<uint8_t> shown_at_game_size(const std::vector<uint8_t>& made, uint32_t w, uint32_t h) {
  const std::vector<uint8_t> seen = glyph_test::flip_rows(made, w * 4, h * 4);
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        float sum = 0;
        for (uint32_t dy = 0; dy < 4; ++dy)
          for (uint32_t dx = 0; dx < 4; ++dx) {
            const uint8_t* p = &seen[(size_t(y * 4 + dy) * w * 4 + x * 4 + dx) * 4];
            const float a = p[3] / 255.0f;
            sum += p[c] * a + 128 * (1 - a);
          }
        rgb[(size_t(y) * w + x) * 3 + c] = uint8_t(sum / 16 + 0.5f);
      }
  return rgb;
}

class GlyphPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    glyph_test::use_resources();
    glyph_test::bind_player();
  }
  void TearDown() override {
    unsetenv("KV_GLYPHS");
    controls_glyphs_reset();
  }
};

TEST_F(GlyphPictures, EveryPictureRepaintedFromASyntheticOneMatchesItsReference) {
  // The spells off the d-pad, so that picture 6 is repainted too.
  glyph_test::bind_player(false);
  const fs::path out = fs::temp_directory_path() / ("art_glyph_pictures_" + std::to_string(getpid()));
  fs::create_directories(out);
  const fs::path reference = fs::path(std::getenv("KV_TEST_SOURCE_DIR")) / "reference";
  for (uint32_t picture = 0; picture <= 14; ++picture) {
    SCOPED_TRACE(picture);
    const GlyphArtJob job = job_for(picture);
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> made = paint_glyph_art(job, w, h);
    ASSERT_EQ(w, job.picture.width * 4);
    ASSERT_EQ(h, job.picture.height * 4);
    const std::string name = "glyph-art-" + std::to_string(picture);
    ASSERT_TRUE(png_write_rgba(out / (name + ".png"), glyph_test::flip_rows(made, w, h), w, h));
    const std::vector<uint8_t> rgb = shown_at_game_size(made, job.picture.width, job.picture.height);
    EXPECT_EQ(picture_compare::compare(name, rgb, int(job.picture.width), int(job.picture.height), reference,
                                       out, 3, 500),
              "");
  }
}

// Pixel (x, y) in picture units of a made picture as seen.
const uint8_t* seen_at(const std::vector<uint8_t>& made, uint32_t w, uint32_t h, float x, float y,
                       float s = 4) {
  const uint32_t px = uint32_t(x * s), py = uint32_t(y * s);
  return &made[(size_t(h - 1 - py) * w + px) * 4];
}

TEST_F(GlyphPictures, TheDpadPictureWithTheSpellsOnTheDpadIsOnlyEnlarged) {
  const GlyphArtJob job = job_for(6);
  ASSERT_TRUE(job.glyphs.on_the_dpad);
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> made = paint_glyph_art(job, w, h);
  EXPECT_EQ(made, enlarge_four_times(job.pixels.data(), 72, 76));
}

TEST_F(GlyphPictures, TheStickPictureInKeyboardStyleShowsTheWAndSKeys) {
  glyph_test::use_resources("kb");
  const GlyphArtJob job = job_for(4);
  EXPECT_FALSE(job.glyphs.on_the_dpad);
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> made = paint_glyph_art(job, w, h);
  for (const float x : {97.0f, 545.0f}) {
    const uint8_t* up = seen_at(made, w, h, x, 222);
    const uint8_t* down = seen_at(made, w, h, x, 260);
    EXPECT_NEAR(up[0], glyph_test::kKeyW.r, 2) << x;
    EXPECT_NEAR(up[2], glyph_test::kKeyW.b, 2) << x;
    EXPECT_NEAR(down[0], glyph_test::kKeyS.r, 2) << x;
    EXPECT_NEAR(down[2], glyph_test::kKeyS.b, 2) << x;
  }
}

// The red squares of entries 3 and 4 survive only where red is spared; the
// others' buttons are wiped and inked alike.
TEST_F(GlyphPictures, PicturesTwelveAndThirteenDifferOnlyInTheRedMarksOfTheMiddleButtons) {
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> twelve = paint_glyph_art(job_for(12), w, h);
  const std::vector<uint8_t> thirteen = paint_glyph_art(job_for(13), w, h);
  for (uint32_t e = 0; e < 7; ++e) {
    SCOPED_TRACE(e);
    const GlyphSequenceEntry& entry = kGlyphSequenceA[e];
    const uint8_t* a = seen_at(twelve, w, h, entry.x, entry.y);
    const uint8_t* b = seen_at(thirteen, w, h, entry.x, entry.y);
    const bool red_a = a[0] > 150 && a[1] < 80, red_b = b[0] > 150 && b[1] < 80;
    EXPECT_FALSE(red_a);
    EXPECT_EQ(red_b, entry.red != 0);
  }
  size_t differ = 0;
  for (size_t i = 0; i < twelve.size(); i += 4)
    differ += twelve[i] != thirteen[i] || twelve[i + 1] != thirteen[i + 1];
  EXPECT_GT(differ, 0u);
}

// A row button on a transparent spot, or one whose ring finds no plate, is
// left exactly as the game painted it.
TEST_F(GlyphPictures, ASequenceEntryOnATransparentSpotOrWithoutItsPlateIsLeftAlone) {
  for (const float alpha : {0.0f, 255.0f}) {
    SCOPED_TRACE(alpha);
    // Opaque but dark all over: the ring's mean is below 50.
    GlyphImage image = glyph_test::flat_image(768, 384, 4, 30, 30, 30, alpha);
    const std::vector<float> before = image.pixels;
    place_glyph_sequence(image, kGlyphSequenceA, 5.8f, true, gather_glyph_set());
    EXPECT_EQ(image.pixels, before);
  }
}

// A pack picture at scale 3: every position scales, and picture 0's words
// move trunc(-49 x 3) = -147 image pixels.
TEST_F(GlyphPictures, AtAPacksScaleThreeThePositionsScaleAndPictureZerosWordsMoveBy147) {
  // Picture 0 at 1296 x 1440: one word stroke at column 400 on the first
  // line (y 52), the line's button at x 26.
  GlyphImage image = glyph_test::flat_image(1296, 1440, 3, kPaper[0], kPaper[1], kPaper[2]);
  const auto paint = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) std::copy(kButton, kButton + 3, image.at(x, y));
  };
  paint(400, 406, 150, 162);
  paint(70, 88, 148, 166);
  repaint_glyph_picture(0, image, gather_glyph_set());
  EXPECT_LT(glyph_luminance(image.at(400 - 147 + 3, 156)), 90.0f);
  // Where the stroke was: paper again.
  const float paper[4] = {kPaper[0], kPaper[1], kPaper[2], 255};
  EXPECT_NEAR(glyph_luminance(image.at(403, 156)), glyph_luminance(paper), 4.0f);

  // Picture 8 at 96 x 192: the plate laid around (11, 47) x 3.
  GlyphImage face = glyph_test::flat_image(96, 192, 3, kPaper[0], kPaper[1], kPaper[2]);
  repaint_glyph_picture(8, face, gather_glyph_set());
  EXPECT_EQ(face.at(33, 141)[3], 255.0f);
  EXPECT_NEAR(face.at(33 + 28, 141)[0], 62, 3);  // the button's ring in the face plate's ink
  EXPECT_NEAR(face.at(33, 141)[0], 168, 3);      // its white symbol on the plate
  EXPECT_NEAR(face.at(2, 2)[0], kPaper[0], 0.01f);
}

}  // namespace
