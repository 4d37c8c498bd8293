// The camera's shared state and its small operations: the mode setting and
// its override, the installer's setters, the pad mapper's inputs, the
// queries of the rest of the program, pad recordings' CameraRecord, the
// face-the-view button and the player object's reads and turn.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "coop/coop_accessors.h"
#include "platform/log_line.h"
#include "views/camera/camera.h"
#include "views/camera/camera_internal.h"
#include "views/camera/view_settings.h"

// One global object carries everything between the setters, the per-frame code and the queries,
// with no lock, so all of it belongs on one thread. The setters only store; the queries copy out
// and return false, or a neutral value, while their part is not valid. The player functions go
// through the guest word at r13 plus the slot, so with a slot of 0 they do nothing and the host
// modes count as off. The yaw functions depend on view_up being a unit vector.
CameraState camera_state;

namespace {

bool switches_read = false;
CameraSwitches switches;

// A switch's number; one that is not finite ("nan", "inf") keeps the default.
float number_or(const char* v, float fallback) {
  if (v == nullptr || *v == '\0') return fallback;
  // Text that does not start with a number gives 0 here, not the fallback; "12abc" gives 12.
  const float f = std::strtof(v, nullptr);
  return std::isfinite(f) ? f : fallback;
}

// The face-the-view button: the previous read's buttons and the hold.
struct FaceState {
  uint16_t previous = 0;
  int32_t hold = 0;
};
FaceState face;

// A log line per change of the aiming or control input.
bool last_aiming = false;
bool last_in_control = false;

}  // namespace

// The reference is to one static object. A reset only clears the flag, so the values change at the
// next call, which starts from the defaults again.
const CameraSwitches& camera_switches() {
  if (switches_read) return switches;
  switches_read = true;
  switches = CameraSwitches{};
  // Empty text must count as unset: atoi would make it 0, and 0 already overrides the setting.
  if (const char* cam = std::getenv("KV_CAM"); cam != nullptr && *cam != '\0') switches.cam = std::atoi(cam);
  if (const char* log = std::getenv("KV_CAM_LOG"); log != nullptr) {
    switches.log = true;
    switches.log_level = log[0];
  }
  switches.aim_ahead = number_or(std::getenv("KV_CAM_AIM_AHEAD"), 12.0f);
  switches.aim_drop = number_or(std::getenv("KV_CAM_AIM_DROP"), 0.0f);
  switches.face = number_or(std::getenv("KV_CAM_FACE"), 0.0f) != 0.0f;
  switches.aim_fov = number_or(std::getenv("KV_CAM_AIM_FOV"), 60.0f);
  switches.fp_near = number_or(std::getenv("KV_CAM_FP_NEAR"), 0.0f);
  switches.fp_body = number_or(std::getenv("KV_CAM_FP_BODY"), 0.0f) != 0.0f;
  // Presence alone counts here, so a value of "0" also turns it on, unlike KV_CAM_FACE and
  // KV_CAM_FP_BODY.
  switches.arms_only = std::getenv("KV_CAM_ARMS_ONLY") != nullptr;
  if (const char* bones = std::getenv("KV_CAM_ARM_BONES"); bones != nullptr && *bones != '\0') {
    switches.arm_bones = std::atoi(bones);
  }
  switches.skin_all = std::getenv("KV_SKIN_ALL") != nullptr;
  switches.skin_log = std::getenv("KV_COOP_SKIN_LOG") != nullptr;
  switches.split_log = std::getenv("KV_SPLIT_LOG") != nullptr;
  return switches;
}

void camera_switches_reset() { switches_read = false; }

const char* camera_mode_name(uint32_t mode) {
  static constexpr const char* NAMES[] = {"Original", "Original", "Third person (beta)",
                                          "First person (beta)"};
  return mode < 4 ? NAMES[mode] : "";
}

int32_t camera_mode_in_force() {
  const int32_t cam = camera_switches().cam;
  // An override outside 2 and 3, such as 0 or 7, still wins over the setting, and host_mode then
  // answers false.
  return cam >= 0 ? cam : view_setting_camera();
}

namespace {
bool host_mode(int32_t mode) { return camera_state.player_slot != 0 && (mode == 2 || mode == 3); }
}  // namespace

// The offset is kept as a signed 16-bit displacement: 0x9000 becomes -28672.
void camera_set_player_slot(int32_t offset) { camera_state.player_slot = static_cast<int16_t>(offset); }
void camera_set_fade_camera(uint32_t guest_address) { camera_state.game_camera = guest_address; }
void camera_set_collision_test(CameraCollisionTest test) { camera_state.collision_test = test; }

bool camera_host_mode_on() { return host_mode(camera_mode_in_force()); }

void camera_set_look_input(float x, float y, bool aiming, bool in_control) {
  CameraState& s = camera_state;
  s.look_x = x;
  s.look_y = y;
  s.aiming = aiming;
  s.in_control = in_control;
  if (camera_switches().log && (aiming != last_aiming || in_control != last_in_control)) {
    log_topic("camera", "%s%s", aiming ? "aiming" : "not aiming", in_control ? "" : " (cutscene)");
  }
  last_aiming = aiming;
  last_in_control = in_control;
}

void camera_set_move_stick(float x, float y) {
  camera_state.move_x = x;
  camera_state.move_y = y;
}

void camera_set_tome_open(bool open) { camera_state.tome_open = open && !coop_tome_copy_is_p1s(); }

void camera_set_player_flags(bool hidden, int32_t look_mode) {
  camera_state.player_hidden = hidden;
  camera_state.look_mode = look_mode;
}

float camera_view_yaw() {
  const CameraState& s = camera_state;
  if (!host_mode(camera_mode_in_force()) || s.aiming) return 0.0f;
  return s.view_yaw;
}

void camera_game_up_local(float out[3]) { vec_store(camera_state.game_up_local, out); }

// On false the arrays are left untouched, so the caller must test the result before using them.
bool camera_game_eye_target(float eye[3], float target[3]) {
  const CameraState& s = camera_state;
  if (!s.game_captured) return false;
  vec_store(s.game_eye, eye);
  vec_store(s.game_target, target);
  return true;
}

bool camera_view_eye_target(float eye[3], float target[3]) {
  const CameraState& s = camera_state;
  if (!s.view_valid) return false;
  vec_store(s.view_eye, eye);
  vec_store(s.view_target, target);
  return true;
}

void camera_save_record(float record[8]) {
  const CameraState& s = camera_state;
  // camera_restore_record copies these floats straight over a CameraRecord, so their order must
  // match its fields; the eighth is filler.
  const float values[8] = {s.orbit_dir.x, s.orbit_dir.y, s.orbit_dir.z, s.pitch,
                           s.lift,        s.distance,    s.reach,       0.0f};
  std::memcpy(record, values, sizeof values);
}

void camera_restore_record(const float record[8]) {
  // A damaged recording ("nan", "inf" or a value past a float) must not
  // reach the orbit: the record is ignored like a short line.
  for (int i = 0; i < 8; ++i) {
    if (!std::isfinite(record[i])) return;
  }
  CameraState& s = camera_state;
  std::memcpy(&s.restore, record, sizeof s.restore);
  // Only finiteness is checked here. The next camera_orbit_step clamps the values to the orbit's
  // limits and clears the flag; a second restore before that replaces the first.
  s.restore_pending = true;
}

uint32_t camera_player_object(const Machine* m) {
  const int16_t slot = camera_state.player_slot;
  if (slot == 0) return 0;
  // The slot is sign-extended before the unsigned addition, so a negative one wraps to the right
  // address: r13 at 0x80500000 with slot -16 reads 0x804FFFF0.
  const uint32_t object = camera_read32(m, m->cpu.gpr[13] + static_cast<uint32_t>(int32_t{slot}));
  // The 64 bytes cover the furthest word used below, the quaternion's last at +56, so the position
  // and turn code need no further range check.
  return camera_pointer_ok(m, object, 64) ? object : 0;
}

bool camera_player_position(const Machine* m, CameraVec3* position) {
  const uint32_t object = camera_player_object(m);
  if (object == 0) return false;
  const CameraVec3 p = camera_read_vec(m, object);
  // The finite test is needed beside the limits, because a NaN compares false with 1000000 and
  // would pass them.
  if (!finite(p) || std::fabs(p.x) >= 1000000.0f || std::fabs(p.y) >= 1000000.0f ||
      std::fabs(p.z) >= 1000000.0f)
    return false;
  *position = p;
  return true;
}

void camera_turn_player(Machine* m, CameraVec3 d) {
  const uint32_t object = camera_player_object(m);
  if (object == 0) return;
  // The quaternion is stored x, y, z, w from +44. The test below is a negated "all hold", so a NaN
  // in any of them also leaves the player alone.
  const float qx = camera_read_float(m, object + 44);
  const float qy = camera_read_float(m, object + 48);
  const float qz = camera_read_float(m, object + 52);
  const float qw = camera_read_float(m, object + 56);
  // Only a turn about the up axis is rewritten: anything else is the game's.
  if (!(std::fabs(qx) < 0.01f && std::fabs(qy) < 0.01f && std::fabs(qz * qz + qw * qw - 1.0f) < 0.05f))
    return;
  // A quaternion holds half the turn, and the added quarter turn makes -Y the facing of no turn at
  // all. For d along +X, atan2 gives 0, the half angle is 45 degrees, and s and c are both 0.7071.
  const float angle = (std::atan2(d.y, d.x) + 1.5707964f) * 0.5f;
  float s = std::sin(angle);
  float c = std::cos(angle);
  // Stay in the quaternion's hemisphere.
  if (qz * s + qw * c < 0.0f) {
    // A quaternion and its negation are the same turn. With an old z, w of 0, -1 and a new 0.7071,
    // 0.7071 the product sum is negative, so both are negated and the stored value does not jump
    // in sign.
    s = -s;
    c = -c;
  }
  camera_write_float(m, object + 52, s);
  camera_write_float(m, object + 56, c);
}

int32_t camera_face_hold() { return face.hold; }
void camera_face_reset() {
  face = FaceState{};
  last_aiming = false;
  last_in_control = false;
}

// Returns true when the press is used up here and should not reach the game. The hold counts
// calls, not time, so the length of the swallowing depends on how often this is called.
bool camera_face_view_action(Machine* m, uint16_t buttons) {
  constexpr uint16_t FACE_BUTTON = 0x0200;
  const bool new_press = (buttons & FACE_BUTTON) != 0 && (face.previous & FACE_BUTTON) == 0;
  // Stored on each call, even during the hold, so a button kept down past its end is not taken for
  // a new press.
  face.previous = buttons;
  // While the hold runs a second press is swallowed with it and does not
  // start the hold again.
  const bool holding = face.hold > 0;
  bool swallow = false;
  if (holding) {
    // The call that sets 20 returns true, the next 19 do as well, and the one that finds 1 returns
    // false while bringing the hold to 0.
    swallow = face.hold > 1;
    --face.hold;
  }
  const CameraState& s = camera_state;
  // A press that fails one of these tests starts no hold and returns false.
  if (!holding && new_press && s.view_valid && s.mode == 3 && s.blend <= 0.0f && !s.aiming && !s.tome_open) {
    const CameraVec3 d = normalised(horizontal(s.view_target - s.view_eye, s.view_up));
    camera_turn_player(m, d);
    face.hold = 20;
    if (s.log_on) log_topic("camera", "action: facing the view");
    return true;
  }
  return swallow;
}

void camera_capture(CameraVec3 eye, CameraVec3 target, CameraVec3 up) {
  CameraState& s = camera_state;
  s.game_eye = eye;
  s.game_target = target;
  s.game_captured = true;
  const CameraVec3 d = target - eye;
  // The eye and target are already stored by now; with no usable direction or up only
  // game_up_local keeps its earlier value.
  if (length(d) <= 0.0f || length(up) <= 0.0f) return;
  const CameraVec3 f = normalised(d);
  CameraVec3 r = cross(f, up);
  // Looking straight along up leaves no sideways axis to normalise.
  if (length(r) <= 0.0001f) return;
  r = normalised(r);
  // The up vector in the camera's own right, up and backward axes. With up along Z, a level view
  // gives 0, 1, 0, and one looking 30 degrees down gives 0, 0.866, 0.5.
  s.game_up_local = {dot(r, up), dot(cross(r, f), up), -dot(f, up)};
}

namespace {
// Yaw 0: the world X axis made horizontal, or Y when X is along up.
CameraVec3 yaw_reference() {
  const CameraVec3 up = camera_state.view_up;
  const CameraVec3 x = horizontal({1.0f, 0.0f, 0.0f}, up);
  if (length(x) > 0.0001f) return normalised(x);
  return normalised(horizontal({0.0f, 1.0f, 0.0f}, up));
}
}  // namespace

CameraVec3 camera_yaw_direction(float a) {
  const CameraVec3 up = camera_state.view_up;
  const CameraVec3 ref = yaw_reference();
  // With up along Z the reference is X and the cross product Y, so a quarter turn gives +Y.
  return ref * std::cos(a) + cross(up, ref) * std::sin(a);
}

// The inverse of camera_yaw_direction, in -pi to pi. v need not be horizontal or of unit length:
// its part along up drops out of both products, and its length scales both alike.
float camera_yaw_of(CameraVec3 v) {
  const CameraVec3 ref = yaw_reference();
  return std::atan2(dot(camera_state.view_up, cross(ref, v)), dot(ref, v));
}

bool split_screen_on() { return camera_state.split_on; }

bool split_p2_eye_target(float eye[3], float target[3]) {
  const CameraState& s = camera_state;
  if (!s.split_on || !s.p2_view_valid) return false;
  vec_store(s.p2_eye, eye);
  vec_store(s.p2_target, target);
  return true;
}

bool split_p2_view_matrix(float out[3][4]) {
  const CameraState& s = camera_state;
  if (!s.split_on || !s.p2_view_valid || length(s.p2_up) == 0.0f) return false;
  // The camera looks down its negative z axis. From an eye at 100, 0, 0 towards the origin with up
  // along Z, x is +Y, y is +Z, and the origin lands at z = -100.
  const CameraVec3 z = normalised(s.p2_eye - s.p2_target);
  const CameraVec3 x = normalised(cross(s.p2_up, z));
  const CameraVec3 y = cross(z, x);
  const CameraVec3 axes[3] = {x, y, z};
  // Built aside, so a non-finite result leaves the caller's matrix as it was.
  float rows[3][4];
  for (int row = 0; row < 3; ++row) {
    rows[row][0] = axes[row].x;
    rows[row][1] = axes[row].y;
    rows[row][2] = axes[row].z;
    rows[row][3] = -dot(axes[row], s.p2_eye);
    if (!std::isfinite(rows[row][3])) return false;
  }
  std::memcpy(out, rows, sizeof rows);
  return true;
}

// This also drops what the installer set, such as the player slot and the collision test, so the
// setters have to run again afterwards. The other files' caches are private to them, hence a reset
// call for each.
void camera_reset() {
  camera_state = CameraState{};
  camera_update_state = CameraUpdateState{};
  camera_body_state = CameraBodyState{};
  camera_switches_reset();
  camera_collision_reset();
  camera_face_reset();
  camera_snap_reset();
}
