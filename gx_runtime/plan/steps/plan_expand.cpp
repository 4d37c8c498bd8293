// Line and point quads and window positions; see plan_expand.h.
#include "gx_runtime/plan/steps/plan_expand.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace gxruntime::plan {

namespace {

void vertex_rows(const PlanVertex& v, const DrawTransform& t, float out[3][4]) {
  for (int r = 0; r < 3; ++r) {
    if (t.matrix_from_vertex) {
      const uint32_t* row = t.rows[(v.position_row + r) % 64];
      for (int c = 0; c < 4; ++c) out[r][c] = std::bit_cast<float>(row[c]);
    } else {
      for (int c = 0; c < 4; ++c) out[r][c] = t.position[r][c];
    }
  }
}

}  // namespace

ClipPos gxcore_project_vertex(const PlanVertex& v, const DrawTransform& t) {
  // The draw's own rows are read where they are; only a vertex naming its
  // matrix needs its rows turned into floats.
  float from_vertex[3][4];
  const float (*m)[4] = t.position;
  if (t.matrix_from_vertex) {
    vertex_rows(v, t, from_vertex);
    m = from_vertex;
  }
  ClipPos out;
  for (int r = 0; r < 3; ++r) {
    out.view[r] = m[r][0] * v.position[0] + m[r][1] * v.position[1] + m[r][2] * v.position[2] + m[r][3];
  }
  const float* p = t.projection;
  out.x = p[0] * out.view[0] + p[1] * out.view[1] + p[2] * out.view[2] + p[3];
  out.y = p[4] * out.view[0] + p[5] * out.view[1] + p[6] * out.view[2] + p[7];
  out.z = p[8] * out.view[0] + p[9] * out.view[1] + p[10] * out.view[2] + p[11];
  out.w = p[12] * out.view[0] + p[13] * out.view[1] + p[14] * out.view[2] + p[15];
  return out;
}

PlanVertex gxcore_offset_vertex(const PlanVertex& v, const DrawTransform& t, float dx, float dy, float s,
                                float tt, uint8_t mask, int coord_count, const TexcoordScale* scales) {
  PlanVertex out = v;
  ClipPos c = gxcore_project_vertex(v, t);
  // The projection of a GX draw has no cross terms between x and y, so
  // moving the clip position by offset x w moves the view position by that
  // over the diagonal term; a zero term keeps the old coordinate.
  const float* p = t.projection;
  float dvx = p[0] != 0.0f ? dx * c.w / p[0] : 0.0f;
  float dvy = p[5] != 0.0f ? dy * c.w / p[5] : 0.0f;
  float m[3][4];
  vertex_rows(v, t, m);
  double a = m[0][0], b = m[0][1], cc = m[0][2];
  double d = m[1][0], e = m[1][1], f = m[1][2];
  double g = m[2][0], h = m[2][1], i = m[2][2];
  double det = a * (e * i - f * h) - b * (d * i - f * g) + cc * (d * h - e * g);
  if (std::fabs(det) < 1e-12) {
    out.position[0] += dvx;
    out.position[1] += dvy;
  } else {
    // Object-space change = inverse(M) x (dvx, dvy, 0).
    double inv[3][2] = {{(e * i - f * h) / det, -(b * i - cc * h) / det},
                        {-(d * i - f * g) / det, (a * i - cc * g) / det},
                        {(d * h - e * g) / det, -(a * h - b * g) / det}};
    for (int r = 0; r < 3; ++r) out.position[r] += static_cast<float>(inv[r][0] * dvx + inv[r][1] * dvy);
  }
  if (s != 0.0f || tt != 0.0f) {
    for (int n = 0; n < coord_count && n < 8; ++n) {
      if (!(mask & (1u << n))) continue;
      float ss = 1.0f, ts = 1.0f;
      if (scales != nullptr) {
        ss = scales[n].s_size == 0 ? 1.0f : static_cast<float>(scales[n].s_size);
        ts = scales[n].t_size == 0 ? 1.0f : static_cast<float>(scales[n].t_size);
      }
      out.texcoord[n][0] += s * ss;
      out.texcoord[n][1] += tt * ts;
    }
  }
  return out;
}

bool gxcore_expand_lines_points(uint32_t primitive, const DrawTransform& t, const LinePointSize& size,
                                const float* viewport, bool viewport_known, int coord_count,
                                const TexcoordScale* scales, std::vector<PlanVertex>& vertices,
                                std::vector<uint16_t>& indices) {
  if (primitive != 0xA8 && primitive != 0xB0 && primitive != 0xB8) return false;
  float width = 640.0f, height = 480.0f;
  if (viewport != nullptr && viewport_known) {
    width = std::max(1.0f, std::fabs(2.0f * viewport[0]));
    height = std::max(1.0f, std::fabs(2.0f * viewport[1]));
  }
  size_t n = vertices.size();
  size_t quads = 0;
  if (primitive == 0xB8) {
    quads = n;
  } else if (primitive == 0xA8) {
    quads = n / 2;
  } else {
    quads = n >= 2 ? n - 1 : 0;
  }
  // Four vertices a quad must stay within what 16-bit indices name.
  if (quads * 4 > 65536) return false;
  std::vector<PlanVertex> out;
  std::vector<uint16_t> ix;
  out.reserve(quads * 4);
  ix.reserve(quads * 6);
  auto quad_indices = [&](uint16_t base, const int order[6]) {
    for (int k = 0; k < 6; ++k) ix.push_back(static_cast<uint16_t>(base + order[k]));
  };
  if (primitive == 0xB8) {
    float hw = size.half_point_size * 2.0f / width, hh = size.half_point_size * 2.0f / height;
    float o = size.point_tex_offset;
    static constexpr float kCorner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    static constexpr float kTex[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static constexpr int kOrder[6] = {0, 3, 1, 2, 1, 3};
    for (size_t v = 0; v < n; ++v) {
      auto base = static_cast<uint16_t>(out.size());
      for (int k = 0; k < 4; ++k) {
        out.push_back(gxcore_offset_vertex(vertices[v], t, kCorner[k][0] * hw, kCorner[k][1] * hh,
                                           kTex[k][0] * o, kTex[k][1] * o, size.point_offset_mask,
                                           coord_count, scales));
      }
      quad_indices(base, kOrder);
    }
  } else {
    float o = size.line_tex_offset;
    // Output order G, H, J, K; triangles (J, H, G) and (G, K, J).
    static constexpr int kOrder[6] = {2, 1, 0, 0, 3, 2};
    size_t step = primitive == 0xA8 ? 2 : 1;
    for (size_t a = 0; a + 1 < n; a += step) {
      const PlanVertex& start = vertices[a];
      const PlanVertex& end = vertices[a + 1];
      ClipPos cs = gxcore_project_vertex(start, t), ce = gxcore_project_vertex(end, t);
      float sx = cs.w != 0.0f ? cs.x / cs.w : 0.0f, sy = cs.w != 0.0f ? cs.y / cs.w : 0.0f;
      float ex = ce.w != 0.0f ? ce.x / ce.w : 0.0f, ey = ce.w != 0.0f ? ce.y / ce.w : 0.0f;
      float dx = (ex - sx) * width, dy = (ey - sy) * height;
      float ox = 0.0f, oy = 0.0f;
      if (std::fabs(dx) > std::fabs(dy)) {
        oy = (dx > 0.0f ? -1.0f : 1.0f) * 2.0f * size.half_line_width / height;
      } else {
        ox = (dy > 0.0f ? 1.0f : -1.0f) * 2.0f * size.half_line_width / width;
      }
      auto base = static_cast<uint16_t>(out.size());
      uint8_t mask = size.line_offset_mask;
      out.push_back(gxcore_offset_vertex(start, t, ox, oy, 0.0f, 0.0f, mask, coord_count, scales));
      out.push_back(gxcore_offset_vertex(end, t, ox, oy, 0.0f, 0.0f, mask, coord_count, scales));
      out.push_back(gxcore_offset_vertex(end, t, -ox, -oy, o, 0.0f, mask, coord_count, scales));
      out.push_back(gxcore_offset_vertex(start, t, -ox, -oy, o, 0.0f, mask, coord_count, scales));
      quad_indices(base, kOrder);
    }
  }
  vertices = std::move(out);
  indices = std::move(ix);
  return true;
}

namespace {

// Four floats in one register: the triangle's window positions take each
// matrix as its four columns, so that a vertex costs a few packed products
// where the scalar projection spends one per term. Each lane adds its terms
// in the order the scalar projection does, so the results are the same.
using Float4 = float __attribute__((vector_size(16)));

Float4 splat(float x) { return Float4{x, x, x, x}; }

Float4 load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The columns of the matrix with rows a, b, c and d, by eight shuffles
// rather than sixteen lanes put in one by one.
void transpose(Float4 a, Float4 b, Float4 c, Float4 d, Float4 out[4]) {
  const Float4 ab_low = __builtin_shufflevector(a, b, 0, 4, 1, 5);
  const Float4 ab_high = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const Float4 cd_low = __builtin_shufflevector(c, d, 0, 4, 1, 5);
  const Float4 cd_high = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  out[0] = __builtin_shufflevector(ab_low, cd_low, 0, 1, 4, 5);
  out[1] = __builtin_shufflevector(ab_low, cd_low, 2, 3, 6, 7);
  out[2] = __builtin_shufflevector(ab_high, cd_high, 0, 1, 4, 5);
  out[3] = __builtin_shufflevector(ab_high, cd_high, 2, 3, 6, 7);
}

// Column c of three rows (lane 3 zero).
void row_columns(const float (*m)[4], Float4 out[4]) {
  transpose(load4(m[0]), load4(m[1]), load4(m[2]), Float4{0.0f, 0.0f, 0.0f, 0.0f}, out);
}

}  // namespace

void gxcore_triangle_window_pos(const PlanVertex* const v[3], const DrawTransform& t, const float viewport[6],
                                float ox, float oy, WindowPos out[3]) {
  Float4 projection[4];
  const float* p = t.projection;
  transpose(load4(p), load4(p + 4), load4(p + 8), load4(p + 12), projection);
  Float4 rows[4] = {};  // filled below, once or a vertex at a time
  if (!t.matrix_from_vertex) row_columns(t.position, rows);
  for (int k = 0; k < 3; ++k) {
    if (t.matrix_from_vertex) {
      float from_vertex[3][4];
      vertex_rows(*v[k], t, from_vertex);
      row_columns(from_vertex, rows);
    }
    const float* pos = v[k]->position;
    const Float4 view = rows[0] * splat(pos[0]) + rows[1] * splat(pos[1]) + rows[2] * splat(pos[2]) + rows[3];
    const Float4 clip = projection[0] * splat(view[0]) + projection[1] * splat(view[1]) +
                        projection[2] * splat(view[2]) + projection[3];
    const float inv_w = clip[3] != 0.0f ? 1.0f / clip[3] : 0.0f;
    // The viewport maps device x and y to the EFB as origin + ndc x scale
    // (the y scale is negative for the EFB's downward rows), which is where
    // the fragment stage's EFB position puts the same point.
    out[k].x = ox + clip[0] * inv_w * viewport[0];
    out[k].y = oy + clip[1] * inv_w * viewport[1];
    out[k].z = clip[2] * inv_w * viewport[2] + viewport[5];
  }
}

}  // namespace gxruntime::plan
