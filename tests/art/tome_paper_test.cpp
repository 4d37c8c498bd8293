// The Tome page's paper: the robust fit's spread and grain on a uniform
// page, a black page's bounded grain, the block median's rank, the strict
// paper test, print dropping out of the fit, and the page's orientation.
#include "art/tome/tome_paper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/art/tome_fixture.h"

namespace {

std::vector<uint8_t> uniform_page(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> page(kTomePageBytes);
  for (size_t i = 0; i < page.size(); i += 4)
    page[i] = r, page[i + 1] = g, page[i + 2] = b, page[i + 3] = 255;
  return page;
}

TEST(TomePaper, AUniformPageIsThatColourWithTheLeastGrain) {
  const std::vector<uint8_t> page = uniform_page(200, 180, 150);
  PageCanvas canvas;
  PaperFit fit;
  ASSERT_TRUE(make_tome_paper(page, canvas, &fit));
  EXPECT_FLOAT_EQ(fit.sigma, 0.5f);
  EXPECT_FLOAT_EQ(fit.grain, 3.0f);
  EXPECT_EQ(std::count(fit.paper.begin(), fit.paper.end(), 1), std::ptrdiff_t(fit.paper.size()));
  // The grain scales the three channels alike by at most (3 + 2.5) / mean.
  const float bound = 5.5f / ((200 + 180 + 150) / 3.0f);
  double mean_red = 0;
  for (int y = 0; y < PageCanvas::kHeight; y += 7) {
    for (int x = 0; x < PageCanvas::kWidth; x += 7) {
      const float* p = canvas.at(x, y);
      ASSERT_NEAR(p[0], 200.0f, 200.0f * bound + 1e-3f);
      EXPECT_NEAR(p[1] / p[0], 180.0f / 200.0f, 1e-4f);
      mean_red += p[0];
    }
  }
  mean_red /= double((PageCanvas::kHeight + 6) / 7) * double((PageCanvas::kWidth + 6) / 7);
  EXPECT_NEAR(mean_red, 200.0, 0.5);
}

TEST(TomePaper, ABlackPageKeepsItsGrainNearZero) {
  PageCanvas canvas;
  ASSERT_TRUE(make_tome_paper(uniform_page(0, 0, 0), canvas));
  const auto [low, high] = std::minmax_element(canvas.rgb.begin(), canvas.rgb.end());
  EXPECT_GT(*low, -1e-3f);
  EXPECT_LT(*high, 1e-3f);
}

TEST(TomePaper, ABlocksMedianIsItsUpperMiddleValue) {
  std::vector<uint8_t> page = uniform_page(100, 100, 100);
  // Block row 0, column 0: source rows 472..479, columns 0..7; 32 dark
  // pixels and 32 light ones from 150 up.
  int light = 150;
  for (int row = 472; row < 480; ++row) {
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = &page[(size_t(row) * 432 + x) * 4];
      const bool dark = (row - 472) * 8 + x < 32;
      p[0] = p[1] = p[2] = uint8_t(dark ? 10 : light++);
    }
  }
  const PaperFit fit = fit_tome_paper(page);
  EXPECT_FLOAT_EQ(fit.medians[0], 150.0f);  // the darkest of the light ones
  EXPECT_FLOAT_EQ(fit.medians[(PaperFit::kRows - 1) * PaperFit::kColumns * 3], 100.0f);
}

TEST(TomePaper, AResidualOfExactlyTwoAndAHalfSigmaIsNotPaper) {
  EXPECT_FALSE(counts_as_paper(2.5f * 0.5f, 0.5f));
  EXPECT_TRUE(counts_as_paper(std::nextafter(2.5f * 0.5f, 0.0f), 0.5f));
  EXPECT_FALSE(counts_as_paper(2.5f * 3.0f, 3.0f));
}

TEST(TomePaper, PrintDropsOutAndThePaperRunsUnderIt) {
  const std::vector<uint8_t> page = tome_test::synthetic_page();
  PageCanvas canvas;
  PaperFit fit;
  ASSERT_TRUE(make_tome_paper(page, canvas, &fit));
  // The first row bar, as shown: rows 127..137, columns 195..380 of the page.
  const int k = 132 / 8, l = 250 / 8;
  EXPECT_EQ(fit.paper[size_t(k * PaperFit::kColumns + l)], 0);
  EXPECT_EQ(fit.paper[0], 1);
  // Under the print the canvas shows the paper: about 206 + lift in red.
  const float* under = canvas.at(250 * 4 + 2, 132 * 4 + 2);
  const int lift = 250 / 40 + 132 / 80;
  EXPECT_NEAR(under[0], 206.0f + float(lift), 8.0f);
  EXPECT_NEAR(under[2], 158.0f + float(lift), 8.0f);
}

}  // namespace
