// Pure helpers for a draw plan's transform constants: the projection matrix
// from the XF projection values, the viewport constants and depth range, and
// the depth plane through three window positions for z freeze. Plan threads
// and the main thread; only the EFB scale is shared (see below).
#pragma once

#include <cstdint>

namespace gxruntime::plan {

// 16 floats row by row from the projection kind (0 perspective,
// 1 orthographic) and the six XF projection values.
void gxcore_projection_matrix(uint32_t kind, const float p[6], float out[16]);

// True when the depth range must be applied in the vertex shader: forced, or
// either value does not fit the 24-bit depth range.
bool gxcore_depth_range_oversized(float z_range, float far_z, bool forced);

// Target pixels per EFB pixel, set by the draw submission (main thread) when
// the render scale changes and read by plan threads; a plan made across a
// change may use either value. A factor not above 0 is stored as 1.
void gxcore_set_efb_scale(float x, float y);

// `viewport` is (scale x, scale y, z range, origin x, origin y, far z).
// Writes the pixel-centre correction (four floats) and the viewport size.
void gxcore_viewport_constants(const float viewport[6], bool depth_in_shader, bool reversed,
                               float correction[4], float size[2]);

struct WindowPos {
  float x, y, z;
};

// Depth as a plane z = gx * x + gy * y + origin through three window
// positions; false for a degenerate triangle. out = (gx, gy, origin).
bool gxcore_plane_gradients(const WindowPos v[3], float out[3]);

}  // namespace gxruntime::plan
