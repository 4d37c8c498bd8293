// The cache reset and the spell-rim switch (see cache_reset.h).
#include "gxcore/textures/cache_reset.h"

#include "gxcore/copies/copy_registry.h"
#include "gxcore/textures/texture_cache.h"

#include <cstdlib>

namespace vantor::gfx::gxcore {

namespace {

// Main thread: set at start-up by the copy registry, run by the reset.
void (*g_copy_registry_reset)() = gxcore_copy_registry_reset;

struct SpellRim {
  bool on = false;
  bool pinned = false;
};

SpellRim read_spell_rim() {
  SpellRim s;
  if (const char* v = std::getenv("VANTOR_SPELL_RIM")) {
    s.on = v[0] != '0';
    s.pinned = true;
  }
  return s;
}

// Main thread (settings and draw submission).
SpellRim& spell_rim() {
  static SpellRim s = read_spell_rim();
  return s;
}

}  // namespace

void gxcore_set_copy_registry_reset(void (*reset)()) { g_copy_registry_reset = reset; }

void gxcore_reset_caches() {
  gxcore_texture_cache().reset();
  // No draw merges across the reset.
  gxcore_bump_copy_count();
  if (g_copy_registry_reset) g_copy_registry_reset();
}

bool gxcore_renderer_spell_rim() { return spell_rim().on; }

void gxcore_renderer_set_spell_rim(bool on) {
  if (!spell_rim().pinned) spell_rim().on = on;
}

void gxcore_reload_spell_rim() { spell_rim() = read_spell_rim(); }

}  // namespace vantor::gfx::gxcore
