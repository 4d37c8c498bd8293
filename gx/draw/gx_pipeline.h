// The GX pipelines and the execution of recorded GX draws. The pipeline
// cache builds a configuration's render pipeline on its builder thread
// (reading only the configuration and the renderer's fixed objects); the
// render worker executes each recorded GX draw on the pass encoder of its
// pass. Start-up registers both, before the pipeline cache loads its stored
// rows.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <cstdint>

#include "gfx/frame/packet.h"
#include "gx/shader/shader_config.h"

namespace vantor::gx {

// What a GX pipeline is built for: the device and its instance (for the
// shader module's check), the EFB's formats, the layer's pipeline layout,
// and whether the device has the core feature set (a compatibility-mode
// device takes no depth bias clamp).
struct GxPipelineTargets {
  wgpu::Device device;
  wgpu::Instance instance;
  wgpu::TextureFormat colour_format = wgpu::TextureFormat::Undefined;
  wgpu::TextureFormat depth_format = wgpu::TextureFormat::Undefined;
  wgpu::PipelineLayout layout;
  bool core_features = false;
};

// "GX Pipeline {:x} shader {:x}"; an empty pipeline when the shader module
// could not be made (its draws are skipped).
wgpu::RenderPipeline gx_create_pipeline(const PipelineConfig& config, const GxPipelineTargets& targets);
// The pipeline cache's builder: the running renderer's device and targets.
wgpu::RenderPipeline gx_create_pipeline(const void* record);

// Render worker: one recorded GX draw; skipped while its pipeline is not
// built.
void gx_execute_draw(const gfx::DrawCommand& draw, const wgpu::RenderPassEncoder& pass, uint32_t width,
                     uint32_t height);

// The GX type's builder and validity test in the pipeline cache (a stored
// row that fails either check is deleted), the draw executor and the
// frame-end forgetting of the staged arrays in the frame hooks. Start-up,
// before the pipeline cache loads its stored rows.
void gx_pipelines_install();

}  // namespace vantor::gx
