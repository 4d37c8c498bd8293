// What the scene, shadow and aspect bookkeeping needs from the layers above
// the renderer (camera and views, post effects) and from the copy registry,
// as one table of function pointers. The upper layers fill it at start-up,
// the copy registry's two membership tests are connected beside them, and
// tests fill it with fakes. An empty slot reads as off, 0 or false; the
// copy-registry and scene-pass slots, when empty, go to the copy registry
// and the renderer core themselves.
#pragma once

#include <cstdint>

#include "gfx/frame/packet.h"
#include "gx_runtime/plan/layout/draw_plan.h"

class HookCensus;

namespace vantor::gfx::gxcore {

// One shadow lamp of the post effects: view-space-ready world position,
// colour and a negative radius, with the views it applies to.
struct ShadowLamp {
  float values[7];  // x, y, z, r, g, b, -radius
  uint8_t view_mask;
};

struct SceneServices {
  // Camera and views.
  bool (*draw_capture_split_on)() = nullptr;
  // Whether a draw's 3x4 position matrix (12 floats by rows) matches view k's
  // captured camera.
  bool (*captured_draw_matches_pattern)(int32_t view, const float* matrix) = nullptr;
  bool (*split_has_view_state)() = nullptr;
  int32_t (*split_held_view)() = nullptr;
  // Each submitted draw with the offsets of its vertex and transform uniform
  // blocks, for the draw capture (which keeps it only while it records).
  void (*draw_capture_record_draw)(const DrawPlan& plan, uint32_t vertex_offset,
                                   uint32_t transform_offset) = nullptr;
  // Post effects.
  float (*char_shadows_strength)() = nullptr;
  float (*contact_shadows_strength)() = nullptr;
  float (*volumetric_strength)() = nullptr;
  bool (*has_shadow_lamps)() = nullptr;
  // Copies up to `capacity` lamps into `out`, returns how many.
  uint32_t (*get_shadow_lamps)(ShadowLamp* out, uint32_t capacity) = nullptr;
  // Copy registry: EFB copy textures by address, moved XFB copies by
  // address & 0x1FFFFFF (defaults: this renderer's registry).
  bool (*has_copy_texture)(uint32_t address) = nullptr;
  bool (*has_moved_xfb_copy)(uint32_t address) = nullptr;
  bool (*glow_active)() = nullptr;
  float (*ssao_strength)() = nullptr;
  bool (*post_active)() = nullptr;
  // Renderer core: the scene marks of the open pass. Empty slots go to the
  // renderer core's own functions.
  void (*mark_scene_start)() = nullptr;
  void (*mark_scene_pass)(const vantor::gfx::SceneRecord& scene, bool keep_lighting) = nullptr;
  bool (*split_scene_pass)(const vantor::gfx::SceneRecord& scene) = nullptr;
};

// Main thread: filled at start-up, read by every bookkeeping call.
SceneServices& scene_services();
// The live slots by name, for the census of program entry.
void scene_services_census(HookCensus& census);

// The wrappers the bookkeeping calls (empty slots give false or 0).
bool gxcore_has_copy_texture(uint32_t address);
bool gxcore_has_moved_xfb_copy(uint32_t address);
bool scene_shadow_effects_on();  // any shadow strength above 0 or shadow lamps
// Glow runs while its strength (the renderer settings' glow) is above 0 or
// the surface shows HDR, whose emitting draws take the glow pass too.
bool gxcore_glow_active();
// While the surface shows HDR and the glow strength is 0 or less, the draws
// of the glow list's textures emit: the emit pass redraws them for the HDR
// present.
bool gxcore_emit_active();

}  // namespace vantor::gfx::gxcore
