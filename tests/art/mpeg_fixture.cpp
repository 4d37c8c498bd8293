// The numbered video fixtures.
#include "tests/art/mpeg_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace mpeg_fixture {

namespace {

// Paints frames that carry their own index as black and white cells, and reads that index back
// from a picture. The encoder pulls frames through a callback, one index at a time. Painter and
// reader must agree on the cell layout.
void fill(std::vector<uint8_t>& rgba, uint32_t width, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
          uint8_t r, uint8_t g, uint8_t b) {
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) {
      uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  }
}

}  // namespace

std::vector<uint8_t> numbered_frame(int64_t index, uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  // The remainder is taken before the offset is added, so red stays within 40-199: index 30 gives
  // 40 + 210 % 160 = 90.
  fill(rgba, width, 0, 0, width, height, uint8_t(40 + index * 7 % 160), uint8_t(90 + index * 13 % 120),
       uint8_t(60 + index * 29 % 140));
  fill(rgba, width, 0, 0, width, 16, 230, 20, 20);
  fill(rgba, width, 0, height - 16, width, height, 20, 20, 230);
  // The cells need a width of at least 160, as fill does not clip.
  for (int32_t bit = 0; bit < kNumberBits; ++bit) {
    const uint8_t level = ((index >> bit) & 1) != 0 ? 255 : 0;
    fill(rgba, width, uint32_t(bit) * 16, 32, uint32_t(bit) * 16 + 16, 48, level, level, level);
  }
  return rgba;
}

int64_t frame_number(const uint8_t* rgba, uint32_t width, uint32_t height, bool bottom_first) {
  // Row 40 crosses the cells' middle, away from edges blurred by lossy coding; bottom first at
  // height 96 it is row 55.
  const uint32_t row = bottom_first ? height - 1 - 40 : 40;
  int64_t number = 0;
  for (int32_t bit = 0; bit < kNumberBits; ++bit) {
    const uint8_t* p = rgba + (size_t(row) * width + uint32_t(bit) * 16 + 8) * 4;
    if (p[0] + p[1] + p[2] > 3 * 128) number |= int64_t{1} << bit;
  }
  return number;
}

void make_numbered_video(const std::filesystem::path& path, int64_t frames, MpegEncoding encoding) {
  // Zero sizes are replaced before the callback, which captures encoding by reference, paints with
  // them.
  if (encoding.width == 0) encoding.width = kWidth;
  if (encoding.height == 0) encoding.height = kHeight;
  std::string error;
  const int64_t written = encode_mpeg_video(
      path.string(), encoding,
      [&](int64_t index, std::vector<uint8_t>& rgba) {
        if (index >= frames) return false;
        rgba = numbered_frame(index, encoding.width, encoding.height);
        return true;
      },
      &error);
  ASSERT_EQ(written, frames) << error;
}

}  // namespace mpeg_fixture
