// GPU helpers for the GX layer's tests on the software GPU: a device with the
// texture features the renderer asks for, a texel reader that loads through
// a texture's own view (so swizzles and sample types count), a copy reader
// for render targets, and the validation message an object provokes.
#pragma once

#include "tests/support/gpu_fixture.h"

#include "gfx/frame/texture_ref.h"

#include <webgpu/webgpu_cpp.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gx_gpu {

inline gxcore_test::Gpu& gpu() { return gxcore_test::texture_feature_gpu(); }

inline void submit(const wgpu::CommandEncoder& encoder) {
  wgpu::CommandBuffer commands = encoder.Finish();
  gpu().device.GetQueue().Submit(1, &commands);
}

// Every texel of one level as a shader loads it through the texture's view:
// four channels x 255, rounded, for the float formats; the red integer for
// R16Sint. Row by row.
inline std::vector<int32_t> load_texels(const vantor::gfx::TextureRef& t, uint32_t level,
                                        const wgpu::Device& device, const wgpu::Instance& instance) {
  const bool sint = t.format == wgpu::TextureFormat::R16Sint;
  const uint32_t width = std::max(t.width >> level, 1u);
  const uint32_t height = std::max(t.height >> level, 1u);
  const uint32_t channels = sint ? 1 : 4;
  const std::string code =
      fmt::format(R"(
@group(0) @binding(0) var src: texture_2d<{0}>;
@group(0) @binding(1) var<storage, read_write> out: array<i32>;
@compute @workgroup_size(1)
fn main() {{
  for (var y = 0u; y < {2}u; y++) {{
    for (var x = 0u; x < {1}u; x++) {{
      let v = textureLoad(src, vec2u(x, y), {3});
      let at = (y * {1}u + x) * {4}u;
      {5}
    }}
  }}
}}
)",
                  sint ? "i32" : "f32", width, height, level, channels,
                  sint ? "out[at] = v.r;"
                       : "for (var c = 0u; c < 4u; c++) { out[at + c] = i32(round(v[c] * "
                         "255.0)); }");
  wgpu::ComputePipelineDescriptor desc{};
  desc.compute.module = gxcore_test::make_module(code, device);
  desc.compute.entryPoint = "main";
  const wgpu::ComputePipeline pipeline = device.CreateComputePipeline(&desc);
  const uint64_t size = uint64_t{width} * height * channels * 4;
  const wgpu::BufferDescriptor out_desc{.usage = wgpu::BufferUsage::Storage | wgpu::BufferUsage::CopySrc,
                                        .size = size};
  const wgpu::Buffer out = device.CreateBuffer(&out_desc);
  const wgpu::BufferDescriptor read_desc{.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead,
                                         .size = size};
  const wgpu::Buffer read = device.CreateBuffer(&read_desc);
  const wgpu::BindGroupEntry entries[2] = {{.binding = 0, .textureView = t.view},
                                           {.binding = 1, .buffer = out, .size = size}};
  const wgpu::BindGroupDescriptor group_desc{
      .layout = pipeline.GetBindGroupLayout(0), .entryCount = 2, .entries = entries};
  const wgpu::BindGroup group = device.CreateBindGroup(&group_desc);
  const wgpu::CommandEncoder encoder = device.CreateCommandEncoder();
  const wgpu::ComputePassEncoder pass = encoder.BeginComputePass();
  pass.SetPipeline(pipeline);
  pass.SetBindGroup(0, group);
  pass.DispatchWorkgroups(1);
  pass.End();
  encoder.CopyBufferToBuffer(out, 0, read, 0, size);
  const wgpu::CommandBuffer commands = encoder.Finish();
  device.GetQueue().Submit(1, &commands);
  const std::vector<uint8_t> bytes = gxcore_test::read_buffer(read, size, instance);
  std::vector<int32_t> values(size / 4);
  if (bytes.size() == size) std::memcpy(values.data(), bytes.data(), size);
  return values;
}

inline std::vector<int32_t> load_texels(const vantor::gfx::TextureRef& t, uint32_t level) {
  return load_texels(t, level, gpu().device, gpu().instance);
}

// The bytes of one level of a texture with CopySrc, tight rows of
// `bytes_per_texel` (the depth aspect of a depth texture).
inline std::vector<uint8_t> copy_texels(const wgpu::Texture& texture, uint32_t width, uint32_t height,
                                        uint32_t bytes_per_texel, wgpu::TextureAspect aspect,
                                        const wgpu::Device& device, const wgpu::Instance& instance) {
  const uint32_t row = (width * bytes_per_texel + 255) / 256 * 256;
  const uint64_t size = uint64_t{row} * height;
  const wgpu::BufferDescriptor desc{.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead,
                                    .size = size};
  const wgpu::Buffer buffer = device.CreateBuffer(&desc);
  const wgpu::CommandEncoder encoder = device.CreateCommandEncoder();
  const wgpu::TexelCopyTextureInfo from{.texture = texture, .aspect = aspect};
  const wgpu::TexelCopyBufferInfo to{.layout = {.bytesPerRow = row, .rowsPerImage = height},
                                     .buffer = buffer};
  const wgpu::Extent3D extent{width, height, 1};
  encoder.CopyTextureToBuffer(&from, &to, &extent);
  const wgpu::CommandBuffer commands = encoder.Finish();
  device.GetQueue().Submit(1, &commands);
  const std::vector<uint8_t> rows = gxcore_test::read_buffer(buffer, size, instance);
  std::vector<uint8_t> texels;
  for (uint32_t r = 0; r < height && !rows.empty(); ++r) {
    texels.insert(texels.end(), rows.begin() + r * row, rows.begin() + r * row + width * bytes_per_texel);
  }
  return texels;
}

inline std::vector<uint8_t> copy_texels(const wgpu::Texture& texture, uint32_t width, uint32_t height,
                                        uint32_t bytes_per_texel,
                                        wgpu::TextureAspect aspect = wgpu::TextureAspect::All) {
  return copy_texels(texture, width, height, bytes_per_texel, aspect, gpu().device, gpu().instance);
}

// The validation message of a bind group that wants the view as a storage
// texture, which none of the constructors' textures allows: the device names
// the view by its label. (The renderer's own device skips validation, so
// this works on the test device only.)
inline std::string view_refusal(const wgpu::TextureView& view) {
  const wgpu::Device& device = gpu().device;
  const wgpu::Instance& instance = gpu().instance;
  device.PushErrorScope(wgpu::ErrorFilter::Validation);
  wgpu::BindGroupLayoutEntry entry{.binding = 0, .visibility = wgpu::ShaderStage::Compute};
  entry.storageTexture.access = wgpu::StorageTextureAccess::WriteOnly;
  entry.storageTexture.format = wgpu::TextureFormat::RGBA8Unorm;
  const wgpu::BindGroupLayoutDescriptor layout_desc{.entryCount = 1, .entries = &entry};
  const wgpu::BindGroupLayout layout = device.CreateBindGroupLayout(&layout_desc);
  const wgpu::BindGroupEntry group_entry{.binding = 0, .textureView = view};
  const wgpu::BindGroupDescriptor group_desc{.layout = layout, .entryCount = 1, .entries = &group_entry};
  device.CreateBindGroup(&group_desc);
  std::string message;
  gxcore_test::wait(
      instance, device.PopErrorScope(wgpu::CallbackMode::WaitAnyOnly,
                                     [&](wgpu::PopErrorScopeStatus, wgpu::ErrorType, wgpu::StringView text) {
                                       message.assign(text.data, text.length);
                                     }));
  return message;
}

}  // namespace gx_gpu
