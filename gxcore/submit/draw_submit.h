// Draw submission: the main thread turns each planned draw into a few
// recorded commands of the open render pass (viewport, scissor, GXCore
// draws), resolving its textures, pushing its vertices, indices and uniform
// blocks, choosing its pipeline, and appending it to the previous draw when
// the two can be one indexed draw. Main thread only; the state is
// unsynchronised.
#pragma once

#include "gfx/frame/packet.h"
#include "gx_runtime/plan/layout/draw_plan.h"
#include "gx_runtime/plan/layout/draw_texture.h"
#include "gxcore/config/pipeline_config.h"
#include "gxcore/pipeline/draw_data.h"
#include "gxcore/textures/texture_sources.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <utility>

namespace vantor::gfx::gxcore {

inline constexpr uint32_t kPlanVertexSize = 156;
// GX viewport and scissor coordinates carry this offset.
inline constexpr float kGxOffset = 342.0f;

// The fields of a planned draw the submission reads.
struct PlanView {
  uint8_t ok = 0;
  uint64_t config_key = 0;
  uint64_t vertex_constants_key = 0;
  uint64_t shared_constants_key = 0;
  uint64_t pixel_constants_key = 0;
  const ShaderConfig* shader = nullptr;
  const uint8_t* vertex_constants = nullptr;  // 688 bytes
  const uint8_t* shared_constants = nullptr;  // 2688 bytes; null: the draw has none
  const uint8_t* pixel_constants = nullptr;   // 560 bytes
  uint32_t vertex_count = 0;
  const uint8_t* vertices = nullptr;  // vertex_count x 156 bytes
  const uint16_t* indices = nullptr;
  uint32_t index_count = 0;
  uint8_t viewport_valid = 0;
  float viewport[6] = {};  // x scale, y scale, z scale, x origin, y origin, z origin
  uint8_t scissor_valid = 0;
  uint8_t scissor_count = 0;
  int32_t scissor[8][4] = {};  // x0, y0, x1, y1 in EFB pixels, x1 and y1 exclusive
  const DrawTextureImage* single_texture = nullptr;
  const SamplerState* single_sampler = nullptr;
  uint32_t texture_map_mask = 0;
  const DrawTexture* textures = nullptr;   // 8
  const SamplerState* samplers = nullptr;  // 8
};

// Classification from the projection's row 3.
bool gxcore_draw_perspective(const PlanView& plan);
bool gxcore_draw_orthographic(const PlanView& plan);
bool gxcore_scene_draw(const PlanView& plan);

// The glow-list test on the draw's lowest sampled map (its single texture
// when it has no map mask).
bool gxcore_first_texture_glows(const PlanView& plan, uint32_t frame);

// The viewport a plan's GX viewport terms give, in EFB pixels.
Viewport gxcore_plan_viewport(const float viewport[6]);

// What the submission records into and asks of the layers around it. The
// defaults (gxcore_default_submit_backend) are the renderer core's recorder
// and caches, the GX layer's viewport and scissor setters (they scale EFB
// pixels to the target), the planner's EFB scale and the glow and emit
// switches; tests put fakes in any entry.
struct SubmitBackend {
  uint32_t (*current_frame)() = nullptr;
  BufferRange (*push_verts)(const void* bytes, uint64_t size, uint64_t alignment) = nullptr;
  BufferRange (*push_indices)(const void* bytes, uint64_t size, uint64_t alignment) = nullptr;
  BufferRange (*push_uniform)(const void* bytes, uint64_t size) = nullptr;
  // EFB coordinates; the GX layer scales them to the target.
  void (*set_viewport)(const Viewport& viewport) = nullptr;
  void (*set_scissor)(const ScissorRect& scissor) = nullptr;
  void (*push_draw)(const GxCoreDrawData& draw) = nullptr;
  // The open pass's last command when it is a GXCore draw, else null.
  GxCoreDrawData* (*last_draw)() = nullptr;
  uint32_t (*sample_count)() = nullptr;
  uint64_t (*pipeline_ref)(const PipelineConfig& config) = nullptr;
  SharedTexture (*lookup_texture)(const DrawTexture& texture, bool light_map) = nullptr;
  wgpu::Sampler (*sampler)(const wgpu::SamplerDescriptor& desc) = nullptr;
  // A texture bind group of the layout of `mask`; its id in the cache.
  uint64_t (*texture_group)(uint32_t mask, const wgpu::BindGroupEntry* entries, size_t count) = nullptr;
  bool (*offscreen_active)() = nullptr;
  std::pair<uint32_t, uint32_t> (*target_size)() = nullptr;
  std::pair<uint32_t, uint32_t> (*logical_size)() = nullptr;
  void (*set_efb_scale)(float x, float y) = nullptr;
  void (*save_view_state)() = nullptr;
  bool (*glow_active)() = nullptr;
  bool (*emit_active)() = nullptr;
};
SubmitBackend gxcore_default_submit_backend();
void gxcore_set_submit_backend(const SubmitBackend& backend);
const SubmitBackend& gxcore_submit_backend();

// True when the draw was recorded, merged or dropped; false when rejected.
// A bare view is submitted without the scene bookkeeping: nothing watches
// it, nothing drops it and its projection is drawn as planned.
bool gxcore_submit_plan(const PlanView& plan);
// The view of a planned draw, and its submission: the renderer core's
// submit_draw slot (the record is not needed past the plan). The scene
// bookkeeping watches it, may drop it, and squeezes and shifts its
// projection for the output aspect.
PlanView gxcore_plan_view(const DrawPlan& plan);
bool gxcore_submit_draw(const DrawRecord* record, const DrawPlan* plan);

// Counters for the frame statistics and tests.
struct SubmitStats {
  uint64_t merged = 0;
  uint64_t rejected = 0;
  uint64_t placeholders = 0;  // textured draws whose texture did not resolve
};
const SubmitStats& gxcore_submit_stats();

// Forgets every per-run record (tests; the caches lapse by frame otherwise).
void gxcore_reset_submit_state();
// VANTOR_GXCORE_MERGE: merging on unless exactly "0". Tests pass the value.
bool gxcore_merge_setting(const char* value);
void gxcore_reload_merge_setting();
// Tests: the light-map log on whatever DOL_GXCORE_UV2_LOG says.
void gxcore_force_light_map_log(bool on);

}  // namespace vantor::gfx::gxcore
