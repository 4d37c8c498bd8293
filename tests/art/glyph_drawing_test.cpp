// Glyph art's drawing tools: the fill of marked pixels (no unmarked pixel
// at all; one flat colour around), the ellipse wipe with and without red
// sparing, the glyph cache's outline and flags, and glyphs drawn in the
// natural and tinted styles (a mixed button, a d-pad arm, a square below
// one pixel).
#include "art/glyph_drawing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/art/art_fixture.h"
#include "tests/art/glyph_fixture.h"

namespace {

using glyph_test::flat_image;

TEST(GlyphFill, ARegionWithoutAnUnmarkedPixelComesOutBlackPlusTheDither) {
  GlyphImage image = flat_image(20, 10, 4, 90, 120, 150);
  const std::vector<uint8_t> mask(200, 1);
  fill_masked(image, mask, 0, 0, 20, 10);
  bool some_dither = false;
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const float* p = image.at(x, y);
      EXPECT_LE(std::abs(p[0]), 1.5f);
      EXPECT_EQ(p[0], p[1]);  // one dither on the three channels
      EXPECT_EQ(p[0], p[2]);
      EXPECT_EQ(p[3], 0.0f);
      some_dither |= p[0] != 0.0f;
    }
  EXPECT_TRUE(some_dither);
}

TEST(GlyphFill, AMarkedPixelInAFlatColourTakesThatColourWithinTheDither) {
  GlyphImage image = flat_image(64, 64, 4, 90, 120, 150, 200);
  std::vector<uint8_t> mask(64 * 64, 0);
  for (int32_t y = 20; y < 30; ++y)
    for (int32_t x = 30; x < 45; ++x) {
      mask[size_t(y) * 64 + x] = 1;
      image.at(x, y)[0] = 255, image.at(x, y)[1] = 0;  // what the fill replaces
    }
  fill_masked(image, mask, 30, 20, 45, 30);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const float* p = image.at(x, y);
      EXPECT_NEAR(p[0], 90, 1.5f);
      EXPECT_NEAR(p[1], 120, 1.5f);
      EXPECT_NEAR(p[2], 150, 1.5f);
      EXPECT_NEAR(p[3], 200, 1e-3f);
    }
}

// A disc of rx = ry wiped from a paper image with a dark disc and a red mark
// in it: with spare red the red mark stays, without it the whole disc goes.
TEST(GlyphErase, AnEllipseOfEqualAxesIsADiscAndSpareRedKeepsTheRedMarks) {
  for (const bool spare : {false, true}) {
    SCOPED_TRACE(spare);
    GlyphImage image = flat_image(160, 160, 4, 200, 190, 160);
    for (int32_t y = 0; y < 160; ++y)
      for (int32_t x = 0; x < 160; ++x) {
        const float dx = (x + 0.5f) / 4 - 20, dy = (y + 0.5f) / 4 - 20;
        float* p = image.at(x, y);
        if (dx * dx + dy * dy <= 8 * 8) p[0] = 30, p[1] = 30, p[2] = 30;
        if (std::abs(dx) < 1.5f && std::abs(dy) < 1.5f) p[0] = 210, p[1] = 30, p[2] = 30;
      }
    const GlyphImage before = image;
    erase_ellipse(image, 20, 20, 10, 10, 0, false, spare);
    // Exactly the pixels whose centres lie within radius 10 change (the
    // dither is never 0), the spared red mark excepted.
    int32_t mismatched = 0;
    for (int32_t y = 0; y < 160; ++y)
      for (int32_t x = 0; x < 160; ++x) {
        const float dx = (x + 0.5f) / 4 - 20, dy = (y + 0.5f) / 4 - 20;
        const bool red = glyph_reddish(before.at(x, y));
        const bool wiped = dx * dx + dy * dy <= 100 && !(spare && red);
        mismatched += (image.at(x, y)[0] != before.at(x, y)[0]) != wiped;
      }
    EXPECT_EQ(mismatched, 0);
    // The red mark spared as it was; without sparing the disc is paper (the
    // spared mark's red also colours the fill around it).
    if (spare) {
      EXPECT_EQ(image.at(80, 80)[0], 210.0f);
      EXPECT_EQ(image.at(80, 80)[1], 30.0f);
      continue;
    }
    for (const auto& [x, y] : {std::pair{80, 80}, {80 + 30, 80}, {80, 80 - 30}, {80 - 25, 80 + 20}}) {
      EXPECT_NEAR(image.at(x, y)[0], 200, 2) << x << "," << y;
      EXPECT_NEAR(image.at(x, y)[1], 190, 2) << x << "," << y;
    }
  }
}

TEST(GlyphErase, ClearAlphaMakesTheWipedPixelsTransparentAndAnAngleTurnsTheEllipse) {
  GlyphImage image = flat_image(200, 200, 4, 50, 50, 50);
  erase_ellipse(image, 25, 25, 20, 5, 90, true, false);
  // Turned by 90 degrees: long along y.
  EXPECT_EQ(image.at(100, 100 + 70)[3], 0.0f);
  EXPECT_EQ(image.at(100 + 70, 100)[3], 255.0f);
  EXPECT_EQ(image.at(0, 0)[3], 255.0f);
}

TEST(GlyphCache, AGlyphsOutlineFillsItsHolesAndItsFlagsFollowItsPixels) {
  glyph_test::use_resources();
  const auto south = glyph_icon("xbox/south.png");
  ASSERT_EQ(south->width, 64);
  EXPECT_TRUE(south->mixed);
  EXPECT_FALSE(south->dpad);
  EXPECT_EQ(south->outline[32 * 64 + 32], 255);
  EXPECT_EQ(south->outline[0], 0);
  EXPECT_TRUE(glyph_icon("xbox/dleft.png")->dpad);
  EXPECT_FALSE(glyph_icon("kb/w.png")->mixed);
  art_test::StderrFile err;
  EXPECT_TRUE(glyph_icon("xbox/missing.png")->pixels.empty());
  EXPECT_TRUE(glyph_icon("xbox/missing.png")->pixels.empty());
  EXPECT_TRUE(glyph_icon("")->pixels.empty());
  EXPECT_EQ(err.text(), "[glyph-art] icon missing: xbox/missing.png\n");
}

// Drawn at scale 1 into a 64 x 64 square: one glyph pixel per image pixel,
// the glyph's top row at the image's row 0.
struct Drawn {
  GlyphImage image;
  const float* at(int32_t x, int32_t y) const { return image.at(x, y); }
};
Drawn draw(const std::string& name, const IconStyle& style, float size = 64) {
  Drawn d{flat_image(64, 64, 1, 200, 200, 200)};
  draw_glyph_icons(d.image, {name}, 32, 32, size, style);
  return d;
}

TEST(GlyphDraw, AMixedGlyphTintedInksItsColouredPartsAndPlatesOnlyItsSymbol) {
  glyph_test::use_resources();
  IconStyle tinted;
  tinted.natural = 0;
  tinted.ink[0] = 60, tinted.ink[1] = 40, tinted.ink[2] = 30;
  tinted.plate = 1;
  tinted.plate_colour[0] = 170, tinted.plate_colour[1] = 150, tinted.plate_colour[2] = 130;
  const Drawn d = draw("xbox/south.png", tinted);
  // The green ring (coloured): ink. The white symbol (grey): plate only.
  EXPECT_NEAR(d.at(32 + 24, 32)[0], 60, 1);
  EXPECT_NEAR(d.at(32, 32)[0], 170, 1);
  EXPECT_NEAR(d.at(32, 32)[1], 150, 1);
  EXPECT_NEAR(d.at(1, 1)[0], 200, 1);  // outside the glyph
  // The natural style: its own colours.
  const Drawn n = draw("xbox/south.png", IconStyle{});
  EXPECT_NEAR(n.at(32 + 24, 32)[1], glyph_test::kSouth.g, 1);
  EXPECT_NEAR(n.at(32, 32)[0], glyph_test::kWhite.r, 1);
}

TEST(GlyphDraw, ADpadGlyphTintedPutsThirtyPercentInkOnItsGreyArrows) {
  glyph_test::use_resources();
  IconStyle ink;
  ink.natural = 0;
  ink.ink[0] = 0, ink.ink[1] = 0, ink.ink[2] = 0;
  // A 48 px glyph in a 64 px square: cells repeat source pixels.
  const Drawn d = draw("xbox/dup.png", ink);
  EXPECT_NEAR(d.at(32 + 26, 32)[0], 200 * 0.7f, 1.5f);  // grey arm: 30 %
  EXPECT_NEAR(d.at(32, 32)[0], 0, 1);                   // the coloured dot: full ink
  // A face button's grey symbol gets none.
  const Drawn f = draw("xbox/south.png", ink);
  EXPECT_NEAR(f.at(32, 32)[0], 200, 1);
}

TEST(GlyphDraw, ASquareBelowOnePixelStillDrawsOnePixel) {
  glyph_test::use_resources();
  const Drawn d = draw("kb/w.png", IconStyle{}, 0.1f);
  int changed = 0;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) changed += d.at(x, y)[0] != 200.0f;
  EXPECT_EQ(changed, 1);
}

}  // namespace
