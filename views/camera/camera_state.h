// The host camera's shared state: one process-wide CameraState that the
// installer's setters, the pad mapper's inputs, the main camera update, the
// first-person body code and split screen read and write, and the eight
// floats of a CameraRecord that pad recordings carry.
//
// Everything here is written and read on the game thread (the install-time
// fields by the installer before the game thread starts).
#pragma once

#include <cstddef>
#include <cstdint>

#include "views/camera/camera_math.h"

struct Machine;

// The segment collision test the orbit cameras ask: true with the hit point
// in `hit` when the segment from `from` to `to`, swept with `radius`, is
// blocked.
using CameraCollisionTest = bool (*)(Machine* m, const float from[3], const float to[3], float radius,
                                     float hit[3]);

// The orbit as a pad recording's first line carries it; the last value is
// always written as 0 and ignored when read.
struct CameraRecord {
  float orbit_dir[3];
  float pitch;
  float lift;
  float distance;
  float reach;
  float unused;
};
static_assert(sizeof(CameraRecord) == 32);
static_assert(offsetof(CameraRecord, pitch) == 12);
static_assert(offsetof(CameraRecord, reach) == 24);

inline constexpr int CAMERA_HELD_ENTRIES = 8;

struct CameraState {
  // Set when the hooks are installed.
  int16_t player_slot = 0;   // small-data offset of the player pointer; 0 keeps the modes off
  uint32_t game_camera = 0;  // the camera record the game's fade measures from
  CameraCollisionTest collision_test = nullptr;

  // The pad mapper's inputs of the last pad read.
  float look_x = 0.0f;
  float look_y = 0.0f;
  bool aiming = false;
  bool in_control = false;
  float move_x = 0.0f;
  float move_y = 0.0f;
  bool tome_open = false;
  bool player_hidden = false;
  int32_t look_mode = -1;  // bit 1 of the player's mode word; -1 not found

  // The frame's camera as the game uses it.
  bool game_captured = false;
  CameraVec3 game_eye;
  CameraVec3 game_target;
  CameraVec3 game_up_local{0.0f, 1.0f, 0.0f};  // in the camera's own right, up, back basis

  // The camera's own view.
  bool view_valid = false;
  CameraVec3 view_eye;
  CameraVec3 view_target;
  CameraVec3 view_up{0.0f, 0.0f, 1.0f};
  float view_yaw = 0.0f;  // the mode's view against the game's, about view_up
  int32_t mode = -1;      // 0, 2 or 3 in force
  float blend = 0.0f;     // the game camera's weight in a hand-over
  float power = 0.0f;     // blend after the easing curve
  float fov_game = 0.0f;
  float fov_first_person = 0.0f;  // 0 = none
  int32_t aim_frames = 0;
  float aim_blend = 0.0f;
  CameraVec3 head_point;
  CameraVec3 smoothed_point;
  bool log_on = false;

  // The orbit camera, as a CameraRecord carries it.
  CameraVec3 orbit_dir;  // horizontal unit vector from the centre towards the camera
  float pitch = 0.0f;
  float lift = 0.0f;
  float distance = 320.0f;  // 180..800
  float reach = 0.0f;
  bool restore_pending = false;
  CameraRecord restore{};

  // Split screen (written by split screen's own update).
  bool split_on = false;
  bool p2_view_valid = false;
  CameraVec3 p2_eye;
  CameraVec3 p2_target;
  CameraVec3 p2_up;
  bool split_decided = false;  // split_frame holds a decision
  uint64_t split_frame = 0;    // the game frame of the last decision
  float p2_yaw = 0.0f;
  float p2_pitch = 0.0f;
  float p2_dist = 320.0f;  // set whenever split screen turns on
  int32_t p2_mode_seen = -1;
  bool p1_view_kept = false;
  CameraVec3 p1_kept_eye;
  CameraVec3 p1_kept_target;
  CameraVec3 p1_kept_player;

  // The things the player holds, hidden or shown for a frame.
  uint32_t held_player = 0;
  uint32_t held_list = 0;
  bool held_applied = false;
  uint32_t held_saved[CAMERA_HELD_ENTRIES] = {};
  uint32_t held_written[CAMERA_HELD_ENTRIES] = {};
  bool held_was_shown[CAMERA_HELD_ENTRIES] = {};
  uint32_t held_shown_flags[CAMERA_HELD_ENTRIES] = {};
};

extern CameraState camera_state;
