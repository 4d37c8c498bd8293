// GXCore draw execution on the render worker (see draw_execute.h).
#include "gxcore/pipeline/draw_execute.h"

#include "gfx/cache/pipeline_cache.h"
#include "gfx/frame/bind_groups.h"
#include "gfx/frame/encode.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/gpu.h"
#include "gxcore/pipeline/pipeline_create.h"
#include "platform/log_line.h"

#include <cstdlib>

namespace vantor::gfx::gxcore {

namespace {

// Render worker only.
struct VertexGroup {
  wgpu::BindGroup group;
  // Only compared with the current uniform buffer, to notice that the group must be made again.
  WGPUBuffer made_for = nullptr;
};
VertexGroup g_vertex_group;
// The start value stands for no frame yet. The count is still 0 then, so the first skip logs
// nothing.
uint32_t g_skip_frame = 0xFFFFFFFF;
uint32_t g_skip_count = 0;
uint64_t g_missing_groups = 0;

bool skip_log_on() {
  static const bool on = std::getenv("KV_PIPELINE_SKIP_LOG") != nullptr;
  return on;
}

void draw_geometry(const GxCoreDrawData& draw, const wgpu::RenderPassEncoder& pass,
                   const DrawBuffers& buffers) {
  // The ranges are bound at the draw's own offsets, so the 16-bit indices count from the draw's
  // first vertex and the indexed draw needs no base vertex or first index.
  pass.SetVertexBuffer(0, buffers.vertices, draw.vertices.offset, draw.vertices.size);
  pass.SetIndexBuffer(buffers.indices, wgpu::IndexFormat::Uint16, draw.indices.offset, draw.indices.size);
  pass.DrawIndexed(draw.index_count, 1, 0, 0, 0);
}

}  // namespace

void gxcore_vertex_uniform_group(const DrawBuffers& buffers) {
  // One group serves all draws until the uniform buffer is replaced; a draw picks its blocks
  // through dynamic offsets.
  if (g_vertex_group.group && g_vertex_group.made_for == buffers.uniforms.Get()) return;
  wgpu::BindGroupEntry entries[2] = {};
  entries[0].binding = 0;
  entries[0].buffer = buffers.uniforms;
  // The entry covers exactly one block from offset 0, and the dynamic offset moves that window.
  entries[0].size = kVertexConstantsSize;
  entries[1].binding = 1;
  entries[1].buffer = buffers.uniforms;
  entries[1].size = kSharedConstantsSize;
  wgpu::BindGroupDescriptor desc{};
  desc.label = "GXCore Vertex Uniform Bind Group";
  desc.layout = gxcore_vertex_uniform_layout(buffers.device);
  desc.entryCount = 2;
  desc.entries = entries;
  g_vertex_group.group = buffers.device.CreateBindGroup(&desc);
  g_vertex_group.made_for = buffers.uniforms.Get();
}

void gxcore_bind_vertex_uniforms(const wgpu::RenderPassEncoder& pass, const DrawBuffers& buffers,
                                 uint32_t vertex_offset, uint32_t shared_offset) {
  gxcore_vertex_uniform_group(buffers);
  // Dynamic offsets are taken in binding order, so the vertex block (binding 0) must come before
  // the shared block (binding 1).
  const uint32_t offsets[2] = {vertex_offset, shared_offset};
  pass.SetBindGroup(1, g_vertex_group.group, 2, offsets);
}

// The count belongs to the last frame that skipped a draw. After three skips in frame 10 and none
// in frame 11 it still returns 3.
uint32_t gxcore_skipped_draws() { return g_skip_count; }

void gxcore_count_skip(uint32_t frame, bool log_on) {
  // A frame's total is logged at the first skip of another frame, so it appears late, and frames
  // without skips print nothing.
  if (g_skip_frame != frame) {
    if (g_skip_count != 0 && log_on)
      log_topic("pipeline-skip", "frame=%u skipped=%u", g_skip_frame, g_skip_count);
    g_skip_frame = frame;
    g_skip_count = 0;
  }
  ++g_skip_count;
}

bool gxcore_draw_with_pipeline(uint64_t pipeline, const GxCoreDrawData& draw,
                               const wgpu::RenderPassEncoder& pass, const DrawBuffers& buffers) {
  // The pipeline is tried first, so a draw without one leaves no bind groups or buffers set on the
  // pass.
  if (!bind_pipeline(pipeline, pass)) {
    gxcore_count_skip(current_frame(), skip_log_on());
    count_draw_without_pipeline();
    return false;
  }
  wgpu::BindGroup textures;
  if (draw.texture_group != 0) {
    // A group the cache forgot cannot be bound, and a textured pipeline
    // without it would make the whole pass invalid: the draw is left out.
    textures = buffers.lookup_group ? buffers.lookup_group(draw.texture_group)
                                    : lookup_bind_group(draw.texture_group);
    if (!textures) {
      // Counted apart from the pipeline skips, so gxcore_skipped_draws doesn't include these
      // draws.
      ++g_missing_groups;
      return false;
    }
  }
  gxcore_bind_vertex_uniforms(pass, buffers, draw.vertex_constants.offset, draw.shared_constants.offset);
  // Group 1 holds the vertex uniforms. Textures take group 2, or group 3 when the pixel constants
  // occupy 2, and the pipeline's layout has to follow the same rule.
  uint32_t texture_index = 2;
  if (draw.has_pixel_constants == 1) {
    const uint32_t offset = draw.pixel_constants.offset;
    pass.SetBindGroup(2, buffers.pixel_group, 1, &offset);
    texture_index = 3;
  }
  if (textures) pass.SetBindGroup(texture_index, textures, 0, nullptr);
  draw_geometry(draw, pass, buffers);
  return true;
}

void gxcore_execute_draw(const GxCoreDrawData& draw, const wgpu::RenderPassEncoder& pass,
                         const DrawBuffers& buffers) {
  gxcore_draw_with_pipeline(draw.pipeline, draw, pass, buffers);
}

void gxcore_execute_glow_draw(const GxCoreDrawData& draw, const wgpu::RenderPassEncoder& pass,
                              const DrawBuffers& buffers) {
  // A glow pipeline still building is passed over without counting.
  if (draw.glow_pipeline == 0 || !bind_pipeline(draw.glow_pipeline, pass)) return;
  gxcore_draw_with_pipeline(draw.glow_pipeline, draw, pass, buffers);
}

void gxcore_execute_shadow_caster(const GxCoreDrawData& draw, const wgpu::RenderPassEncoder& pass,
                                  const DrawBuffers& buffers) {
  // No pipeline is bound here, so the caller must have set the shadow pipeline on the pass.
  // Textures and pixel constants are not bound either.
  gxcore_bind_vertex_uniforms(pass, buffers, draw.vertex_constants.offset, draw.shared_constants.offset);
  draw_geometry(draw, pass, buffers);
}

DrawBuffers gxcore_shared_draw_buffers() {
  SharedBuffers& shared = shared_buffers();
  // Filled by position: device, vertices, uniforms, indices, pixel group. Swapping two buffers
  // would still compile. No lookup_group is given here.
  return {vantor::gpu::device(), shared.buffers[size_t(Slice::Verts)],
          shared.buffers[size_t(Slice::Uniforms)], shared.buffers[size_t(Slice::Indices)],
          shared.uniform_group};
}

void gxcore_execute_draw_command(const DrawCommand& draw, const wgpu::RenderPassEncoder& pass, uint32_t,
                                 uint32_t) {
  gxcore_execute_draw(*draw.as<GxCoreDrawData>(), pass, gxcore_shared_draw_buffers());
}

uint32_t gxcore_shadow_caster_key(const DrawCommand& draw) {
  // The kind is tested before the payload is read as GXCore data. Other kinds report 0, the key
  // for being in no light set.
  return draw.kind == ShaderType::GxCore ? draw.as<GxCoreDrawData>()->shadow_set_key : 0;
}

void gxcore_execute_shadow_caster_command(const DrawCommand& draw, const wgpu::RenderPassEncoder& atlas) {
  if (draw.kind == ShaderType::GxCore)
    gxcore_execute_shadow_caster(*draw.as<GxCoreDrawData>(), atlas, gxcore_shared_draw_buffers());
}

void gxcore_install_pipelines() {
  // The creator and the validity check receive the record as an untyped pointer, so registering
  // them under the GxCore type is what makes the cast to PipelineConfig hold.
  set_pipeline_creator(
      ShaderType::GxCore,
      [](const void* record) { return gxcore_create_pipeline(*static_cast<const PipelineConfig*>(record)); },
      [](const void* record) { return gxcore_config_valid(record); });
  FrameHooks& hooks = frame_hooks();
  hooks.execute_draw[size_t(ShaderType::GxCore)] = gxcore_execute_draw_command;
  hooks.glow_draw_wanted = [](const DrawCommand& draw, bool emit) {
    if (draw.kind != ShaderType::GxCore) return false;
    const GxCoreDrawData& data = *draw.as<GxCoreDrawData>();
    // A draw with a glow pipeline is wanted by exactly one of the two passes: emit 1 only when
    // asked with true, emit 0 only with false. Pipeline 0 is wanted by neither.
    return data.glow_pipeline != 0 && (data.emit != 0) == emit;
  };
  hooks.execute_glow_draw = [](const DrawCommand& draw, const wgpu::RenderPassEncoder& pass) {
    if (draw.kind == ShaderType::GxCore)
      gxcore_execute_glow_draw(*draw.as<GxCoreDrawData>(), pass, gxcore_shared_draw_buffers());
  };
}

}  // namespace vantor::gfx::gxcore
