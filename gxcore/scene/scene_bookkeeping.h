// The scene, shadow and aspect bookkeeping of the draw submission: where the
// 3D scene ends and with which projection, the boxes of the game's own
// shadow flats, the draws sharing one light setup, the frame's camera, and
// the scene end that the XFB copy runs. All state is the main thread's.
//
// The draw submission calls, per draw, in this order:
//   1. gxcore_scene_observe_draw, after its rejection test and before its
//      fast merge; a result with drop set means the draw is done (it counts
//      as submitted and records nothing). The result's shadow set key goes
//      to the draw's execution record.
//   2. gxcore_draw_aspect_scale, then gxcore_draw_edge_shift with that
//      scale (aspect.h): the squeeze and shift of the draw's projection.
//   3. gxcore_scene_take_uniforms, once the draw's vertex-constants and
//      shared-constants offsets in the frame's uniform buffer are known.
//   4. gxcore_scene_after_pipelines (scene_diagnostics.h), once the draw's
//      pipelines are chosen.
// The frame presenter calls gxcore_take_aspect_vote and
// gxcore_set_aspect_scale (aspect.h) between draws; the XFB copy reads the
// scene flags and has the lighting built through the copy hooks that
// gxcore_scene_install_copy_hooks fills (scene_copy_hooks.h).
#pragma once

#include <cstdint>

#include "gfx/frame/packet.h"
#include "gx_runtime/plan/layout/draw_plan.h"
#include "gxcore/scene/draw_facts.h"
#include "gxcore/scene/lighting_block.h"

namespace vantor::gfx::gxcore {

inline constexpr uint32_t kMaxCasterBoxes = 32;
inline constexpr uint32_t kMaxLightSets = 96;       // per-view frames
inline constexpr uint32_t kMaxLightSetsWhole = 48;  // other frames

struct CasterBox {
  float lo[3], hi[3];  // view space
  uint8_t view_mask;
};

struct LightSet {
  uint32_t key;
  float lo[3], hi[3];  // view space; empty: lo 1e9, hi -1e9
  Light lights[8];
  uint8_t view_mask;
};

struct FrameCamera {
  bool taken = false;
  uint8_t view_mask = 0;
  float matrix[12] = {};
  uint32_t vertex_offset = 0;  // the camera tag
};

struct ShadowRecords {
  uint32_t frame = 0;
  bool stamped = false;
  bool per_view = false;
  CasterBox casters[kMaxCasterBoxes] = {};
  uint32_t caster_count = 0;
  LightSet sets[kMaxLightSets] = {};
  uint32_t set_count = 0;
  FrameCamera camera;
  FrameCamera slots[2];
  uint32_t casters_full_throttle = 0;  // 0 = never printed
  uint32_t sets_full_throttle = 0;
};

// The scene record the XFB copy hands to the scene pass.
struct SceneState {
  bool scene_drawn = false;
  bool ends_in_3d = false;
  uint32_t scene_draw_count = 0;
  uint32_t vertex_offset = 0;  // scene uniforms of the latest on-screen scene draw
  uint32_t shared_offset = 0;
  float params[6] = {};  // x scale, x offset, y scale, y offset, depth scale, depth offset
  float depth_range[2] = {0.0f, 1.0f};
  uint8_t valid = 0;
  LightingBlock frame_block = lighting_block_defaults();
  LightingBlock view_blocks[2] = {lighting_block_defaults(), lighting_block_defaults()};
  uint8_t per_view = 0;
  int32_t no_caster_builds = 0;  // shadow builds in a row without a caster box
  int32_t last_log_casters = 0;
  int32_t last_log_sets = 0;
};

struct SceneDrawResult {
  bool drop = false;
  uint32_t shadow_set_key = 0;  // 0: no light set
};

SceneDrawResult gxcore_scene_observe_draw(const DrawPlan& plan, const DrawFacts& facts);
void gxcore_scene_take_uniforms(const DrawFacts& facts, uint32_t vertex_offset, uint32_t shared_offset);
// What the copy pass reads at an XFB copy (scene_copy_hooks.h connects
// them): whether a scene effect is on (glow, occlusion, post, shadows,
// volumetrics, lamps), the scene record with its lighting blocks built for
// `frame`, and the clearing of the scene flags.
bool gxcore_scene_effect_on();
vantor::gfx::SceneRecord* gxcore_build_scene_lighting(uint32_t frame);
void gxcore_clear_scene_flags();
// The same scene end in one call, the scene pass marked or split through
// the services table: returns whether the frame ended in 3D.
bool gxcore_scene_end(uint32_t frame);

// A draw's views: bit k when its first vertex's position matrix matches view
// k's capture; 0 for a matrix index past the shared block.
uint8_t gxcore_draw_view_mask(const DrawPlan& plan);
// The componentwise view-space box of the draw's vertices; false without any.
bool gxcore_draw_view_bounds(const DrawPlan& plan, float lo[3], float hi[3]);
void gxcore_shadow_list_full(const char* name, int32_t limit, uint32_t frame, uint32_t& throttle);
uint32_t gxcore_light_set_key(const VertexSharedConstants& shared);

const ShadowRecords& gxcore_shadow_records();
SceneState& gxcore_scene_state();
void gxcore_reset_scene_state();  // tests

}  // namespace vantor::gfx::gxcore
