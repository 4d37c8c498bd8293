// The block table of the WebGPU texture formats, one row per format.
#include "textures/webgpu_format.h"
#include "textures/texture_log.h"

#include <webgpu/webgpu.h>
#include <webgpu/webgpu_cpp_print.h>

#include <array>
#include <sstream>

using namespace textures_detail;

namespace {

// Answers two questions about a WebGPU format number: how its bytes are grouped into blocks, and
// what it is called. The grouping comes from a constant table searched row by row, the name from
// the stream printer of the WebGPU C++ header. The two meet when the table has no row for a
// format: the lookup then puts the name into its fatal message.
struct BlockRow {
  uint32_t format;
  TextureFormatBlockInfo info;
};

// An uncompressed format counts as blocks of one texel, so one sum serves both kinds: 100 texels
// of RGBA8Unorm are 100 blocks of 4 bytes, 400 bytes a row.
constexpr TextureFormatBlockInfo texel(uint8_t bytes) { return {1, 1, bytes, false}; }
constexpr TextureFormatBlockInfo block(uint8_t w, uint8_t h, uint8_t bytes) { return {w, h, bytes, true}; }

// Rows are matched by exact format number, so an sRGB variant needs a row of its own even where
// its block equals the plain one. An ASTC block is 16 bytes whatever its footprint: 8 bits a texel
// at 4 x 4, under 1 bit at 12 x 12.
constexpr std::array kBlocks = {
    BlockRow{WGPUTextureFormat_R8Unorm, texel(1)},
    BlockRow{WGPUTextureFormat_R16Sint, texel(2)},
    BlockRow{WGPUTextureFormat_RG8Unorm, texel(2)},
    BlockRow{WGPUTextureFormat_R32Float, texel(4)},
    BlockRow{WGPUTextureFormat_RGBA8Unorm, texel(4)},
    BlockRow{WGPUTextureFormat_BGRA8Unorm, texel(4)},
    BlockRow{WGPUTextureFormat_BC1RGBAUnorm, block(4, 4, 8)},
    BlockRow{WGPUTextureFormat_BC3RGBAUnorm, block(4, 4, 16)},
    BlockRow{WGPUTextureFormat_BC5RGUnorm, block(4, 4, 16)},
    BlockRow{WGPUTextureFormat_BC7RGBAUnorm, block(4, 4, 16)},
    BlockRow{WGPUTextureFormat_ASTC4x4Unorm, block(4, 4, 16)},
    BlockRow{WGPUTextureFormat_ASTC4x4UnormSrgb, block(4, 4, 16)},
    BlockRow{WGPUTextureFormat_ASTC5x4Unorm, block(5, 4, 16)},
    BlockRow{WGPUTextureFormat_ASTC5x4UnormSrgb, block(5, 4, 16)},
    BlockRow{WGPUTextureFormat_ASTC5x5Unorm, block(5, 5, 16)},
    BlockRow{WGPUTextureFormat_ASTC5x5UnormSrgb, block(5, 5, 16)},
    BlockRow{WGPUTextureFormat_ASTC6x5Unorm, block(6, 5, 16)},
    BlockRow{WGPUTextureFormat_ASTC6x5UnormSrgb, block(6, 5, 16)},
    BlockRow{WGPUTextureFormat_ASTC6x6Unorm, block(6, 6, 16)},
    BlockRow{WGPUTextureFormat_ASTC6x6UnormSrgb, block(6, 6, 16)},
    BlockRow{WGPUTextureFormat_ASTC8x5Unorm, block(8, 5, 16)},
    BlockRow{WGPUTextureFormat_ASTC8x5UnormSrgb, block(8, 5, 16)},
    BlockRow{WGPUTextureFormat_ASTC8x6Unorm, block(8, 6, 16)},
    BlockRow{WGPUTextureFormat_ASTC8x6UnormSrgb, block(8, 6, 16)},
    BlockRow{WGPUTextureFormat_ASTC8x8Unorm, block(8, 8, 16)},
    BlockRow{WGPUTextureFormat_ASTC8x8UnormSrgb, block(8, 8, 16)},
    BlockRow{WGPUTextureFormat_ASTC10x5Unorm, block(10, 5, 16)},
    BlockRow{WGPUTextureFormat_ASTC10x5UnormSrgb, block(10, 5, 16)},
    BlockRow{WGPUTextureFormat_ASTC10x6Unorm, block(10, 6, 16)},
    BlockRow{WGPUTextureFormat_ASTC10x6UnormSrgb, block(10, 6, 16)},
    BlockRow{WGPUTextureFormat_ASTC10x8Unorm, block(10, 8, 16)},
    BlockRow{WGPUTextureFormat_ASTC10x8UnormSrgb, block(10, 8, 16)},
    BlockRow{WGPUTextureFormat_ASTC10x10Unorm, block(10, 10, 16)},
    BlockRow{WGPUTextureFormat_ASTC10x10UnormSrgb, block(10, 10, 16)},
    BlockRow{WGPUTextureFormat_ASTC12x10Unorm, block(12, 10, 16)},
    BlockRow{WGPUTextureFormat_ASTC12x10UnormSrgb, block(12, 10, 16)},
    BlockRow{WGPUTextureFormat_ASTC12x12Unorm, block(12, 12, 16)},
    BlockRow{WGPUTextureFormat_ASTC12x12UnormSrgb, block(12, 12, 16)},
};

}  // namespace

std::string webgpu_texture_format_name(uint32_t webgpu_format) {
  std::ostringstream text;
  // The cast selects the printer for the enum; the bare integer would print as a decimal number.
  text << static_cast<wgpu::TextureFormat>(webgpu_format);
  std::string name = text.str();
  constexpr std::string_view kPrefix = "TextureFormat::";
  // The prefix goes before the digit test below, so a number printed behind it is recognised too.
  if (name.starts_with(kPrefix)) name.erase(0, kPrefix.size());
  // Numbers the header does not name print as hexadecimal.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return {};
  return name;
}

TextureFormatBlockInfo texture_format_block_info(uint32_t webgpu_format) {
  for (const BlockRow& row : kBlocks) {
    if (row.format == webgpu_format) return row.info;
  }
  // No value is returned after this call, so the function relies on it not coming back. For a
  // number without a name the message ends after "format".
  vantor::log_fatal(kGfxModule, "unimplemented texture format {}", webgpu_texture_format_name(webgpu_format));
}
