// Geometry steps of the planner on decoded vertices: projecting a vertex
// with the draw's transform, turning lines, line strips and points into
// screen-facing quads, and the window positions of a triangle for the z-freeze
// depth plane. Pure; called by every plan thread.
#pragma once

#include <cstdint>
#include <vector>

#include "gx_runtime/plan/decode/plan_decode.h"
#include "gx_runtime/plan/decode/plan_geometry.h"
#include "gx_runtime/plan/decode/plan_vertex.h"

namespace gxruntime::plan {

// What a vertex is transformed by: the draw's position rows, its projection
// (16 floats row by row) and, for vertices that name their own matrix, the
// 64 rows of the transform memory (float bit patterns).
struct DrawTransform {
  const float (*position)[4];
  const float* projection;
  const uint32_t (*rows)[4];
  bool matrix_from_vertex;
};

struct ClipPos {
  float x, y, z, w;
  float view[3];
};

ClipPos gxcore_project_vertex(const PlanVertex& v, const DrawTransform& t);

// A copy of `v` whose position moves by (dx, dy) in normalised device
// units, and whose coordinates in `mask` below `coord_count` move by the
// texture offset (s, t) scaled by their coordinate sizes (unscaled without
// `scales`).
PlanVertex gxcore_offset_vertex(const PlanVertex& v, const DrawTransform& t, float dx, float dy, float s,
                                float tt, uint8_t mask, int coord_count, const TexcoordScale* scales);

// Lines (0xA8), line strips (0xB0) and points (0xB8) into quads of four
// vertices and six indices, sized against the viewport (640 x 480 when none
// is known); replaces `vertices` and `indices`. False, with nothing changed,
// for another primitive or when the quads would need more vertices than
// 16-bit indices reach.
bool gxcore_expand_lines_points(uint32_t primitive, const DrawTransform& t, const LinePointSize& size,
                                const float* viewport, bool viewport_known, int coord_count,
                                const TexcoordScale* scales, std::vector<PlanVertex>& vertices,
                                std::vector<uint16_t>& indices);

// EFB window positions of a triangle's three vertices: `viewport` is the XF
// viewport record and (ox, oy) the viewport centre in EFB pixels.
void gxcore_triangle_window_pos(const PlanVertex* const v[3], const DrawTransform& t, const float viewport[6],
                                float ox, float oy, WindowPos out[3]);

}  // namespace gxruntime::plan
