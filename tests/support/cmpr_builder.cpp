// The tests' CMPR data (see cmpr_builder.h).
#include "tests/support/cmpr_builder.h"

#include <algorithm>
#include <array>

namespace test_support {

namespace {

// Encodes RGBA8 pictures as CMPR, 32 bytes for each 8x8 tile. encode_cmpr walks the tiles and
// passes each 4x4 sub-block to encode_block, which picks two end colours, builds the block's
// entries and gives each texel a 2-bit index. The end colours are rounded to RGB565 and widened
// again before any distance is taken, so a texel is matched against the colours that are really
// stored.
struct Colour {
  float r, g, b;
};

Colour widen(uint16_t c) {
  return {float((c >> 11) & 31) * 255.0f / 31.0f, float((c >> 5) & 63) * 255.0f / 63.0f,
          float(c & 31) * 255.0f / 31.0f};
}

float distance(const Colour& a, const uint8_t* p) {
  const float dr = a.r - p[0], dg = a.g - p[1], db = a.b - p[2];
  return dr * dr + dg * dg + db * db;
}

// One 4x4 sub-block at texel (x0, y0); texels past the picture's edge
// repeat its last column and row.
void encode_block(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, uint32_t x0, uint32_t y0,
                  uint8_t* out) {
  std::array<const uint8_t*, 16> texels{};
  bool transparent = false;
  uint8_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t x = std::min(x0 + i % 4, width - 1), y = std::min(y0 + i / 4, height - 1);
    texels[i] = &rgba[(size_t(y) * width + x) * 4];
    // A transparent texel stays out of the colour box, so its unseen colour cannot pull the end
    // colours away from the visible ones.
    if (texels[i][3] < 128) {
      transparent = true;
      continue;
    }
    for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], texels[i][c]), hi[c] = std::max(hi[c], texels[i][c]);
  }
  uint16_t c0 = rgb565(hi[0], hi[1], hi[2]), c1 = rgb565(lo[0], lo[1], lo[2]);
  if (lo[0] > hi[0]) c0 = c1 = 0;  // no opaque texel
  // The format has no mode flag: c0 > c1 means four colours, anything else three. Equal ends can
  // therefore only be three-colour.
  const bool three = transparent || c0 == c1;
  // hi is at least lo in each channel, so c0 starts as the larger and must be swapped to signal
  // three-colour mode.
  if (three && c0 > c1) std::swap(c0, c1);
  const Colour a = widen(c0), b = widen(c1);
  Colour entries[4] = {a, b, {}, {}};
  if (three) {
    entries[2] = {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2};
  } else {
    entries[2] = {(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3};
    entries[3] = {(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3};
  }
  out[0] = uint8_t(c0 >> 8), out[1] = uint8_t(c0), out[2] = uint8_t(c1 >> 8), out[3] = uint8_t(c1);
  for (uint32_t row = 0; row < 4; ++row) {
    uint8_t bits = 0;
    for (uint32_t col = 0; col < 4; ++col) {
      const uint8_t* p = texels[row * 4 + col];
      // In three-colour mode index 3 means transparent, so the search for an opaque texel stops at
      // entry 2.
      int best = 3;
      if (!three || p[3] >= 128) {
        best = 0;
        for (int e = 1; e < (three ? 3 : 4); ++e)
          if (distance(entries[e], p) < distance(entries[best], p)) best = e;
      }
      // The leftmost texel takes the top two bits: indices 0, 1, 2, 3 pack to 0x1B.
      bits = uint8_t(bits | best << (6 - 2 * col));
    }
    out[4 + row] = bits;
  }
}

}  // namespace

uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b) {
  // Adding 127 rounds to nearest: r = 128 gives 4095 / 255 = 16.
  return uint16_t((r * 31 + 127) / 255 << 11 | (g * 63 + 127) / 255 << 5 | (b * 31 + 127) / 255);
}

std::vector<uint8_t> solid_cmpr(uint32_t width, uint32_t height, uint16_t colour) {
  // Partial tiles count as whole ones: 10x8 texels need two tiles, eight blocks.
  const size_t blocks = size_t((width + 7) / 8) * ((height + 7) / 8) * 4;
  std::vector<uint8_t> data;
  for (size_t i = 0; i < blocks; ++i)
    data.insert(data.end(), {uint8_t(colour >> 8), uint8_t(colour), 0, 0, 0, 0, 0, 0});
  return data;
}

std::vector<uint8_t> encode_cmpr(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
  // Within a tile, bit 0 of sub picks the column and bit 1 the row, so sub 2 is the lower left
  // block.
  std::vector<uint8_t> data(size_t((width + 7) / 8) * ((height + 7) / 8) * 32);
  uint8_t* out = data.data();
  for (uint32_t ty = 0; ty < height; ty += 8)
    for (uint32_t tx = 0; tx < width; tx += 8)
      for (uint32_t sub = 0; sub < 4; ++sub, out += 8)
        encode_block(rgba, width, height, tx + (sub & 1) * 4, ty + (sub >> 1) * 4, out);
  return data;
}

}  // namespace test_support
