// The XFB pixel conversions: integer BT.601 coefficients towards the guest,
// single-precision floats back (the two directions are not exact inverses).
#include "gxcore/copies/xfb_pixels.h"

#include <algorithm>
#include <array>

namespace {

bool yuyv_rectangle_ok(const uint8_t* source, uint32_t row_length, uint32_t source_rows, uint32_t x,
                       uint32_t y, uint32_t width, uint32_t height, const uint8_t* output, uint32_t stride) {
  // Rejects odd widths because the output is made of pixel pairs, and the chroma filter reads the
  // pixel after each even one.
  if (width == 0 || (width & 1) != 0 || height == 0 || source == nullptr || output == nullptr) return false;
  // The sums are 64-bit: in 32 bits, y = 0xFFFFFFFF with height 2 would wrap to 1 and pass.
  if (uint64_t{y} + height > source_rows || uint64_t{x} + width > row_length) return false;
  // The width limit protects the fixed rows of convert_row and keeps 2 * width from overflowing.
  return width <= kXfbMaxYuyvWidth && stride >= 2 * width;
}

// One row into the three planes first: the chroma filter reads both
// neighbours of each even pixel.
void convert_row(const uint8_t* pixels, uint32_t width, uint8_t* out) {
  std::array<int32_t, kXfbMaxYuyvWidth> luma;
  std::array<int32_t, kXfbMaxYuyvWidth> cb;
  std::array<int32_t, kXfbMaxYuyvWidth> cr;
  for (uint32_t p = 0; p < width; ++p) {
    const int32_t r = pixels[4 * p];
    const int32_t g = pixels[4 * p + 1];
    const int32_t b = pixels[4 * p + 2];
    // The offset of 16 is added later. White gives (220 * 255 + 128) >> 8 = 219, stored as 235;
    // black is stored as 16.
    luma[p] = (66 * r + 129 * g + 25 * b + 128) >> 8;
    // Chroma stays signed until it is filtered, and 128 is added after that. Pure blue gives 112
    // here, stored as 240.
    cb[p] = (-38 * r - 74 * g + 112 * b + 128) >> 8;
    cr[p] = (112 * r - 94 * g - 18 * b + 128) >> 8;
  }
  for (uint32_t p = 0; p < width; p += 2) {
    const uint32_t left = p == 0 ? 0 : p - 1;  // the left edge repeats
    out[2 * p] = static_cast<uint8_t>(luma[p] + 16);
    // Weights 1-2-1 over the left neighbour, the even pixel and the right one, divided by 4. At
    // the left edge the first pixel counts three times. p + 1 stays inside the row because the
    // width is even.
    out[2 * p + 1] = static_cast<uint8_t>(((cb[left] + 2 * cb[p] + cb[p + 1]) >> 2) + 128);
    out[2 * p + 2] = static_cast<uint8_t>(luma[p + 1] + 16);
    out[2 * p + 3] = static_cast<uint8_t>(((cr[left] + 2 * cr[p] + cr[p + 1]) >> 2) + 128);
  }
}

// Clamped before the cast, since converting an out-of-range float is undefined. The fraction is
// cut off, not rounded.
uint8_t clamp_channel(float value) {
  if (value < 0.0f) return 0;
  if (value > 255.0f) return 255;
  return static_cast<uint8_t>(value);
}

}  // namespace

bool gx_rgba_to_yuyv(const uint8_t* source, uint32_t row_length, uint32_t source_rows, uint32_t x, uint32_t y,
                     uint32_t width, uint32_t height, uint8_t* output, uint32_t output_stride) {
  const uint32_t stride = output_stride == 0 ? 2 * width : output_stride;
  if (!yuyv_rectangle_ok(source, row_length, source_rows, x, y, width, height, output, stride)) return false;
  for (uint32_t i = 0; i < height; ++i) {
    // The row index is widened to 64 bits before multiplying, so large sources don't wrap.
    const uint8_t* row = source + (uint64_t{y + i} * row_length + x) * 4;
    convert_row(row, width, output + uint64_t{i} * stride);
  }
  return true;
}

bool gx_rgba_to_yuyv_lines(const uint8_t* source, uint32_t row_length, uint32_t source_rows, uint32_t x,
                           uint32_t y, uint32_t width, uint32_t height, uint32_t output_lines,
                           uint8_t* output, uint32_t output_stride) {
  if (output_lines == 0 || output_lines == height) {
    return gx_rgba_to_yuyv(source, row_length, source_rows, x, y, width, height, output, output_stride);
  }
  const uint32_t stride = output_stride == 0 ? 2 * width : output_stride;
  if (!yuyv_rectangle_ok(source, row_length, source_rows, x, y, width, height, output, stride)) return false;
  for (uint32_t i = 0; i < output_lines; ++i) {
    const uint64_t nearest = (uint64_t{height} * i + output_lines / 2) / output_lines;
    // Needed when enlarging: 2 rows into 5 lines gives (2 * 4 + 2) / 5 = 2 for the last line, one
    // past the end, and it is held at row 1.
    const uint32_t r = static_cast<uint32_t>(std::min<uint64_t>(nearest, height - 1));
    const uint8_t* row = source + (uint64_t{y + r} * row_length + x) * 4;
    convert_row(row, width, output + uint64_t{i} * stride);
  }
  return true;
}

bool gx_yuyv_to_rgba(const uint8_t* source, uint32_t width, uint32_t height, uint32_t source_stride,
                     uint8_t* output) {
  // 2 * width is computed in 64 bits, so a huge width cannot wrap and pass the stride test.
  if (source_stride < 2 * uint64_t{width} || width == 0 || (width & 1) != 0 || height == 0) return false;
  if (source == nullptr || output == nullptr || width > kXfbMaxRgbaWidth || height > kXfbMaxRgbaHeight)
    return false;
  for (uint32_t j = 0; j < height; ++j) {
    const uint8_t* in = source + uint64_t{j} * source_stride;
    uint8_t* out = output + uint64_t{j} * width * 4;
    for (uint32_t k = 0; k < width / 2; ++k) {
      // Luma 235 gives 219 * 1.164 = 254.9, which is cut to 254, so white doesn't come back as
      // 255.
      const float d0 = static_cast<float>(int32_t{in[4 * k]} - 16) * 1.164f;
      const float d1 = static_cast<float>(int32_t{in[4 * k + 2]} - 16) * 1.164f;
      // One Cb and Cr pair serves both pixels, so the colour parts are computed once and only the
      // luma differs in the inner loop.
      const float t = static_cast<float>(int32_t{in[4 * k + 1]} - 128);
      const float e = static_cast<float>(int32_t{in[4 * k + 3]} - 128);
      const float red_part = e * 1.596f;
      const float green_e = e * -0.813f;
      const float green_t = t * -0.392f;
      const float blue_part = t * 2.017f;
      for (uint32_t half = 0; half < 2; ++half) {
        const float d = half == 0 ? d0 : d1;
        uint8_t* pixel = out + (2 * k + half) * 4;
        pixel[0] = clamp_channel(d + red_part);
        pixel[1] = clamp_channel(green_e + (d + green_t));
        pixel[2] = clamp_channel(d + blue_part);
        pixel[3] = 255;
      }
    }
  }
  return true;
}
