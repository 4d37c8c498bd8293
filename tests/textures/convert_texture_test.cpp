// convert_texture and its palette helpers: the level layout of the output,
// the target formats for each device, and refusal of short sources.
#include "textures/gx_texture.h"

#include "tests/textures/log_capture.h"

#include <webgpu/webgpu.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace {

using Rgba = std::array<uint8_t, 4>;
using textures_test::LogCapture;

constexpr TextureDeviceCaps kPlainDevice{false, false};
constexpr TextureDeviceCaps kFullDevice{true, true};

Rgba at(const ConvertedTexture& t, size_t byte_offset) {
  return {t.data[byte_offset], t.data[byte_offset + 1], t.data[byte_offset + 2], t.data[byte_offset + 3]};
}

// An RGBA8 tile whose texel k is (red k, green tag, blue 0, alpha 255).
void fill_rgba8_tile(uint8_t* tile, uint8_t tag) {
  for (uint32_t k = 0; k < 16; ++k) {
    tile[2 * k] = 255;
    tile[2 * k + 1] = uint8_t(k);
    tile[32 + 2 * k] = tag;
    tile[33 + 2 * k] = 0;
  }
}

TEST(ConvertTexture, MipLevelsAreConcatenatedFromWholeTiles) {
  // 8x8 RGBA8, 4 levels: 64 + 16 + 4 + 1 = 85 texels. The source holds four
  // tiles for level 0 and one whole tile for each further level: 448 bytes.
  std::vector<uint8_t> source(448);
  for (uint32_t t = 0; t < 7; ++t) fill_rgba8_tile(source.data() + 64 * t, uint8_t(10 * (t + 1)));
  const ConvertedTexture out = convert_texture(GX_TF_RGBA8, 8, 8, 4, source, kPlainDevice);
  ASSERT_EQ(out.format, uint32_t(WGPUTextureFormat_RGBA8Unorm));
  EXPECT_EQ(out.mip_count, 4u);
  ASSERT_EQ(out.size, 340u);
  // Level 0 texel (5, 4): tile 3 (bottom right), its texel (1, 0).
  EXPECT_EQ(at(out, (4 * 8 + 5) * 4), (Rgba{1, 40, 0, 255}));
  // Levels start at 256, 320 and 336; each is read from its own tile.
  EXPECT_EQ(at(out, 256), (Rgba{0, 50, 0, 255}));
  EXPECT_EQ(at(out, 256 + (3 * 4 + 3) * 4), (Rgba{15, 50, 0, 255}));
  EXPECT_EQ(at(out, 320 + 3 * 4), (Rgba{5, 60, 0, 255}));  // 2x2 level, texel (1, 1) is tile texel 5
  EXPECT_EQ(at(out, 336), (Rgba{0, 70, 0, 255}));

  LogCapture log;
  source.pop_back();
  const ConvertedTexture refused = convert_texture(GX_TF_RGBA8, 8, 8, 4, source, kPlainDevice);
  EXPECT_FALSE(refused.has_texture());
  EXPECT_EQ(refused.data, nullptr);
  EXPECT_NE(
      log.text().find("convert_texture: GX_TF_RGBA8 8x8 with 4 levels needs 448 source bytes, only 447"),
      std::string::npos)
      << log.text();
}

TEST(ConvertTexture, LevelsPastOneByOneEachTakeATile) {
  // 2x2 I8 with 3 levels: 2x2, 1x1, 1x1 at source offsets 0, 32 and 64.
  std::vector<uint8_t> source(72);
  source[0] = 1;
  source[32] = 2;
  source[64] = 3;
  const ConvertedTexture out = convert_texture(GX_TF_I8, 2, 2, 3, source, kPlainDevice);
  ASSERT_EQ(out.size, (4u + 1 + 1) * 4);
  EXPECT_EQ(out.data[0], 1);
  EXPECT_EQ(out.data[16], 2);
  EXPECT_EQ(out.data[20], 3);
}

TEST(ConvertTexture, PaletteFormatsGiveIndices) {
  std::vector<uint8_t> c8(32);
  for (size_t i = 0; i < 32; ++i) c8[i] = uint8_t(200 + i);
  const ConvertedTexture out = convert_texture(GX_TF_C8, 8, 4, 1, c8, kPlainDevice);
  ASSERT_EQ(out.format, uint32_t(WGPUTextureFormat_R16Sint));
  ASSERT_EQ(out.size, 64u);
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(out.data)[3], 203);
  EXPECT_EQ(out.custom_mips, 0);

  std::vector<uint8_t> c14(32);
  c14[0] = 0xC0;
  c14[1] = 0x05;
  const ConvertedTexture words = convert_texture(GX_TF_C14X2, 4, 4, 1, c14, kPlainDevice);
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(words.data)[0], 5);
}

struct HostCase {
  const char* what;
  uint32_t format;
  TextureDeviceCaps caps;
  uint32_t target;
  bool data;
};

TEST(ConvertTexture, HostFormatsByDevice) {
  const HostCase cases[] = {
      {"R8 with swizzle", GX_TF_R8_PC, kFullDevice, WGPUTextureFormat_R8Unorm, false},
      {"R8 without swizzle", GX_TF_R8_PC, kPlainDevice, WGPUTextureFormat_RGBA8Unorm, true},
      {"RG8 with swizzle", GX_TF_RG8_PC, kFullDevice, WGPUTextureFormat_RG8Unorm, false},
      {"RG8 without swizzle", GX_TF_RG8_PC, kPlainDevice, WGPUTextureFormat_RGBA8Unorm, true},
      {"RGBA8 always native", GX_TF_RGBA8_PC, kPlainDevice, WGPUTextureFormat_RGBA8Unorm, false},
      {"BC1 with BC", GX_TF_BC1_PC, kFullDevice, WGPUTextureFormat_BC1RGBAUnorm, false},
      {"BC1 without BC", GX_TF_BC1_PC, kPlainDevice, WGPUTextureFormat_RGBA8Unorm, true},
  };
  const std::vector<uint8_t> source(64, 0x40);
  for (const HostCase& c : cases) {
    const ConvertedTexture out = convert_texture(c.format, 4, 4, 1, source, c.caps);
    EXPECT_EQ(out.format, c.target) << c.what;
    EXPECT_EQ(out.data != nullptr, c.data) << c.what;
    EXPECT_EQ(out.width, 4u) << c.what;
    EXPECT_EQ(out.mip_count, 1u) << c.what;
    EXPECT_EQ(out.owns_data, 1) << c.what;
  }

  // Without swizzle, R8 spreads each byte over all four channels and RG8
  // gives (r, r, r, g); the run of texels covers every level.
  const std::vector<uint8_t> bytes = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  const ConvertedTexture r8 = convert_texture(GX_TF_R8_PC, 2, 2, 2, bytes, kPlainDevice);
  ASSERT_EQ(r8.size, 20u);
  EXPECT_EQ(at(r8, 4), (Rgba{20, 20, 20, 20}));
  EXPECT_EQ(at(r8, 16), (Rgba{50, 50, 50, 50}));
  const ConvertedTexture rg8 = convert_texture(GX_TF_RG8_PC, 2, 1, 1, bytes, kPlainDevice);
  EXPECT_EQ(at(rg8, 4), (Rgba{30, 30, 30, 40}));
}

TEST(ConvertTexture, HostFormatsKeptNativeStillNeedTheirBytes) {
  // The caller uploads the source as it is, so a short one must not pass.
  LogCapture log;
  const std::vector<uint8_t> source(4 * 4 * 4 - 1);
  EXPECT_FALSE(convert_texture(GX_TF_RGBA8_PC, 4, 4, 1, source, kPlainDevice).has_texture());
  EXPECT_FALSE(
      convert_texture(GX_TF_BC1_PC, 8, 8, 1, std::span(source).first(31), kFullDevice).has_texture());
  EXPECT_TRUE(convert_texture(GX_TF_BC1_PC, 8, 8, 1, std::span(source).first(32), kFullDevice).has_texture());
  EXPECT_EQ(log.lines().size(), 2u);

  // Sides near 2^32: the sizes saturate instead of wrapping past the check.
  for (uint32_t format : {6u, 10u, 70u, 78u}) {
    EXPECT_FALSE(convert_texture(format, UINT32_MAX, UINT32_MAX, 3, source, kFullDevice).has_texture())
        << format;
  }
  EXPECT_NE(log.text().find("needs more than the 63 source bytes given"), std::string::npos) << log.text();
}

TEST(ConvertTexture, Bc1BlocksOnTheCpu) {
  // Little-endian colours 0x0000 and 0xFFFF: three-colour mode, where the
  // PC format's colour 3 is transparent black. Texel 0 takes index 3,
  // texel 1 index 2.
  const std::vector<uint8_t> block = {0x00, 0x00, 0xFF, 0xFF, 0x0B, 0x00, 0x00, 0x00};
  const ConvertedTexture out = convert_texture(GX_TF_BC1_PC, 4, 4, 1, block, kPlainDevice);
  ASSERT_EQ(out.size, 64u);
  EXPECT_EQ(at(out, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(at(out, 4), (Rgba{127, 127, 127, 255}));
  EXPECT_EQ(at(out, 8), (Rgba{0, 0, 0, 255}));

  // The same colours in a CMPR sub-block keep the average colour at index 3.
  std::vector<uint8_t> cmpr(32);
  cmpr[2] = 0xFF;
  cmpr[3] = 0xFF;
  cmpr[4] = 0xC0;  // texel 0: index 3
  const ConvertedTexture console = convert_texture(GX_TF_CMPR, 8, 8, 1, cmpr, kPlainDevice);
  EXPECT_EQ(at(console, 0), (Rgba{127, 127, 127, 0}));
}

TEST(ConvertTexture, CustomMipVerdictTravels) {
  // Level 0 black and opaque, level 1 white: hand-made.
  std::vector<uint8_t> source(64 + 64);
  for (uint32_t k = 0; k < 16; ++k) source[2 * k] = 255;
  for (uint32_t i = 64; i < 128; ++i) source[i] = 255;
  EXPECT_EQ(convert_texture(GX_TF_RGBA8, 4, 4, 2, source, kPlainDevice).custom_mips, 1);
  EXPECT_EQ(convert_texture(GX_TF_RGBA8, 4, 4, 1, source, kPlainDevice).custom_mips, 0);
}

TEST(ConvertTextureWithTlut, ResolvesIndicesOnTheCpu) {
  std::vector<uint8_t> indices(32);
  indices[0] = 3;
  indices[1] = 200;
  std::vector<uint8_t> palette;
  for (uint16_t i = 0; i < 16; ++i) palette.insert(palette.end(), {0xFF, uint8_t(i * 16)});  // IA8 entries
  const ConvertedTexture out = convert_texture_with_tlut(GX_TF_C8, 8, 4, 1, indices, GX_TL_IA8, 16, palette);
  ASSERT_EQ(out.format, uint32_t(WGPUTextureFormat_RGBA8Unorm));
  ASSERT_EQ(out.size, 128u);
  EXPECT_EQ(at(out, 0), (Rgba{48, 48, 48, 255}));
  EXPECT_EQ(at(out, 4), (Rgba{0, 0, 0, 0}));

  EXPECT_FALSE(convert_texture_with_tlut(GX_TF_C8, 8, 4, 1, indices, GX_TL_IA8, 0, palette).has_texture());
  LogCapture log;
  EXPECT_FALSE(
      convert_texture_with_tlut(GX_TF_C8, 8, 4, 1, indices, GX_TL_IA8, 16, std::span(palette).first(31))
          .has_texture());
  EXPECT_FALSE(
      convert_texture_with_tlut(GX_TF_C8, 8, 4, 1, std::span(indices).first(31), GX_TL_IA8, 16, palette)
          .has_texture());
}

TEST(ConvertTlut, OneRowTexture) {
  const std::vector<uint8_t> entries = {0xF8, 0x00, 0x07, 0xE0};
  const ConvertedTexture out = convert_tlut(GX_TF_RGB565, 2, entries);
  EXPECT_EQ(out.width, 2u);
  EXPECT_EQ(out.height, 1u);
  ASSERT_EQ(out.size, 8u);
  EXPECT_EQ(at(out, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(out, 4), (Rgba{0, 255, 0, 255}));
}

TEST(ConvertTextureDeathTest, ValuesOutsideTheTablesStop) {
  const std::vector<uint8_t> bytes(64);
  EXPECT_DEATH(convert_tlut(6, 4, bytes), "convert_tlut: unsupported tlut format 6");
  EXPECT_DEATH(convert_texture(GX_TF_Z8, 8, 4, 1, bytes), "convert_texture: unknown texture format 17");
  EXPECT_DEATH(convert_texture_with_tlut(GX_TF_C8, 8, 4, 1, bytes, 3, 4, bytes),
               "tlut_texture_format: unsupported tlut format GXTlutFmt\\(3\\)");
}

TEST(ConvertTexture, RandomAndTruncatedSourcesStayInside) {
  std::mt19937 rng(99);
  const uint32_t formats[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 14, 65, 67, 70, 78};
  LogCapture log;  // refusals are expected here
  for (int round = 0; round < 300; ++round) {
    const uint32_t format = formats[round % std::size(formats)];
    const uint32_t w = 1 + rng() % 33, h = 1 + rng() % 33, levels = 1 + rng() % 7;
    std::vector<uint8_t> source(rng() % 6000);
    for (auto& b : source) b = uint8_t(rng());
    const TextureDeviceCaps caps{bool(rng() & 1), bool(rng() & 1), 8192};
    const ConvertedTexture out = convert_texture(format, w, h, levels, source, caps);
    if (out.data) {
      EXPECT_EQ(out.size % 2, 0u);
    }
  }
}

// Both decoders must give the same texels: every level of a conversion
// equals the one-level decoder run on that level's own source bytes, which
// start where the previous level's whole tiles end.
TEST(ConvertTexture, EveryLevelMatchesTheOneLevelDecoder) {
  std::mt19937 rng(5);
  const uint32_t formats[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 14};
  std::vector<uint8_t> palette(2 * 64);
  for (auto& b : palette) b = uint8_t(rng());
  for (int round = 0; round < 110; ++round) {
    const uint32_t format = formats[round % std::size(formats)];
    const uint32_t w = 1 + rng() % 40, h = 1 + rng() % 40, levels = 1 + rng() % 8;
    const uint32_t tlut = rng() % 3, entries = 1 + rng() % 64;
    uint64_t total = 0;
    for (uint32_t i = 0, lw = w, lh = h; i < levels;
         ++i, lw = std::max(lw / 2, 1u), lh = std::max(lh / 2, 1u))
      total += gx_level_bytes_stored(format, lw, lh);
    std::vector<uint8_t> source(total);
    for (auto& b : source) b = uint8_t(rng());

    const bool paletted = gx_is_paletted_format(format);
    const ConvertedTexture out =
        paletted ? convert_texture_with_tlut(format, w, h, levels, source, tlut, entries, palette)
                 : convert_texture(format, w, h, levels, source, kPlainDevice);
    ASSERT_NE(out.data, nullptr) << GXTexFmt(format) << " " << w << "x" << h << " x" << levels;
    uint64_t src = 0, dst = 0;
    for (uint32_t i = 0, lw = w, lh = h; i < levels;
         ++i, lw = std::max(lw / 2, 1u), lh = std::max(lh / 2, 1u)) {
      const std::vector<uint8_t> level =
          paletted ? gx_decode_paletted_texture(format, lw, lh, source.data() + src, source.size() - src,
                                                tlut, entries, palette.data(), palette.size())
                   : gx_decode_texture_rgba8(format, lw, lh, source.data() + src, source.size() - src);
      ASSERT_EQ(level.size(), uint64_t(lw) * lh * 4);
      ASSERT_LE(dst + level.size(), out.size);
      EXPECT_TRUE(std::equal(level.begin(), level.end(), out.data + dst))
          << GXTexFmt(format) << " " << w << "x" << h << " level " << i;
      src += gx_level_bytes_stored(format, lw, lh);
      dst += level.size();
    }
    EXPECT_EQ(dst, out.size);
  }
}

}  // namespace
