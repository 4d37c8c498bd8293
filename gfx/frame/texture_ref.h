// A GPU texture with several owners: copy targets, kept pictures and display
// copies travel between the recorder, the worker and the upper layers as
// shared references; the last one releases the handles.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <memory>

namespace vantor::gfx {

struct TextureRef {
  wgpu::Texture texture;
  wgpu::TextureView view;
  wgpu::TextureView second_view;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 1;
  wgpu::TextureFormat format = wgpu::TextureFormat::Undefined;
  uint32_t mip_count = 1;
  int32_t source_format = -1;  // -1: none (raw bytes)
  // Levels drawn by hand (the conversion's finding): sampled without
  // anisotropy so that they show as made.
  bool custom_mips = false;
  // A mipmap filter of the texture's own (a wgpu::MipmapFilterMode value;
  // 0: none, the sampler decides).
  uint8_t mipmap_filter = 0;
};

using SharedTexture = std::shared_ptr<TextureRef>;

}  // namespace vantor::gfx
