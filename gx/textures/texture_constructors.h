// The texture constructors every GX path draws with: static textures filled
// from console-format, host-format or palette bytes, copy targets for EFB
// copies, conversion targets for GPU format conversions, and the rewrite of a
// static texture's contents. The GX layer's texture preparation and copies and
// the gxcore renderer's copy pass (through its copy hooks, filled at start-up)
// call them on the main thread, where frames are recorded: uploads are staged
// into the frame being recorded and reach the texture when its staged copies
// run (outside a frame they go through the queue at once).
#pragma once

#include "gfx/frame/texture_ref.h"
#include "textures/gx_texture.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace vantor::gx {

// The source format of bytes uploaded as they are (RGBA8, all levels).
inline constexpr uint32_t kRawTextureData = 0xFFFFFFFF;

// The WebGPU format a static or conversion texture of a source format is
// made in: palette indices as R16Sint, the host R8, RG8 and BC1 formats as
// they are where the device can sample them so, else (and for every other
// format) RGBA8Unorm.
wgpu::TextureFormat gx_texture_format(uint32_t source_format, TextureDeviceCaps caps);

// The renderer device's capabilities (all false before the device exists).
TextureDeviceCaps texture_device_caps();

// What the constructors create on and stage through; empty entries take the
// running renderer's (its device and capabilities, and the frame recorder's
// texture staging). Tests put a software-GPU device and a recording stager
// here.
struct TextureConstructorEnvironment {
  const wgpu::Device& (*device)() = nullptr;
  TextureDeviceCaps (*caps)() = nullptr;
  void (*stage)(const void* rows, uint32_t row_bytes, uint32_t row_count, wgpu::Texture texture,
                const wgpu::TexelCopyTextureInfo& destination, const wgpu::Extent3D& size) = nullptr;
};
TextureConstructorEnvironment& texture_constructor_environment();

// A sampled 2D texture of `mip_count` levels from `data`: console and host
// formats are converted (`palette`: the bytes are `width` palette entries of
// the texel format `format`, 3 to 5), kRawTextureData uploads them as they
// are. Empty when the data is short of what the levels need (the conversion
// logs why), when a size or the level count is 0, or when creation fails.
vantor::gfx::SharedTexture new_static_texture_2d(uint32_t width, uint32_t height, uint32_t mip_count,
                                                 uint32_t format, std::span<const uint8_t> data, bool palette,
                                                 std::string_view label);

// A render target that EFB copies land in and draws sample: one level of
// `webgpu_format`, recording `source_format`. Empty for a size of 0.
vantor::gfx::SharedTexture new_copy_target_texture(uint32_t width, uint32_t height,
                                                   wgpu::TextureFormat webgpu_format, uint32_t source_format,
                                                   std::string_view label);

// A render target for a GPU conversion into `source_format`'s texture form.
vantor::gfx::SharedTexture new_conversion_texture(uint32_t width, uint32_t height, uint32_t source_format,
                                                  std::string_view label);

// New contents for a static texture, converted from its source format: the
// same size, levels and format. Data the conversion refuses changes nothing.
void write_texture(const vantor::gfx::TextureRef& texture, std::span<const uint8_t> data);

}  // namespace vantor::gx
