// The filters that smooth and enlarge a baked lightmap four times in each
// direction. Pure functions on float images; run by the lightmap workers and
// the tests.
#pragma once

#include <cstdint>
#include <vector>

// Four floats a pixel (R, G, B, A in 0..255), rows from the first. Reads
// outside the image clamp to the nearest edge pixel.
struct FloatImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> pixels;

  const float* at(int32_t x, int32_t y) const;
};

FloatImage float_image_from_rgba8(const uint8_t* rgba, uint32_t width, uint32_t height);
// Rounded to nearest (ties to even) and clamped to 0..255.
std::vector<uint8_t> float_image_to_rgba8(const FloatImage& image);

FloatImage bilateral_smooth(const FloatImage& image, float range_sigma);
FloatImage dcci_double(const FloatImage& image);
FloatImage bspline_enlarge4(const FloatImage& image);
FloatImage recentre(const FloatImage& image);
FloatImage sharpen(const FloatImage& image);

// The whole job: sides above 40 texels take the edge-preserving path (two
// DCCI doublings), smaller lightmaps the B-spline one. 4w x 4h RGBA8 back.
std::vector<uint8_t> smooth_lightmap(const uint8_t* rgba, uint32_t width, uint32_t height);
