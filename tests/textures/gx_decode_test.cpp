// One-level decoding of every console texture format to RGBA8, the palette
// lookups, and the length checks that keep the decoders inside their input.
#include "textures/gx_texture.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

using Rgba = std::array<uint8_t, 4>;

Rgba texel(const std::vector<uint8_t>& image, uint32_t width, uint32_t x, uint32_t y) {
  const size_t i = (size_t(y) * width + x) * 4;
  return {image[i], image[i + 1], image[i + 2], image[i + 3]};
}

std::vector<uint8_t> decode(uint32_t format, uint32_t w, uint32_t h, const std::vector<uint8_t>& data) {
  return gx_decode_texture_rgba8(format, w, h, data.data(), data.size());
}

// A 4x4 tile of one 16-bit big-endian value, as RGB565, RGB5A3 or IA8 store it.
std::vector<uint8_t> tile16(uint16_t value) {
  std::vector<uint8_t> tile(32);
  for (size_t i = 0; i < 32; i += 2) {
    tile[i] = uint8_t(value >> 8);
    tile[i + 1] = uint8_t(value);
  }
  return tile;
}

struct Texel16Case {
  uint32_t format;
  uint16_t value;
  Rgba expected;
};

TEST(GxDecode, SixteenBitTexels) {
  const Texel16Case cases[] = {
      {GX_TF_RGB565, 0xF800, {255, 0, 0, 255}},
      {GX_TF_RGB565, 0x07E0, {0, 255, 0, 255}},
      {GX_TF_RGB565, 0x001F, {0, 0, 255, 255}},
      {GX_TF_RGB565, 0x8410, {132, 130, 132, 255}},  // 16, 32, 16 widened by replication
      {GX_TF_RGB5A3, 0x7FFF, {255, 255, 255, 255}},  // bit 15 clear: alpha 7 is full
      {GX_TF_RGB5A3, 0x0000, {0, 0, 0, 0}},
      {GX_TF_RGB5A3, 0x8000, {0, 0, 0, 255}},
      {GX_TF_RGB5A3, 0xFC00, {255, 0, 0, 255}},     // opaque mode, 5-bit red
      {GX_TF_RGB5A3, 0x3A5F, {170, 85, 255, 109}},  // alpha 3 -> 109, then 4-bit A, 5, F
      {GX_TF_IA8, 0x8040, {64, 64, 64, 128}},       // alpha byte first, intensity second
  };
  for (const Texel16Case& c : cases) {
    const std::vector<uint8_t> out = decode(c.format, 4, 4, tile16(c.value));
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(texel(out, 4, 3, 3), c.expected) << GXTexFmt(c.format) << " " << std::hex << c.value;
  }
}

TEST(GxDecode, IntensityFormats) {
  // I4: two texels a byte, high nibble first.
  std::vector<uint8_t> i4(32);
  i4[0] = 0x0F;
  i4[1] = 0x5A;
  i4[4] = 0x30;  // row 1
  std::vector<uint8_t> out = decode(GX_TF_I4, 8, 8, i4);
  EXPECT_EQ(texel(out, 8, 0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(texel(out, 8, 1, 0), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(texel(out, 8, 2, 0), (Rgba{85, 85, 85, 85}));
  EXPECT_EQ(texel(out, 8, 3, 0), (Rgba{170, 170, 170, 170}));
  EXPECT_EQ(texel(out, 8, 0, 1), (Rgba{51, 51, 51, 51}));

  std::vector<uint8_t> i8(32);
  for (size_t i = 0; i < 32; ++i) i8[i] = uint8_t(i);
  out = decode(GX_TF_I8, 8, 4, i8);
  EXPECT_EQ(texel(out, 8, 5, 2), (Rgba{21, 21, 21, 21}));

  std::vector<uint8_t> ia4(32, 0x3C);  // alpha 3, intensity C
  out = decode(GX_TF_IA4, 8, 4, ia4);
  EXPECT_EQ(texel(out, 8, 7, 3), (Rgba{204, 204, 204, 51}));
}

TEST(GxDecode, Rgba8TileHalves) {
  std::vector<uint8_t> tile(64);
  const uint32_t k = 5;  // texel (1, 1)
  tile[2 * k] = 0x11;    // alpha
  tile[2 * k + 1] = 0x22;
  tile[32 + 2 * k] = 0x33;
  tile[33 + 2 * k] = 0x44;
  const std::vector<uint8_t> out = decode(GX_TF_RGBA8, 4, 4, tile);
  EXPECT_EQ(texel(out, 4, 1, 1), (Rgba{0x22, 0x33, 0x44, 0x11}));
  EXPECT_EQ(texel(out, 4, 0, 0), (Rgba{0, 0, 0, 0}));
}

// One CMPR sub-block: two big-endian RGB565 colours and four index rows.
std::array<uint8_t, 8> cmpr_block(uint16_t c0, uint16_t c1, std::array<uint8_t, 4> rows) {
  return {uint8_t(c0 >> 8), uint8_t(c0), uint8_t(c1 >> 8), uint8_t(c1), rows[0], rows[1], rows[2], rows[3]};
}

struct CmprCase {
  const char* what;
  uint16_t c0, c1;
  Rgba colours[4];
};

TEST(GxDecode, CmprModes) {
  const CmprCase cases[] = {
      {"c0 > c1: two blends",
       0xFFFF,
       0x0000,
       {{255, 255, 255, 255}, {0, 0, 0, 255}, {159, 159, 159, 255}, {95, 95, 95, 255}}},
      {"c0 == c1: average, colour 3 keeps it with alpha 0",
       0xF800,
       0xF800,
       {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 0}}},
      {"c0 < c1: average of blue and red",
       0x001F,
       0xF800,
       {{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {127, 0, 127, 0}}},
  };
  for (const CmprCase& c : cases) {
    std::vector<uint8_t> tile(32);
    const auto block = cmpr_block(c.c0, c.c1, {0x1B, 0, 0, 0});  // row 0: indices 0, 1, 2, 3
    std::copy(block.begin(), block.end(), tile.begin());
    const std::vector<uint8_t> out = decode(GX_TF_CMPR, 8, 8, tile);
    ASSERT_EQ(out.size(), 256u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(texel(out, 8, i, 0), c.colours[i]) << c.what << " index " << i;
  }
}

TEST(GxDecode, CmprSubBlockOrder) {
  // Sub-blocks run top-left, top-right, bottom-left, bottom-right.
  const uint16_t solid[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  std::vector<uint8_t> tile;
  for (uint16_t c : solid) {
    const auto block = cmpr_block(c, c, {0, 0, 0, 0});
    tile.insert(tile.end(), block.begin(), block.end());
  }
  const std::vector<uint8_t> out = decode(GX_TF_CMPR, 8, 8, tile);
  EXPECT_EQ(texel(out, 8, 1, 1), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(texel(out, 8, 5, 1), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(texel(out, 8, 1, 6), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(texel(out, 8, 6, 6), (Rgba{255, 255, 255, 255}));
}

TEST(GxDecode, PartialTilesReadOnlyRowsInside) {
  // 10x6 I8 spans 2x2 tiles; the lower halves of the second tile row are
  // never read, so 112 bytes are enough and 111 are not.
  std::vector<uint8_t> data(112);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  const std::vector<uint8_t> out = decode(GX_TF_I8, 10, 6, data);
  ASSERT_EQ(out.size(), 10u * 6 * 4);
  // (9, 5): tile (1, 1) at byte 96, its row 1, column 1.
  EXPECT_EQ(texel(out, 10, 9, 5), (Rgba{105, 105, 105, 105}));
  EXPECT_EQ(texel(out, 10, 8, 0), (Rgba{32, 32, 32, 32}));
  data.pop_back();
  EXPECT_TRUE(decode(GX_TF_I8, 10, 6, data).empty());

  // A 1x1 I4 texture needs only the first row of its tile.
  const std::vector<uint8_t> i4 = {0xA0, 0, 0, 0};
  EXPECT_EQ(texel(decode(GX_TF_I4, 1, 1, i4), 1, 0, 0), (Rgba{170, 170, 170, 170}));
}

TEST(GxDecode, RefusedInputs) {
  const std::vector<uint8_t> bytes(256, 0x55);
  EXPECT_TRUE(gx_decode_texture_rgba8(GX_TF_RGBA8, 4, 4, bytes.data(), 63).empty());
  EXPECT_TRUE(gx_decode_texture_rgba8(GX_TF_C4, 8, 8, bytes.data(), bytes.size()).empty());
  EXPECT_TRUE(gx_decode_texture_rgba8(GX_CTF_R8, 8, 4, bytes.data(), bytes.size()).empty());
  EXPECT_TRUE(gx_decode_texture_rgba8(GX_TF_I8, 0, 4, bytes.data(), bytes.size()).empty());
  EXPECT_TRUE(gx_decode_texture_rgba8(GX_TF_I8, 8, 4, nullptr, bytes.size()).empty());
  // Sides whose byte counts do not fit 64 bits must not wrap into a small size.
  for (uint32_t format : {0u, 4u, 6u, 14u}) {
    EXPECT_TRUE(gx_decode_texture_rgba8(format, UINT32_MAX, UINT32_MAX, bytes.data(), bytes.size()).empty());
  }
  EXPECT_TRUE(gx_decode_tlut_rgba8(GX_TL_RGB565, 4, bytes.data(), 7).empty());
  EXPECT_TRUE(gx_decode_tlut_rgba8(3, 4, bytes.data(), bytes.size()).empty());
  EXPECT_TRUE(gx_decode_tlut_rgba8(GX_TL_RGB565, 0, bytes.data(), bytes.size()).empty());
  EXPECT_TRUE(gx_decode_paletted_texture(GX_TF_I8, 8, 4, bytes.data(), bytes.size(), GX_TL_IA8, 4,
                                         bytes.data(), bytes.size())
                  .empty());
  EXPECT_TRUE(
      gx_decode_paletted_texture(GX_TF_C8, 8, 4, bytes.data(), 31, GX_TL_IA8, 4, bytes.data(), bytes.size())
          .empty());
  EXPECT_TRUE(
      gx_decode_paletted_texture(GX_TF_C8, 8, 4, bytes.data(), bytes.size(), GX_TL_IA8, 4, bytes.data(), 7)
          .empty());
}

TEST(GxDecode, PaletteEntries) {
  const std::vector<uint8_t> entries = {0x80, 0x40, 0xF8, 0x00, 0x3A, 0x5F};
  EXPECT_EQ(gx_decode_tlut_rgba8(GX_TL_IA8, 1, entries.data(), 2), (std::vector<uint8_t>{64, 64, 64, 128}));
  EXPECT_EQ(gx_decode_tlut_rgba8(GX_TL_RGB565, 1, entries.data() + 2, 2),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(gx_decode_tlut_rgba8(GX_TL_RGB5A3, 1, entries.data() + 4, 2),
            (std::vector<uint8_t>{170, 85, 255, 109}));
  // 20 entries: more than one vector step plus a remainder, all in order.
  std::vector<uint8_t> ramp;
  for (uint32_t i = 0; i < 20; ++i) ramp.insert(ramp.end(), {0xFF, uint8_t(i * 10)});
  const std::vector<uint8_t> out = gx_decode_tlut_rgba8(GX_TL_IA8, 20, ramp.data(), ramp.size());
  ASSERT_EQ(out.size(), 80u);
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(out[i * 4], i * 10) << i;
}

TEST(GxDecode, PaletteIndexFormats) {
  // 16 RGB565 entries: entry i has blue i (widened), red and green 0.
  std::vector<uint8_t> palette;
  for (uint16_t i = 0; i < 16; ++i) palette.insert(palette.end(), {0, uint8_t(i)});
  const uint8_t blue5 = (5 << 3) | (5 >> 2);

  std::vector<uint8_t> c4(32);
  c4[0] = 0x5F;  // texel 0 index 5, texel 1 index 15
  std::vector<uint8_t> out =
      gx_decode_paletted_texture(GX_TF_C4, 8, 8, c4.data(), c4.size(), GX_TL_RGB565, 16, palette.data(), 32);
  ASSERT_EQ(out.size(), 256u);
  EXPECT_EQ(texel(out, 8, 0, 0), (Rgba{0, 0, blue5, 255}));

  std::vector<uint8_t> c8(32);
  c8[0] = 5;
  c8[1] = 16;  // first index past the palette
  c8[2] = 200;
  out =
      gx_decode_paletted_texture(GX_TF_C8, 8, 4, c8.data(), c8.size(), GX_TL_RGB565, 16, palette.data(), 32);
  EXPECT_EQ(texel(out, 8, 0, 0), (Rgba{0, 0, blue5, 255}));
  EXPECT_EQ(texel(out, 8, 1, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(texel(out, 8, 2, 0), (Rgba{0, 0, 0, 0}));

  // C14X2: the top two bits of the word are not part of the index.
  std::vector<uint8_t> c14(32);
  c14[0] = 0xC0;
  c14[1] = 0x05;
  out = gx_decode_paletted_texture(GX_TF_C14X2, 4, 4, c14.data(), c14.size(), GX_TL_RGB565, 16,
                                   palette.data(), 32);
  EXPECT_EQ(texel(out, 4, 0, 0), (Rgba{0, 0, blue5, 255}));
}

// Random sizes, lengths and bytes for every decoded format: a decode either
// fills the whole image or gives nothing, and (under the sanitizer build)
// never touches a byte past the buffer it was given.
TEST(GxDecode, RandomAndTruncatedInputsStayInside) {
  std::mt19937 rng(1234);
  const uint32_t formats[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 14};
  std::vector<uint8_t> palette(64);
  for (auto& b : palette) b = uint8_t(rng());
  for (int round = 0; round < 400; ++round) {
    const uint32_t format = formats[round % std::size(formats)];
    const uint32_t w = 1 + rng() % 37, h = 1 + rng() % 29;
    const size_t full = gx_level_bytes_read(format, w, h);
    const size_t length = (round & 1) ? full - std::min<size_t>(full, rng() % 40) : rng() % (full + 64);
    std::vector<uint8_t> data(length);  // exactly `length` bytes on the heap
    for (auto& b : data) b = uint8_t(rng());
    const std::vector<uint8_t> out =
        gx_is_paletted_format(format)
            ? gx_decode_paletted_texture(format, w, h, data.data(), data.size(), rng() % 3, 1 + rng() % 32,
                                         palette.data(), palette.size())
            : gx_decode_texture_rgba8(format, w, h, data.data(), data.size());
    if (length >= full)
      EXPECT_EQ(out.size(), size_t(w) * h * 4) << GXTexFmt(format) << " " << w << "x" << h;
    else
      EXPECT_TRUE(out.empty()) << GXTexFmt(format) << " " << w << "x" << h << " with " << length;
  }
}

}  // namespace
