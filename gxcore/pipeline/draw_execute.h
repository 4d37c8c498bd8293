// Executing recorded GXCore draws on the render worker: the ordinary draw of
// a pass, the redraw into the glow or emit buffer, and the redraw as a shadow
// caster; and the vertex-uniform bind group they share.
#pragma once

#include "gxcore/pipeline/draw_data.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>

namespace vantor::gfx::gxcore {

// The buffers the draws bind: the shared vertex, uniform and index buffers.
struct DrawBuffers {
  wgpu::Device device;
  wgpu::Buffer vertices;
  wgpu::Buffer uniforms;
  wgpu::Buffer indices;
  wgpu::BindGroup pixel_group;  // the renderer core's uniform group (group 2)
  // The bind-group cache's lookup (tests hand their own).
  wgpu::BindGroup (*lookup_group)(uint64_t id) = nullptr;
};

// Makes sure the vertex-uniform group exists for the shared uniform buffer
// (made again when the buffer changed).
void gxcore_vertex_uniform_group(const DrawBuffers& buffers);
void gxcore_bind_vertex_uniforms(const wgpu::RenderPassEncoder& pass, const DrawBuffers& buffers,
                                 uint32_t vertex_offset, uint32_t shared_offset);

// Binds and draws with `pipeline`; a pipeline not built yet skips the draw
// (counted, and logged per frame with KV_PIPELINE_SKIP_LOG), and so does a
// texture group the cache no longer knows. False when nothing was drawn.
bool gxcore_draw_with_pipeline(uint64_t pipeline, const GxCoreDrawData& draw,
                               const wgpu::RenderPassEncoder& pass, const DrawBuffers& buffers);
void gxcore_execute_draw(const GxCoreDrawData& draw, const wgpu::RenderPassEncoder& pass,
                         const DrawBuffers& buffers);
void gxcore_execute_glow_draw(const GxCoreDrawData& draw, const wgpu::RenderPassEncoder& pass,
                              const DrawBuffers& buffers);
// Only the geometry: the caller bound the caster pipeline and its groups.
void gxcore_execute_shadow_caster(const GxCoreDrawData& draw, const wgpu::RenderPassEncoder& pass,
                                  const DrawBuffers& buffers);

// The running renderer's shared buffers.
DrawBuffers gxcore_shared_draw_buffers();
// The renderer core's executor of draw commands of the GXCore kind.
void gxcore_execute_draw_command(const DrawCommand& draw, const wgpu::RenderPassEncoder& pass, uint32_t,
                                 uint32_t);
// The renderer core's caster loop on a recorded draw command (0 and nothing
// drawn for a command of another kind): its light set's key, and its
// geometry into the atlas pass, whose caster pipeline and tile group the
// shadow unit bound.
uint32_t gxcore_shadow_caster_key(const DrawCommand& draw);
void gxcore_execute_shadow_caster_command(const DrawCommand& draw, const wgpu::RenderPassEncoder& atlas);
// Fills the pipeline creator and the draw executor of the GXCore kind.
void gxcore_install_pipelines();

// The skip log's state: draws skipped in the frame last seen.
uint32_t gxcore_skipped_draws();
// One skip in `frame`; prints the previous frame's total when a later frame's
// first skip comes (to stderr, only with the log on).
void gxcore_count_skip(uint32_t frame, bool log_on);

}  // namespace vantor::gfx::gxcore
