// Tells hand-drawn mip levels from plain reductions of level 0, once per
// converted texture; the GX layer's sampler builder keeps anisotropy off for
// textures whose levels the game drew itself.
#include "textures/gx_texture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Level {
  uint32_t width, height;
  size_t offset;  // bytes from the start of level 0
};

// Per channel (a + b + c + d + 2) >> 2 over the 2 x 2 texels under each output
// texel, clamped at the right and bottom edges so odd sizes reuse their last
// column and row.
std::vector<uint8_t> box_filter(const uint8_t* src, uint32_t w, uint32_t h, uint32_t out_w, uint32_t out_h) {
  std::vector<uint8_t> out(size_t(out_w) * out_h * 4);
  for (uint32_t y = 0; y < out_h; ++y) {
    const uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(y0 + 1, h - 1);
    for (uint32_t x = 0; x < out_w; ++x) {
      const uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(x0 + 1, w - 1);
      const uint8_t* a = src + (size_t(y0) * w + x0) * 4;
      const uint8_t* b = src + (size_t(y0) * w + x1) * 4;
      const uint8_t* c = src + (size_t(y1) * w + x0) * 4;
      const uint8_t* d = src + (size_t(y1) * w + x1) * 4;
      uint8_t* o = out.data() + (size_t(y) * out_w + x) * 4;
      for (int ch = 0; ch < 4; ++ch) o[ch] = static_cast<uint8_t>((a[ch] + b[ch] + c[ch] + d[ch] + 2) >> 2);
    }
  }
  return out;
}

}  // namespace

bool detect_custom_mips(uint32_t width, uint32_t height, uint32_t mip_count, std::span<const uint8_t> data) {
  if (mip_count < 2 || width == 0 || height == 0) return false;
  std::vector<Level> levels;
  levels.reserve(std::min<uint32_t>(mip_count, 64));
  size_t offset = 0;
  uint32_t w = width, h = height;
  for (uint32_t i = 0; i < mip_count; ++i) {
    levels.push_back({w, h, offset});
    offset += size_t(w) * h * 4;
    if (offset > data.size()) return false;
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }

  std::vector<uint8_t> reference(data.begin(), data.begin() + size_t(width) * height * 4);
  // The percentages are summed in single precision, as the threshold was
  // tuned with; each level's error itself is computed in double.
  float total = 0.0f;
  for (uint32_t j = 0; j + 1 < mip_count; ++j) {
    const Level& from = levels[j];
    const Level& to = levels[j + 1];
    // Each level is compared with the filtered chain, not with a filter of
    // the stored level above it, so one odd level does not excuse the rest.
    std::vector<uint8_t> filtered =
        box_filter(reference.data(), from.width, from.height, to.width, to.height);
    const uint8_t* stored = data.data() + to.offset;
    uint64_t sum = 0;
    for (size_t i = 0; i < filtered.size(); ++i) {
      const int d = int(stored[i]) - int(filtered[i]);
      sum += uint64_t(d * d);
    }
    const double error = std::sqrt(double(sum) / double(filtered.size()));
    total += error / 2.56;
    reference = std::move(filtered);
  }
  return total / float(mip_count - 1) > 15.0f;
}
