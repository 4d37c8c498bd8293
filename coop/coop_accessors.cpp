// The co-op accessors (see coop_accessors.h).
#include "coop/coop_accessors.h"

#include <cmath>

#include "coop/coop_guest.h"
#include "coop/coop_state.h"

namespace {

constexpr uint32_t CAMERA_KIND_WORD = 0x80307178;
constexpr uint32_t CAMERA_TABLE = 0x806031F4;
constexpr uint32_t CAMERA_STRIDE = 136;
constexpr int32_t SDATA_BUSY = -23344;
constexpr int32_t SDATA_CAMERA_INDEX = -26864;
constexpr int32_t SDATA_PLAYER_POSITION = -26524;

bool camera_out(const CoopCamera& c, float eye[3], float target[3], float up[3], float* fov) {
  if (c.stamp == 0) return false;
  for (int i = 0; i < 3; ++i) {
    eye[i] = c.eye[i];
    target[i] = c.target[i];
    if (up != nullptr) up[i] = c.up[i];
  }
  *fov = c.fov_ratio;
  return std::isfinite(c.eye[0]) && std::isfinite(c.target[0]);
}

bool read_position(Machine* m, uint32_t p, float out[3]) {
  if (!coop_pointer_ok(m, p, 12)) return false;
  for (int i = 0; i < 3; ++i) out[i] = coop_read_float(m, p + 4 * i);
  return true;
}

// A new stand-on offset when a scene's camera runs and both players are known.
bool new_offset(Machine* m, float out[3]) {
  if (coop_sdata_read(m, SDATA_BUSY) == 0) return false;
  uint32_t index = coop_sdata_read(m, SDATA_CAMERA_INDEX);
  if (index > 11) return false;
  uint32_t camera = coop_read32(m, CAMERA_TABLE + index * CAMERA_STRIDE);
  if (!coop_pointer_ok(m, camera, 56)) return false;
  uint32_t kind = coop_read32(m, camera + 52);
  if (kind != 0x1FCFEFFE && kind != 0x1FCE0FFD) return false;
  uint32_t p1 = coop_sdata_read(m, SDATA_PLAYER_POSITION);
  uint32_t p2 = coop_read32(m, coop_state.p2_object + 52);
  if (p1 == p2) return false;
  float a[3];
  float b[3];
  if (!read_position(m, p1, a) || !read_position(m, p2, b)) return false;
  for (int i = 0; i < 3; ++i) {
    out[i] = b[i] - a[i];
    if (!std::isfinite(out[i])) return false;
  }
  return true;
}

}  // namespace

bool coop_menu_open(Machine* m) {
  const CoopState& s = coop_state;
  if (s.tome_sharing != 0) return s.tome_worlds_turn == 0;
  if (s.menu_flag_offset == 0 || !coop_r13_valid(m)) return false;
  return coop_sdata_read(m, s.menu_flag_offset) != 0 &&
         static_cast<int32_t>(coop_sdata_read(m, s.menu_depth_offset)) > 0;
}

bool coop_p2_screen() { return coop_state.screen_flag != 0; }

uint32_t pad_read_count() { return coop_state.pad_read_count; }
void coop_note_pad_read() { ++coop_state.pad_read_count; }
bool coop_cast_scene_on() { return coop_state.cast_closeup != 0; }
bool coop_p2_words_up() { return coop_state.p2_words_flags[0] != 0; }
bool coop_tome_world_behind() { return coop_state.tome_sharing != 0; }
bool coop_tome_shared_full() {
  return coop_state.tome_sharing != 0 && coop_state.tome_shared_in_p2_half == 0;
}
bool coop_tome_copy_is_p1s() { return coop_state.tome_copy_up != 0 && coop_state.tome_copy_is_p1s != 0; }
bool coop_camera_lent() { return coop_state.lent != 0; }

bool coop_p2_game_camera(float eye[3], float target[3], float* fov_ratio) {
  return camera_out(coop_state.p2_game_camera, eye, target, nullptr, fov_ratio);
}

bool coop_p2_closeup_camera(float eye[3], float target[3], float up[3], float* fov_ratio) {
  return camera_out(coop_state.p2_closeup_camera, eye, target, up, fov_ratio);
}

bool coop_p2_camera_offset(Machine* m, float offset[3]) {
  CoopState& s = coop_state;
  if (s.mod_coop != 1 || s.p2_object == 0 || !coop_r13_valid(m) || coop_read32(m, CAMERA_KIND_WORD) != 16) {
    s.stand_on_strength = 0.0f;
    return false;
  }
  uint64_t frame = coop_frame(m);
  float fresh[3];
  if (new_offset(m, fresh)) {
    for (int i = 0; i < 3; ++i) s.stand_on_offset[i] = fresh[i];
    s.stand_on_strength = 1.0f;
  } else {
    if (s.stand_on_strength < 0.01f) {
      s.stand_on_strength = 0.0f;
      return false;
    }
    if (frame > s.stand_on_frame) {
      // A long gap (a load, a pause) fades at most a second's worth at once.
      uint64_t passed = frame - s.stand_on_frame;
      if (passed > 60) passed = 60;
      s.stand_on_strength *= std::pow(0.95f, static_cast<float>(passed));
    }
  }
  s.stand_on_frame = frame;
  for (int i = 0; i < 3; ++i) offset[i] = s.stand_on_offset[i] * s.stand_on_strength;
  return true;
}

void coop_cheat_set(int which, uint8_t on) {
  if (which == 1 || which == 2) coop_state.cheats[which] = on;
}

bool coop_cheat_on(int which) { return (which == 1 || which == 2) && (coop_state.cheats[which] & 1) != 0; }

bool coop_p2_position(Machine* m, float* x, float* y, float* z) {
  if (coop_state.p2_object == 0) return false;
  uint32_t block = coop_read32(m, coop_state.p2_object + 52);
  if (!coop_pointer_ok(m, block, 16)) return false;
  *x = coop_read_float(m, block);
  *y = coop_read_float(m, block + 4);
  *z = coop_read_float(m, block + 8);
  return std::isfinite(*x) && std::isfinite(*y) && (*z == 0.0f || std::isfinite(*z));
}
