// The fast whole-tile decoders against a plain texel-by-texel reading of the
// formats, on random bytes and on sizes with and without cut edge tiles, so
// that the fast loops and the edge walk agree texel for texel.
#include "textures/tile_kernels.h"
#include "textures/gx_texture.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

// Decodes random bytes with the library and compares every texel with reference_texel, a slow
// reading that finds the tile, then the texel in it, and widens its bits to 8 per channel. The
// tile sizes here drive that address arithmetic for all formats. Colour formats compare the
// returned colour, while paletted ones take only the index and look it up in a random palette. The
// fixture selects the baseline or wide kernels before each test, so both paths face the same data.
struct Tile {
  uint32_t w, h, bytes;
};

// The default covers the 16-bit formats, whose 4x4 texels of 2 bytes make 32 bytes.
Tile tile_of(uint32_t format) {
  switch (format) {
    case GX_TF_I4:
    case GX_TF_C4:
    case GX_TF_CMPR:
      return {8, 8, 32};
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_C8:
      return {8, 4, 32};
    case GX_TF_RGBA8:
      return {4, 4, 64};
    default:
      return {4, 4, 32};
  }
}

using Rgba = std::array<uint8_t, 4>;

// The widening helpers repeat the top bits in the low ones, so that zero stays 0 and the largest
// value becomes 255: for 3 bits, 7 gives 224 + 28 + 3 and 5 gives 160 + 20 + 2 = 182.
uint8_t x3(uint32_t v) { return uint8_t((v << 5) | (v << 2) | (v >> 1)); }
uint8_t x4(uint32_t v) { return uint8_t(v * 17); }
uint8_t x5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
uint8_t x6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }

Rgba from16(uint32_t format, uint16_t v) {
  switch (format) {
    case GX_TF_IA8:
      return {uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v >> 8)};
    case GX_TF_RGB565:
      return {x5(v >> 11), x6((v >> 5) & 63), x5(v & 31), 255};
    default:
      if (v & 0x8000) return {x5((v >> 10) & 31), x5((v >> 5) & 31), x5(v & 31), 255};
      // With the top bit clear, 3 bits of alpha and 4 bits per colour follow: 0x3F00 has alpha 3,
      // widened to 109, and full red.
      return {x4((v >> 8) & 15), x4((v >> 4) & 15), x4(v & 15), x3((v >> 12) & 7)};
  }
}

// One texel read straight from its tile; paletted formats give the index in
// element 0 of the first two bytes.
Rgba reference_texel(uint32_t format, const uint8_t* data, uint32_t width, uint32_t x, uint32_t y,
                     uint32_t* index) {
  const Tile t = tile_of(format);
  // A cut tile is still stored whole, so the count rounds up: width 37 with 8-texel tiles takes 5
  // per row.
  const uint32_t tiles_x = (width + t.w - 1) / t.w;
  const uint8_t* tile = data + size_t((y / t.h) * tiles_x + x / t.w) * t.bytes;
  const uint32_t lx = x % t.w, ly = y % t.h;
  const auto be16 = [](const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); };
  switch (format) {
    case GX_TF_I4:
    case GX_TF_C4: {
      const uint8_t b = tile[ly * 4 + lx / 2];
      const uint32_t n = (lx & 1) ? (b & 15) : (b >> 4);
      *index = n;
      return {x4(n), x4(n), x4(n), x4(n)};
    }
    case GX_TF_I8:
    case GX_TF_C8: {
      const uint8_t v = tile[ly * 8 + lx];
      *index = v;
      return {v, v, v, v};
    }
    case GX_TF_IA4: {
      const uint8_t b = tile[ly * 8 + lx];
      return {x4(b & 15), x4(b & 15), x4(b & 15), x4(b >> 4)};
    }
    case GX_TF_RGBA8: {
      const uint32_t k = ly * 4 + lx;
      // The tile keeps alpha and red pairs in its first 32 bytes and green and blue pairs in the
      // last 32.
      return {tile[2 * k + 1], tile[32 + 2 * k], tile[33 + 2 * k], tile[2 * k]};
    }
    case GX_TF_CMPR: {
      // An 8x8 tile holds four 4x4 blocks of 8 bytes, left to right and then down: texel (5, 2) is
      // in the block at byte 8.
      const uint8_t* block = tile + ((ly / 4) * 2 + lx / 4) * 8;
      const uint16_t c0 = be16(block), c1 = be16(block + 2);
      const Rgba a = from16(GX_TF_RGB565, c0), b = from16(GX_TF_RGB565, c1);
      // The leftmost texel sits in the top two bits of its row's byte.
      const uint32_t sel = (block[4 + ly % 4] >> (6 - 2 * (lx % 4))) & 3;
      if (sel < 2) return sel == 0 ? a : b;
      Rgba out{};
      for (int ch = 0; ch < 3; ++ch) {
        // The order of the two stored colours picks the mode. With c0 greater, selectors 2 and 3
        // are 5:3 and 3:5 blends, so 255 and 0 give 159 and 95; otherwise, equal colours included,
        // both give the average.
        if (c0 > c1)
          out[ch] = uint8_t(sel == 2 ? (5 * a[ch] + 3 * b[ch]) >> 3 : (3 * a[ch] + 5 * b[ch]) >> 3);
        else
          out[ch] = uint8_t((a[ch] + b[ch]) >> 1);
      }
      // Selector 3 of the second mode is transparent but keeps the averaged colour, and the
      // comparison covers that colour too.
      out[3] = (c0 <= c1 && sel == 3) ? 0 : 255;
      return out;
    }
    case GX_TF_C14X2:
      *index = be16(tile + ly * 8 + lx * 2) & 0x3FFF;
      return {};
    default:
      return from16(format, be16(tile + ly * 8 + lx * 2));
  }
}

// The standard fixes the output of mt19937, so a failing case can be repeated from its seed.
std::vector<uint8_t> random_bytes(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) b = uint8_t(rng());
  return bytes;
}

struct Size {
  uint32_t w, h;
};
// Whole tiles only, a cut right edge, a cut bottom edge, both, and one texel.
constexpr Size kSizes[] = {{64, 32}, {20, 16}, {16, 13}, {37, 29}, {1, 1}, {128, 8}};

// Each check runs on the baseline kernels and, where the processor has
// them, on the wide ones: both must read every texel alike.
class TileKernels : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The switch is called first, for both parameters, because it also selects the kernels; its
    // answer only matters when the wide ones were asked for.
    if (!textures_detail::use_wide_kernels(GetParam()) && GetParam()) GTEST_SKIP() << "no AVX2 here";
  }
  // Runs after a skipped test too, and keeps a baseline run from leaving later tests on the slower
  // choice.
  void TearDown() override { textures_detail::use_wide_kernels(true); }
};
INSTANTIATE_TEST_SUITE_P(Paths, TileKernels, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Wide" : "Baseline";
                         });

TEST_P(TileKernels, ColourFormatsMatchTexelReading) {
  for (uint32_t format : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 14u}) {
    for (const Size s : kSizes) {
      const size_t bytes = gx_level_bytes_stored(format, s.w, s.h);
      const std::vector<uint8_t> data = random_bytes(bytes, format * 1000 + s.w);
      const std::vector<uint8_t> rgba = gx_decode_texture_rgba8(format, s.w, s.h, data.data(), bytes);
      ASSERT_EQ(rgba.size(), size_t(s.w) * s.h * 4) << format;
      for (uint32_t y = 0; y < s.h; ++y) {
        for (uint32_t x = 0; x < s.w; ++x) {
          uint32_t unused = 0;
          const Rgba want = reference_texel(format, data.data(), s.w, x, y, &unused);
          const uint8_t* got = rgba.data() + (size_t(y) * s.w + x) * 4;
          ASSERT_EQ(Rgba({got[0], got[1], got[2], got[3]}), want)
              << "format " << format << " size " << s.w << "x" << s.h << " texel " << x << "," << y;
        }
      }
    }
  }
}

TEST_P(TileKernels, PaletteFormatsMatchTexelReadingAndBlankPastThePalette) {
  // 200 entries: C8 and C14X2 indices past them are transparent black.
  constexpr uint32_t kEntries = 200;
  const std::vector<uint8_t> palette = random_bytes(2 * kEntries, 7);
  for (uint32_t format : {8u, 9u, 10u}) {
    for (const Size s : kSizes) {
      const size_t bytes = gx_level_bytes_stored(format, s.w, s.h);
      std::vector<uint8_t> data = random_bytes(bytes, format * 1000 + s.w);
      // Indices are big-endian, so this clears the high byte of those in tile columns 0 and 2,
      // which then stay below 256. Columns 1 and 3 remain random up to 16383.
      if (format == GX_TF_C14X2) {
        // Keep most indices inside the palette so both kinds are seen.
        for (size_t i = 0; i < bytes; i += 4) data[i] = 0;
      }
      const std::vector<uint8_t> rgba = gx_decode_paletted_texture(
          format, s.w, s.h, data.data(), bytes, GX_TL_RGB565, kEntries, palette.data(), palette.size());
      ASSERT_EQ(rgba.size(), size_t(s.w) * s.h * 4) << format;
      for (uint32_t y = 0; y < s.h; ++y) {
        for (uint32_t x = 0; x < s.w; ++x) {
          uint32_t index = 0;
          // Only the index is wanted here; the returned colour is dropped.
          reference_texel(format, data.data(), s.w, x, y, &index);
          const Rgba want =
              index < kEntries
                  ? from16(GX_TF_RGB565, uint16_t((palette[2 * index] << 8) | palette[2 * index + 1]))
                  : Rgba{0, 0, 0, 0};
          const uint8_t* got = rgba.data() + (size_t(y) * s.w + x) * 4;
          ASSERT_EQ(Rgba({got[0], got[1], got[2], got[3]}), want)
              << "format " << format << " size " << s.w << "x" << s.h << " texel " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
