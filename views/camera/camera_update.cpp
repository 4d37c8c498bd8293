// The main camera update, once for every look-at call of the game's main
// camera: which camera the frame uses (the game's, the third-person orbit or
// the first-person camera), that camera's eye and target, the player turned
// to the view, the smooth hand-over between the game's camera and the
// mode's, and the result substituted in the game's call. Smoothing, input
// and logging run once per game frame; the other calls of the frame reuse
// the results.
#include <algorithm>
#include <cmath>

#include "coop/coop_accessors.h"
#include "platform/log_line.h"
#include "views/camera/camera.h"
#include "views/camera/camera_body.h"
#include "views/camera/camera_internal.h"

CameraUpdateState camera_update_state;

namespace {

constexpr float FRAME = 1.0f / 60.0f;
constexpr float TWO_PI = 2.0f * CAMERA_PI;
constexpr float TELEPORT = 300.0f;
constexpr float FP_EYE_HEIGHT = 221.0f;

float smootherstep(float b) { return b * b * b * (b * (6.0f * b - 15.0f) + 10.0f); }

// The third person's hand-over curve: eased at both ends, linear between.
float ramp(float b) {
  if (b <= 0.0f) return 0.0f;
  if (b >= 1.0f) return 1.0f;
  if (b < 0.15f) return b * b / (0.85f * 0.3f);
  if (b > 0.85f) return 1.0f - (1.0f - b) * (1.0f - b) / (0.85f * 0.3f);
  return (b - 0.075f) / 0.85f;
}

float degrees(float radians) { return radians * 180.0f / CAMERA_PI; }

struct GameCamera {
  CameraVec3 eye;
  CameraVec3 up;
  CameraVec3 target;
  float fov;
};

void log_frame(const Machine* m, uint64_t frame, const GameCamera& g, bool player_valid, CameraVec3 player) {
  const CameraState& s = camera_state;
  const CameraUpdateState& u = camera_update_state;
  const bool every_ten = camera_switches().log_level == '2';
  if (frame % (every_ten ? 10 : 120) != 0) return;
  const char* suffix = s.player_hidden ? " examining" : u.zoomed ? " zoomed" : "";
  log_topic(
      "camera",
      "frame %llu eye %.1f %.1f %.1f target %.1f %.1f %.1f up %.2f %.2f %.2f player %s%.1f %.1f %.1f fov "
      "%.1f%s",
      static_cast<unsigned long long>(frame), g.eye.x, g.eye.y, g.eye.z, g.target.x, g.target.y, g.target.z,
      g.up.x, g.up.y, g.up.z, player_valid ? "" : "(none) ", player.x, player.y, player.z, g.fov, suffix);
  if (!every_ten) return;
  const uint32_t goal = camera_read32(m, s.game_camera + 112);
  if (s.game_camera == 0 || !camera_pointer_ok(m, s.game_camera, 116) || !camera_pointer_ok(m, goal, 12))
    return;
  const CameraVec3 p = camera_read_vec(m, goal);
  if (finite(p)) log_topic("camera", "  goal %.1f %.1f %.1f", p.x, p.y, p.z);
}

// The game zooms in by narrowing its field of view while its camera stays.
void detect_zoom(const GameCamera& g) {
  CameraUpdateState& u = camera_update_state;
  const CameraVec3 view = g.target - g.eye;
  const CameraVec3 before = u.prev_game_target - u.prev_game_eye;
  const float f = g.fov;
  const bool restart = !u.prev_game_valid || length(view) == 0.0f || length(before) == 0.0f ||
                       length(g.eye - u.prev_game_eye) > 0.25f * length(view) + 20.0f ||
                       dot(normalised(view), normalised(before)) < 0.9f || u.zoom_ref_fov <= 0.0f ||
                       f > u.zoom_ref_fov;
  if (restart) u.zoom_ref_fov = f;
  u.zoomed = f < 0.8f * u.zoom_ref_fov;
  u.zoom_rising = f > u.last_game_fov + 0.01f;
  u.last_game_fov = f;
}

int32_t wanted_mode(bool player_valid, const GameCamera& g) {
  const CameraState& s = camera_state;
  if (!player_valid || !s.in_control || s.player_slot == 0) return 0;
  if (!finite(g.eye) || !finite(g.target) || !finite(g.up)) return 0;
  if (length(g.target - g.eye) == 0.0f || length(g.up) == 0.0f) return 0;
  const int32_t mode = camera_mode_in_force();
  return mode == 2 || mode == 3 ? mode : 0;
}

// The player's heading from the turn quaternion, as a horizontal direction.
CameraVec3 heading_of(const Machine* m, CameraVec3 up, bool* usable) {
  const uint32_t object = camera_player_object(m);
  const float z = camera_read_float(m, object + 52);
  const float w = camera_read_float(m, object + 56);
  const float a = 2.0f * std::atan2(z, w) - 1.5707964f;
  const CameraVec3 h = horizontal({std::cos(a), std::sin(a), 0.0f}, up);
  *usable = object != 0 && finite(h) && length(h) > 0.5f;
  return normalised(h);
}

void first_person(Machine* m, CameraVec3 player, const GameCamera& g, bool new_frame, CameraVec3* eye,
                  CameraVec3* target) {
  CameraState& s = camera_state;
  CameraUpdateState& u = camera_update_state;
  const CameraSwitches& sw = camera_switches();
  const CameraVec3 up = s.view_up;
  if (new_frame) {
    if (!u.head_measured && camera_body_state.bones_base != 0) camera_measure_head(m);
    if (u.head_measured) {
      u.eye_height += (std::clamp(u.head_height, 180.0f, 235.0f) - u.eye_height) * 0.1f;
      s.aim_blend = std::clamp(s.aim_blend + (s.aiming ? 1.0f : -1.0f) / 12.0f, 0.0f, 1.0f);
      if (sw.log && camera_frame(m) % 30 == 0) {
        log_topic("camera", "head top %.1f %.1f %.1f, eyes %.1f from the feet", u.head_top.x, u.head_top.y,
                  u.head_top.z, u.eye_height);
      }
    }
    const bool reaim = !u.have_previous || length(player - u.prev_player) > TELEPORT;
    if (reaim) {
      bool usable = false;
      const CameraVec3 heading = heading_of(m, up, &usable);
      const CameraVec3 game_view = normalised(horizontal(g.target - g.eye, up));
      u.fp_yaw = camera_yaw_of(usable ? heading : game_view);
      u.fp_pitch = 0.0f;
      if (sw.log) {
        log_topic("camera", "first person starts facing %.0f deg (the game's camera %.0f)", degrees(u.fp_yaw),
                  degrees(camera_yaw_of(game_view)));
      }
    } else if (!s.aiming) {
      u.fp_yaw = std::remainder(u.fp_yaw - s.look_x * CAMERA_YAW_SPEED * FRAME, TWO_PI);
      u.fp_pitch = std::clamp(u.fp_pitch + s.look_y * CAMERA_PITCH_SPEED * FRAME, -1.2f, 1.2f);
    }
    const CameraVec3 ahead = camera_yaw_direction(u.fp_yaw);
    const CameraVec3 wanted = u.head_measured ? player + up * (u.eye_height - sw.aim_drop * s.aim_blend) +
                                                    ahead * (s.aiming ? sw.aim_ahead : 12.0f)
                                              : player + up * FP_EYE_HEIGHT + ahead * 12.0f;
    if (reaim) {
      s.smoothed_point = wanted;
      u.point_vel = {};
    }
    if (s.aiming) {
      s.smoothed_point = wanted;
      u.point_vel = {};
      ++u.aim_count;
    } else {
      // A critically damped spring per axis.
      float* point[3] = {&s.smoothed_point.x, &s.smoothed_point.y, &s.smoothed_point.z};
      float* vel[3] = {&u.point_vel.x, &u.point_vel.y, &u.point_vel.z};
      const float goal[3] = {wanted.x, wanted.y, wanted.z};
      for (int i = 0; i < 3; ++i) {
        *vel[i] = std::clamp(*vel[i] + ((goal[i] - *point[i]) * 196.0f - 28.0f * *vel[i]) * FRAME, -3000.0f,
                             3000.0f);
        *point[i] += *vel[i] * FRAME;
      }
      u.aim_count = 0;
    }
    s.aim_frames = u.aim_count;
    u.look_target = s.smoothed_point + 300.0f * (camera_yaw_direction(u.fp_yaw) * std::cos(u.fp_pitch) +
                                                 up * std::sin(u.fp_pitch));
    u.prev_player = player;
    u.have_previous = true;
  }
  *eye = s.smoothed_point;
  *target = u.look_target;
}

void face_the_view(Machine* m, CameraVec3 eye, CameraVec3 target) {
  CameraState& s = camera_state;
  CameraUpdateState& u = camera_update_state;
  if (s.blend > 0.0f) return;
  const CameraVec3 up = s.view_up;
  const CameraVec3 f = normalised(horizontal(target - eye, up));
  if (!s.aiming && (s.mode == 3 || camera_switches().face)) {
    const CameraVec3 r = cross(f, up);
    if (camera_face_hold() < 1) {
      const bool moving = std::hypot(s.move_x, s.move_y) >= 0.25f;
      if (moving) {
        camera_turn_player(m, f * s.move_y + r * s.move_x);
      } else if (u.moving_before) {
        camera_turn_player(m, f);
        if (s.log_on) log_topic("camera", "stopped: facing the view");
      }
      u.moving_before = moving;
    }
  }
  // Aiming turns the player to the view for its first quarter second.
  if (s.mode == 3 && s.aiming && u.aim_count <= 15) camera_turn_player(m, f);
}

// The weight of the game's camera moves a step a frame towards the game's
// camera or back to the mode's.
void hand_over_step(const GameCamera& g) {
  CameraState& s = camera_state;
  CameraUpdateState& u = camera_update_state;
  u.toward_game =
      s.player_hidden || s.look_mode > 0 || (u.zoomed && !u.zoom_rising && (s.mode != 3 || s.look_mode < 0));
  const float step = 1.0f / (s.mode == 3 ? 84.0f : 48.0f);
  s.blend = std::clamp(s.blend + (u.toward_game ? step : -step), 0.0f, 1.0f);
  // The hand-over ends on its last step whatever the rounding of the steps.
  if (s.blend > 1.0f - step * 0.01f) s.blend = 1.0f;
  if (s.blend < step * 0.01f) s.blend = 0.0f;
  s.power = s.mode == 3 ? smootherstep(s.blend) : ramp(s.blend);
  // The snapshot follows the game's camera on the way there; on the way back
  // it stays where the hand-over began.
  if (u.toward_game || s.blend <= 0.0f) {
    u.snap_eye = g.eye;
    u.snap_target = g.target;
    s.fov_game = g.fov;
  }
}

CameraVec3 slerp(CameraVec3 a, CameraVec3 b, float w) {
  const float angle = std::acos(std::clamp(dot(a, b), -1.0f, 1.0f));
  if (angle < 0.0001f) return a;
  const float sine = std::sin(angle);
  if (sine < 0.0001f) return normalised(lerp(a, b, w));
  return (a * std::sin((1.0f - w) * angle) + b * std::sin(w * angle)) * (1.0f / sine);
}

void hand_over(CameraVec3* eye, CameraVec3* target) {
  CameraState& s = camera_state;
  CameraUpdateState& u = camera_update_state;
  const CameraVec3 mode_eye = *eye;
  const CameraVec3 mode_target = *target;
  *eye = lerp(mode_eye, u.snap_eye, s.power);
  if (s.mode == 2 || s.blend <= 0.0f) {
    *target = lerp(mode_target, u.snap_target, s.power);
    s.fov_first_person = 0.0f;
    u.fp_close_latched = false;
    return;
  }
  // First person: the view turns from the eyes' direction to the game's.
  if (!u.fp_close_latched) {
    u.fp_close_latched = true;
    u.fp_close = length(u.snap_target - s.smoothed_point) < 150.0f;
  }
  const float w = smootherstep(s.blend);
  const CameraVec3 from = normalised(mode_target - mode_eye);
  const CameraVec3 to = normalised(u.snap_target - (u.fp_close ? u.snap_eye : *eye));
  const CameraVec3 direction = slerp(from, to, w);
  const float span =
      length(mode_target - mode_eye) + (length(u.snap_target - *eye) - length(mode_target - mode_eye)) * w;
  *target = *eye + direction * span;
  const float g = s.fov_game > 0.0f ? s.fov_game : 60.0f;
  if (u.fp_close) {
    s.fov_first_person = 60.0f + (g - 60.0f) * s.power;
    return;
  }
  // Keep the game's target at an apparent size between its first-person
  // size and its size in the game's view.
  const float k = 1.0f / (std::max(length(u.snap_target - s.smoothed_point), 1.0f) * 0.57735026f);
  const float in_game =
      1.0f / (std::tan(g * CAMERA_PI / 360.0f) * std::max(length(u.snap_target - u.snap_eye), 1.0f));
  const float mag = std::pow(in_game / k, s.power);
  const float fov =
      std::atan(1.0f / (std::max(length(u.snap_target - *eye), 1.0f) * k * mag)) * 360.0f / CAMERA_PI;
  s.fov_first_person = std::clamp(fov, std::min(g, 60.0f), std::max(g, 60.0f));
}

void mode_off() {
  CameraState& s = camera_state;
  s.view_yaw = 0.0f;
  s.view_valid = false;
  s.fov_first_person = 0.0f;
  s.power = 0.0f;
  s.blend = 0.0f;
}

}  // namespace

void camera_update(Machine* m) {
  CameraState& s = camera_state;
  CameraUpdateState& u = camera_update_state;
  const CameraSwitches& sw = camera_switches();
  if (!u.entered) {
    u.entered = true;
    s.log_on = sw.log;
  }
  const uint32_t eye_at = m->cpu.gpr[4];
  const uint32_t up_at = m->cpu.gpr[5];
  const uint32_t target_at = m->cpu.gpr[6];
  // The game camera object: its eye first, its field of view at +48.
  if (!camera_pointer_ok(m, eye_at, 52) || !camera_pointer_ok(m, up_at, 12) ||
      !camera_pointer_ok(m, target_at, 12)) {
    s.view_valid = false;
    return;
  }
  const GameCamera g{camera_read_vec(m, eye_at), camera_read_vec(m, up_at), camera_read_vec(m, target_at),
                     camera_read_float(m, eye_at + 48)};
  const uint64_t frame = camera_frame(m);

  bool new_frame = false;
  // While the world goes on behind the shared Tome with a menu open, the
  // frame is the Tome's.
  if (!(coop_tome_world_behind() && coop_menu_open(m)) && (!u.frame_seen || frame != u.last_frame)) {
    new_frame = true;
    u.frame_seen = true;
    u.last_frame = frame;
  }
  if (new_frame) camera_snap_frame(m, frame);
  if (s.tome_open) {
    s.view_valid = false;
    return;
  }

  CameraVec3 player;
  const bool player_valid = camera_player_position(m, &player);
  if (s.log_on && new_frame) log_frame(m, frame, g, player_valid, player);
  if (new_frame) detect_zoom(g);

  const int32_t wanted = wanted_mode(player_valid, g);
  const CameraVec3 up = normalised(g.up);
  camera_capture(g.eye, g.target, up);
  // A mode goes off at once, also between two calls of one frame.
  if (wanted != s.mode && (new_frame || wanted == 0)) {
    u.prev_game_valid = false;
    u.have_previous = false;
    if (s.log_on) {
      log_topic("camera", "%s from frame %llu", camera_mode_name(static_cast<uint32_t>(wanted)),
                static_cast<unsigned long long>(frame));
    }
    s.mode = wanted;
  }
  if (s.mode == 0) {
    mode_off();
    return;
  }

  s.view_up = up;
  const float head = u.head_measured ? std::clamp(u.head_height, 180.0f, 235.0f) : FP_EYE_HEIGHT;
  s.head_point = player + up * head;
  CameraVec3 eye;
  CameraVec3 target;
  if (s.mode == 3) {
    first_person(m, player, g, new_frame, &eye, &target);
  } else {
    if (new_frame) camera_orbit_step(m, player, g.eye);
    camera_orbit_view(&eye, &target);
  }
  if (new_frame) face_the_view(m, eye, target);
  if (new_frame) hand_over_step(g);
  hand_over(&eye, &target);

  if (new_frame) {
    u.prev_game_eye = g.eye;
    u.prev_game_target = g.target;
    u.prev_game_valid = true;
    if (!s.aiming) {
      s.view_yaw = signed_angle(normalised(horizontal(g.target - g.eye, up)),
                                normalised(horizontal(target - eye, up)), up);
    }
  }
  s.view_valid = true;
  camera_hold_things(m);
  camera_capture(eye, target, up);
  s.view_eye = eye;
  s.view_target = target;
  if (new_frame && sw.log && sw.log_level == '4') {
    log_topic(
        "camera",
        "view %llu eye %.2f %.2f %.2f target %.2f %.2f %.2f hand %.3f game %.2f %.2f %.2f %.2f %.2f %.2f fov "
        "%.1f look %d hidden %d ours %.2f",
        static_cast<unsigned long long>(frame), eye.x, eye.y, eye.z, target.x, target.y, target.z, s.power,
        g.eye.x, g.eye.y, g.eye.z, g.target.x, g.target.y, g.target.z, g.fov, s.look_mode,
        s.player_hidden ? 1 : 0, camera_projection_fov(g.fov));
  }
  // The call site's frame has 24 free bytes at r1+40: the game builds its
  // matrix from the mode's eye and target there.
  const uint32_t frame_at = m->cpu.gpr[1];
  if (!camera_pointer_ok(m, frame_at, 64)) return;
  camera_write_vec(m, frame_at + 40, eye);
  camera_write_vec(m, frame_at + 52, target);
  m->cpu.gpr[4] = frame_at + 40;
  m->cpu.gpr[6] = frame_at + 52;
}
