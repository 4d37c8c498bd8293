// Photo mode's camera loop: the controls read each turn, the one-shot
// actions, the free camera moved over the held frame and handed to the
// render side, the panel drawn and one frame presented. The camera is a
// rotation, an offset and a zoom on top of the held frame's game camera, in
// that camera's view space, kept as yaw, pitch and roll about a level basis
// so that turning keeps the horizon level.
#pragma once

#include <array>
#include <cstdint>

#include "post/photo/photo_mode.h"

namespace vantor::photo {

using Vec3 = std::array<float, 3>;

// The level basis of `up` (the world's up in the game camera's view basis,
// where -Z looks ahead): U = up, T the level forward, S the level right.
struct LevelBasis {
  Vec3 u, t, s;
};
LevelBasis photo_level_basis(const Vec3& up);

// `up` from the game camera, unit length ((0, 1, 0) when it has none), and
// the pitch that looks along the game camera's view.
void photo_level_up(PhotoModeState& s);

// The movement inputs of one turn, each about -1..1 (keys and sticks add).
struct PhotoInputs {
  float turn = 0.0f;
  float forward = 0.0f;
  float strafe = 0.0f;
  float vertical = 0.0f;
  float look = 0.0f;
  float zoom = 0.0f;
};
// Moves the pose by `dt` seconds of `in` (at most 0.1 s) and writes the
// camera's rotation, row by row. `reset_down`: the turn input rolls.
void photo_move_camera(PhotoModeState& s, const PhotoInputs& in, bool reset_down, double dt,
                       float rotation[9]);

// A stick or trigger value over 32767, 0 inside the dead zone (0.15).
float photo_axis(int16_t raw);

// Places the camera on player 1's arrival point for the portrait; nothing
// without a mark or a captured game camera.
void photo_frame_portrait();

PhotoLoopResult run_photo_camera();
// The keys' previous states back to up (tests).
void photo_camera_reset_keys();

// The render heights and crop ratios.
int32_t photo_render_height(int32_t index);
const char* photo_render_name(int32_t index);
float photo_aspect_value(int32_t index);
const char* photo_aspect_name(int32_t index);

}  // namespace vantor::photo
