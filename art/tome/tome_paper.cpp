// The Tome page's paper (see tome_paper.h): block medians, the robust cubic
// fit and the grained canvas.
#include "art/tome/tome_paper.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Strips the print off a page by reducing it to block medians, then alternating between fitting a
// cubic per colour channel and re-marking which blocks count as paper. make_tome_paper drives
// this: fit_tome_paper fills a PaperFit, whose mask selects what fit_channel reads in the next
// pass and whose coefficients and grain shape the canvas pixels. Fitting and rendering agree
// because both go through basis and the same -1..1 coordinates. Nothing is kept between calls.
constexpr int kPasses = 5;
constexpr double kSmallestPivot = 1e-9;
// The median of absolute residuals times this estimates a normal spread.
constexpr float kSpreadOfMedian = 1.4826f;
// Without this floor a perfectly even page would give sigma 0, and the strict comparison would
// then reject even blocks with residual 0.
constexpr float kLeastSigma = 0.5f;
constexpr float kPaperSigmas = 2.5f;

// The term order is the meaning of each coefficient index: fitting and evaluation both rely on it.
void basis(double x, double y, double out[PaperFit::kTerms]) {
  out[0] = 1.0;
  out[1] = x;
  out[2] = y;
  out[3] = x * x;
  out[4] = x * y;
  out[5] = y * y;
  out[6] = x * x * x;
  out[7] = x * x * y;
  out[8] = x * y * y;
  out[9] = y * y * y;
}

// The block's centre, so column 0 gives about -0.981 and column 53 about +0.981. A block spans 32
// canvas pixels, which lets the coefficients be used on the canvas unchanged.
double block_x(int column) { return (column + 0.5) / PaperFit::kColumns * 2.0 - 1.0; }
double block_y(int row) { return (row + 0.5) / PaperFit::kRows * 2.0 - 1.0; }

// Least squares of one channel over the blocks marked as paper: the normal
// equations solved by Gauss-Jordan elimination with partial pivoting. A
// pivot too small to divide by leaves its coefficient 0.
void fit_channel(const PaperFit& fit, int channel, double out[PaperFit::kTerms]) {
  constexpr int n = PaperFit::kTerms;
  // Ten equations with the right-hand side as an eleventh column, so that row swaps and
  // eliminations carry it along.
  double m[n][n + 1] = {};
  double phi[n];
  for (int k = 0; k < PaperFit::kRows; ++k) {
    for (int l = 0; l < PaperFit::kColumns; ++l) {
      const int block = k * PaperFit::kColumns + l;
      if (fit.paper[size_t(block)] == 0) continue;
      basis(block_x(l), block_y(k), phi);
      const double value = fit.medians[size_t(block) * 3 + size_t(channel)];
      for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) m[r][c] += phi[r] * phi[c];
        m[r][n] += phi[r] * value;
      }
    }
  }
  bool skipped[n] = {};
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r) {
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    }
    if (std::fabs(m[pivot][col]) < kSmallestPivot) {
      skipped[col] = true;
      continue;
    }
    if (pivot != col) std::swap(m[pivot], m[col]);
    const double divisor = m[col][col];
    for (int c = 0; c <= n; ++c) m[col][c] /= divisor;
    for (int r = 0; r < n; ++r) {
      if (r == col || m[r][col] == 0.0) continue;
      // Copied first, because the loop below overwrites m[r][col] on its way through the row.
      const double factor = m[r][col];
      for (int c = 0; c <= n; ++c) m[r][c] -= factor * m[col][c];
    }
  }
  for (int col = 0; col < n; ++col) out[col] = skipped[col] ? 0.0 : m[col][n];
}

}  // namespace

double paper_polynomial(const double coefficients[PaperFit::kTerms], double x, double y) {
  double phi[PaperFit::kTerms];
  basis(x, y, phi);
  double sum = 0.0;
  for (int t = 0; t < PaperFit::kTerms; ++t) sum += coefficients[t] * phi[t];
  return sum;
}

bool counts_as_paper(float residual, float sigma) { return residual < kPaperSigmas * sigma; }

// The product wraps modulo 2^32. Folding the high half onto the low one leaves 16 bits, so both 0
// and 1 can occur.
float paper_hash(uint32_t h) {
  h = (h ^ (h >> 13)) * 0x4BF19F61u;
  return float((h & 0xFFFFu) ^ (h >> 16)) / 65535.0f;
}

PaperFit fit_tome_paper(std::span<const uint8_t> page) {
  PaperFit fit;
  // 1. The medians: rank 32 of the 64 values, the upper of the middle two.
  uint8_t values[64];
  for (int k = 0; k < PaperFit::kRows; ++k) {
    for (int l = 0; l < PaperFit::kColumns; ++l) {
      for (int channel = 0; channel < 3; ++channel) {
        int n = 0;
        for (int dy = 0; dy < 8; ++dy) {
          // Block row 0 reads source rows 479 down to 472, block row 59 rows 7 down to 0.
          const int row = int(kTomePageHeight) - 1 - 8 * k - dy;
          for (int dx = 0; dx < 8; ++dx)
            values[n++] = page[(size_t(row) * kTomePageWidth + size_t(8 * l + dx)) * 4 + size_t(channel)];
        }
        std::nth_element(values, values + 32, values + 64);
        fit.medians[size_t(k * PaperFit::kColumns + l) * 3 + size_t(channel)] = float(values[32]);
      }
    }
  }
  // 2. The robust fit, every block paper at first.
  fit.paper.fill(1);
  std::vector<float> residuals(fit.paper.size());
  std::vector<float> kept;
  // Each pass fits with the mask the previous one left. The last mask is not fitted again, so the
  // returned coefficients belong to the mask before it.
  for (int pass = 0; pass < kPasses; ++pass) {
    for (int channel = 0; channel < 3; ++channel) fit_channel(fit, channel, fit.coefficients[channel]);
    kept.clear();
    for (int k = 0; k < PaperFit::kRows; ++k) {
      for (int l = 0; l < PaperFit::kColumns; ++l) {
        const size_t block = size_t(k * PaperFit::kColumns + l);
        float sum = 0.0f;
        for (int channel = 0; channel < 3; ++channel) {
          const float p = float(paper_polynomial(fit.coefficients[channel], block_x(l), block_y(k)));
          sum += std::fabs(p - fit.medians[block * 3 + size_t(channel)]);
        }
        residuals[block] = sum / 3.0f;
        if (fit.paper[block] != 0) kept.push_back(residuals[block]);
      }
    }
    if (kept.empty()) break;
    std::nth_element(kept.begin(), kept.begin() + std::ptrdiff_t(kept.size() / 2), kept.end());
    // A median residual of 2 gives sigma 2.97 and a limit of about 7.4; a median of 0.2 is lifted
    // to sigma 0.5, limit 1.25.
    fit.sigma = std::max(kSpreadOfMedian * kept[kept.size() / 2], kLeastSigma);
    // All blocks are judged again, not just the kept ones, so a block rejected early can return
    // once the surface fits better.
    for (size_t block = 0; block < residuals.size(); ++block)
      fit.paper[block] = counts_as_paper(residuals[block], fit.sigma) ? 1 : 0;
  }
  // 3. The grain's strength.
  fit.grain = std::clamp(1.6f * fit.sigma, 3.0f, 7.0f);
  return fit;
}

bool make_tome_paper(std::span<const uint8_t> page, PageCanvas& canvas, PaperFit* fit_out) {
  const PaperFit fit = fit_tome_paper(page);
  // Handed out before the canvas is allocated, so the caller has the fit even when the result is
  // false.
  if (fit_out != nullptr) *fit_out = fit;
  try {
    canvas.rgb.assign(size_t(PageCanvas::kWidth) * PageCanvas::kHeight * 3, 0.0f);
  } catch (const std::bad_alloc&) {
    canvas.rgb.clear();
    canvas.rgb.shrink_to_fit();
    return false;
  }
  // Value noise at three cell sizes, each with a seed of its own.
  static constexpr struct {
    int cell;
    uint32_t seed;
    float share;
  } kOctaves[] = {{170, 0x85EBCA77u, 0.5f}, {48, 0x0BD794EEu, 0.3f}, {12, 0x17AF29DCu, 0.2f}};
  const auto corner = [](uint32_t a, uint32_t b, uint32_t seed) {
    return paper_hash(a * 0x165667B1u + seed + b * 0x27D4EB2Fu);
  };
  for (int32_t i = 0; i < PageCanvas::kHeight; ++i) {
    const double y = (i + 0.5) / PageCanvas::kHeight * 2.0 - 1.0;
    for (int32_t j = 0; j < PageCanvas::kWidth; ++j) {
      const double x = (j + 0.5) / PageCanvas::kWidth * 2.0 - 1.0;
      double p[3];
      for (int c = 0; c < 3; ++c) p[c] = paper_polynomial(fit.coefficients[c], x, y);
      double mean = (p[0] + p[1] + p[2]) / 3.0;
      // Keeps the division by mean below from blowing up or changing sign where the cubic falls to
      // zero or under it.
      if (mean <= 1.0) mean = 1.0;
      float noise = 0.0f;
      for (const auto& octave : kOctaves) {
        const float fx = float(j) / float(octave.cell), fy = float(i) / float(octave.cell);
        const auto ix = uint32_t(fx), iy = uint32_t(fy);
        const float tx = fx - float(ix), ty = fy - float(iy);
        // Smoothstep weights: their slope is 0 at both cell edges, so neighbouring cells join
        // without visible creases.
        const float sx = (3.0f - 2.0f * tx) * tx * tx, sy = (3.0f - 2.0f * ty) * ty * ty;
        const float top = corner(ix, iy, octave.seed) * (1.0f - sx) + corner(ix + 1, iy, octave.seed) * sx;
        const float bottom =
            corner(ix, iy + 1, octave.seed) * (1.0f - sx) + corner(ix + 1, iy + 1, octave.seed) * sx;
        const float value = top * (1.0f - sy) + bottom * sy;
        // Maps 0..1 to -1..1; the shares add up to 1, so noise stays within -1..1 too.
        noise += octave.share * (2.0f * value - 1.0f);
      }
      const float fine = paper_hash(0x91C35F65u + uint32_t(j) * 0x165667B1u + uint32_t(i) * 0x27D4EB2Fu);
      const float g = fit.grain * noise + 2.5f * (2.0f * fine - 1.0f);
      float* out = canvas.at(j, i);
      // Scales the three channels by one factor, which shifts brightness by g and keeps the hue:
      // 200, 180, 130 (mean 170) with g 8.5 becomes 210, 189, 136.5.
      for (int c = 0; c < 3; ++c) out[c] = float(p[c] + p[c] * g / mean);
    }
  }
  return true;
}
