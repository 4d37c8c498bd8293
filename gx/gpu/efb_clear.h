// The EFB clear pipeline: clearing part of the EFB's channels (after an EFB
// copy that clears colour without alpha, or alpha without colour) is drawn,
// not done by a load op. A full-target triangle takes its colour from the
// blend constant and its depth from the viewport's depth range, writing only
// the channels its configuration names. The pipeline cache builds these
// pipelines (shader type Clear) on its builder thread; the render worker
// executes the clear draws the recorder put into a pass.
#pragma once

#include "gfx/cache/pipeline_types.h"
#include "gfx/frame/packet.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>

namespace vantor::gx {

// What a clear pipeline is built for: the device and the EFB's formats.
struct ClearTargets {
  wgpu::Device device;
  wgpu::TextureFormat colour_format = wgpu::TextureFormat::Undefined;
  wgpu::TextureFormat depth_format = wgpu::TextureFormat::Undefined;
};

wgpu::RenderPipeline gx_create_efb_clear_pipeline(const vantor::gfx::clear::PipelineConfig& config,
                                                  const ClearTargets& targets);
// The pipeline cache's builder: the running renderer's device and targets.
wgpu::RenderPipeline gx_create_efb_clear_pipeline(const vantor::gfx::clear::PipelineConfig& config);

// The channels a GX pipeline (a draw's or a clear's) writes.
wgpu::ColorWriteMask colour_write_mask(bool colour, bool alpha);

// Render worker: one clear draw over the whole target of `width` x `height`;
// a pipeline not built yet skips it.
void clear_execute_draw(const vantor::gfx::ClearDrawData& draw, const wgpu::RenderPassEncoder& pass,
                        uint32_t width, uint32_t height);

// Enters the builder in the pipeline cache and the executor in the frame
// hooks. Start-up, before the pipeline cache loads its stored rows.
void gx_efb_clear_install();

}  // namespace vantor::gx
