// Format numbers, text forms and guest-memory sizes of the texture formats.
#include "textures/gx_texture.h"

#include <gtest/gtest.h>

namespace {

// Pins down the number-to-size, number-to-text and number-to-format answers that the texture code
// gives for a format. Sizes are checked two ways: what a texture occupies in whole tiles, with or
// without its mip chain, and how much of one level a decode reads, which can be less. The text and
// palette tests then cover both known numbers and numbers that have no entry.
struct BufferSizeCase {
  const char* what;
  uint32_t width, height, format;
  bool mipmapped;
  uint32_t levels;
  uint32_t bytes;
};

TEST(GxTextureBufferSize, Table) {
  // In the 8x8 CMPR row ten levels are asked for, but the sides run 8, 4, 2, 1 and stop, so the
  // total is 4 x 32 = 128.
  const BufferSizeCase cases[] = {
      {"640x480 RGBA8: 160x120 tiles of 64", 640, 480, GX_TF_RGBA8, false, 0, 1228800},
      {"1x1 I4 is one whole tile", 1, 1, GX_TF_I4, false, 0, 32},
      {"8x8 CMPR mips stop at 1x1", 8, 8, GX_TF_CMPR, true, 10, 128},
      {"mipmapped with no levels", 8, 8, GX_TF_CMPR, true, 0, 0},
      {"not mipmapped ignores the level count", 8, 8, GX_TF_CMPR, false, 0, 32},
      {"5x3 RGB565: 2x1 tiles", 5, 3, GX_TF_RGB565, false, 0, 64},
      {"YUVA8 counts 1x1 tiles of 32", 4, 4, GX_CTF_YUVA8, false, 0, 512},
      {"unknown number: 1x1 tiles of 32", 2, 2, 100, false, 0, 128},
      {"host format: 1x1 tiles of 32", 2, 1, GX_TF_RGBA8_PC, false, 0, 64},
      {"Z24X8 tiles are 64 bytes", 4, 4, GX_TF_Z24X8, false, 0, 64},
      {"8x8 RGBA8 with 4 levels: 4+1+1+1 tiles", 8, 8, GX_TF_RGBA8, true, 4, 448},
      {"5x1 I8 chain 5x1, 2x1, 1x1", 5, 1, GX_TF_I8, true, 5, 96},
      {"width taken as 16 bits", 0x10008, 8, GX_TF_I4, false, 0, 32},
      {"level count taken as 8 bits", 8, 8, GX_TF_CMPR, true, 0x101, 32},
  };
  for (const BufferSizeCase& c : cases) {
    EXPECT_EQ(gx_texture_buffer_size(c.width, c.height, c.format, c.mipmapped, c.levels), c.bytes) << c.what;
  }
}

TEST(GxLevelBytes, RowsBelowTheTextureAreNotRead) {
  // 10x6 I8: 2x2 tiles of 8x4; the second tile row holds only rows 4-5.
  EXPECT_EQ(gx_level_bytes_read(GX_TF_I8, 10, 6), 112u);
  // Storage counts all four tiles, 4 x 32 = 128. Reading stops 16 bytes sooner, after two 8-byte
  // rows of the last tile.
  EXPECT_EQ(gx_level_bytes_stored(GX_TF_I8, 10, 6), 128u);
  EXPECT_EQ(gx_level_bytes_read(GX_TF_I4, 1, 1), 4u);
  // RGBA8 and CMPR tiles are always read whole.
  EXPECT_EQ(gx_level_bytes_read(GX_TF_RGBA8, 1, 1), 64u);
  EXPECT_EQ(gx_level_bytes_read(GX_TF_CMPR, 1, 1), 32u);
  EXPECT_EQ(gx_level_bytes_read(GX_TF_CMPR, 0, 4), 0u);
}

TEST(GxFormatText, NamesAndFallbacks) {
  EXPECT_EQ(fmt::format("{}", GXTexFmt(5)), "GX_TF_RGB5A3");
  EXPECT_EQ(fmt::format("{}", GXTexFmt(78)), "GX_TF_BC1_PC");
  // Number 9 is a palette format in the table test below, yet it prints as a bare number like the
  // unknown 99.
  EXPECT_EQ(fmt::format("{}", GXTexFmt(9)), "GXTexFmt(9)");
  EXPECT_EQ(fmt::format("{}", GXTexFmt(99)), "GXTexFmt(99)");
  EXPECT_EQ(fmt::format("{}", GXTlutFmt(1)), "GX_TL_RGB565");
  EXPECT_EQ(fmt::format("{}", GXTlutFmt(3)), "GXTlutFmt(3)");
  // The name is exactly 8 characters, so width 8 adds nothing and width 10 pads two spaces on the
  // left.
  EXPECT_EQ(fmt::format("[{:>8}]", GXTexFmt(0)), "[GX_TF_I4]");
  EXPECT_EQ(fmt::format("[{:>10}]", GXTexFmt(0)), "[  GX_TF_I4]");
}

TEST(GxFormatTable, PaletteFormatsAndEntryLayouts) {
  for (uint32_t f : {8u, 9u, 10u}) EXPECT_TRUE(gx_is_paletted_format(f)) << f;
  for (uint32_t f : {0u, 7u, 11u, 14u, 65u}) EXPECT_FALSE(gx_is_paletted_format(f)) << f;
  EXPECT_EQ(tlut_texture_format(GX_TL_IA8), GX_TF_IA8);
  EXPECT_EQ(tlut_texture_format(GX_TL_RGB565), GX_TF_RGB565);
  EXPECT_EQ(tlut_texture_format(GX_TL_RGB5A3), GX_TF_RGB5A3);
}

TEST(GxFormatTableDeathTest, PaletteFormatOutsideTheTableStops) {
  // The pattern is a regular expression, so the brackets and parentheses of the message are
  // escaped.
  EXPECT_DEATH(tlut_texture_format(GXTlutFmt(3)),
               "\\[fatal\\] \\[vantor::gfx\\] tlut_texture_format: unsupported tlut format GXTlutFmt\\(3\\)");
}

}  // namespace
