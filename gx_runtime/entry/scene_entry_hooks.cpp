// Forwarding of the room-light entries and the 2D edge switch to the
// renderer's table, on the thread that submits draws.
#include "gx_runtime/entry/scene_entry_hooks.h"

#include <functional>

#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/threads/gx_threads.h"
#include "platform/hook_census.h"

namespace {

SceneEntryHooks table;  // main thread, filled at start-up

// Runs `work` on the thread that submits draws: from the threaded game
// thread as a closure the main thread runs between ring slots.
void on_render_side(const std::function<void()>& work) {
  if (gx_on_game_thread && gx_threads_running()) {
    fifo_call_and_wait(&work);
    return;
  }
  work();
}

}  // namespace

void scene_entry_hooks_install(const SceneEntryHooks* hooks) { table = hooks ? *hooks : SceneEntryHooks{}; }
const SceneEntryHooks& scene_entry_hooks() { return table; }

void dol_vantor_set_room_lights(const VantorRoomLamp* lamps, int32_t count, const float* origin,
                                const float* cell_size, const int32_t* dimensions, const uint8_t* cells) {
  if (!table.set_room_lights) return;
  on_render_side([&] { table.set_room_lights(lamps, count, origin, cell_size, dimensions, cells); });
}

void dol_vantor_set_room_lights_other(bool enabled, const VantorRoomLamp* lamps, int32_t count,
                                      const float* origin, const float* cell_size, const int32_t* dimensions,
                                      const uint8_t* cells) {
  if (!table.set_room_lights_other) return;
  on_render_side([&] {
    table.set_room_lights_other(enabled ? 1u : 0u, lamps, count, origin, cell_size, dimensions, cells);
  });
}

void dol_vantor_set_lights_per_view(bool on) {
  if (!table.set_lights_per_view) return;
  on_render_side([&] { table.set_lights_per_view(on); });
}

// The lamp list is kept under its own lock, so these run where they are.
int32_t dol_vantor_set_shadow_lamps(const VantorShadowLamp* lamps, int32_t count) {
  return table.set_shadow_lamps != nullptr ? table.set_shadow_lamps(lamps, nullptr, count) : 0;
}

int32_t dol_vantor_set_shadow_lamps_by_view(const VantorShadowLamp* lamps, const uint8_t* view_masks,
                                            int32_t count) {
  return table.set_shadow_lamps != nullptr ? table.set_shadow_lamps(lamps, view_masks, count) : 0;
}

void scene_entry_set_edge_shift(bool on) {
  if (table.set_edge_shift_enabled) table.set_edge_shift_enabled(on);
}

void scene_entry_hooks_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(SceneEntryHooks, set_edge_shift_enabled), HOOK_SLOT(SceneEntryHooks, set_room_lights),
      HOOK_SLOT(SceneEntryHooks, set_room_lights_other),  HOOK_SLOT(SceneEntryHooks, set_lights_per_view),
      HOOK_SLOT(SceneEntryHooks, set_shadow_lamps),
  };
  static_assert(hook_slots_cover<SceneEntryHooks>(slots));
  census.add("SceneEntryHooks", table, slots);
}
