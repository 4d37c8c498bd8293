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

// One lamp of the shadow passes: position, colour and the negated radius.
struct VantorShadowLamp {
  float x, y, z;
  float r, g, b;
  float negative_radius;
};
static_assert(sizeof(VantorShadowLamp) == 28);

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
  // Up to eight lamps with one view byte each (1 first view, 2 second, 3
  // both, 0 neither), or no view bytes: every view. Returns how many were
  // kept; (null, 0) clears them.
  int32_t (*set_shadow_lamps)(const VantorShadowLamp* lamps, const uint8_t* view_masks,
                              int32_t count) = nullptr;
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
// The shadow lamps for every view, or with a view byte per lamp.
int32_t dol_vantor_set_shadow_lamps(const VantorShadowLamp* lamps, int32_t count);
int32_t dol_vantor_set_shadow_lamps_by_view(const VantorShadowLamp* lamps, const uint8_t* view_masks,
                                            int32_t count);
// The 2D edge switch is set by dol_vantor_set_depth_remap (renderer_settings.h).
void scene_entry_set_edge_shift(bool on);
