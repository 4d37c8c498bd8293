// The fixed programs of the present path: the XFB copy (opaque and
// premultiplied-alpha) and the present resample. Made by the device start-up
// in the surface's SDR format. And the checked shader module maker that
// generated programs are made with.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantor::gpu {

// The present resample's uniform block as the shader reads it.
struct ResampleUniforms {
  uint32_t sampler_mode;  // 0 bilinear, 1 area average
  float frame_width;
  float frame_height;
};
static_assert(sizeof(ResampleUniforms) == 12);
static_assert(offsetof(ResampleUniforms, sampler_mode) == 0);
static_assert(offsetof(ResampleUniforms, frame_width) == 4);
static_assert(offsetof(ResampleUniforms, frame_height) == 8);
// WGSL rounds the block up to its 16-byte alignment.
inline constexpr uint64_t kResampleUniformBufferSize = 16;

struct Pipelines {
  wgpu::BindGroupLayout xfb_copy_layout;
  wgpu::RenderPipeline xfb_copy;
  wgpu::RenderPipeline xfb_copy_premultiplied;
  wgpu::BindGroupLayout resample_layout;
  wgpu::RenderPipeline resample;
  wgpu::Buffer resample_uniforms;
};

// The two XFB copy pipelines for one target format, over the one bind-group
// layout of the XFB copy.
struct XfbCopyPipelines {
  wgpu::TextureFormat format = wgpu::TextureFormat::Undefined;
  wgpu::RenderPipeline opaque;
  wgpu::RenderPipeline premultiplied;
};

extern const char* const kXfbCopyWgsl;
extern const char* const kPresentResampleWgsl;

Pipelines create_pipelines(const wgpu::Device& device, wgpu::TextureFormat format);
XfbCopyPipelines create_xfb_copy_pipelines(const wgpu::Device& device, const wgpu::BindGroupLayout& layout,
                                           wgpu::TextureFormat format);

// A shader module from WGSL whose compilation is checked: when it fails the
// label and the first error are logged and an empty module comes back, so
// that no pipeline is built from it and its draws are skipped. Waits for the
// compilation messages on `instance`; any thread that may use the device.
wgpu::ShaderModule make_checked_module(const wgpu::Device& device, const wgpu::Instance& instance,
                                       const char* label, std::string_view code);

}  // namespace vantor::gpu
