// EFB copies on the GPU: the conversions of copied EFB pixels into the copy's
// texture format (intensity, single channels, 4-bit steps, depth bytes) as
// full-screen passes into the copy's RGBA8 destination, the plain sampled
// blit, and the EFB copy filter (vertical filter, gamma, intensity) with one
// pipeline per filter key. The render worker encodes them after the EFB pass
// a copy closed; the copy pass asks `copy_conv_available` which textures to
// make. `copy_conv_initialize` runs at renderer start, after the device.
#pragma once

#include "gfx/frame/hooks.h"
#include "gxcore/shaders/copy_filter.h"

#include <webgpu/webgpu_cpp.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantor::gfx {

// The source rectangle as a fraction of the pass's target.
struct UVTransform {
  float offset[2] = {0.0f, 0.0f};
  float scale[2] = {1.0f, 1.0f};
};
static_assert(sizeof(UVTransform) == 16);
static_assert(offsetof(UVTransform, scale) == 8);

// Selects a filter pipeline: bytes 1, 2, 4, 5, 6 and 7 of the copy's filter
// settings (depth source, intensity, vertical filter, 9-bit clamp, gamma,
// keep alpha).
struct CopyFilterPipelineKey {
  std::array<uint8_t, 6> bytes{};
  bool operator==(const CopyFilterPipelineKey&) const = default;
};
static_assert(sizeof(CopyFilterPipelineKey) == 6);
CopyFilterPipelineKey copy_filter_key(const CopyFilterParams& params);

// Where the module makes its objects and finds the shared uniform buffer.
struct CopyConvDevice {
  wgpu::Device device;
  bool core_features = false;  // depth textures may be loaded in a fragment
  wgpu::TextureFormat efb_format = wgpu::TextureFormat::RGBA8Unorm;
  wgpu::Buffer (*uniform_buffer)() = nullptr;  // empty: the frame's shared one
};

// Start-up from the renderer's device, or from a given one (tests).
void copy_conv_initialize();
void copy_conv_initialize(const CopyConvDevice& device);
void copy_conv_shutdown();

bool copy_conv_available(uint32_t format);
// Fatal for a format without a conversion.
void copy_conv_encode(const wgpu::CommandEncoder& encoder, const CopyConvRequest& request);
void copy_conv_encode_blit(const wgpu::CommandEncoder& encoder, const CopyConvRequest& request);
// The filter's 64-byte block, and the same pushed into the frame's uniforms
// (empty for a zero-sized target).
gxcore::CopyFilterUniforms copy_filter_uniform_block(const CopyFilterParams& params, uint32_t width,
                                                     uint32_t height, const uint32_t rect[4]);
BufferRange copy_filter_uniforms(const CopyFilterParams& params, uint32_t width, uint32_t height,
                                 const uint32_t rect[4]);
// True when it drew the filtered copy.
bool copy_filter_encode(const wgpu::CommandEncoder& encoder, const CopyConvRequest& request);
// The order the render worker follows for one copy: filter, conversion,
// scaled blit; false leaves a plain texture copy to the caller.
bool copy_encode(const wgpu::CommandEncoder& encoder, const CopyConvRequest& request);

// The number of filter pipelines built so far (tests).
size_t copy_filter_pipeline_count();

}  // namespace vantor::gfx
