// Block layouts of the WebGPU texture formats the renderer uploads.
#include "textures/webgpu_format.h"

#include <webgpu/webgpu.h>

#include <gtest/gtest.h>

namespace {

// Compares the block size, byte count and compressed flag of each listed format with a table, then
// checks the names and the fatal stop for formats that have no layout. One row holds what
// texture_format_block_info must return for its format.
struct BlockCase {
  uint32_t format;
  uint8_t width, height, bytes;
  bool compressed;
};

TEST(TextureFormatBlockInfo, Table) {
  const BlockCase cases[] = {
      {WGPUTextureFormat_R8Unorm, 1, 1, 1, false},
      {WGPUTextureFormat_R16Sint, 1, 1, 2, false},
      {WGPUTextureFormat_RG8Unorm, 1, 1, 2, false},
      {WGPUTextureFormat_R32Float, 1, 1, 4, false},
      {WGPUTextureFormat_RGBA8Unorm, 1, 1, 4, false},
      {WGPUTextureFormat_BGRA8Unorm, 1, 1, 4, false},
      {WGPUTextureFormat_BC1RGBAUnorm, 4, 4, 8, true},
      {WGPUTextureFormat_BC3RGBAUnorm, 4, 4, 16, true},
      {WGPUTextureFormat_BC5RGUnorm, 4, 4, 16, true},
      {WGPUTextureFormat_BC7RGBAUnorm, 4, 4, 16, true},
      {WGPUTextureFormat_ASTC4x4UnormSrgb, 4, 4, 16, true},
      {WGPUTextureFormat_ASTC5x4Unorm, 5, 4, 16, true},
      {WGPUTextureFormat_ASTC10x6UnormSrgb, 10, 6, 16, true},
      {WGPUTextureFormat_ASTC12x12Unorm, 12, 12, 16, true},
  };
  for (const BlockCase& c : cases) {
    // This call ends the process for a format it does not know, so such a row would stop the whole
    // test program and not just fail one expectation.
    const TextureFormatBlockInfo info = texture_format_block_info(c.format);
    const std::string name = webgpu_texture_format_name(c.format);
    EXPECT_EQ(info.block_width, c.width) << name;
    EXPECT_EQ(info.block_height, c.height) << name;
    EXPECT_EQ(info.bytes_per_block, c.bytes) << name;
    EXPECT_EQ(info.compressed, c.compressed) << name;
  }
}

TEST(TextureFormatBlockInfo, NamesAsTheHeaderSpellsThem) {
  EXPECT_EQ(webgpu_texture_format_name(WGPUTextureFormat_RGBA16Float), "RGBA16Float");
  EXPECT_EQ(webgpu_texture_format_name(WGPUTextureFormat_ASTC10x6UnormSrgb), "ASTC10x6UnormSrgb");
  // An unknown value gives an empty name and does not stop the program.
  EXPECT_EQ(webgpu_texture_format_name(0x1234), "");
}

// GoogleTest runs suites whose names end in DeathTest before the others.
TEST(TextureFormatBlockInfoDeathTest, FormatsOutsideTheTableStop) {
  EXPECT_DEATH(texture_format_block_info(WGPUTextureFormat_RGBA16Float),
               "\\[fatal\\] \\[vantor::gfx\\] unimplemented texture format RGBA16Float");
  // The name is empty here, so the message ends in a space and the line break.
  EXPECT_DEATH(texture_format_block_info(0x1234), "unimplemented texture format \n");
}

}  // namespace
