// The camera loop, the free camera's motion and the portrait placement.
#include "post/photo/photo_camera.h"

#include <algorithm>
#include <cmath>

#include "platform/log_line.h"
#include "post/photo/photo_capture.h"
#include "post/photo/photo_panel.h"

namespace vantor::photo {

namespace {

// Turns player input into a camera pose and presents the held frame through it, one turn of
// run_photo_camera at a time. A turn reads pad and keys, turns edges into one-shot actions and
// held controls into movement, applies the actions, moves the pose, hands it to the services, then
// draws the panel and pumps a frame. The pose lives in PhotoModeState, so it survives the loop
// returning Rehold and being run again. photo_level_up has to set the up vector and pitch before
// the pose is moved or a portrait framed.
constexpr float kDeadZone = 0.15f;
constexpr float kTurnSpeed = 1.8f;
constexpr float kLookSpeed = 1.4f;
constexpr float kRollSpeed = 1.2f;
constexpr float kZoomSpeed = 1.2f;
constexpr float kMoveSpeed = 180.0f;
// In radians, about 86 degrees, so a look input stops short of straight up or down.
constexpr float kPitchLimit = 1.5f;
constexpr uint64_t kBackHoldMs = 500;

// photo_mode.cpp picks render_index from its own table of these heights, so the two must keep the
// same values in the same order.
constexpr int32_t kHeights[4] = {720, 1080, 1440, 2160};
constexpr const char* kHeightNames[4] = {"720p", "1080p", "1440p", "4K"};
// 0 stands for the game's own ratio, the value photo_mode_leave hands back. The entries pair by
// index with kAspectNames, and the wrap in the loop and the clamps below count on six of them.
constexpr float kAspects[6] = {0.0f, 4.0f / 3.0f, 16.0f / 9.0f, 21.0f / 9.0f, 1.0f, 0.8f};
constexpr const char* kAspectNames[6] = {"Game", "4:3", "16:9", "21:9", "1:1", "4:5"};

// SDL scancodes.
enum Key : int {
  kW = 26,
  kA = 4,
  kS = 22,
  kD = 7,
  kQ = 20,
  kE = 8,
  kZ = 29,
  kC = 6,
  kR = 21,
  kLeft = 80,
  kRight = 79,
  kUp = 82,
  kDown = 81,
};
// The keys read by their edges, in this order.
constexpr int kEdgeKeys[12] = {40, 11, 19, 30, 31, 32, 33, 34, 75, 78, 74, 77};
// Indexes kEdgeKeys, key_before and key_press, so a key added here needs its scancode at the same
// place in kEdgeKeys and all three array sizes raised.
enum EdgeKey { kEnter, kH, kP, k1, k2, k3, k4, k5, kPageUp, kPageDown, kHome, kEnd };
// SDL gamepad buttons and axes.
enum Button {
  kSouth = 0,
  kEast = 1,
  kWest = 2,
  kNorth = 3,
  kBack = 4,
  kStart = 6,
  kLeftStick = 7,
  kRightStick = 8,
  kLeftShoulder = 9,
  kRightShoulder = 10,
  kDpadUp = 11,
  kDpadDown = 12,
  kDpadLeft = 13,
  kDpadRight = 14,
};
enum Axis { kLeftX = 0, kLeftY = 1, kRightX = 2, kRightY = 3, kLeftTrigger = 4, kRightTrigger = 5 };

// The option numbers the loop switches.
constexpr int32_t kGlow = 0, kAmbientOcclusion = 1, kHdr = 2, kBakedShadows = 3, kHdTextures = 4;

// Kept across runs of the loop.
bool key_before[12] = {};

Vec3 operator+(Vec3 a, Vec3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 operator*(float k, Vec3 a) { return {k * a[0], k * a[1], k * a[2]}; }
float dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Right-handed: x cross y gives z. The basis code relies on the argument order for right and up to
// point the proper way.
Vec3 cross(Vec3 a, Vec3 b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float length(Vec3 a) { return std::sqrt(dot(a, a)); }
// A vector too short to divide by comes back unchanged, so the result is not of unit length in
// that case.
Vec3 normalised(Vec3 a) {
  const float n = length(a);
  return n > 1e-6f ? (1.0f / n) * a : a;
}

// What one turn was asked to do. The up/down and back/forward pairs hold 0 or 1, so pressing both
// cancels out; ratio_set is an index that overrides the ratio pair, with -1 for none.
struct Actions {
  bool hdr = false, glow = false, occlusion = false, hd_textures = false, shadows = false;
  bool picture = false, hide = false, leave = false;
  int32_t height_up = 0, height_down = 0, ratio_back = 0, ratio_forward = 0;
  int32_t ratio_set = -1;
};

// The script of KV_PHOTO_TEST: its actions join the player's, its forward
// and turn values replace them.
void test_script(PhotoModeState& s, uint64_t now_ms, Actions& a, PhotoInputs& in) {
  // Counted from the first loop run. test_step is kept in the state, so the script carries on
  // after a Rehold, and at most one step is passed per turn however late the turn comes.
  const uint64_t t = now_ms - s.test_start_ms;
  switch (s.test_step) {
    case 0:
      if (t > 1000) {
        a.glow = true;
        s.test_step = 1;
      }
      break;
    case 1:
      if (t > 1500) {
        in.forward = 1.0f;
        if (t > 2500) s.test_step = 2;
      }
      break;
    case 2:
      in.turn = 1.0f;
      if (t > 3200) s.test_step = 3;
      break;
    case 3:
      if (t > 3600) {
        a.picture = true;
        s.test_step = 4;
      }
      break;
    case 4:
      if (t > 5000) {
        // Index 3 of kAspects, 21:9.
        a.ratio_set = 3;
        s.test_step = 5;
      }
      break;
    case 5:
    case 6:
      // Both steps switch the same two options, at 6.5 and 8 seconds. The clock runs on during the
      // texture wait between them, so the second may fire on the first turn back.
      if (t > (s.test_step == 5 ? 6500u : 8000u)) {
        a.hd_textures = a.shadows = true;
        ++s.test_step;
      }
      break;
    case 7:
      if (t > 9500) {
        a.picture = true;
        s.test_step = 8;
      }
      break;
    case 8:
      if (t > 10500) {
        a.leave = true;
        s.test_step = 9;
      }
      break;
    default:
      break;
  }
}

// Pitch comes from photo_level_up and is not zeroed: with yaw and roll at 0 that pitch makes the
// rotation the identity, which is the game's own view. Resolution, ratio and panel stay as they
// are.
void reset_camera(PhotoModeState& s) {
  photo_level_up(s);
  s.yaw = s.roll = 0.0f;
  s.offset = {};
  s.zoom = 1.0f;
  photo_notice("Camera back to the game's");
}

// One run's gamepad memory.
struct PadMemory {
  bool before[kPadButtons] = {};
  // False while the Back press that was already down at the start of the run has not been let go.
  bool back_armed = true;
  // 0 means that no armed press is under way.
  uint64_t back_hold_start_ms = 0;
};

}  // namespace

int32_t photo_render_height(int32_t index) { return kHeights[std::clamp(index, 0, 3)]; }
const char* photo_render_name(int32_t index) { return kHeightNames[std::clamp(index, 0, 3)]; }
float photo_aspect_value(int32_t index) { return kAspects[std::clamp(index, 0, 5)]; }
const char* photo_aspect_name(int32_t index) { return kAspectNames[std::clamp(index, 0, 5)]; }

void photo_camera_reset_keys() { std::fill(std::begin(key_before), std::end(key_before), false); }

// Values past the dead zone are not rescaled: 4000 gives 0.12 and so 0, while 5000 gives 0.153 and
// passes as it is.
float photo_axis(int16_t raw) {
  const float v = static_cast<float>(raw) / 32767.0f;
  return std::fabs(v) < kDeadZone ? 0.0f : v;
}

LevelBasis photo_level_basis(const Vec3& up) {
  const Vec3 u = up;
  const Vec3 ahead{0.0f, 0.0f, -1.0f};
  // Takes the part along up out of the view direction, which leaves the level part. For up (0, 1,
  // 0) this gives T (0, 0, -1) and S (1, 0, 0).
  Vec3 t = ahead - dot(u, ahead) * u;
  // Looking straight up or down leaves no level part, so the top of the picture serves as forward
  // instead.
  if (dot(t, t) < 1e-6f) {
    const Vec3 above{0.0f, 1.0f, 0.0f};
    t = above - dot(u, above) * u;
  }
  t = normalised(t);
  const Vec3 s = normalised(cross(t, u));
  return {u, t, s};
}

void photo_level_up(PhotoModeState& s) {
  float raw[3] = {0.0f, 1.0f, 0.0f};
  photo_services().camera_up_local(raw);
  const Vec3 up{raw[0], raw[1], raw[2]};
  const float n = length(up);
  s.up = n > 1e-4f ? (1.0f / n) * up : Vec3{0.0f, 1.0f, 0.0f};
  // The view direction is -Z, so its sine against the level is -up[2]. With up (0, 0.8, 0.6) the
  // game looks down and pitch becomes asin(-0.6), about -0.64.
  s.pitch = std::asin(std::clamp(-s.up[2], -1.0f, 1.0f));
}

void photo_move_camera(PhotoModeState& s, const PhotoInputs& in, bool reset_down, double dt,
                       float rotation[9]) {
  // The cap keeps a long stall from throwing the camera: after a 2 second turn, full forward at
  // zoom 1 moves 18 units, not 360.
  const auto t = static_cast<float>(std::min(dt, 0.1));
  if (reset_down) {
    // Tells the loop that this hold of the reset control was used to roll, so letting go must not
    // reset the camera.
    if (in.turn != 0.0f) s.rolled = true;
    s.roll += in.turn * -kRollSpeed * t;
  } else {
    s.yaw += in.turn * -kTurnSpeed * t;
    s.pitch = std::clamp(s.pitch + in.look * kLookSpeed * t, -kPitchLimit, kPitchLimit);
  }
  // The exponential makes equal times zoom by equal factors at any frame rate: one second of full
  // input multiplies by e^1.2, about 3.3, within the limits of 0.3 and 4.
  s.zoom = std::clamp(s.zoom * std::exp(in.zoom * kZoomSpeed * t), 0.3f, 4.0f);
  const LevelBasis b = photo_level_basis(s.up);
  const float cy = std::cos(s.yaw), sy = std::sin(s.yaw);
  // Forward and right turned about up. Positive yaw turns left, hence the minus on the turn speed
  // above.
  const Vec3 tt = cy * b.t - sy * b.s;
  const Vec3 ss = cy * b.s + sy * b.t;
  // Movement follows yaw but not pitch or roll, so going forward while looking down keeps the
  // height.
  const Vec3 move = in.forward * tt + in.strafe * ss + in.vertical * b.u;
  const Vec3 offset{s.offset[0], s.offset[1], s.offset[2]};
  // Speed falls as zoom grows, 180 units a second at zoom 1 and 45 at zoom 4, so the picture does
  // not race past when zoomed in.
  const Vec3 moved = offset + ((kMoveSpeed / s.zoom) * t) * move;
  s.offset = {moved[0], moved[1], moved[2]};
  const Vec3 v = std::cos(s.pitch) * tt + std::sin(s.pitch) * b.u;
  const Vec3 n = cross(ss, v);
  const float cr = std::cos(s.roll), sr = std::sin(s.roll);
  // Rolls right and up about the view direction. The columns of the matrix are right, up and
  // backward, as -Z looks ahead.
  const Vec3 x = cr * ss + sr * n;
  const Vec3 y = cr * n - sr * ss;
  const Vec3 z = -1.0f * v;
  for (int row = 0; row < 3; ++row) {
    rotation[row * 3 + 0] = x[row];
    rotation[row * 3 + 1] = y[row];
    rotation[row * 3 + 2] = z[row];
  }
}

// Called from the first portrait step, once entering has set the up vector. Both early returns
// leave the pose as it was.
void photo_frame_portrait() {
  PhotoModeState& s = photo_state();
  const PhotoServices& io = photo_services();
  float p[3];
  uint32_t frame = 0;
  if (!io.arrival_mark(p, &frame)) return;
  float eye[3], target[3];
  if (!io.camera_eye_target(eye, target)) return;
  const Vec3 e{eye[0], eye[1], eye[2]};
  const Vec3 f = normalised(Vec3{target[0], target[1], target[2]} - e);
  // The game's world has +Z up.
  const Vec3 r = normalised(Vec3{f[1], -f[0], 0.0f});
  const Vec3 u = cross(r, f);
  const Vec3 d{p[0] - e[0], p[1] - e[1], p[2] + s.portrait_height - e[2]};
  // The mark in the game camera's view space, where ahead is -Z, so that it can be used with the
  // offset and the level basis.
  const Vec3 q{dot(d, r), dot(d, u), -dot(d, f)};
  const float c = length(q);
  const Vec3 n = c > 1e-6f ? (1.0f / c) * q : q;
  // Stops short of the mark on the line from the game's eye. With q (0, 0, -500) and a distance of
  // 200 the offset is (0, 0, -300).
  const Vec3 offset = q - s.portrait_distance * n;
  s.offset = {offset[0], offset[1], offset[2]};
  const LevelBasis b = photo_level_basis(s.up);
  const float k = dot(n, b.u);
  s.pitch = std::asin(std::clamp(k, -1.0f, 1.0f));
  const Vec3 h = normalised(n - k * b.u);
  // The inverse of the yaw turn in photo_move_camera, where forward is cos(yaw) T - sin(yaw) S;
  // hence the minus on the S part.
  s.yaw = std::atan2(-dot(h, b.s), dot(h, b.t));
  s.roll = 0.0f;
  s.zoom = 1.0f;
}

PhotoLoopResult run_photo_camera() {
  PhotoModeState& s = photo_state();
  const PhotoServices& io = photo_services();
  PadMemory pad_memory;
  PadReading pad;
  io.read_pad(&pad);
  // Takes what is already down as seen, so a button or key held from before this run does not
  // count as a press on the first turn.
  for (int32_t i = 0; i < kPadButtons; ++i) pad_memory.before[i] = pad.connected && pad.buttons[i];
  for (int i = 0; i < 12; ++i) key_before[i] = io.key_down(kEdgeKeys[i]);
  pad_memory.back_armed = !(pad.connected && pad.buttons[kBack]);
  uint64_t previous_ns = io.now_ns();
  for (;;) {
    io.read_pad(&pad);
    const uint64_t now_ns = io.now_ns();
    const uint64_t now_ms = io.now_ms();
    const double dt = static_cast<double>(now_ns - previous_ns) * 1e-9;
    bool press[kPadButtons] = {};
    for (int32_t i = 0; i < kPadButtons; ++i) {
      const bool down = pad.connected && pad.buttons[i];
      press[i] = down && !pad_memory.before[i];
      // Updated on every turn, or a held button would press again and again. An unplugged pad
      // reads as all up.
      pad_memory.before[i] = down;
    }
    bool key_press[12];
    for (int i = 0; i < 12; ++i) {
      const bool down = io.key_down(kEdgeKeys[i]);
      key_press[i] = down && !key_before[i];
      key_before[i] = down;
    }
    auto key = [&io](int code) { return io.key_down(code) ? 1.0f : 0.0f; };
    auto axis = [&pad](int a) { return pad.connected ? photo_axis(pad.axes[a]) : 0.0f; };
    auto held = [&pad](int b) { return pad.connected && pad.buttons[b]; };

    Actions a;
    a.hdr = key_press[k1] || press[kSouth];
    a.glow = key_press[k2] || press[kEast];
    a.hd_textures = key_press[k3] || press[kWest];
    a.shadows = key_press[k4] || press[kNorth];
    a.occlusion = key_press[k5] || press[kLeftStick];
    a.picture = key_press[kEnter] || press[kStart];
    a.hide = key_press[kH];
    a.leave = key_press[kP];
    a.height_up = key_press[kPageUp] || press[kDpadUp];
    a.height_down = key_press[kPageDown] || press[kDpadDown];
    a.ratio_back = key_press[kHome] || press[kDpadLeft];
    a.ratio_forward = key_press[kEnd] || press[kDpadRight];

    // The reset control resets on release unless it rolled the camera.
    const bool reset_down = held(kRightStick) || io.key_down(kR);
    bool reset = false;
    if (reset_down) {
      // A new press forgets the roll of the last one. Both flags are in the state, so a hold that
      // spans a Rehold is still judged as one.
      if (!s.reset_held) s.rolled = false;
      s.reset_held = true;
    } else {
      reset = s.reset_held && !s.rolled;
      s.reset_held = false;
    }

    // Back: a tap hides, a hold leaves; the hold that opened photo mode
    // does neither.
    const bool back_down = held(kBack);
    if (pad_memory.back_armed) {
      if (back_down) {
        // With a press seen at 1000 ms, letting go at 1300 hides or shows the panel, while still
        // holding at 1500 leaves.
        if (pad_memory.back_hold_start_ms == 0) pad_memory.back_hold_start_ms = now_ms;
        if (now_ms - pad_memory.back_hold_start_ms >= kBackHoldMs) a.leave = true;
      } else {
        // A hold let go between two slow turns still counts as a hold.
        if (pad_memory.back_hold_start_ms != 0) {
          if (now_ms - pad_memory.back_hold_start_ms >= kBackHoldMs) {
            a.leave = true;
          } else {
            a.hide = true;
          }
        }
        pad_memory.back_hold_start_ms = 0;
      }
    } else {
      pad_memory.back_armed = !back_down;
    }

    PhotoInputs in;
    if (s.portrait_enabled) {
      // The player's movement is left out during a portrait, so the framed pose stays put, and
      // either outcome ends the program's run.
      switch (photo_portrait_turn(now_ms)) {
        case PortraitTurn::Going:
          break;
        case PortraitTurn::Written:
        case PortraitTurn::Failed:
          return PhotoLoopResult::Quit;
      }
    } else {
      in.turn = (key(kRight) - key(kLeft)) + axis(kRightX);
      in.forward = (key(kW) - key(kS)) - axis(kLeftY);
      in.strafe = axis(kLeftX) + (key(kD) - key(kA));
      in.vertical =
          ((held(kRightShoulder) ? 1.0f : 0.0f) - (held(kLeftShoulder) ? 1.0f : 0.0f)) + (key(kE) - key(kQ));
      in.look = (key(kUp) - key(kDown)) - axis(kRightY);
      in.zoom =
          (key(kC) - key(kZ)) + (std::max(0.0f, axis(kRightTrigger)) - std::max(0.0f, axis(kLeftTrigger)));
    }
    if (s.test_enabled) test_script(s, now_ms, a, in);

    bool new_frame = false;
    if (a.hdr) photo_toggle_option(kHdr);
    if (a.glow) photo_toggle_option(kGlow);
    if (a.occlusion) photo_toggle_option(kAmbientOcclusion);
    for (const auto& [asked, option] :
         {std::pair{a.hd_textures, kHdTextures}, std::pair{a.shadows, kBakedShadows}}) {
      if (!asked) continue;
      photo_toggle_option(option);
      s.textures_changed = true;
      // 0 makes textures_wait start a new deadline, even when an earlier wait left its own behind.
      s.texture_deadline_ms = 0;
      new_frame = true;
    }
    if (reset) reset_camera(s);
    if (a.hide) {
      s.panel_visible = !s.panel_visible;
      log_topic("photo", "panel %s", s.panel_visible ? "shown" : "hidden");
    }
    if (a.height_up != a.height_down) {
      // The height stops at either end, while the ratio below wraps round.
      s.render_index = std::clamp(s.render_index + a.height_up - a.height_down, 0, 3);
      io.set_render_scale(photo_render_height(s.render_index));
      photo_notice(std::string("Resolution: ") + photo_render_name(s.render_index));
      new_frame = true;
    }
    if (a.ratio_forward != a.ratio_back || a.ratio_set >= 0) {
      // Adding 6 keeps the left side of % from going negative: back from index 0 gives 5, the 4:5
      // ratio.
      s.aspect_index =
          a.ratio_set >= 0 ? a.ratio_set : (s.aspect_index + 6 + a.ratio_forward - a.ratio_back) % 6;
      io.set_photo_aspect(photo_aspect_value(s.aspect_index));
      photo_notice(std::string("Ratio: ") + photo_aspect_name(s.aspect_index));
      new_frame = true;
    }
    if (a.picture) photo_take_picture();
    photo_note_saved();

    float rotation[9];
    photo_move_camera(s, in, reset_down, dt, rotation);
    // Set before the returns below, so a turn that ends in Rehold also hands over its pose.
    io.photo_set_camera(rotation, s.offset[0], s.offset[1], s.offset[2], s.zoom, io.output_aspect(), true);

    if (a.leave) return PhotoLoopResult::Leave;
    // The held frame was made with the old settings. Returning lets the game run on to a new one,
    // and photo_mode_update starts the loop again once that is held.
    if (new_frame) {
      io.photo_hold_frame(1);
      return PhotoLoopResult::Rehold;
    }
    io.draw_panel();
    if (!io.pump_frame()) return PhotoLoopResult::Quit;
    // Takes the time read at the top of the turn, so the next dt includes drawing and presenting
    // this one.
    previous_ns = now_ns;
  }
}

}  // namespace vantor::photo
