// The renderer entry points of the room lights and the 2D edge switch, and
// the table through which they reach the renderer above the GX runtime. The
// program's start-up fills the table; an empty slot drops the call (no
// renderer), and tests fill it with fakes.
//
// The room-light entries may be called on the game thread: with the GX
// threads running they run on the thread that submits draws, after every GX
// command issued before them, while the caller waits (its buffers stay
// valid for the call only).
#pragma once

#include <cstdint>

// One lamp of a room as the game side hands it over.
struct VantorRoomLamp {
  float x, y, z;
  float r, g, b;
  float power;
};
static_assert(sizeof(VantorRoomLamp) == 28);

struct SceneEntryHooks {
  void (*set_edge_shift_enabled)(bool on) = nullptr;
  // Lamps, lamp count, grid origin (3), cell size (3), cell counts (3) and
  // three lamp indices a cell, for the main view.
  void (*set_room_lights)(const VantorRoomLamp* lamps, int32_t count, const float* origin,
                          const float* cell_size, const int32_t* dimensions, const uint8_t* cells) = nullptr;
  // The same for the other player's room; `enabled` is 0 or 1.
  void (*set_room_lights_other)(uint32_t enabled, const VantorRoomLamp* lamps, int32_t count,
                                const float* origin, const float* cell_size, const int32_t* dimensions,
                                const uint8_t* cells) = nullptr;
  void (*set_lights_per_view)(bool on) = nullptr;
};

// Main thread, at start-up (null empties the table).
void scene_entry_hooks_install(const SceneEntryHooks* hooks);
class HookCensus;
// The live slots by name, for the census of program entry.
void scene_entry_hooks_census(HookCensus& census);
const SceneEntryHooks& scene_entry_hooks();

void dol_vantor_set_room_lights(const VantorRoomLamp* lamps, int32_t count, const float* origin,
                                const float* cell_size, const int32_t* dimensions, const uint8_t* cells);
void dol_vantor_set_room_lights_other(bool enabled, const VantorRoomLamp* lamps, int32_t count,
                                      const float* origin, const float* cell_size, const int32_t* dimensions,
                                      const uint8_t* cells);
void dol_vantor_set_lights_per_view(bool on);
// The 2D edge switch is set by dol_vantor_set_depth_remap (renderer_settings.h).
void scene_entry_set_edge_shift(bool on);
