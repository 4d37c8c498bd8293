// GPU palette conversion on the software GPU: each variant's index from the
// source texel, looked up in a palette row.
#include "gfx/conversions/palette_conv.h"

#include "tests/gfx/conversions/copy_gpu.h"

#include <gtest/gtest.h>

namespace {

using namespace vantor::gfx;
using copy_gpu::gpu;

// Entry i of the palette is (i, 255 - i, 7, 255).
SharedTexture palette() {
  // One row of 256 RGBA8 texels, 1024 bytes. Red rises while green falls, so a read-back texel
  // shows which entry was fetched, and the constant 7 in blue shows that it came from this
  // palette.
  std::vector<uint8_t> row;
  for (int i = 0; i < 256; ++i) row.insert(row.end(), {uint8_t(i), uint8_t(255 - i), 7, 255});
  return copy_gpu::filled(256, 1, wgpu::TextureFormat::RGBA8Unorm, row);
}

// Runs one conversion and returns the target's RGBA8 bytes. The target takes the source's width,
// so each source texel has its own output texel. The encoder must be submitted before the read, or
// the target would not yet hold the result.
std::vector<uint8_t> convert(uint8_t variant, const SharedTexture& source) {
  PaletteConversion c;
  c.kind = variant;
  // The order matters: source, target, palette. The read below relies on the target being at index
  // 1.
  c.textures = {source,
                copy_gpu::texture(source->width, 1, wgpu::TextureFormat::RGBA8Unorm, copy_gpu::kTarget),
                palette()};
  wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
  palette_conv_encode(encoder, c);
  copy_gpu::submit(encoder);
  return copy_gpu::read(*c.textures[1]);
}

TEST(PaletteConv, IndicesOfTheThreeVariants) {
  if (!gpu().device) GTEST_SKIP() << "no software GPU";
  palette_conv_initialize(gpu().device);
  struct Case {
    uint8_t variant;
    std::vector<uint8_t> source;  // RGBA8 texels, or R16Sint for Direct
    std::vector<int> indices;
  };
  // Indices come from the red channel. FromFloat4 scales it to 0 to 15 and drops the fraction: 128
  // * 15 / 255 is 7.5, giving 7, where a shift by four bits would give 8. Direct texels are 16-bit
  // integers, low byte first, so the bytes 200, 0 are index 200.
  const Case cases[] = {
      {uint8_t(PaletteVariant::FromFloat8), {255, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0}, {255, 0, 128}},
      {uint8_t(PaletteVariant::FromFloat4), {255, 0, 0, 0, 128, 0, 0, 0, 17, 0, 0, 0}, {15, 7, 1}},
      {uint8_t(PaletteVariant::Direct), {3, 0, 200, 0, 0, 0}, {3, 200, 0}},
  };
  for (const Case& c : cases) {
    const bool direct = c.variant == uint8_t(PaletteVariant::Direct);
    const SharedTexture source =
        copy_gpu::filled(3, 1, direct ? wgpu::TextureFormat::R16Sint : wgpu::TextureFormat::RGBA8Unorm,
                         c.source, direct ? 2 : 4);
    const std::vector<uint8_t> out = convert(c.variant, source);
    // Three texels of four bytes. This is an ASSERT because the loop below reads up to byte 11.
    ASSERT_EQ(out.size(), 12u);
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(out[4 * p], c.indices[p]) << int(c.variant) << " texel " << p;
      EXPECT_EQ(out[4 * p + 1], 255 - c.indices[p]);
      EXPECT_EQ(out[4 * p + 2], 7);
    }
  }
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
  palette_conv_shutdown();
}

TEST(PaletteConvDeath, VariantAboveTwoStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the GPU's threads run
  PaletteConversion c;
  c.kind = 3;
  // The encoder is null and no textures are set, so the variant has to be rejected before either
  // is used.
  EXPECT_DEATH(palette_conv_encode(wgpu::CommandEncoder{}, c), "invalid palette conv variant 3");
}

}  // namespace
