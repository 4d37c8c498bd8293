// The program's shadows unit behind the renderer core's frame hooks.
#include "post/shadows/shadow_passes.h"

#include "gfx/gpu.h"
#include "gfx/log.h"
#include "gxcore/pipeline/draw_execute.h"
#include "gxcore/pipeline/pipeline_create.h"
#include "post/shadows/shadow_unit.h"

#include <memory>

namespace vantor::post {

namespace {

constexpr LogModule kLog{"vantor::post"};

// Render worker only: made on the first shadow call once the device is up,
// released at shutdown with the worker idle.
std::unique_ptr<ShadowUnit> g_unit;
int32_t g_current_view = -1;
// Not reset by shadows_shutdown, so the warning is given at most once per process.
bool g_said_out_of_range = false;

// Returns null until the device exists and tries again on each call, so every caller tests the
// pointer and skips its work without one.
ShadowUnit* unit() {
  if (!g_unit && gpu::device()) {
    namespace gxc = gfx::gxcore;
    VertexUniforms uniforms;
    uniforms.layout = gxc::gxcore_vertex_uniform_layout(gpu::device());
    // The shared draw buffers are looked up at each bind and not captured, so the unit never holds
    // on to an old set.
    uniforms.bind = [](const wgpu::RenderPassEncoder& pass, uint32_t first, uint32_t second) {
      gxc::gxcore_bind_vertex_uniforms(pass, gxc::gxcore_shared_draw_buffers(), first, second);
    };
    g_unit = std::make_unique<ShadowUnit>(renderer_device(), std::move(uniforms));
  }
  return g_unit.get();
}

bool block_of(const std::vector<uint8_t>& bytes, LightingBlock* block) {
  return read_lighting_block(bytes, block);
}

}  // namespace

int32_t shadow_current_view() { return g_current_view; }
void shadow_set_current_view(int32_t view) { g_current_view = view; }

// Writes out on every path: the bytes unchanged when there is no unit or no whole block, otherwise
// the block as move_into_view left it.
void shadow_view_lighting(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
  LightingBlock block;
  ShadowUnit* u = unit();
  if (u == nullptr || !block_of(bytes, &block)) {
    *out = bytes;
    return;
  }
  LightingBlock moved;
  // Comes from shadow_probe_set_output, which must run first for this output. With no bytes set
  // the span is empty and the block keeps its own view.
  const std::span<const uint8_t> uniforms = u->output().uniforms;
  // Even out of range, moved already holds a full copy of the block, so the code below can
  // serialise it.
  if (move_into_view(block, uniforms, &moved) == ViewMove::OutOfRange && !g_said_out_of_range) {
    g_said_out_of_range = true;
    log_report(kLog, LogLevel::Warning,
               "shadow lighting: the view matrix at {} lies past the {} uniform bytes recorded; the shadows "
               "stay in the frame's own view",
               block.tag, uniforms.size());
  }
  *out = lighting_block_bytes(moved);
}

void shadow_encode_casters(wgpu::RenderPassEncoder* atlas, const wgpu::CommandEncoder& encoder,
                           const std::vector<uint8_t>& bytes) {
  *atlas = nullptr;
  // The caller's pass is null by now, and it stays so when there is no unit or the bytes are no
  // block.
  LightingBlock block;
  ShadowUnit* u = unit();
  if (u != nullptr && block_of(bytes, &block)) *atlas = u->encode_casters(encoder, block);
}

void shadow_set_tile(const wgpu::RenderPassEncoder& atlas, const std::vector<uint8_t>&, uint32_t tile) {
  if (ShadowUnit* u = unit()) u->set_tile(atlas, tile);
}

void shadow_encode_mask(const wgpu::CommandEncoder& encoder, const std::vector<uint8_t>& bytes,
                        const gfx::RenderPass& pass) {
  LightingBlock block;
  ShadowUnit* u = unit();
  if (u != nullptr && block_of(bytes, &block)) u->encode_mask(encoder, block, scene_views(pass));
}

void volumetric_encode(const wgpu::CommandEncoder& encoder, const std::vector<uint8_t>& bytes,
                       const gfx::RenderPass& pass) {
  LightingBlock block;
  ShadowUnit* u = unit();
  if (u != nullptr && block_of(bytes, &block)) u->encode_volumetric(encoder, block, scene_views(pass));
}

void shadow_probe_dump(const wgpu::CommandEncoder& encoder, const std::vector<uint8_t>& bytes) {
  LightingBlock block;
  ShadowUnit* u = unit();
  if (u == nullptr) return;
  block_of(bytes, &block);  // bytes that are no block give an empty one
  u->probe_dump(encoder, block);
}

void shadow_probe_set_output(uint64_t frame, int32_t kind, int32_t view, float phase,
                             std::span<const uint8_t> uniforms) {
  // Hands on a span, not a copy, so the uniform bytes must stay alive for as long as the output is
  // in use; shadow_probe_start_maps clears it.
  if (ShadowUnit* u = unit()) u->set_output({frame, kind, view, phase, uniforms});
}

// Call with the encoder that was just submitted: only copies recorded in that one are mapped, and
// the others keep waiting.
void shadow_probe_start_maps(const wgpu::CommandEncoder& handed_on) {
  if (ShadowUnit* u = unit()) u->probe_start_maps(handed_on);
}

void shadows_shutdown() {
  // Must come before the device is released. A later hook call would make a new unit if a device
  // is still there.
  g_unit.reset();
  g_current_view = -1;
}

}  // namespace vantor::post
