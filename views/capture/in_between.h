// In-between frames: when the screen shows more pictures than the game makes
// frames, the pictures between two game frames are made from the draw
// capture. The current frame's draws are paired with the previous frame's,
// the matrices that moved by a plausible amount are interpolated, and the
// frame's recorded passes are drawn again with the interpolated uniform
// bytes. Nothing is extrapolated, and the run is refused as a whole when the
// two frames do not look like two moments of one scene. Main thread, inside
// the frame's view planning.
#pragma once

#include "views/capture/capture_types.h"

#include <cstdint>
#include <vector>

namespace vantor::gfx {

// Result codes of a run.
inline constexpr uint32_t kInBetweenMade = 0;
inline constexpr uint32_t kInBetweenStill = 1;  // nothing changed
inline constexpr uint32_t kInBetweenRefused = 2;
inline constexpr uint32_t kInBetweenNotPossible = 3;

// A paired vertex block that changed: bit 0 the position and normal matrix,
// bit 1 the projection, bit 2 + k texture matrix k.
struct VertexChange {
  uint32_t current_offset;
  uint32_t previous_offset;
  uint32_t bits;
};

// A paired transform block that changed: its ten position matrices, eleven
// texture matrices, 22 groups of post-transform rows and eight lights.
struct TransformChange {
  uint32_t current_offset;
  uint32_t previous_offset;
  uint32_t position_bits;
  uint32_t texture_bits;
  uint32_t post_bits;
  uint32_t light_bits;
};

// Whether two 3 by 4 matrices (by rows) may be two moments of one motion:
// rotation within 0.15 (a pair found by state) or 0.35 (by geometry) of its
// largest element, translation within 0.2 or 0.5 of its length.
bool in_between_matrix_test(const float a[12], const float b[12], bool by_state);
// Rows of four floats that differ by at most a quarter of their scale.
bool in_between_row_test(const float* a, const float* b, uint32_t rows);
// Two points within half the length of the longer.
bool in_between_point_test(const float p[3], const float q[3]);

// The in-between copies of the current frame for `count` blend factors (0
// the previous frame, 1 this one; clamped to 0..1): on kInBetweenMade one
// copy a factor, in factor order; otherwise none. `uniform_bytes` is the
// frame's uniform byte count. Writes the capture's replay statistics.
uint32_t capture_in_between(const float* factors, uint32_t count, uint32_t uniform_bytes,
                            std::vector<UniformCopy>* copies);

// The change lists of the last run (tests).
const std::vector<VertexChange>& in_between_vertex_changes();
const std::vector<TransformChange>& in_between_transform_changes();

}  // namespace vantor::gfx
