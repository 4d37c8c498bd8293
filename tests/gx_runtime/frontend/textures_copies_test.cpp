// The front end's texture images, TLUT loads and EFB copies, and the sizes
// and line counts they are measured with.
#include <gtest/gtest.h>

#include "tests/gx_runtime/frontend/frontend_fixture.h"

namespace {

TEST(GxTextureSize, TileTable) {
  struct Case {
    uint16_t w, h;
    uint32_t format;
    bool ok;
    uint32_t bytes;
  };
  const Case cases[] = {
      {640, 480, 0x4, true, 614400},  // RGB565: 160 x 120 blocks of 32 bytes
      {1, 1, 0x0, true, 32},          // I4: one 8 x 8 block
      {9, 5, 0x1, true, 4 * 32},      // I8: 2 x 2 blocks of 8 x 4
      {4, 4, 0x6, true, 64},          // RGBA8
      {0, 4, 0x6, false, 0},         {4, 4, 0x7, false, 0},
  };
  for (const Case& c : cases) {
    uint32_t bytes = 0;
    EXPECT_EQ(gx_texture_byte_size(c.w, c.h, c.format, &bytes), c.ok) << c.format;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.format;
    }
  }
}

TEST(GxScaledCopyLines, WorkedExamples) {
  struct Case {
    uint32_t height, scale;
    uint8_t enlarge;
    uint32_t lines;
  };
  const Case cases[] = {
      {0, 100, 0, 1},       {480, 256, 1, 480}, {480, 0, 0, 480},   {480, 512, 1, 480},
      {2000, 256, 0, 1024}, {480, 128, 1, 959}, {480, 192, 1, 640}, {480, 511, 0, 957},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gx_scaled_copy_lines(c.height, c.scale, c.enlarge), c.lines) << c.height << " " << c.scale;
}

// SETIMAGE0 of unit u: width and height minus one, format.
uint32_t image0(uint32_t w, uint32_t h, uint32_t format) { return (w - 1) | (h - 1) << 10 | format << 20; }

TEST_F(FrontendTest, ATextureResolvesOnceBothImageRegistersOfItsUnitAreWritten) {
  GxStreamBuilder first;
  first.bp(0xA9, image0(8, 8, 0x1));  // unit 5, I8
  ASSERT_TRUE(run(first));
  EXPECT_TRUE(sink_.events(EVENT_TEXTURE).empty());
  GxStreamBuilder second;
  second.bp(0xB5, 0x10000 >> 5);
  ASSERT_TRUE(run(second));
  const auto textures = sink_.events(EVENT_TEXTURE);
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0].a, 5u);
  EXPECT_EQ(textures[0].b, 0x10000u);
  EXPECT_EQ(textures[0].c, 64u);
  EXPECT_EQ(textures[0].e, 8u);
  EXPECT_EQ(textures[0].f, 8u);
  EXPECT_TRUE(frontend_context().units[5].valid);
}

TEST_F(FrontendTest, APaletteTextureCarriesTheTlutItsUnitIsBoundTo) {
  GxStreamBuilder s;
  s.bp(0x65, 0);                                          // before BP 0x64: nothing
  s.bp(0x64, 0x20000 >> 5).bp(0x65, 0x200 | (1u << 10));  // 16 entries at TMEM 0x200
  s.bp(0x98, 0x200 | (2u << 10));                         // unit 0 bound to it, TLUT format 2
  s.bp(0x88, image0(8, 4, 0x9)).bp(0x94, 0x30000 >> 5);   // C8
  s.bp(0x89, image0(8, 4, 0x9)).bp(0x95, 0x30000 >> 5);   // unit 1: no binding
  ASSERT_TRUE(run(s));
  const auto tluts = sink_.events(EVENT_TLUT);
  ASSERT_EQ(tluts.size(), 1u);
  EXPECT_EQ(tluts[0].a, 0x200u);
  EXPECT_EQ(tluts[0].c, 32u);
  const auto textures = sink_.events(EVENT_TEXTURE);
  ASSERT_EQ(textures.size(), 2u);
  // h sits at offset 32 of a 44-byte event packed to 4 bytes, so every other
  // event's h is misaligned: it is read by value, never bound to a reference.
  EXPECT_EQ(uint64_t{textures[0].h}, 0x20000u | uint64_t{2} << 32);
  EXPECT_EQ(textures[0].i, 16u);
  EXPECT_EQ(uint64_t{textures[1].h}, 0u);
  EXPECT_EQ(textures[1].i, 0u);
}

TEST_F(FrontendTest, EfbCopiesHalveAndKeepTheirSize) {
  GxStreamBuilder s;
  s.bp(0x4A, 0x03BE7F).bp(0x4B, 0x40000 >> 5);
  s.bp(0x52, 1u << 9 | 6u << 4);  // half scale, RGBA8
  s.bp(0x52, 1u << 9 | 6u << 4);  // again, from the halved size
  ASSERT_TRUE(run(s));
  const auto copies = sink_.events(EVENT_COPY_DESTINATION);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].g, 320u << 16 | 120u);
  EXPECT_EQ(copies[0].c, 0x6u);
  EXPECT_EQ(copies[1].g, 160u << 16 | 60u);
}

TEST_F(FrontendTest, CopyFormatsFollowTheCommandBits) {
  struct Case {
    uint32_t command;
    bool depth;
    uint32_t format;
  };
  const Case cases[] = {
      {1u << 15 | 2u << 4, false, 0x2},  // intensity bit, f = 2: IA4
      {2u << 4, false, 0x22},
      {8u | 7u << 4, false, 6},  // f = 15 > 12
      {0, true, 0x30},
      {8u | 1u << 4, true, 0x39},
  };
  for (const Case& c : cases) {
    SetUp();
    GxStreamBuilder s;
    s.bp(0x4A, (7u) | (7u << 10)).bp(0x4B, 0x40000 >> 5);
    if (c.depth) s.bp(0x43, 3);
    s.bp(0x52, c.command);
    ASSERT_TRUE(run(s)) << c.command;
    const auto copies = sink_.events(EVENT_COPY_DESTINATION);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].c, c.format) << std::hex << c.command;
  }
}

TEST_F(FrontendTest, CopiesWithoutADestination) {
  GxStreamBuilder xfb;
  xfb.bp(0x4A, 0x03BE7F).bp(0x52, 1u << 14);
  ASSERT_TRUE(run(xfb));
  auto copies = sink_.events(EVENT_COPY_DESTINATION);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].a, 0u);
  EXPECT_EQ(copies[0].b, 0u);
  EXPECT_EQ(copies[0].c, 15u);

  GxStreamBuilder efb;
  efb.bp(0x52, 0);
  EXPECT_FALSE(run(efb));
  EXPECT_STREQ(error(), "BP register handler rejected");
  EXPECT_EQ(last_error().detail[0], 0x52u);
}

TEST_F(FrontendTest, AnXfbCopyMeasuresItsLinesAndStride) {
  GxStreamBuilder s;
  s.bp(0x4A, 0x03BE7F).bp(0x4B, 0x80000 >> 5).bp(0x4D, 1280 >> 5).bp(0x4E, 0x100);
  s.bp(0x52, 1u << 14 | 1u << 11);
  ASSERT_TRUE(run(s));
  const auto copies = sink_.events(EVENT_COPY_DESTINATION);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].b, 240u * 1280u);
  EXPECT_EQ(copies[0].d, 1u);
  EXPECT_TRUE(frontend_context().copy.span_valid);
}

}  // namespace
