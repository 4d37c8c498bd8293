// The projection's field of view and near plane, the body decision, and the
// head measurement from the player's bone matrices.
#include "views/camera/camera_body.h"

#include <algorithm>
#include <cmath>

#include "platform/log_line.h"
#include "views/camera/camera_internal.h"

// Picks the field of view, near plane and body visibility from the camera's state, and measures
// the player's head from the matrices the game writes. The near plane leans on the body decision,
// so both change with mode, blend and aim. The measurement is spread over calls: camera_bones_seen
// gathers a base address and a count, and the first call for another object has
// camera_measure_head turn them into a head height in camera_update_state.
CameraBodyState camera_body_state;

float camera_projection_fov(float fov) {
  const CameraState& s = camera_state;
  if (!s.view_valid) return fov;
  float base = fov;
  if (s.mode == 2) base = 50.0f;
  if (s.mode == 3) base = 60.0f + (camera_switches().aim_fov - 60.0f) * s.aim_blend;
  const float game = s.fov_game > 0.0f ? s.fov_game : fov;
  if (s.mode == 3 && s.fov_first_person > 0.0f) return s.fov_first_person;
  // A power of 0 gives the mode's own angle and 1 the game's: in mode 2 with a game angle of 60
  // and a power of 0.25, 50 + 10 * 0.25 = 52.5.
  return base + (game - base) * s.power;
}

float camera_projection_near(float near, uint64_t frame) {
  const CameraState& s = camera_state;
  CameraBodyState& b = camera_body_state;
  // One decision a frame, so that both projections of a frame agree.
  if (!b.near_decided || b.near_frame != frame) {
    b.near_decided = true;
    b.near_frame = frame;
    b.near_raise = s.view_valid && s.mode == 3 && s.blend <= 0.0f &&
                   ((s.aim_frames >= 5 && s.aiming) || camera_body_shown() == 1);
  }
  if (!b.near_raise) return near;
  const float fp_near = camera_switches().fp_near;
  const float v = fp_near > 0.0f ? fp_near : b.arms_found ? 35.0f : 45.0f;
  // std::max would hand a NaN in its first argument straight back, so that case is answered before
  // it.
  if (std::isnan(near)) return v;
  return std::max(near, v);
}

int32_t camera_body_shown() {
  const CameraState& s = camera_state;
  if (!s.view_valid) return -1;
  // During a blend, an eye within 30 units of the head leaves the choice to the game; otherwise
  // mode 2 shows the body.
  if (s.mode == 2) return s.blend > 0.0f && length(s.view_eye - s.head_point) < 30.0f ? -1 : 1;
  if (s.mode == 3) {
    if (s.blend > 0.0f && length(s.view_eye - s.smoothed_point) >= 30.0f) return 1;
    if (s.blend <= 0.0f && s.aiming && s.aim_frames > 5) return 1;
    return camera_switches().fp_body ? 1 : 0;
  }
  return -1;
}

void camera_bones_seen(Machine* m, uint32_t object, uint32_t bone, uint32_t matrix) {
  CameraBodyState& b = camera_body_state;
  // A change of object means the previous skeleton is complete, so it is measured before the new
  // object's matrices are recorded.
  if (object != b.bones_object && b.bones_base != 0) camera_measure_head(m);
  b.bones_object = object;
  const uint32_t player = camera_player_object(m);
  if (bone > 127 || player == 0 || object != player) return;
  // The game copies some matrices to its stack on the way: not the skeleton's.
  const uint32_t sp = m->cpu.gpr[1];
  const uint32_t apart = matrix > sp ? matrix - sp : sp - matrix;
  if (apart < 0x4000) return;
  if (bone == 0) {
    b.bones_base = matrix;
    if (camera_switches().log && camera_switches().log_level == '5') {
      log_topic("camera", "player 0x%08X bones from 0x%08X", object, matrix);
    }
  }
  // The count is the highest bone index seen plus one, so bone 20 alone makes it 21; the limit of
  // 127 above keeps it to 128 at most.
  if (static_cast<int32_t>(bone) >= b.bones_count) b.bones_count = static_cast<int32_t>(bone) + 1;
}

void camera_measure_head(Machine* m) {
  CameraBodyState& b = camera_body_state;
  CameraUpdateState& u = camera_update_state;
  const uint32_t base = b.bones_base;
  const int32_t count = b.bones_count;
  b.bones_base = 0;
  b.bones_count = 0;
  if (count <= 0 || !camera_pointer_ok(m, base, static_cast<uint32_t>(count) * 48)) return;
  // A matrix's translation is at +12, +28 and +44.
  auto translation = [&](int32_t i) {
    const uint32_t at = base + static_cast<uint32_t>(i) * 48;
    return CameraVec3{camera_read_float(m, at + 12), camera_read_float(m, at + 28),
                      camera_read_float(m, at + 44)};
  };
  // If no bone passes the filter, this start value fails both height ranges below and the last
  // good measurement stays.
  float top = -1e9f;
  CameraVec3 top_point;
  for (int32_t i = 0; i < count; ++i) {
    const CameraVec3 t = translation(i);
    if (!finite(t) || std::fabs(t.x) >= 200.0f || std::fabs(t.y) >= 200.0f) continue;
    if (t.z > top) {
      top = t.z;
      top_point = t;
    }
  }
  // With more than 7 bones the eye sits 25 below the highest one, so a top of 180 gives 155;
  // smaller skeletons scale bone 0's height instead.
  if (top > 100.0f && top < 500.0f && count > 7) {
    u.head_height = top - 25.0f;
  } else if (count < 8 && top > 50.0f && top < 300.0f) {
    u.head_height = 1.72f * translation(0).z;
  } else {
    return;
  }
  u.head_top = top_point;
  u.head_measured = true;
}

int32_t camera_count_bones(Machine* m, uint32_t bones) {
  constexpr uint32_t RECORD = 80;
  int32_t n = 0;
  for (; n < CAMERA_MAX_BONES; ++n) {
    const uint32_t at = bones + static_cast<uint32_t>(n) * RECORD;
    if (!camera_pointer_ok(m, at, RECORD)) break;
    bool valid = true;
    for (uint32_t k = 0; k < 3 && valid; ++k) {
      const float scale = camera_read_float(m, at + 4 * k);
      // -0 passes; NaN, infinities, negatives and 4 or more do not.
      valid = std::isfinite(scale) && scale >= 0.0f && scale < 4.0f;
    }
    const uint32_t parent = camera_read32(m, at + 60);
    // A parent must be an earlier record: bone 2, at bones + 160, may name bones or bones + 80.
    // The arm marking relies on this order to reach descendants in one pass.
    if (parent != 0 && (parent < bones || parent >= at || (parent - bones) % RECORD != 0)) valid = false;
    if (!valid) break;
  }
  return n;
}
