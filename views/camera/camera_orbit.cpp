// The third-person orbit camera, once per game frame: the orbit re-aimed
// behind the game's view or trailing the player, the look stick's turn and
// zoom, the swing behind a runner and around walls, the lift over walls and
// the reach towards the camera, and the springs that smooth the view.
#include <algorithm>
#include <cmath>

#include "platform/log_line.h"
#include "views/camera/camera.h"
#include "views/camera/camera_internal.h"

namespace {

constexpr float FRAME = 1.0f / 60.0f;
constexpr float TWO_PI = 2.0f * CAMERA_PI;
constexpr float CENTRE_HEIGHT = 180.0f;
constexpr float TELEPORT = 300.0f;
constexpr float MIN_DISTANCE = 180.0f;
constexpr float MAX_DISTANCE = 800.0f;
constexpr float MIN_CLEAR = 120.0f;
constexpr float MAX_PITCH = 1.35f;
constexpr int SWING_CANDIDATES = 36;
constexpr int32_t LIFT_HOLD_FRAMES = 45;
constexpr int REACH_SAMPLES = 20;

float sign_of(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }
bool log_more() { return camera_switches().log && camera_switches().log_level == '4'; }

// The horizontal direction from the orbit centre towards the game's eye.
CameraVec3 behind_the_game(CameraVec3 centre, CameraVec3 game_eye) {
  const CameraVec3 up = camera_state.view_up;
  const CameraVec3 d = horizontal(game_eye - centre, up);
  if (finite(d) && length(d) > 0.0f) return normalised(d);
  return camera_yaw_direction(0.0f);
}

// A record from a recording is brought within the orbit's limits.
void apply_record(const CameraRecord& r, CameraVec3 centre, CameraVec3 game_eye) {
  CameraState& s = camera_state;
  const CameraVec3 d = horizontal(vec_from(r.orbit_dir), s.view_up);
  s.orbit_dir = length(d) > 0.000001f ? normalised(d) : behind_the_game(centre, game_eye);
  s.pitch = std::clamp(r.pitch, -MAX_PITCH, MAX_PITCH);
  s.lift = std::clamp(r.lift, 0.0f, MAX_PITCH);
  s.distance = std::clamp(r.distance, MIN_DISTANCE, MAX_DISTANCE);
  s.reach = std::clamp(r.reach, 0.0f, MAX_DISTANCE);
}

// The view along a horizontal direction h, turned up by pitch p.
CameraVec3 view_along(CameraVec3 h, float p) { return h * std::cos(p) + camera_state.view_up * std::sin(p); }

bool clear_enough(Machine* m, CameraVec3 p, CameraVec3 d) {
  return camera_clear_distance(m, p, d) >= 0.6f * camera_state.distance;
}

// How far along the segment its test found a hit, as a share of its length.
float hit_fraction(Machine* m, CameraVec3 from, CameraVec3 to) {
  float a[3], b[3], hit[3];
  vec_store(from, a);
  vec_store(to, b);
  const float span = length(to - from);
  if (span <= 0.0f || !camera_state.collision_test(m, a, b, CAMERA_COLLISION_RADIUS, hit)) return 1.0f;
  return std::clamp(length(vec_from(hit) - from) / span, 0.0f, 1.0f);
}

void swing_step() {
  CameraState& s = camera_state;
  CameraUpdateState& u = camera_update_state;
  const float a = signed_angle(s.orbit_dir, u.swing_target, s.view_up);
  const float r = u.closeness + 1.0f;
  const float wanted = sign_of(a) * std::min(std::sqrt(8.0f * r * std::fabs(a)), 1.6f * r);
  u.swing_speed += std::clamp(wanted - u.swing_speed, -4.0f * r * FRAME, 4.0f * r * FRAME);
  s.orbit_dir = normalised(rotate_about(s.orbit_dir, s.view_up, u.swing_speed * FRAME));
  if (std::fabs(a) < 0.005f && std::fabs(u.swing_speed) < 0.05f) {
    u.swing_active = false;
    u.swing_speed = 0.0f;
  }
  if (log_more()) {
    log_topic("camera", "swing left %.1f deg, speed %.1f deg/s", a * 180.0f / CAMERA_PI,
              u.swing_speed * 180.0f / CAMERA_PI);
  }
}

// Swings the orbit around a wall that blocks the view for more than three
// frames, the side of the swing under way first.
void wall_swing(Machine* m, CameraVec3 centre, CameraVec3 player) {
  CameraState& s = camera_state;
  CameraUpdateState& u = camera_update_state;
  if (s.aiming || std::fabs(s.look_x) >= 0.1f || s.collision_test == nullptr) {
    u.swing_active = false;
    u.swing_speed = 0.0f;
    u.blocked_frames = 0;
    return;
  }
  const float p = s.pitch + s.lift;
  const CameraVec3 ahead = (player - u.prev_player) * 30.0f;
  u.blocked_frames =
      camera_view_clear(m, centre, view_along(s.orbit_dir, p), ahead) ? 0 : u.blocked_frames + 1;
  const bool short_block = u.blocked_frames <= 3;
  bool search = false;
  bool step = false;
  if (u.swing_active) {
    if (clear_enough(m, centre, view_along(u.swing_target, p))) {
      step = true;
    } else {
      search = true;
    }
  } else {
    search = !short_block;
  }
  if (search) {
    const bool was_active = u.swing_active;
    u.swing_active = false;
    const float first_side = u.swing_speed >= 0.0f ? 1.0f : -1.0f;
    for (int j = 0; j < SWING_CANDIDATES && !u.swing_active; ++j) {
      const float side = j % 2 == 0 ? first_side : -first_side;
      const float angle = static_cast<float>(j / 2 + 1) * (CAMERA_PI / 36.0f);
      const CameraVec3 h = rotate_about(s.orbit_dir, s.view_up, side * angle);
      if (!camera_view_clear(m, centre, view_along(h, p), ahead)) continue;
      // A little further the same way keeps the camera off the wall's edge.
      const CameraVec3 further = rotate_about(h, s.view_up, side * 0.17f);
      u.swing_target = clear_enough(m, centre, view_along(further, p)) ? further : h;
      u.swing_active = true;
    }
    if (!u.swing_active && was_active) {
      // Nowhere clear: the swing slows to a stop where it is.
      u.swing_target = s.orbit_dir;
      u.swing_active = true;
    }
    step = u.swing_active;
  }
  if (!step) return;
  if (short_block && std::fabs(u.swing_speed) > 0.01f) {
    const CameraVec3 beyond = rotate_about(s.orbit_dir, s.view_up, 0.26f * sign_of(u.swing_speed));
    if (!camera_view_clear(m, centre, view_along(beyond, p), ahead) &&
        camera_view_clear(m, centre, view_along(s.orbit_dir, p), ahead)) {
      u.swing_target = s.orbit_dir;
    }
  }
  swing_step();
}

// The lift that keeps the view over walls: rises at once, falls after 45
// frames without a larger need.
void lift_step(Machine* m, CameraVec3 centre, CameraVec3 h0) {
  CameraState& s = camera_state;
  CameraUpdateState& u = camera_update_state;
  float candidate = 0.0f;
  if (s.collision_test != nullptr) {
    float best = 0.0f;
    float best_pitch = s.pitch;
    for (int j = 0; j < 3; ++j) {
      const float q = std::min(s.pitch + 0.3f * static_cast<float>(j), MAX_PITCH);
      const float clear = camera_clear_distance(m, centre, view_along(h0, q));
      if (j == 0 || clear > best + 1.0f) {
        best = clear;
        best_pitch = q;
      }
      if (clear >= 0.6f * s.distance) break;
    }
    candidate = best_pitch - s.pitch;
  }
  if (u.reaim_pending || candidate >= s.lift) {
    s.lift = candidate;
    u.lift_hold = LIFT_HOLD_FRAMES;
  } else if (u.lift_hold > 0) {
    --u.lift_hold;
  } else {
    s.lift = candidate;
  }
}

void reach_step(Machine* m, CameraVec3 centre, CameraVec3 h0, CameraVec3 player, uint64_t frame) {
  CameraState& s = camera_state;
  CameraUpdateState& u = camera_update_state;
  const float wall = camera_clear_distance(m, centre, view_along(h0, s.pitch + s.lift));
  u.reach_ring[u.reach_index] = wall;
  u.reach_index = (u.reach_index + 1) % REACH_SAMPLES;
  u.reach_count = std::min(u.reach_count + 1, REACH_SAMPLES);
  float reach = wall;
  for (int k = 1; k <= u.reach_count; ++k) {
    reach = std::min(reach, u.reach_ring[(u.reach_index - k + REACH_SAMPLES) % REACH_SAMPLES]);
  }
  s.reach = reach;
  // Below a distance of 200 the walls can come no closer than 0.6 of it:
  // nothing presses in then.
  const float room = std::max(0.6f * s.distance - MIN_CLEAR, 1.0f);
  const float press = std::clamp((0.6f * s.distance - wall) / room, 0.0f, 1.0f);
  u.closeness += std::clamp(press - u.closeness, -FRAME, 2.0f * FRAME);
  if (!log_more()) return;
  LogLine line("camera");
  line.add("reach %.0f (wall %.0f) lift %.2f player %.0f %.0f frame %llu ring", s.reach, wall, s.lift,
           player.x, player.y, static_cast<unsigned long long>(frame));
  for (int k = 0; k < 16; ++k) {
    const CameraVec3 h = rotate_about(s.orbit_dir, s.view_up, static_cast<float>(k) * CAMERA_PI / 8.0f);
    line.add(" %.0f", camera_clear_distance(m, centre, view_along(h, s.pitch)));
  }
  line.write();
}

void spring_step(CameraVec3 centre) {
  CameraState& s = camera_state;
  CameraUpdateState& u = camera_update_state;
  if (u.reaim_pending) {
    u.cam_yaw = camera_yaw_of(s.orbit_dir);
    u.cam_pitch = s.pitch + s.lift;
    u.cam_dist = s.reach;
    s.smoothed_point = centre;
    u.point_vel = {};
    u.cam_yaw_vel = 0.0f;
    u.cam_pitch_vel = 0.0f;
    u.cam_dist_vel = 0.0f;
    return;
  }
  float* point[3] = {&s.smoothed_point.x, &s.smoothed_point.y, &s.smoothed_point.z};
  float* vel[3] = {&u.point_vel.x, &u.point_vel.y, &u.point_vel.z};
  const float goal[3] = {centre.x, centre.y, centre.z};
  for (int i = 0; i < 3; ++i) {
    *vel[i] =
        std::clamp(*vel[i] + ((goal[i] - *point[i]) * 196.0f - 28.0f * *vel[i]) * FRAME, -3000.0f, 3000.0f);
    *point[i] += *vel[i] * FRAME;
  }
  // The look stick turns a stiffer yaw spring than the trail and the walls.
  const float e = std::remainder(camera_yaw_of(s.orbit_dir) - u.cam_yaw, TWO_PI);
  const bool looking = std::fabs(s.look_x) >= 0.1f;
  const float omega = looking ? 14.0f : 4.5f * (u.closeness + 1.0f);
  const float limit = looking ? 4.0f : 1.6f * (u.closeness + 1.0f);
  u.cam_yaw_vel =
      std::clamp(u.cam_yaw_vel + (e * omega * omega - 2.0f * omega * u.cam_yaw_vel) * FRAME, -limit, limit);
  u.cam_yaw = std::remainder(u.cam_yaw + u.cam_yaw_vel * FRAME, TWO_PI);
  u.cam_pitch_vel = std::clamp(
      u.cam_pitch_vel + ((s.pitch + s.lift - u.cam_pitch) * 6.25f - 5.0f * u.cam_pitch_vel) * FRAME, -0.5f,
      0.5f);
  u.cam_pitch += u.cam_pitch_vel * FRAME;
  // Far out past the reach the distance closes in fast; near it, gently.
  float acceleration = 0.0f;
  float speed_limit = 0.0f;
  if (u.cam_dist > s.reach + 40.0f) {
    acceleration = std::clamp((s.reach - u.cam_dist) * 196.0f - 28.0f * u.cam_dist_vel, -40000.0f, 40000.0f);
    speed_limit = 3000.0f;
  } else {
    const bool outside = u.cam_dist > s.reach;
    const float k = outside ? 25.0f : 6.25f;
    const float c = outside ? 10.0f : 5.0f;
    acceleration = std::clamp((s.reach - u.cam_dist) * k - c * u.cam_dist_vel, -3000.0f, 3000.0f);
    speed_limit = 700.0f;
  }
  u.cam_dist_vel = std::clamp(u.cam_dist_vel + acceleration * FRAME, -speed_limit, speed_limit);
  u.cam_dist += u.cam_dist_vel * FRAME;
}

void seen_log(Machine* m) {
  const CameraState& s = camera_state;
  if (!log_more() || s.collision_test == nullptr) return;
  CameraVec3 eye;
  CameraVec3 target;
  camera_orbit_view(&eye, &target);
  const float chest = hit_fraction(m, eye, s.smoothed_point);
  const float hips = hit_fraction(m, eye, s.smoothed_point - s.view_up * 70.0f);
  log_topic("camera", "seen chest %.2f hips %.2f dist %.0f", chest, hips, camera_update_state.cam_dist);
}

}  // namespace

float camera_clear_distance(Machine* m, CameraVec3 p, CameraVec3 d) {
  const CameraState& s = camera_state;
  if (s.collision_test == nullptr) return s.distance;
  const float reach = s.distance + 30.0f;
  const CameraVec3 far = p + d * reach;
  const float h = reach * hit_fraction(m, p, far);
  const float h2 = reach * hit_fraction(m, p - s.view_up * 70.0f, far);
  return std::max(MIN_CLEAR, std::min(s.distance, std::min(h, h2) - 30.0f));
}

bool camera_view_clear(Machine* m, CameraVec3 p, CameraVec3 d, CameraVec3 ahead) {
  return clear_enough(m, p, d) && clear_enough(m, p + ahead, d) && clear_enough(m, p + ahead * 2.0f, d);
}

void camera_orbit_step(Machine* m, CameraVec3 player, CameraVec3 game_eye) {
  CameraState& s = camera_state;
  CameraUpdateState& u = camera_update_state;
  const CameraVec3 up = s.view_up;
  const CameraVec3 centre = player + up * CENTRE_HEIGHT;
  bool reaimed = false;
  if (s.restore_pending) {
    // A replay's record: the springs restart from it, not from the game.
    apply_record(s.restore, centre, game_eye);
    s.restore_pending = false;
    u.prev_player = player;
    u.have_previous = true;
    u.reaim_pending = true;
  } else if (!u.have_previous || length(player - u.prev_player) > TELEPORT) {
    s.orbit_dir = behind_the_game(centre, game_eye);
    s.pitch = 0.3f;
    u.reach_count = 0;
    u.reaim_pending = true;
    reaimed = true;
  } else {
    u.reaim_pending = false;
  }

  if (!reaimed && !s.aiming) {
    // Trail: the camera keeps its place while the player walks away from it.
    const CameraVec3 last_camera =
        u.prev_player + up * CENTRE_HEIGHT + s.orbit_dir * (std::cos(s.pitch) * s.distance);
    const CameraVec3 towards = horizontal(last_camera - centre, up);
    if (length(towards) > 0.0f) s.orbit_dir = normalised(towards);
    s.orbit_dir = rotate_about(s.orbit_dir, up, -s.look_x * CAMERA_YAW_SPEED * FRAME);
    // Swing behind a runner.
    const CameraVec3 motion = horizontal(player - u.prev_player, up);
    const float speed = 60.0f * length(motion);
    if (speed > 40.0f && std::fabs(s.look_x) < 0.1f && !u.swing_active) {
      const float a = signed_angle(s.orbit_dir, -normalised(motion), up);
      if (std::fabs(a) < 2.1f) {
        const float turn =
            std::clamp(a * 1.6f * std::min(speed / 250.0f, 1.0f) * FRAME, -std::fabs(a), std::fabs(a));
        s.orbit_dir = rotate_about(s.orbit_dir, up, turn);
      }
    }
    s.distance = std::clamp(s.distance - s.look_y * 400.0f * FRAME, MIN_DISTANCE, MAX_DISTANCE);
  }

  wall_swing(m, centre, player);
  const CameraVec3 h0 = u.reaim_pending ? s.orbit_dir : camera_yaw_direction(u.cam_yaw);
  lift_step(m, centre, h0);
  reach_step(m, centre, h0, player, camera_frame(m));
  spring_step(centre);
  u.prev_player = player;
  u.have_previous = true;
  seen_log(m);
}

void camera_orbit_view(CameraVec3* eye, CameraVec3* target) {
  const CameraState& s = camera_state;
  const CameraUpdateState& u = camera_update_state;
  // Pulled in close, the view looks a little over the player.
  const float rise =
      std::clamp(1.0f - (u.cam_dist - 120.0f) / std::max(s.distance - 120.0f, 1.0f), 0.0f, 1.0f) * 35.0f;
  *target = s.smoothed_point + s.view_up * rise;
  *eye = *target + u.cam_dist * view_along(camera_yaw_direction(u.cam_yaw), u.cam_pitch);
}
