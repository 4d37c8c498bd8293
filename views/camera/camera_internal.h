// What the camera's own files share and nothing else uses: the cached
// switches, the main update's and the first-person body's private state,
// the guest reads they make and the steps one file does for another. Game
// thread; tests look at the private state through it.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/cpu/machine.h"
#include "machine/memory/guest_memory.h"
#include "views/camera/camera_math.h"
#include "views/camera/camera_state.h"

inline constexpr uint64_t CAMERA_TICKS_PER_FRAME = 675000;
inline constexpr float CAMERA_PI = 3.14159265358979f;
// The look stick's full turn speed, radians per second.
inline constexpr float CAMERA_YAW_SPEED = 2.5132742f;
inline constexpr float CAMERA_PITCH_SPEED = 1.2566371f;
inline constexpr float CAMERA_COLLISION_RADIUS = 12.0f;

inline uint64_t camera_frame(const Machine* m) { return m->cpu.tb / CAMERA_TICKS_PER_FRAME; }

// A guest pointer (top bit set) with `n` bytes behind it in RAM.
inline bool camera_pointer_ok(const Machine* m, uint32_t p, uint32_t n) {
  return p >= 0x80000000u && p < 0xC0000000u && n <= m->ram_size && p - 0x80000000u <= m->ram_size - n;
}
// Reads and writes of checked pointers; an unchecked one reads 0 and writes nothing.
inline uint32_t camera_read32(const Machine* m, uint32_t p) {
  return camera_pointer_ok(m, p, 4) ? be_load32(m->ram + (p - 0x80000000u)) : 0;
}
inline float camera_read_float(const Machine* m, uint32_t p) {
  const uint32_t bits = camera_read32(m, p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline void camera_write32(Machine* m, uint32_t p, uint32_t v) {
  if (camera_pointer_ok(m, p, 4)) be_store32(m->ram + (p - 0x80000000u), v);
}
inline void camera_write_float(Machine* m, uint32_t p, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  camera_write32(m, p, bits);
}
inline CameraVec3 camera_read_vec(const Machine* m, uint32_t p) {
  return {camera_read_float(m, p), camera_read_float(m, p + 4), camera_read_float(m, p + 8)};
}
inline void camera_write_vec(Machine* m, uint32_t p, CameraVec3 v) {
  camera_write_float(m, p, v.x);
  camera_write_float(m, p + 4, v.y);
  camera_write_float(m, p + 8, v.z);
}

// The camera's environment switches, each read once, at the first use of any.
struct CameraSwitches {
  int32_t cam = -1;         // KV_CAM: a mode of 0 or more overrides the setting
  bool log = false;         // KV_CAM_LOG set
  char log_level = 0;       // its first character ('2', '4', '5' ask for more lines)
  float aim_ahead = 12.0f;  // KV_CAM_AIM_AHEAD
  float aim_drop = 0.0f;    // KV_CAM_AIM_DROP
  bool face = false;        // KV_CAM_FACE a non-zero number
  float aim_fov = 60.0f;    // KV_CAM_AIM_FOV
  float fp_near = 0.0f;     // KV_CAM_FP_NEAR
  bool fp_body = false;     // KV_CAM_FP_BODY non-zero
  bool arms_only = false;   // KV_CAM_ARMS_ONLY set
  int32_t arm_bones = 2;    // KV_CAM_ARM_BONES
  bool skin_all = false;    // KV_SKIN_ALL set
  bool skin_log = false;    // KV_COOP_SKIN_LOG set
  bool split_log = false;   // KV_SPLIT_LOG set
};
const CameraSwitches& camera_switches();

// The main update's private state.
struct CameraUpdateState {
  bool entered = false;
  bool frame_seen = false;
  uint64_t last_frame = 0;
  bool prev_game_valid = false;
  CameraVec3 prev_game_eye;
  CameraVec3 prev_game_target;
  float zoom_ref_fov = 0.0f;
  float last_game_fov = 0.0f;
  bool zoomed = false;
  bool zoom_rising = false;
  bool have_previous = false;
  CameraVec3 prev_player;
  float eye_height = 221.0f;
  bool head_measured = false;
  float head_height = 0.0f;
  CameraVec3 head_top;
  float fp_yaw = 0.0f;
  float fp_pitch = 0.0f;
  CameraVec3 point_vel;
  CameraVec3 look_target;
  int32_t aim_count = 0;
  float cam_yaw = 0.0f;
  float cam_yaw_vel = 0.0f;
  float cam_pitch = 0.0f;
  float cam_pitch_vel = 0.0f;
  float cam_dist = 0.0f;
  float cam_dist_vel = 0.0f;
  float closeness = 0.0f;
  float reach_ring[20] = {};
  int32_t reach_index = 0;
  int32_t reach_count = 0;
  int32_t lift_hold = 0;
  bool reaim_pending = false;
  bool swing_active = false;
  CameraVec3 swing_target;
  float swing_speed = 0.0f;  // radians per second
  int32_t blocked_frames = 0;
  bool moving_before = false;
  bool toward_game = false;
  CameraVec3 snap_eye;
  CameraVec3 snap_target;
  bool fp_close_latched = false;
  bool fp_close = false;
};
extern CameraUpdateState camera_update_state;

// The first-person body's private state.
inline constexpr int CAMERA_MAX_BONES = 128;
struct CameraBodyState {
  uint32_t bones_object = 0;
  uint32_t bones_base = 0;
  int32_t bones_count = 0;
  uint32_t arms_skeleton = 0;
  int32_t arms_bone_count = 0;
  bool arms_found = false;
  uint8_t arm_mark[CAMERA_MAX_BONES] = {};
  bool collapsed = false;
  uint32_t collapse_bones = 0;
  int32_t collapse_count = 0;
  uint8_t zeroed[CAMERA_MAX_BONES] = {};
  uint32_t saved_scales[CAMERA_MAX_BONES][3] = {};
  bool near_decided = false;
  uint64_t near_frame = 0;
  bool near_raise = false;
  uint32_t skinned_object = 0;
  bool draw_inside = false;
  bool skin_inside = false;
};
extern CameraBodyState camera_body_state;

// The player's character object (the word at r13 + player_slot), 0 when it
// is not a guest pointer with 64 bytes in RAM or the slot is unknown.
uint32_t camera_player_object(const Machine* m);
// Its position (words +0, +4, +8): false when the object is missing or a
// value is not finite or not below 1000000 in size.
bool camera_player_position(const Machine* m, CameraVec3* position);
// Turns the player to the horizontal direction d when the turn quaternion
// is a turn about the world's up axis.
void camera_turn_player(Machine* m, CameraVec3 d);
// The face-the-view button's hold counter.
int32_t camera_face_hold();

// Stores a camera as the game uses it (eye, target, normalised up).
void camera_capture(CameraVec3 eye, CameraVec3 target, CameraVec3 up);

// Directions about view_up: the horizontal unit vector at yaw a, and the yaw
// of a vector.
CameraVec3 camera_yaw_direction(float a);
float camera_yaw_of(CameraVec3 v);

// The third-person orbit's step (new frames) and its view.
void camera_orbit_step(Machine* m, CameraVec3 player, CameraVec3 game_eye);
void camera_orbit_view(CameraVec3* eye, CameraVec3* target);
// How far the view is clear from p along the unit direction d, within
// 120..distance; distance without a collision test.
float camera_clear_distance(Machine* m, CameraVec3 p, CameraVec3 d);
// The clear distance along d is at least 0.6 * distance from p, p + ahead
// and p + 2 * ahead.
bool camera_view_clear(Machine* m, CameraVec3 p, CameraVec3 d, CameraVec3 ahead);

// KV_CAM_SNAP's RAM snapshots on a new frame.
void camera_snap_frame(Machine* m, uint64_t frame);

// The private states and caches of the other files back at their start.
void camera_switches_reset();
void camera_collision_reset();
void camera_face_reset();
void camera_snap_reset();
