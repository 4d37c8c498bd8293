// The upper layers' table of the scene bookkeeping and its read helpers.
#include "gxcore/scene/scene_services.h"

#include "gfx/gpu.h"
#include "gx_runtime/entry/renderer_settings.h"
#include "gxcore/copies/copy_registry.h"
#include "platform/hook_census.h"

#include <iterator>

namespace vantor::gfx::gxcore {

// Keeps one table of function pointers for the whole program and answers the scene bookkeeping's
// questions through it. The table is built with empty slots on first use and handed out by
// reference, so filling a slot changes what later calls see. The two copy tests prefer a filled
// slot and otherwise look in the copy registry, while the shadow test counts an empty slot as off.
// The glow and emit tests read the renderer settings and the surface state directly.
SceneServices& scene_services() {
  static SceneServices services;
  return services;
}

void scene_services_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(SceneServices, draw_capture_split_on),
      HOOK_SLOT(SceneServices, captured_draw_matches_pattern),
      HOOK_SLOT(SceneServices, split_has_view_state),
      HOOK_SLOT(SceneServices, split_held_view),
      HOOK_SLOT(SceneServices, draw_capture_record_draw),
      HOOK_SLOT(SceneServices, char_shadows_strength),
      HOOK_SLOT(SceneServices, contact_shadows_strength),
      HOOK_SLOT(SceneServices, volumetric_strength),
      HOOK_SLOT(SceneServices, has_shadow_lamps),
      HOOK_SLOT(SceneServices, get_shadow_lamps),
      HOOK_SLOT(SceneServices, glow_active),
      HOOK_SLOT(SceneServices, ssao_strength),
      HOOK_SLOT(SceneServices, post_active),
  };
  // The copy-registry tests and the scene marks: empty, they go to the copy
  // registry and the renderer core themselves, which is what the program
  // wants; tests fill them.
  static constexpr size_t kDefaulted = 5;
  // Breaks the build when a slot joins the struct without being listed or counted: 13 listed and 5
  // defaulted pointers must fill it exactly.
  static_assert((std::size(slots) + kDefaulted) * sizeof(void (*)()) == sizeof(SceneServices));
  census.add("SceneServices", scene_services(), slots);
}

bool gxcore_has_copy_texture(uint32_t address) {
  const auto fn = scene_services().has_copy_texture;
  return fn != nullptr ? fn(address) : gxcore_efb_copy_entry(address) != nullptr;
}

bool gxcore_has_moved_xfb_copy(uint32_t address) {
  const auto fn = scene_services().has_moved_xfb_copy;
  // The slot's key is the low 25 bits, so 0x81234560 arrives as 0x01234560; the registry fallback
  // takes the address uncut.
  return fn != nullptr ? fn(address & 0x1FFFFFFu) : gxcore_moved_xfb_copy(address) != nullptr;
}

bool scene_shadow_effects_on() {
  const SceneServices& s = scene_services();
  if (s.char_shadows_strength != nullptr && s.char_shadows_strength() > 0.0f) return true;
  if (s.contact_shadows_strength != nullptr && s.contact_shadows_strength() > 0.0f) return true;
  if (s.volumetric_strength != nullptr && s.volumetric_strength() > 0.0f) return true;
  return s.has_shadow_lamps != nullptr && s.has_shadow_lamps();
}

bool gxcore_glow_active() { return renderer_settings().glow.get() > 0.0f || vantor::gpu::surface_hdr(); }
// Implies glow: at strength 0 on an HDR surface both are true, at 0.5 only glow is.
bool gxcore_emit_active() { return renderer_settings().glow.get() <= 0.0f && vantor::gpu::surface_hdr(); }

}  // namespace vantor::gfx::gxcore
