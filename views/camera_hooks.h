// The host camera's hooks inside the game's code and the values it is handed
// by the feature installers: the game camera's look-at and projection, the
// fade, the camera-stack and detail watches, the larger mesh pools, the
// characters' draw, bones and skinning. The installer places the functions;
// what they do belongs to the camera and views.
//
// Until the host camera exists each hook leaves the game's own code to run
// (a replace hook says so with run_guest, or the dispatcher would return to
// the caller and the game's function would never run) and each setter only
// keeps what it is given. Everything here is touched on the game thread (the
// setters by the installer before it starts).
#pragma once

#include <cstdint>

#include "machine/hle/hooks.h"

// The game's player-pointer small-data offset; non-zero enables the host
// camera modes.
inline int32_t camera_player_slot = 0;
inline void camera_set_player_slot(int32_t offset) { camera_player_slot = offset; }

// The camera record that the game's fade measures from.
inline uint32_t camera_fade_camera = 0;
inline void camera_set_fade_camera(uint32_t guest_address) { camera_fade_camera = guest_address; }

// The host camera's collision test against the room.
using CameraCollisionTest = bool (*)(Machine* m, const float* from, const float* to, float* hit);
inline CameraCollisionTest camera_collision_test = nullptr;
inline void camera_set_collision_test(CameraCollisionTest test) { camera_collision_test = test; }
inline bool camera_collision_wrapper(Machine*, const float*, const float*, float*) { return false; }

// One switch per guest collision routine (0x80123F70, 0x801388CC, 0x80130684).
inline uint8_t camera_collision_routines[3] = {};

inline void camera_lookat_notify(Machine*) {}
inline void camera_projection_notify(Machine*) {}
inline void camera_fade_replace(Machine*) { hook_flags.run_guest = 1; }
inline void camstack_watch(Machine*) {}
inline void detail_pools_init(Machine*) { hook_flags.run_guest = 1; }
inline void detail_pool_take(Machine*) { hook_flags.run_guest = 1; }
inline void detail_pool_fits(Machine*) { hook_flags.run_guest = 1; }
inline void detail_share_totals(Machine*) { hook_flags.run_guest = 1; }
inline void detail_totals_watch(Machine*) {}
inline void detail_draw_watch(Machine*) {}
inline void detail_frame_watch(Machine*) {}
inline void characters_draw_replace(Machine*) { hook_flags.run_guest = 1; }
inline void bones_notify(Machine*) {}
inline void skinning_caller_notify(Machine*) {}
inline void skinning_replace(Machine*) { hook_flags.run_guest = 1; }
