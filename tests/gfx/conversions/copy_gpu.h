// Small GPU helpers for the copy tests on the software GPU: textures filled
// with one colour or one depth, a uniform buffer, and texel readback.
#pragma once

#include "tests/support/gpu_fixture.h"

#include "gfx/frame/texture_ref.h"

#include <webgpu/webgpu_cpp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace copy_gpu {

using gxcore_test::gpu;

// Also fills in the size and format, which read and the depth peek tests rely on instead of asking
// the texture.
inline vantor::gfx::SharedTexture texture(uint32_t width, uint32_t height, wgpu::TextureFormat format,
                                          wgpu::TextureUsage usage) {
  wgpu::TextureDescriptor desc{};
  desc.size = {width, height, 1};
  desc.format = format;
  desc.usage = usage;
  auto t = std::make_shared<vantor::gfx::TextureRef>();
  t->texture = gpu().device.CreateTexture(&desc);
  t->view = t->texture.CreateView();
  t->width = width;
  t->height = height;
  t->format = format;
  return t;
}

// CopyDst is needed by the upload in filled, CopySrc by read.
inline constexpr wgpu::TextureUsage kSampled =
    wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc;
// Has no CopyDst, so such a texture gets its content from a render pass and cannot go through
// filled.
inline constexpr wgpu::TextureUsage kTarget =
    wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc | wgpu::TextureUsage::TextureBinding;

// A texture whose texels are `texel` (4 bytes, or 2 for R16Sint) repeated.
inline vantor::gfx::SharedTexture filled(uint32_t width, uint32_t height, wgpu::TextureFormat format,
                                         const std::vector<uint8_t>& texels, uint32_t bytes_per_texel = 4) {
  // texels must already hold the whole image, width * height * bytes_per_texel bytes, for example
  // from repeat. Queue uploads have no 256-byte row rule, so the rows are tight.
  vantor::gfx::SharedTexture t = texture(width, height, format, kSampled);
  wgpu::TexelCopyTextureInfo destination{.texture = t->texture};
  wgpu::TexelCopyBufferLayout layout{.bytesPerRow = width * bytes_per_texel, .rowsPerImage = height};
  const wgpu::Extent3D extent{width, height, 1};
  gpu().device.GetQueue().WriteTexture(&destination, texels.data(), texels.size(), &layout, &extent);
  return t;
}

// count is in texels, not bytes: {1, 2, 3, 4} with a count of 2 gives 8 bytes.
inline std::vector<uint8_t> repeat(std::array<uint8_t, 4> texel, uint32_t count) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < count; ++i) bytes.insert(bytes.end(), texel.begin(), texel.end());
  return bytes;
}

// A Depth32Float target cleared to `depth`.
inline vantor::gfx::SharedTexture depth(uint32_t width, uint32_t height, float value) {
  vantor::gfx::SharedTexture t =
      texture(width, height, wgpu::TextureFormat::Depth32Float,
              wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::TextureBinding);
  wgpu::RenderPassDepthStencilAttachment attachment{};
  attachment.view = t->view;
  attachment.depthLoadOp = wgpu::LoadOp::Clear;
  // Without Store the cleared depth could be discarded when the pass ends, and the pass draws
  // nothing else.
  attachment.depthStoreOp = wgpu::StoreOp::Store;
  attachment.depthClearValue = value;
  wgpu::RenderPassDescriptor desc{.depthStencilAttachment = &attachment};
  wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
  encoder.BeginRenderPass(&desc).End();
  wgpu::CommandBuffer commands = encoder.Finish();
  gpu().device.GetQueue().Submit(1, &commands);
  return t;
}

// The buffer is 1024 bytes whatever the data, so a binding may be larger than size; the rest reads
// as zero. size must not exceed 1024 and must be a multiple of 4.
inline wgpu::Buffer uniforms(const void* bytes, uint64_t size) {
  wgpu::BufferDescriptor desc{.usage = wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst, .size = 1024};
  wgpu::Buffer buffer = gpu().device.CreateBuffer(&desc);
  gpu().device.GetQueue().WriteBuffer(buffer, 0, bytes, size);
  return buffer;
}

// Finishing uses the encoder up, so it takes one submit. The work is queued, not waited for.
inline void submit(const wgpu::CommandEncoder& encoder) {
  wgpu::CommandBuffer commands = encoder.Finish();
  gpu().device.GetQueue().Submit(1, &commands);
}

// The RGBA8 texels of a texture, tight rows.
inline std::vector<uint8_t> read(const vantor::gfx::TextureRef& t) {
  // Texture-to-buffer copies need rows in multiples of 256 bytes: 8 texels take 32 bytes and
  // become 256, 65 texels take 260 and become 512.
  const uint32_t bytes_per_row = (t.width * 4 + 255) / 256 * 256;
  const uint64_t size = uint64_t{bytes_per_row} * t.height;
  wgpu::BufferDescriptor desc{.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead, .size = size};
  wgpu::Buffer buffer = gpu().device.CreateBuffer(&desc);
  wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
  // The texture needs CopySrc usage and a format of 4 bytes per texel, as the sizes here assume.
  wgpu::TexelCopyTextureInfo from{.texture = t.texture};
  wgpu::TexelCopyBufferInfo to{.layout = {.bytesPerRow = bytes_per_row, .rowsPerImage = t.height},
                               .buffer = buffer};
  const wgpu::Extent3D extent{t.width, t.height, 1};
  encoder.CopyTextureToBuffer(&from, &to, &extent);
  submit(encoder);
  const std::vector<uint8_t> rows = gxcore_test::read_buffer(buffer, size);
  std::vector<uint8_t> texels;
  // An empty readback gives an empty result instead of reading past the end.
  for (uint32_t r = 0; r < t.height && !rows.empty(); ++r) {
    // Drops the padding: at width 8, row r starts at byte 256 * r and its first 32 bytes are kept.
    texels.insert(texels.end(), rows.begin() + r * bytes_per_row,
                  rows.begin() + r * bytes_per_row + t.width * 4);
  }
  return texels;
}

}  // namespace copy_gpu
