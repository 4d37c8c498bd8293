// The camera modes' first-person body: the field of view and near plane the
// projection hook applies, whether the player's body is drawn, the eye
// height measured from the player's own bone matrices, and, while aiming in
// first person, the player's bones collapsed to the arms for one skinning.
// Game thread.
#pragma once

#include <cstdint>

struct Machine;

// The field of view (degrees) to use in place of the game's `fov`.
float camera_projection_fov(float fov);
// The near plane to use in place of the game's `near`; decided once per
// game frame.
float camera_projection_near(float near, uint64_t frame);
// 1 show the player's body, 0 hide it, -1 leave the game's choice.
int32_t camera_body_shown();

// The game's bone-matrix routine's call: records the player's matrices.
void camera_bones_seen(Machine* m, uint32_t object, uint32_t bone, uint32_t matrix);
// The eye height from the recorded matrices (consumes them).
void camera_measure_head(Machine* m);
// The number of valid leading 80-byte bone records (0..128) at `bones`.
int32_t camera_count_bones(Machine* m, uint32_t bones);
// Zeroes the scales of the player's bones that are not an arm's, and puts
// them back.
void camera_arms_collapse(Machine* m, uint32_t object);
void camera_arms_restore(Machine* m);
