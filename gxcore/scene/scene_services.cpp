// The upper layers' table of the scene bookkeeping and its read helpers.
#include "gxcore/scene/scene_services.h"

#include "gxcore/copies/copy_registry.h"

namespace vantor::gfx::gxcore {

SceneServices& scene_services() {
  static SceneServices services;
  return services;
}

bool gxcore_has_copy_texture(uint32_t address) {
  const auto fn = scene_services().has_copy_texture;
  return fn != nullptr ? fn(address) : gxcore_efb_copy_entry(address) != nullptr;
}

bool gxcore_has_moved_xfb_copy(uint32_t address) {
  const auto fn = scene_services().has_moved_xfb_copy;
  return fn != nullptr ? fn(address & 0x1FFFFFFu) : gxcore_moved_xfb_copy(address) != nullptr;
}

bool scene_shadow_effects_on() {
  const SceneServices& s = scene_services();
  if (s.char_shadows_strength != nullptr && s.char_shadows_strength() > 0.0f) return true;
  if (s.contact_shadows_strength != nullptr && s.contact_shadows_strength() > 0.0f) return true;
  if (s.volumetric_strength != nullptr && s.volumetric_strength() > 0.0f) return true;
  return s.has_shadow_lamps != nullptr && s.has_shadow_lamps();
}

}  // namespace vantor::gfx::gxcore
