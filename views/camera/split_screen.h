// Split screen on the game thread: once per game frame, right after the main
// camera update, whether the screen is split, player 2's view (their orbit,
// first-person or game camera) and the two halves' view records handed to
// the renderer. While player 2's close-up or a lent camera has the frame,
// the frame is drawn with player 2's camera and half 0 shows player 1's.
// Game thread.
#pragma once

#include <cstdint>

#include "views/camera/camera_math.h"

struct Machine;

// The frame-sync hook's call after camera_update, with the same registers
// (r4 the frame camera's eye, r5 its up, r6 its target).
void split_update(Machine* m);
// Turns split screen off for `frame` and says why when it was on.
void split_off(uint64_t frame, const char* reason);

// One half's view against the frame camera: the rotation whose columns are
// the half camera's right, up and back axes in the frame camera's axes (by
// rows), and the half's eye from the frame's eye in those axes.
struct SplitHalfView {
  float rotation[9];
  float offset[3];
};
// The identity and no offset.
SplitHalfView split_half_identity();
// False when either camera's axes cannot be made (a zero view or up).
bool split_half_relative(CameraVec3 frame_eye, CameraVec3 frame_target, CameraVec3 frame_up, CameraVec3 eye,
                         CameraVec3 target, CameraVec3 up, SplitHalfView* out);
