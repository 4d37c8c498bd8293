// The live renderer hook table and its forwarders.
#include "gfx/renderer_hooks.h"

#include "platform/hook_census.h"

namespace {
// Both slots start null, so the forwarders do nothing until a table is installed.
RendererHooks live_hooks{};
}  // namespace

void renderer_hooks_install(const RendererHooks* table) {
  // The whole table is replaced, never merged: a slot left null in the new table also drops the
  // function an earlier install put there.
  live_hooks = table != nullptr ? *table : RendererHooks{};
}

void renderer_hooks_clear() { renderer_hooks_install(nullptr); }

void renderer_hooks_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(RendererHooks, overlay_event),
      HOOK_SLOT(RendererHooks, clear_texture_caches),
  };
  static_assert(hook_slots_cover<RendererHooks>(slots));
  census.add("RendererHooks", live_hooks, slots);
}

void renderer_overlay_event(const SDL_Event* event) {
  // Test and call read the slot separately without a lock, so an install must not run at the same
  // time.
  if (live_hooks.overlay_event != nullptr) live_hooks.overlay_event(event);
}

void renderer_clear_texture_caches() {
  if (live_hooks.clear_texture_caches != nullptr) live_hooks.clear_texture_caches();
}
