// How the bytes of the WebGPU texture formats that the renderer creates or
// loads are grouped, for laying out level uploads: bytes per row = bytes per
// block x blocks across, rows = blocks down. Used by the GX layer's texture
// constructors.
#pragma once

#include <cstdint>
#include <string>

struct TextureFormatBlockInfo {
  uint8_t block_width;  // texels
  uint8_t block_height;
  uint8_t bytes_per_block;
  bool compressed;
};

// A format outside the table is fatal.
TextureFormatBlockInfo texture_format_block_info(uint32_t webgpu_format);

// The format's name as webgpu.h spells it ("RGBA16Float"); empty for a number
// the header does not define.
std::string webgpu_texture_format_name(uint32_t webgpu_format);
