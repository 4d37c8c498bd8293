// The Tome page's blank paper: the game's page is paper with the console's
// controls printed on it; before the worker letters the new page it needs the
// same paper without the print at four times the size. The paper colour is
// fitted over the page as a cubic surface to the medians of 8x8 blocks,
// rejecting the blocks that carry print, and rendered with a grain whose
// strength follows how uneven the paper was. Deterministic; the worker's
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "art/tome/tome_page.h"

// The canvas the page is drawn on: 1728x1920 pixels of three floats R, G, B
// on the 0..255 scale (not clamped), row 0 at the top of the page as shown.
struct PageCanvas {
  static constexpr int32_t kWidth = int32_t(kTomePictureWidth);
  static constexpr int32_t kHeight = int32_t(kTomePictureHeight);
  std::vector<float> rgb;  // kWidth x kHeight x 3

  float* at(int32_t x, int32_t y) { return &rgb[(size_t(y) * kWidth + size_t(x)) * 3]; }
  const float* at(int32_t x, int32_t y) const { return &rgb[(size_t(y) * kWidth + size_t(x)) * 3]; }
};

// The fit of the paper: 60 rows x 54 columns of 8x8 blocks, block row 0 the
// top of the page as shown (the source's last rows).
struct PaperFit {
  static constexpr int kRows = 60;
  static constexpr int kColumns = 54;
  static constexpr int kTerms = 10;  // 1, x, y, x2, xy, y2, x3, x2y, xy2, y3
  std::array<float, kRows * kColumns * 3> medians{};
  std::array<uint8_t, kRows * kColumns> paper{};  // 1: the block counts as paper
  double coefficients[3][kTerms] = {};
  float sigma = 0.0f;  // the robust spread of the residuals
  float grain = 0.0f;  // the grain's strength
};

// The fit of a 432x480 RGBA8 page (rows from the bottom of the page as shown).
PaperFit fit_tome_paper(std::span<const uint8_t> page);
// The paper at 1728x1920 from the fit; false, with the canvas empty, when its
// memory (40 MB) cannot be had.
bool make_tome_paper(std::span<const uint8_t> page, PageCanvas& canvas, PaperFit* fit = nullptr);

// A block stays paper when its residual is below 2.5 sigma (strictly).
bool counts_as_paper(float residual, float sigma);
// The polynomial's value at page coordinates (-1 left/top .. +1 right/bottom).
double paper_polynomial(const double coefficients[PaperFit::kTerms], double x, double y);
// The grain's hash of a 32-bit value: a number from 0 to 1.
float paper_hash(uint32_t h);
