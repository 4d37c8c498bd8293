// The XFB pixel conversions: the colour vectors both ways, the chroma filter
// at the left edge, the line resampling and the size limits.
#include "gxcore/copies/xfb_pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

std::vector<uint8_t> solid(uint32_t width, uint32_t height, std::array<uint8_t, 3> rgb) {
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  for (size_t p = 0; p < pixels.size(); p += 4) {
    pixels[p] = rgb[0];
    pixels[p + 1] = rgb[1];
    pixels[p + 2] = rgb[2];
    pixels[p + 3] = 0x11;  // alpha is ignored
  }
  return pixels;
}

// yuyv holds two pixels as luma, U, luma, V. back is kept apart from rgb because the round trip is
// not exact: white goes out as 235 and returns as 254.
struct ColourCase {
  std::array<uint8_t, 3> rgb;
  std::array<uint8_t, 4> yuyv;
  std::array<uint8_t, 3> back;  // the float direction of those bytes
};

// Red as an example: its luma is ((66 * 255 + 128) >> 8) + 16 = 66 + 16 = 82. White sums all three
// weights: ((220 * 255 + 128) >> 8) + 16 = 235.
const ColourCase kColours[] = {
    {{255, 255, 255}, {235, 128, 235, 128}, {254, 254, 254}},
    {{0, 0, 0}, {16, 128, 16, 128}, {0, 0, 0}},
    {{255, 0, 0}, {82, 90, 82, 240}, {255, 0, 0}},
    {{0, 255, 0}, {144, 54, 144, 34}, {0, 254, 0}},
    {{0, 0, 255}, {41, 240, 41, 110}, {0, 0, 255}},
};

TEST(XfbPixels, ColourVectorsBothWays) {
  for (const ColourCase& c : kColours) {
    // In a solid colour the chroma filter averages equal values, so the expected bytes hold at the
    // edges too.
    const std::vector<uint8_t> rgba = solid(4, 1, c.rgb);
    std::array<uint8_t, 8> yuyv{};
    // The last argument is the output stride; 0 means packed rows, here 4 pixels * 2 = 8 bytes.
    ASSERT_TRUE(gx_rgba_to_yuyv(rgba.data(), 4, 1, 0, 0, 4, 1, yuyv.data(), 0));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(yuyv[i], c.yuyv[i % 4]) << int(c.rgb[0]) << " byte " << i;
    std::array<uint8_t, 16> back{};
    ASSERT_TRUE(gx_yuyv_to_rgba(yuyv.data(), 4, 1, 8, back.data()));
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(back[4 * p], c.back[0]);
      EXPECT_EQ(back[4 * p + 1], c.back[1]);
      EXPECT_EQ(back[4 * p + 2], c.back[2]);
      EXPECT_EQ(back[4 * p + 3], 255);
    }
  }
  // Luma 126 lies 110 above black's 16, and 110 * 255 / 219 is about 128.1, so the grey comes back
  // as 128. The checks look at red of the first pixel and green of the second.
  const std::array<uint8_t, 4> grey{126, 128, 126, 128};
  std::array<uint8_t, 8> rgba{};
  ASSERT_TRUE(gx_yuyv_to_rgba(grey.data(), 2, 1, 4, rgba.data()));
  EXPECT_EQ(rgba[0], 128);
  EXPECT_EQ(rgba[5], 128);
}

// The first pixel has no left neighbour and stands in for it, which raises its own weight from 2
// to 3 out of 4.
TEST(XfbPixels, LeftEdgeRepeatsItsChroma) {
  // Pixel 0 blue, pixel 1 black: (3 U0 + U1) >> 2 + 128 and likewise for V.
  const std::array<uint8_t, 8> rgba{0, 0, 255, 255, 0, 0, 0, 255};
  std::array<uint8_t, 4> yuyv{};
  ASSERT_TRUE(gx_rgba_to_yuyv(rgba.data(), 2, 1, 0, 0, 2, 1, yuyv.data(), 0));
  // Traced: u0 is 112, v0 is -18 and u1 is 0. U becomes (336 >> 2) + 128 = 212, and V becomes (-54
  // >> 2) + 128 = 114, as the shift rounds down.
  const int u0 = (112 * 255 + 128) >> 8;
  const int v0 = (-18 * 255 + 128) >> 8;
  // Black has no chroma in either direction, so this 0 also serves as the second pixel's V.
  const int u1 = 128 >> 8;
  EXPECT_EQ(yuyv[1], ((3 * u0 + u1) >> 2) + 128);
  EXPECT_EQ(yuyv[3], ((3 * v0 + u1) >> 2) + 128);
}

// Two pixels fill 4 bytes of each 8-byte row. The other 4 belong to the caller and must keep their
// 0xEE.
TEST(XfbPixels, StrideLeavesTheRestOfTheRowAlone) {
  const std::vector<uint8_t> rgba = solid(2, 2, {255, 255, 255});
  std::vector<uint8_t> out(2 * 8, 0xEE);
  ASSERT_TRUE(gx_rgba_to_yuyv(rgba.data(), 2, 2, 0, 0, 2, 2, out.data(), 8));
  EXPECT_EQ(out[0], 235);
  EXPECT_EQ(out[4], 0xEE);
  EXPECT_EQ(out[8], 235);
  EXPECT_EQ(out[15], 0xEE);
}

TEST(XfbPixels, NearestRowResampling) {
  // Row r holds a grey of r, so each output line's luma names its source row.
  const uint32_t rows = 480;
  std::vector<uint8_t> rgba(size_t{2} * rows * 4);
  for (uint32_t r = 0; r < rows; ++r) {
    for (int p = 0; p < 2; ++p) {
      for (int c = 0; c < 3; ++c) rgba[(r * 2 + p) * 4 + c] = static_cast<uint8_t>(r);
    }
  }
  const auto luma_row = [&](uint32_t lines, uint32_t i) {
    std::vector<uint8_t> out(size_t{lines} * 4);
    EXPECT_TRUE(gx_rgba_to_yuyv_lines(rgba.data(), 2, rows, 0, 0, 2, rows, lines, out.data(), 0));
    return out[i * 4];
  };
  // Grey values wrap at 256 in the source rows, so the expected value applies the same cast before
  // computing the luma.
  const auto expected_luma = [](uint32_t r) {
    const int v = static_cast<uint8_t>(r);
    return static_cast<uint8_t>(((66 * v + 129 * v + 25 * v + 128) >> 8) + 16);
  };
  for (uint32_t i : {0u, 1u, 5u, 300u, 573u}) {
    const uint32_t r = std::min<uint32_t>((rows * i + 574 / 2) / 574, rows - 1);
    EXPECT_EQ(luma_row(574, i), expected_luma(r)) << i;
  }
  // Zero lines, and as many lines as rows, are the plain conversion.
  std::vector<uint8_t> plain(size_t{rows} * 4);
  std::vector<uint8_t> zero(size_t{rows} * 4);
  ASSERT_TRUE(gx_rgba_to_yuyv(rgba.data(), 2, rows, 0, 0, 2, rows, plain.data(), 0));
  ASSERT_TRUE(gx_rgba_to_yuyv_lines(rgba.data(), 2, rows, 0, 0, 2, rows, 0, zero.data(), 0));
  EXPECT_EQ(plain, zero);
}

// The two directions have different limits: up to 640 pixels wide towards YUYV, and up to 720 x
// 576 back to RGBA.
TEST(XfbPixels, SizeLimits) {
  // The buffers are large enough for the biggest size tried, so a call that wrongly accepts its
  // input still stays inside them.
  std::vector<uint8_t> big(size_t{722} * 2 * 4 * 577);
  std::vector<uint8_t> out(big.size());
  for (uint32_t width : {642u, 704u, 720u}) {
    EXPECT_FALSE(gx_rgba_to_yuyv(big.data(), width, 1, 0, 0, width, 1, out.data(), 0)) << width;
    EXPECT_FALSE(gx_rgba_to_yuyv_lines(big.data(), width, 2, 0, 0, width, 2, 3, out.data(), 0)) << width;
    EXPECT_TRUE(gx_yuyv_to_rgba(big.data(), width, 1, 2 * width, out.data())) << width;
  }
  EXPECT_TRUE(gx_rgba_to_yuyv(big.data(), 640, 1, 0, 0, 640, 1, out.data(), 0));
  // The stride fits the width here and in the next call, so each refusal is down to the one
  // dimension that is too large.
  EXPECT_FALSE(gx_yuyv_to_rgba(big.data(), 640, 577, 1280, out.data()));
  EXPECT_FALSE(gx_yuyv_to_rgba(big.data(), 722, 1, 1444, out.data()));
  EXPECT_FALSE(gx_yuyv_to_rgba(big.data(), 4, 1, 7, out.data()));              // stride below 2 x width
  EXPECT_FALSE(gx_rgba_to_yuyv(big.data(), 4, 1, 0, 0, 3, 1, out.data(), 0));  // odd
  EXPECT_FALSE(gx_rgba_to_yuyv(big.data(), 4, 1, 2, 0, 4, 1, out.data(), 0));  // past the row
  EXPECT_FALSE(gx_rgba_to_yuyv(big.data(), 4, 1, 0, 1, 4, 1, out.data(), 0));  // past the rows
  EXPECT_FALSE(gx_rgba_to_yuyv(big.data(), 4, 1, 0, 0, 4, 1, out.data(), 6));  // stride too small
  EXPECT_FALSE(gx_rgba_to_yuyv(nullptr, 4, 1, 0, 0, 4, 1, out.data(), 0));
}

}  // namespace
