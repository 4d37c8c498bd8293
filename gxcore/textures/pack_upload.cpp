// Uploads a pack picture as a sampled texture with all its levels.
#include "gxcore/textures/pack_upload.h"

#include <algorithm>

#include "textures/image_io.h"
#include "textures/packs/pack_loader.h"

// Turns a checked pack picture into a texture by walking its tightly packed levels, largest first,
// and queueing one write for each. The kind decides both the texture format and how a level's
// bytes are counted; a kind not listed here is treated as BC7.
wgpu::TextureFormat pack_texture_format(uint32_t kind) {
  switch (kind) {
    case kPackImageRgba8:
      return wgpu::TextureFormat::RGBA8Unorm;
    case kPackImageBc1:
      return wgpu::TextureFormat::BC1RGBAUnorm;
    case kPackImageBc2:
      return wgpu::TextureFormat::BC2RGBAUnorm;
    case kPackImageBc3:
      return wgpu::TextureFormat::BC3RGBAUnorm;
    default:
      return wgpu::TextureFormat::BC7RGBAUnorm;
  }
}

wgpu::Texture create_pack_texture(const wgpu::Device& device, const PackPicture& picture) {
  // The byte count is checked against the whole mip chain up front, because the loop below
  // advances through the pixels without further bounds checks.
  if (!picture.pixels || picture.width == 0 || picture.height == 0 || picture.mip_count == 0 ||
      picture.mip_count > 32 ||
      picture.bytes !=
          pack_image_byte_count(picture.width, picture.height, picture.mip_count, picture.kind)) {
    return nullptr;
  }
  const bool blocks = picture.kind != kPackImageRgba8;
  wgpu::TextureDescriptor desc{};
  desc.label = "texture pack picture";
  desc.size = {picture.width, picture.height, 1};
  desc.format = pack_texture_format(picture.kind);
  desc.mipLevelCount = picture.mip_count;
  desc.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc;
  wgpu::Texture texture = device.CreateTexture(&desc);
  const wgpu::Queue queue = device.GetQueue();
  size_t offset = 0;
  uint32_t w = picture.width;
  uint32_t h = picture.height;
  for (uint32_t level = 0; level < picture.mip_count; ++level) {
    const uint32_t block_bytes = picture.kind == kPackImageBc1 ? 8 : 16;
    // BC formats store 4x4 blocks, so partial blocks round up: a 10x6 BC1 level has 3 blocks of 8
    // bytes per row, 24 bytes, and 2 rows.
    const uint32_t row_bytes = blocks ? (w + 3) / 4 * block_bytes : w * 4;
    const uint32_t rows = blocks ? (h + 3) / 4 : h;
    wgpu::TexelCopyTextureInfo dst{};
    dst.texture = texture;
    dst.mipLevel = level;
    wgpu::TexelCopyBufferLayout layout{};
    layout.bytesPerRow = row_bytes;
    layout.rowsPerImage = rows;
    // Block levels are written in whole blocks: the copy size rounds up.
    const wgpu::Extent3D size =
        blocks ? wgpu::Extent3D{(w + 3) / 4 * 4, (h + 3) / 4 * 4, 1} : wgpu::Extent3D{w, h, 1};
    // WriteTexture takes its copy of the bytes during the call, so the pixels need not outlive
    // this function.
    queue.WriteTexture(&dst, picture.pixels + offset, size_t{row_bytes} * rows, &layout, &size);
    offset += size_t{row_bytes} * rows;
    // Each side stops at 1 on its own, so 16x4 goes on to 8x2, 4x1, 2x1 and 1x1.
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
  return texture;
}
