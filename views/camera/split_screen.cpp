// Split screen's decision and player 2's camera, once per game frame (see
// split_screen.h).
#include "views/camera/split_screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "coop/coop_accessors.h"
#include "coop/coop_state.h"
#include "gfx/frame/entry_points.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "platform/log_line.h"
#include "sdk/pad/read/pad_player2.h"
#include "views/camera/camera.h"
#include "views/camera/camera_internal.h"
#include "views/camera/view_settings.h"

namespace {

// The stick speeds are scaled by this once per decided frame, so player 2's camera turns by a
// fixed step per game frame and not by measured time.
constexpr float FRAME = 1.0f / 60.0f;
constexpr float P2_DISTANCE = 320.0f;
constexpr float P2_PITCH = 0.3f;
constexpr float PROBE_STEP = 0.15f;
constexpr uint32_t NO_VIEW = 0xFFFFFFFFu;

struct FrameCamera {
  CameraVec3 eye;
  CameraVec3 up;
  CameraVec3 target;
};

// The look-at call passes the addresses of eye, up and target in r4, r5 and r6. camera_update
// points r4 and r6 at its own vectors when it substitutes a view, so after that this reads the
// substituted camera.
FrameCamera frame_camera(const Machine* m) {
  return {camera_read_vec(m, m->cpu.gpr[4]), camera_read_vec(m, m->cpu.gpr[5]),
          camera_read_vec(m, m->cpu.gpr[6])};
}

// Without a view direction or an up vector no axes can be built. An up vector along the view line
// still passes here; split_half_relative refuses that case.
bool camera_usable(const FrameCamera& c) {
  return finite(c.eye) && finite(c.target) && finite(c.up) && length(c.target - c.eye) > 0.0f &&
         length(c.up) > 0.0f;
}

void send_half(int32_t view, const SplitHalfView& half, float zoom, uint8_t flag) {
  uint8_t block[36];
  std::memcpy(block, half.rotation, sizeof block);
  dol_vantor_set_split_view_params(view, block, half.offset[0], half.offset[1], half.offset[2], zoom, flag);
}

// Runs on each split frame, so a changed layout setting reaches the renderer while the split is
// already on; only the change from off to on is logged.
void split_on_screen(uint64_t frame, const char* why) {
  CameraState& s = camera_state;
  const int32_t layout = view_setting_mod_split();
  vantor::set_split_screen(1, layout);
  if (!s.split_on)
    log_topic("split", "on at frame %llu (%s)", static_cast<unsigned long long>(frame),
              why != nullptr ? why : (layout == 1 ? "above and below" : "side by side"));
  s.split_on = true;
}

// Player 2's close-up or a lent camera: the frame is drawn with player 2's
// camera, half 0 shows player 1's kept view or player 2's game camera.
void closeup_halves(Machine* m, uint64_t frame) {
  CameraState& s = camera_state;
  const FrameCamera c = frame_camera(m);
  CameraVec3 eye, target;
  float zoom = 1.0f;
  float e[3], t[3];
  bool other = false;
  if (coop_p2_game_camera(e, t, &zoom)) {
    eye = vec_from(e);
    target = vec_from(t);
    other = true;
  } else {
    CameraVec3 player;
    zoom = 1.0f;
    if (s.p1_view_kept && camera_player_position(m, &player)) {
      // Eye and target shift by the same amount, so the kept view follows player 1 without
      // turning: if the player has moved 10 along x, both points move 10 along x.
      const CameraVec3 moved = player - s.p1_kept_player;
      eye = s.p1_kept_eye + moved;
      target = s.p1_kept_target + moved;
      other = true;
    }
  }
  SplitHalfView half = split_half_identity();
  // The frame's up vector serves both cameras, because neither source of the other view supplies
  // one.
  const bool relative = other && finite(c.eye) && finite(c.target) && length(c.target - c.eye) > 0.0f &&
                        length(c.up) > 0.0f &&
                        split_half_relative(c.eye, c.target, c.up, eye, target, c.up, &half);
  if (relative) {
    send_half(0, half, zoom, 1);
    vantor::set_split_closeup_view(NO_VIEW);
  } else {
    send_half(0, split_half_identity(), 1.0f, 1);
    vantor::set_split_closeup_view(0);
  }
  send_half(1, split_half_identity(), 1.0f, 0);
  split_on_screen(frame, "player 2's close-up");
  // This path leaves p2_eye, p2_target and p2_up as they were, so they must not pass for this
  // frame's view.
  s.p2_view_valid = false;
}

// Player 2's game-chosen (or close-up) view, kept out of walls.
void game_view(Machine* m, const FrameCamera& c, CameraVec3* eye, CameraVec3* target, float* zoom) {
  float e[3], t[3], u[3];
  if (coop_p2_closeup_camera(e, t, u, zoom)) {
    *eye = vec_from(e);
    *target = vec_from(t);
  } else {
    *eye = c.eye;
    *target = c.target;
  }
  float offset[3];
  if (coop_p2_camera_offset(m, offset)) {
    *eye = *eye + vec_from(offset);
    *target = *target + vec_from(offset);
  }
  const CameraCollisionTest test = camera_state.collision_test;
  const float span = length(*eye - *target);
  // The probe starts 40 from the target, so a shorter span leaves nothing to test. The negated
  // comparison also returns when the span is NaN.
  if (test == nullptr || !(span > 41.0f)) return;
  const CameraVec3 d = (*eye - *target) * (1.0f / span);
  const CameraVec3 from = *target + d * 40.0f;
  float from3[3], to3[3], hit3[3];
  vec_store(from, from3);
  vec_store(*eye, to3);
  if (!test(m, from3, to3, CAMERA_COLLISION_RADIUS, hit3)) return;
  const float h = length(vec_from(hit3) - from);
  // The eye stops 30 short of the hit, but stays at least 40 from the target. With a span of 300
  // and a hit 100 along the probe, the wall is 140 from the target and the eye goes to 110.
  if (h + 40.0f < span) *eye = *target + d * std::max(h + 40.0f - 30.0f, 40.0f);
}

// The orbit's distance along `dir` from `centre`: clear of walls, 120 at
// least, p2_dist at most.
float orbit_clear(Machine* m, CameraCollisionTest test, CameraVec3 centre, CameraVec3 dir, float dist) {
  const CameraVec3 from = centre + dir * 40.0f;
  const CameraVec3 to = centre + dir * (dist + 30.0f);
  float from3[3], to3[3], hit3[3];
  vec_store(from, from3);
  vec_store(to, to3);
  float h = length(to - from);
  if (test(m, from3, to3, CAMERA_COLLISION_RADIUS, hit3)) h = length(vec_from(hit3) - from);
  // The probe runs from 40 to dist + 30, so adding 10 to its length leaves 30 of clearance. For
  // dist 320, a clear probe is 310 long and gives 320; a hit at 200 gives 210, and one at 50 is
  // raised to 120. dist must not be below 120, or the clamp's bounds cross.
  return std::clamp(h + 10.0f, 120.0f, dist);
}

// Starts at the player's own pitch and lowers the camera step by step until the full distance is
// clear or the camera is level, then uses the best pitch found. That pitch is not stored, so the
// view returns to the player's angle once the wall is gone.
void orbit_view(Machine* m, CameraVec3 p, CameraVec3 h_axis, CameraVec3 x_axis, CameraVec3* eye,
                CameraVec3* target) {
  const CameraState& s = camera_state;
  const CameraVec3 centre = p + h_axis * 180.0f;
  auto direction = [&](float a) { return x_axis * std::cos(a) + h_axis * std::sin(a); };
  float best_pitch = s.p2_pitch;
  float best = s.p2_dist;
  const CameraCollisionTest test = s.collision_test;
  if (test != nullptr) {
    best = -1.0f;
    float a = s.p2_pitch;
    for (;;) {
      const float clear = orbit_clear(m, test, centre, direction(a), s.p2_dist);
      // A lower pitch must gain more than 1 unit, so near ties keep the angle closest to the
      // player's choice.
      if (best < 0.0f || clear > best + 1.0f) {
        best = clear;
        best_pitch = a;
      }
      if (clear >= s.p2_dist || a <= 0.0f) break;
      // The last step is cut to 0 so that the level view is tested too: a pitch of 0.3 tries 0.3,
      // 0.15 and 0.
      a = a - PROBE_STEP > 0.0f ? a - PROBE_STEP : 0.0f;
    }
  }
  *eye = centre + direction(best_pitch) * best;
  *target = centre;
}

// Gives player 2's position along the view's right, up and back axes; a negative third number
// means in front of the eye.
void split_log_line(uint64_t frame, CameraVec3 p2, const FrameCamera& c, CameraVec3 player, float zoom) {
  const CameraState& s = camera_state;
  const CameraVec3 back = normalised(s.p2_eye - s.p2_target);
  const CameraVec3 right = normalised(cross(s.p2_up, back));
  const CameraVec3 up = cross(back, right);
  const CameraVec3 d = p2 - s.p2_eye;
  log_topic("split",
            "frame %llu: player 2 at %.0f %.0f %.0f in view 1 (eye %.0f %.0f %.0f, their eye %.0f %.0f %.0f, "
            "player %.0f %.0f %.0f, zoom %.2f)",
            static_cast<unsigned long long>(frame), dot(d, right), dot(d, up), dot(d, back), s.p2_eye.x,
            s.p2_eye.y, s.p2_eye.z, c.eye.x, c.eye.y, c.eye.z, player.x, player.y, player.z, zoom);
}

}  // namespace

SplitHalfView split_half_identity() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}}; }

// Expresses the second camera in the frame camera's right, up, back axes. Equal cameras give the
// identity and a zero offset; an eye 10 to the frame's right gives the offset 10, 0, 0. On false,
// `out` is untouched, so callers fill it with the identity first.
bool split_half_relative(CameraVec3 frame_eye, CameraVec3 frame_target, CameraVec3 frame_up, CameraVec3 eye,
                         CameraVec3 target, CameraVec3 up, SplitHalfView* out) {
  auto axes = [](CameraVec3 e, CameraVec3 t, CameraVec3 u, CameraVec3 out_axes[3]) {
    const CameraVec3 back = normalised(e - t);
    const CameraVec3 right = normalised(cross(u, back));
    if (length(back) == 0.0f || length(right) == 0.0f) return false;
    out_axes[0] = right;
    out_axes[1] = cross(back, right);
    out_axes[2] = back;
    return true;
  };
  CameraVec3 f[3], v[3];
  if (!axes(frame_eye, frame_target, frame_up, f) || !axes(eye, target, up, v)) return false;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) out->rotation[3 * row + col] = dot(f[row], v[col]);
    out->offset[row] = dot(eye - frame_eye, f[row]);
  }
  return true;
}

// Clearing split_on also makes the next split start afresh, with player 2's yaw, pitch and
// distance set again.
void split_off(uint64_t frame, const char* reason) {
  CameraState& s = camera_state;
  vantor::set_split_closeup_view(NO_VIEW);
  if (s.split_on) {
    vantor::set_split_screen(0, 0);
    log_topic("split", "off at frame %llu (%s)", static_cast<unsigned long long>(frame), reason);
  }
  s.split_on = false;
  s.p2_view_valid = false;
}

void split_update(Machine* m) {
  CameraState& s = camera_state;
  const uint64_t frame = camera_frame(m);
  // Returns before the frame is marked as decided, so the last decision stands and a later call in
  // this frame can still decide.
  if (coop_tome_world_behind() && coop_menu_open(m)) return;
  // split_frame starts at 0, so without the flag a first call on frame 0 would look already
  // decided.
  if (s.split_decided && s.split_frame == frame) return;
  s.split_decided = true;
  s.split_frame = frame;

  // The off reasons.
  if (coop_state.mod_coop != 1) return split_off(frame, "co-op off");
  if (!coop_tome_world_behind() && !coop_tome_copy_is_p1s() && (s.tome_open || coop_menu_open(m)))
    return split_off(frame, "the Tome");
  if (!s.in_control) return split_off(frame, "a cutscene");

  if (coop_p2_screen() || coop_camera_lent()) return closeup_halves(m, frame);

  CameraVec3 player;
  if (!camera_player_position(m, &player)) return split_off(frame, "no player");
  CameraVec3 p2 = player;
  if (float x, y, z; coop_p2_position(m, &x, &y, &z)) p2 = {x, y, z};
  const FrameCamera c = frame_camera(m);
  if (!camera_usable(c)) return split_off(frame, "no camera");
  if (!coop_camera_lent()) {
    // closeup_halves shows this view later, and needs the player's position from the same moment
    // to work out how far to shift it.
    s.p1_kept_eye = c.eye;
    s.p1_kept_target = c.target;
    s.p1_kept_player = player;
    s.p1_view_kept = true;
  }

  // Player 2's frame of reference.
  const CameraVec3 h_axis = normalised(c.up);
  CameraVec3 n_axis = horizontal({1.0f, 0.0f, 0.0f}, h_axis);
  // World x is nearly parallel to up when little of it is left in the horizontal plane, so y takes
  // over. With up 0, 0, 1 the axes are simply x and y.
  if (length(n_axis) < 0.5f) n_axis = horizontal({0.0f, 1.0f, 0.0f}, h_axis);
  n_axis = normalised(n_axis);
  const CameraVec3 o_axis = cross(h_axis, n_axis);
  const bool was_on = s.split_on;
  if (!was_on) {
    const CameraVec3 towards = horizontal(c.eye - p2, h_axis);
    // The orbit starts on the side where the frame's camera already is. A camera straight above
    // player 2 gives no direction, so yaw starts at 0.
    s.p2_yaw = length(towards) < 0.5f ? 0.0f : std::atan2(dot(towards, o_axis), dot(towards, n_axis));
    s.p2_pitch = P2_PITCH;
    s.p2_dist = P2_DISTANCE;
  }

  // Player 2's stick.
  float stick_x = 0.0f, stick_y = 0.0f, stick_z = 0.0f;
  controls_p2_camera_axes(&stick_x, &stick_y, &stick_z);
  const int32_t mode = view_setting_mod_p2_camera();
  // Pitch means the look's elevation in mode 1 but the camera's height angle in the orbit, so a
  // value from one mode can't carry over to the other.
  if (mode != s.p2_mode_seen || !was_on) {
    s.p2_pitch = mode == 1 ? 0.0f : P2_PITCH;
    s.p2_mode_seen = mode;
  }
  s.p2_yaw += stick_x * -CAMERA_YAW_SPEED * FRAME;
  if (mode == 1) {
    s.p2_pitch = std::clamp(s.p2_pitch + stick_y * CAMERA_PITCH_SPEED * FRAME, -1.3f, 1.3f);
  } else {
    // The sign is opposite to mode 1 because lowering the orbit camera tilts its view up. The
    // limits keep it above the centre and short of straight overhead, where up and view would line
    // up.
    s.p2_pitch = std::clamp(s.p2_pitch - stick_y * CAMERA_PITCH_SPEED * FRAME, 0.05f, 1.3f);
  }
  // Points from player 2 towards the orbit camera; mode 1 looks the opposite way, so one yaw gives
  // both modes the same heading.
  const CameraVec3 x_axis = n_axis * std::cos(s.p2_yaw) + o_axis * std::sin(s.p2_yaw);

  // Player 2's view by mode.
  CameraVec3 eye, target;
  float zoom = 1.0f;
  if (mode == 2 || coop_p2_words_up()) {
    game_view(m, c, &eye, &target, &zoom);
  } else if (mode == 1) {
    const CameraVec3 v = h_axis * std::sin(s.p2_pitch) - x_axis * std::cos(s.p2_pitch);
    // The 25 ahead is measured on the normalised horizontal part of the look, so looking up or
    // down does not move the eye.
    eye = p2 + h_axis * 221.0f + normalised(horizontal(v, h_axis)) * 25.0f;
    target = eye + v * 100.0f;
  } else {
    orbit_view(m, p2, h_axis, x_axis, &eye, &target);
  }
  s.p2_eye = eye;
  s.p2_target = target;
  s.p2_up = h_axis;
  s.p2_view_valid = true;

  // The renderer's halves.
  vantor::set_split_closeup_view(coop_cast_scene_on() ? 1u : NO_VIEW);
  send_half(0, split_half_identity(), 1.0f, coop_tome_shared_full() ? 1 : 0);
  SplitHalfView half = split_half_identity();
  // The result can be ignored: on failure the half keeps the identity and shows the frame's own
  // camera.
  split_half_relative(c.eye, c.target, c.up, eye, target, h_axis, &half);
  send_half(1, half, zoom, 1);
  split_on_screen(frame, nullptr);
  if (camera_switches().split_log && frame % 30 == 0) split_log_line(frame, p2, c, player, zoom);
}
