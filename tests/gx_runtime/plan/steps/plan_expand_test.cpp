// The window positions of a draw's last triangle, which its depth plane is
// made from.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

#include "gx_runtime/plan/steps/plan_expand.h"

namespace gxruntime::plan {
namespace {

// The packed window positions against the scalar projection, term for term:
// the same floats, with the draw's own matrix and with a matrix per vertex.
TEST(PlanExpand, TriangleWindowPositionsMatchTheScalarProjection) {
  std::mt19937 rng(55);
  std::uniform_real_distribution<float> value(-4.0f, 4.0f);
  std::uniform_int_distribution<uint32_t> row_of(0, 63);
  float position[3][4], projection[16], viewport[6];
  uint32_t rows[64][4];
  for (int trial = 0; trial < 2000; ++trial) {
    SCOPED_TRACE(trial);
    for (auto& r : position)
      for (float& f : r) f = value(rng);
    for (float& f : projection) f = value(rng);
    for (float& f : viewport) f = value(rng);
    for (auto& r : rows)
      for (uint32_t& w : r) w = std::bit_cast<uint32_t>(value(rng));
    PlanVertex v[3] = {};
    for (PlanVertex& x : v) {
      for (float& f : x.position) f = value(rng);
      x.position_row = row_of(rng);
    }
    const DrawTransform t{position, projection, rows, trial % 2 == 1};
    const PlanVertex* corners[3] = {&v[0], &v[1], &v[2]};
    const float ox = value(rng), oy = value(rng);
    WindowPos out[3];
    gxcore_triangle_window_pos(corners, t, viewport, ox, oy, out);
    for (int k = 0; k < 3; ++k) {
      const ClipPos c = gxcore_project_vertex(v[k], t);
      const float inv_w = c.w != 0.0f ? 1.0f / c.w : 0.0f;
      EXPECT_EQ(out[k].x, ox + c.x * inv_w * viewport[0]) << k;
      EXPECT_EQ(out[k].y, oy + c.y * inv_w * viewport[1]) << k;
      EXPECT_EQ(out[k].z, c.z * inv_w * viewport[2] + viewport[5]) << k;
    }
  }
}

}  // namespace
}  // namespace gxruntime::plan
