// The four-times enlargement (see enlarge.h).
#include "art/enlarge.h"

#include <algorithm>

namespace {

// Where output pixel i falls among n source pixels: the two neighbours and
// the share of the second.
struct Tap {
  int32_t first, second;
  float share;
};

Tap tap(int32_t i, int32_t n) {
  // Centres lie at half-integers in both pictures, so output i maps to (i + 0.5) / 4 - 0.5. With n
  // = 3, i = 5 gives 0.875: pixels 0 and 1, share 0.875. i = 0 gives -0.375, which the clamp
  // raises to 0, holding the edge.
  const float s = std::min(std::max((float(i) + 0.5f) * 0.25f - 0.5f, 0.0f), float(n - 1));
  const int32_t first = int32_t(s);
  // On the last source pixel the second neighbour would be n, past the row; it repeats n - 1.
  return {first, std::min(first + 1, n - 1), s - float(first)};
}

}  // namespace

std::vector<uint8_t> enlarge_four_times(const uint8_t* rgba, int32_t width, int32_t height) {
  const int32_t out_width = width * 4, out_height = height * 4;
  std::vector<uint8_t> out(size_t(out_width) * out_height * 4);
  std::vector<Tap> columns(out_width);
  for (int32_t x = 0; x < out_width; ++x) columns[x] = tap(x, width);
  for (int32_t y = 0; y < out_height; ++y) {
    const Tap row = tap(y, height);
    const uint8_t* r0 = rgba + size_t(row.first) * width * 4;
    const uint8_t* r1 = rgba + size_t(row.second) * width * 4;
    uint8_t* o = &out[size_t(y) * out_width * 4];
    for (int32_t x = 0; x < out_width; ++x) {
      const Tap& c = columns[x];
      for (int ch = 0; ch < 4; ++ch) {
        const float a0 = r0[c.first * 4 + ch], b0 = r0[c.second * 4 + ch];
        const float a1 = r1[c.first * 4 + ch], b1 = r1[c.second * 4 + ch];
        const float top = a0 + (b0 - a0) * c.share, bottom = a1 + (b1 - a1) * c.share;
        // The cast truncates, so the added 0.5 makes it round to nearest.
        o[x * 4 + ch] = uint8_t(std::clamp(top + (bottom - top) * row.share + 0.5f, 0.0f, 255.0f));
      }
    }
  }
  return out;
}
