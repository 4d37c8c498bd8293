// The GPU texture for a pack picture handed over by texpack_fetch: RGBA8 or
// BC1/2/3/7 by its kind, every level written. Called by the texture cache on
// its submitting thread.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <cstddef>
#include <cstdint>

struct PackPicture {
  const uint8_t* pixels = nullptr;
  size_t bytes = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mip_count = 1;
  uint32_t kind = 0;
};

wgpu::TextureFormat pack_texture_format(uint32_t kind);
// Null when the byte count does not match the picture's shape, so that a
// short block is never read past its end.
wgpu::Texture create_pack_texture(const wgpu::Device& device, const PackPicture& picture);
