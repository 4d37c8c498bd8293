// Lightmap filters: bilateral smoothing, directional cubic convolution
// doubling, cubic B-spline enlargement, the re-centring shift and the
// unsharp mask. Every filter keeps a constant image constant.
#include "textures/lightmaps/lightmap_filters.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Alpha counts as much as each colour here. Where alpha is constant it cancels out of every
// difference, but it dilutes contrast: a step of 4 in R, G and B alone moves the mean by 3.
float mean(const float* p) { return (p[0] + p[1] + p[2] + p[3]) * 0.25f; }

// The zero fill matters: pass and bspline_enlarge4 add their taps onto these pixels with +=.
FloatImage blank(int32_t width, int32_t height) {
  FloatImage out;
  out.width = width;
  out.height = height;
  out.pixels.assign(size_t(width) * size_t(height) * 4, 0.0f);
  return out;
}

// Does no clamping, unlike at, so x and y must lie inside the image.
float* pixel(FloatImage& image, int32_t x, int32_t y) {
  return image.pixels.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
}

// A separable pass of taps at the given offsets; vertical or horizontal.
template <size_t N>
FloatImage pass(const FloatImage& in, const std::array<int32_t, N>& offsets,
                const std::array<float, N>& weights, bool vertical) {
  // Taps read the untouched input and write to a new image. Filtering in place would feed finished
  // pixels back into their neighbours.
  FloatImage out = blank(in.width, in.height);
  for (int32_t y = 0; y < in.height; ++y) {
    for (int32_t x = 0; x < in.width; ++x) {
      float* o = pixel(out, x, y);
      for (size_t t = 0; t < N; ++t) {
        const float* p = vertical ? in.at(x, y + offsets[t]) : in.at(x + offsets[t], y);
        for (int c = 0; c < 4; ++c) o[c] += weights[t] * p[c];
      }
    }
  }
  return out;
}

// Weights for the point midway between the two middle samples. They sum to 1, but the negative
// ends let results overshoot: 0, 255, 255, 255 gives 17/16 of 255, about 271, which stays
// unclamped until float_image_to_rgba8.
constexpr float kCubic[4] = {-1.0f / 16, 9.0f / 16, 9.0f / 16, -1.0f / 16};

void cubic4(const float* a, const float* b, const float* c, const float* d, float* out) {
  for (int i = 0; i < 4; ++i)
    out[i] = kCubic[0] * a[i] + kCubic[1] * b[i] + kCubic[2] * c[i] + kCubic[3] * d[i];
}

// Picks the interpolation across the weaker gradient, or blends the two.
void choose(float g_a, float g_b, const float* p_a, const float* p_b, float* out) {
  // p_a runs along the direction whose gradient is g_a.
  if ((1 + g_b) > 1.15f * (1 + g_a)) {
    // Adding 1 to both gradients keeps tiny ones from deciding: 0 against 0.1 compares 1.1 with
    // 1.15 and blends, while 0 against 0.2 takes p_a outright.
    std::copy(p_a, p_a + 4, out);
  } else if ((1 + g_a) > 1.15f * (1 + g_b)) {
    std::copy(p_b, p_b + 4, out);
  } else {
    // The fifth power still favours the weaker gradient: 2 against 2.2 gives weights of about
    // 0.030 and 0.019, so p_a supplies some 61 per cent. The 1 in the denominator covers a
    // gradient of zero.
    const float w_a = 1.0f / (1.0f + std::pow(g_a, 5.0f));
    const float w_b = 1.0f / (1.0f + std::pow(g_b, 5.0f));
    for (int i = 0; i < 4; ++i) out[i] = (w_a * p_a[i] + w_b * p_b[i]) / (w_a + w_b);
  }
}

}  // namespace

// Needs at least one pixel, since std::clamp requires its lower bound not to exceed its upper. The
// pointer lasts only as long as the pixels vector is not resized or destroyed.
const float* FloatImage::at(int32_t x, int32_t y) const {
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  return pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
}

// Values keep the 0..255 scale rather than 0..1; the range sigmas and the gradient scale in
// dcci_double depend on that.
FloatImage float_image_from_rgba8(const uint8_t* rgba, uint32_t width, uint32_t height) {
  FloatImage out = blank(int32_t(width), int32_t(height));
  for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = float(rgba[i]);
  return out;
}

std::vector<uint8_t> float_image_to_rgba8(const FloatImage& image) {
  std::vector<uint8_t> out(image.pixels.size());
  for (size_t i = 0; i < out.size(); ++i) {
    // The clamp must come before the cast: cubic taps and sharpen can leave 0..255, and converting
    // an out-of-range float to uint8_t is undefined.
    out[i] = uint8_t(std::clamp(std::nearbyint(image.pixels[i]), 0.0f, 255.0f));
  }
  return out;
}

FloatImage bilateral_smooth(const FloatImage& image, float range_sigma) {
  FloatImage out = blank(image.width, image.height);
  // Twice the range variance. With a sigma of 6 this is 72, so a neighbour whose mean differs by
  // 12 is scaled by exp(-2), about 0.14; with a sigma of 12 the same neighbour keeps about 0.61.
  const float range = 2.0f * range_sigma * range_sigma;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const float centre = mean(image.at(x, y));
      float sum[4] = {0, 0, 0, 0};
      float total = 0;
      for (int32_t dy = -2; dy <= 2; ++dy) {
        for (int32_t dx = -2; dx <= 2; ++dx) {
          const float* q = image.at(x + dx, y + dy);
          const float d = mean(q) - centre;
          // 2.88 is twice a spatial variance of 1.44.
          const float w = std::exp(-float(dx * dx + dy * dy) / 2.88f - d * d / range);
          // One weight, taken from the means, serves all four channels, so they are smoothed
          // together.
          for (int c = 0; c < 4; ++c) sum[c] += w * q[c];
          total += w;
        }
      }
      float* o = pixel(out, x, y);
      // The centre pixel contributes a weight of 1, so the total is never zero.
      for (int c = 0; c < 4; ++c) o[c] = sum[c] / total;
    }
  }
  return out;
}

// Works in a buffer with an 8-pixel margin on each side. Originals go to even columns and rows,
// the diagonal step fills odd columns and rows, and fill_axis fills the mixed cells from both. The
// steps must run in that order, because each reads what the earlier ones stored.
FloatImage dcci_double(const FloatImage& image) {
  const int32_t w = image.width;
  const int32_t h = image.height;
  const int32_t bw = 2 * w + 16;
  const int32_t bh = 2 * h + 16;
  FloatImage buffer = blank(bw, bh);
  std::vector<float> means(size_t(bw) * size_t(bh), 0.0f);
  auto store = [&](int32_t bx, int32_t by, const float* p) {
    std::copy(p, p + 4, pixel(buffer, bx, by));
    means[size_t(by) * size_t(bw) + size_t(bx)] = mean(p);
  };
  // Runs four pixels past each edge, where at repeats the border, so the margin's even cells are
  // filled too: x = -4 lands in column 0 and x = w + 3 in column 2w + 14.
  for (int32_t y = -4; y <= h + 3; ++y) {
    for (int32_t x = -4; x <= w + 3; ++x) store(2 * x + 8, 2 * y + 8, image.at(x, y));
  }
  // Brings gradient sums to the scale choose expects: nine differences of 10 add up to 90 and
  // become about 2.8.
  constexpr float kScale = 8.0f / 255.0f;
  // Diagonal step: the pixels between four originals.
  for (int32_t m = 1; m <= h + 5; ++m) {
    // Cell 2k + 1 lies between originals k - 4 and k - 3, stored in columns 2k and 2k + 2. The
    // gradients and both cubics use the 4 x 4 originals around it, k - 5 to k - 2.
    for (int32_t k = 1; k <= w + 5; ++k) {
      float g1 = 0;
      float g2 = 0;
      for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
          g1 += std::fabs(mean(image.at(k - 5 + c, m - 5 + r)) - mean(image.at(k - 4 + c, m - 4 + r)));
          g2 += std::fabs(mean(image.at(k - 4 + c, m - 5 + r)) - mean(image.at(k - 5 + c, m - 4 + r)));
        }
      }
      g1 *= kScale;
      g2 *= kScale;
      float p1[4];
      float p2[4];
      cubic4(image.at(k - 5, m - 5), image.at(k - 4, m - 4), image.at(k - 3, m - 3), image.at(k - 2, m - 2),
             p1);
      cubic4(image.at(k - 5, m - 2), image.at(k - 4, m - 3), image.at(k - 3, m - 4), image.at(k - 2, m - 5),
             p2);
      float out[4];
      // A strong down-right gradient means the edge runs up-right: take P2.
      choose(g2, g1, p2, p1, out);
      store(2 * k + 1, 2 * m + 1, out);
    }
  }
  // Takes row then column, the reverse of pixel, which takes x then y; i is a row and j a column
  // throughout fill_axis.
  auto v = [&](int32_t r, int32_t c) { return means[size_t(r) * size_t(bw) + size_t(c)]; };
  // Reads only originals and diagonal pixels, never another mixed cell, so the order in which
  // mixed cells are filled does not affect the result.
  auto fill_axis = [&](int32_t i, int32_t j) {
    float gv = std::fabs(v(i - 1, j) - v(i + 1, j)) + std::fabs(v(i - 1, j - 2) - v(i + 1, j - 2)) +
               std::fabs(v(i - 1, j + 2) - v(i + 1, j + 2)) + std::fabs(v(i - 2, j - 1) - v(i, j - 1)) +
               std::fabs(v(i, j - 1) - v(i + 2, j - 1)) + std::fabs(v(i - 2, j + 1) - v(i, j + 1)) +
               std::fabs(v(i, j + 1) - v(i + 2, j + 1));
    float gh = std::fabs(v(i, j - 1) - v(i, j + 1)) + std::fabs(v(i - 2, j - 1) - v(i - 2, j + 1)) +
               std::fabs(v(i + 2, j - 1) - v(i + 2, j + 1)) + std::fabs(v(i - 1, j - 2) - v(i - 1, j)) +
               std::fabs(v(i - 1, j) - v(i - 1, j + 2)) + std::fabs(v(i + 1, j - 2) - v(i + 1, j)) +
               std::fabs(v(i + 1, j) - v(i + 1, j + 2));
    gv *= kScale;
    gh *= kScale;
    float pv[4];
    float ph[4];
    cubic4(pixel(buffer, j, i - 3), pixel(buffer, j, i - 1), pixel(buffer, j, i + 1), pixel(buffer, j, i + 3),
           pv);
    cubic4(pixel(buffer, j - 3, i), pixel(buffer, j - 1, i), pixel(buffer, j + 1, i), pixel(buffer, j + 3, i),
           ph);
    float out[4];
    // A strong horizontal gradient means a vertical edge: interpolate along it.
    choose(gv, gh, pv, ph, out);
    store(j, i, out);
  };
  // Cells near the rim can read places no step has filled, which are still zero, but the crop
  // below discards them. The first row kept, 8, reaches back to row 5, and the diagonal step
  // starts at row 3.
  for (int32_t i = 4; i < bh - 4; i += 2) {
    for (int32_t j = 5; j < bw - 4; j += 2) fill_axis(i, j);
  }
  for (int32_t i = 5; i < bh - 4; i += 2) {
    for (int32_t j = 4; j < bw - 4; j += 2) fill_axis(i, j);
  }
  FloatImage out = blank(2 * w, 2 * h);
  for (int32_t y = 0; y < 2 * h; ++y) {
    // Dropping the margin puts original (x, y) unchanged at (2x, 2y), the corner of its 2 x 2
    // group and not its centre; recentre makes up for this.
    for (int32_t x = 0; x < 2 * w; ++x) std::copy_n(pixel(buffer, x + 8, y + 8), 4, pixel(out, x, y));
  }
  return out;
}

FloatImage bspline_enlarge4(const FloatImage& image) {
  auto weights = [](int32_t out, int32_t* first) {
    // Aligns pixel centres, so this path needs no recentre. Output 0 maps to -0.375: floor gives
    // -1, t is 0.625 and the taps start at -2. A plain cast would round towards zero and pick the
    // wrong taps.
    const float s = (float(out) + 0.5f) / 4.0f - 0.5f;
    const float i = std::floor(s);
    const float t = s - i;
    *first = int32_t(i) - 1;
    // The four weights are never negative and sum to 1, so this filter cannot overshoot, though it
    // softens the source pixels.
    return std::array<float, 4>{(1 - t) * (1 - t) * (1 - t) / 6, (3 * t * t * t - 6 * t * t + 4) / 6,
                                (-3 * t * t * t + 3 * t * t + 3 * t + 1) / 6, t * t * t / 6};
  };
  FloatImage wide = blank(image.width * 4, image.height);
  for (int32_t x = 0; x < wide.width; ++x) {
    int32_t first = 0;
    const std::array<float, 4> wt = weights(x, &first);
    for (int32_t y = 0; y < image.height; ++y) {
      float* o = pixel(wide, x, y);
      for (int32_t t = 0; t < 4; ++t) {
        const float* p = image.at(first + t, y);
        for (int c = 0; c < 4; ++c) o[c] += wt[size_t(t)] * p[c];
      }
    }
  }
  FloatImage out = blank(wide.width, image.height * 4);
  for (int32_t y = 0; y < out.height; ++y) {
    int32_t first = 0;
    const std::array<float, 4> wt = weights(y, &first);
    for (int32_t x = 0; x < out.width; ++x) {
      float* o = pixel(out, x, y);
      for (int32_t t = 0; t < 4; ++t) {
        const float* p = wide.at(x, first + t);
        for (int c = 0; c < 4; ++c) o[c] += wt[size_t(t)] * p[c];
      }
    }
  }
  return out;
}

FloatImage recentre(const FloatImage& image) {
  // DCCI keeps texel (x, y) at (4x, 4y): a shift of 1.5 pixels down and right
  // puts the enlarged picture back over the texel centres.
  constexpr std::array<int32_t, 4> kOffsets = {-3, -2, -1, 0};
  // Half-way weights on offsets -3 to 0 sample at 1.5 pixels back. Texel 1 sits at 4, while its
  // block 4..7 is centred on 5.5, and 5.5 - 1.5 is 4.
  constexpr std::array<float, 4> kWeights = {kCubic[0], kCubic[1], kCubic[2], kCubic[3]};
  return pass(pass(image, kOffsets, kWeights, true), kOffsets, kWeights, false);
}

FloatImage sharpen(const FloatImage& image) {
  std::array<int32_t, 11> offsets{};
  std::array<float, 11> weights{};
  float total = 0;
  for (int32_t d = -5; d <= 5; ++d) {
    offsets[size_t(d + 5)] = d;
    weights[size_t(d + 5)] = std::exp(-float(d * d) / 4.5f);
    total += weights[size_t(d + 5)];
  }
  // The Gaussian is cut off at five pixels, so its weights are scaled to sum to 1; otherwise a
  // flat area would differ from its blur and change brightness.
  for (float& w : weights) w /= total;
  const FloatImage blurred = pass(pass(image, offsets, weights, true), offsets, weights, false);
  FloatImage out = image;
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    // Pushes each value away from its blurred surroundings: 100 over a blur of 90 becomes 112.
    // Alpha is treated the same way.
    out.pixels[i] = image.pixels[i] + 1.2f * (image.pixels[i] - blurred.pixels[i]);
  }
  return out;
}

std::vector<uint8_t> smooth_lightmap(const uint8_t* rgba, uint32_t width, uint32_t height) {
  const FloatImage image = float_image_from_rgba8(rgba, width, height);
  // Both sides must exceed 40: a 64 x 40 lightmap takes the B-spline path.
  if (width > 40 && height > 40) {
    // Smoothing comes first so that noise does not steer the edge choices or get sharpened. The
    // shift of 1.5 in recentre fits exactly two doublings.
    return float_image_to_rgba8(sharpen(recentre(dcci_double(dcci_double(bilateral_smooth(image, 6.0f))))));
  }
  return float_image_to_rgba8(bspline_enlarge4(bilateral_smooth(bilateral_smooth(image, 12.0f), 12.0f)));
}
