// Building a GXCore render pipeline from its record: the shader module of
// the generated WGSL, the pipeline layout (static group, vertex uniforms,
// pixel constants with full TEV, the texture group of the layout mask), the
// vertex attributes, depth, colour target, blend and primitive state. Runs on
// the pipeline builder thread or the thread that builds at draw time.
#pragma once

#include "gxcore/config/pipeline_config.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <string>

namespace vantor::gfx::gxcore {

// What a pipeline is built against.
struct PipelineTargets {
  wgpu::Device device;
  wgpu::BindGroupLayout static_layout;   // group 0
  wgpu::BindGroupLayout uniform_layout;  // group 2 with full TEV
  wgpu::TextureFormat colour_format = wgpu::TextureFormat::RGBA8Unorm;
  wgpu::TextureFormat depth_format = wgpu::TextureFormat::Depth32Float;
  bool dual_source = false;
  bool no_cull = false;
};

// The texture mask the layout binds: the sampled maps with two or more of
// them, else map 0 alone (the single texture is always bound at 0 and 1).
uint8_t gxcore_layout_texture_mask(const ShaderConfig& config);

// Group 1 of every GXCore pipeline: the 688-byte vertex constants and the
// 2688-byte shared constants, both with dynamic offsets. Made once.
wgpu::BindGroupLayout gxcore_vertex_uniform_layout(const wgpu::Device& device);
// Drops it and the device it was made for (shutdown, tests).
void reset_gxcore_vertex_uniform_layout();

wgpu::RenderPipeline gxcore_create_pipeline(const PipelineConfig& config, const PipelineTargets& targets,
                                            const std::string& wgsl);
// The pipeline cache's builder: the running renderer's device and formats,
// the installed shader source.
wgpu::RenderPipeline gxcore_create_pipeline(const PipelineConfig& config);

// The WGSL text of a configuration's shader part; installed at start-up by
// the shader generator's owner (tests install their own).
using ShaderSourceFn = std::string (*)(const ShaderConfig& config, bool dual_source);
void gxcore_set_shader_source(ShaderSourceFn source);

}  // namespace vantor::gfx::gxcore
