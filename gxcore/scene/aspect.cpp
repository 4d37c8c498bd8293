// Aspect vote, draw squeeze and 2D edge shift.
#include "gxcore/scene/aspect.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gxcore/scene/scene_services.h"

namespace vantor::gfx::gxcore {
namespace {

// Main thread only.
struct AspectState {
  // Perspective draws counted since the last vote was taken.
  uint32_t near_4_3 = 0;
  uint32_t near_16_9 = 0;
  float scale = 1.0f;
  bool edge_shift = true;
  // One byte for each band of 8 units in y, set where a centred element holds the band;
  // `previous_rows` is the same record from before the last vote.
  uint8_t rows[kEdgeRows] = {};
  uint8_t previous_rows[kEdgeRows] = {};
};

AspectState& state() {
  static AspectState s;
  return s;
}

// X after the position matrix but before projection; the callers apply the projection's scale and
// offset.
float row0_x(const DrawPlan& plan, const gxruntime::plan::PlanVertex& v) {
  const float* r = plan.vertex_constants.posnormalmatrix[0];
  return r[0] * v.position[0] + r[1] * v.position[1] + r[2] * v.position[2] + r[3];
}

float row1_y(const DrawPlan& plan, const gxruntime::plan::PlanVertex& v) {
  const float* r = plan.vertex_constants.posnormalmatrix[1];
  return r[0] * v.position[0] + r[1] * v.position[1] + r[2] * v.position[2] + r[3];
}

// The texture a screen-spanning draw shows: the lowest map of a multi-map
// draw, else the single texture; 0 and false when it samples none.
bool sampled_address(const DrawPlan& plan, uint32_t& address) {
  if (plan.texture_map_mask != 0) {
    // The lowest set bit: mask 0b0110 picks map 1.
    const int map = std::countr_zero(plan.texture_map_mask);
    if (map < 8) {
      address = plan.textures[map].address;
      return true;
    }
    return false;
  }
  if (plan.single_texture.valid != 0) {
    address = plan.single_texture.address;
    return true;
  }
  return false;
}

}  // namespace

// Taking the vote also resets the counters and ages the row record, so it has side effects: a
// second call straight after returns 0 and clears the previous rows too.
int32_t gxcore_take_aspect_vote() {
  AspectState& s = state();
  const uint32_t a = s.near_16_9;
  const uint32_t b = s.near_4_3;
  int32_t vote = 0;
  // At least 32 votes are needed. With 20 wide and 12 narrow the result is 1; a 16 to 16 tie gives
  // -1.
  if (a + b >= 32) vote = b < a ? 1 : -1;
  s.near_16_9 = 0;
  s.near_4_3 = 0;
  // Must come before the clear, or the previous rows would be lost.
  std::memcpy(s.previous_rows, s.rows, kEdgeRows);
  std::memset(s.rows, 0, kEdgeRows);
  return vote;
}

void gxcore_set_aspect_scale(float scale) { state().scale = scale; }
float gxcore_aspect_scale() { return state().scale; }
void gxcore_set_edge_shift_enabled(bool on) { state().edge_shift = on; }
bool gxcore_edge_shift_enabled() { return state().edge_shift; }

void gxcore_reset_aspect_state() { state() = AspectState{}; }

void gxcore_count_aspect_vote(const DrawPlan& plan, const DrawFacts& facts) {
  const auto& m = plan.vertex_constants.projection;
  if (!facts.perspective || m[0][0] == 0.0f) return;
  // For a perspective projection this ratio is width over height: 4:3 gives 1.333 and 16:9 gives
  // 1.778. The windows leave a gap, so 1.5 counts for neither.
  const float r = std::fabs(m[1][1] / m[0][0]);
  if (r > 1.2f && r < 1.45f) ++state().near_4_3;
  if (r > 1.65f && r < 1.9f) ++state().near_16_9;
}

// Uses only the x scale and offset, with no divide by w, so the result is true NDC only for
// orthographic projections. An empty draw returns false and leaves the outputs untouched.
bool gxcore_draw_ndc_x_range(const DrawPlan& plan, float& min_x, float& max_x) {
  if (plan.vertices.empty()) return false;
  const auto& m = plan.vertex_constants.projection;
  min_x = INFINITY;
  max_x = -INFINITY;
  for (const auto& v : plan.vertices) {
    const float x = row0_x(plan, v) * m[0][0] + m[0][3];
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
  }
  return true;
}

// Returns the factor for the draw's x; 1 leaves it alone.
float gxcore_draw_aspect_scale(const DrawPlan& plan, const DrawFacts& facts) {
  const float s = state().scale;
  const auto& m = plan.vertex_constants.projection;
  if (s == 1.0f || m[0][0] == 0.0f) return 1.0f;
  if (facts.perspective) {
    // Only projections already near 16:9 are squeezed. The viewport value is doubled before the
    // test, so 160 of either sign is the smallest that passes.
    const float r = std::fabs(m[1][1] / m[0][0]);
    // Narrow viewports are the game's own picture-in-picture views.
    if (r > 1.65f && r < 1.9f && plan.viewport_valid != 0 && 2.0f * std::fabs(plan.viewport[0]) >= 320.0f)
      return s;
    return 1.0f;
  }
  if (m[3][3] != 1.0f) return 1.0f;
  float lo = 0.0f, hi = 0.0f;
  if (!gxcore_draw_ndc_x_range(plan, lo, hi)) return 1.0f;
  // Anything that does not reach both sides within 0.05 is squeezed without looking at its
  // texture.
  if (lo > -0.95f || hi < 0.95f) return s;
  // A full-screen layer showing a copy of the frame is already in the output
  // aspect; one showing art of its own is squeezed with the rest.
  uint32_t address = 0;
  if (!sampled_address(plan, address)) return 1.0f;
  if (gxcore_has_copy_texture(address) || gxcore_has_moved_xfb_copy(address)) return 1.0f;
  return s;
}

// Returns an x offset in NDC that moves side elements of a squeezed 2D layer back out to the
// screen edges, or 0. Results depend on draw order through the row record.
float gxcore_draw_edge_shift(const DrawPlan& plan, const DrawFacts& facts, float draw_scale) {
  AspectState& st = state();
  const SceneServices& services = scene_services();
  const auto& m = plan.vertex_constants.projection;
  if (services.split_has_view_state != nullptr && services.split_has_view_state()) return 0.0f;
  if (!st.edge_shift || !facts.orthographic || !(m[0][0] > 0.0f)) return 0.0f;
  // Where x = 0 and x = 640 land after the squeeze. With a scale of 2/640, an offset of -1 and a
  // draw_scale of 0.75 they are -0.75 and 0.75: symmetric and inside the limits, so the layer
  // qualifies.
  const float left = m[0][3] * draw_scale;
  const float right = (640.0f * m[0][0] + m[0][3]) * draw_scale;
  if (!(left >= -0.97f && left <= -0.5f && right <= 0.97f && std::fabs(left + right) <= 0.05f)) return 0.0f;
  if (plan.vertices.empty()) return 0.0f;
  // The gap the squeeze left on the right: 0.25 in that example.
  const float d = 1.0f - right;
  float u = INFINITY, v = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (const auto& vx : plan.vertices) {
    const float x = (row0_x(plan, vx) * m[0][0] + m[0][3]) * draw_scale;
    const float y = row1_y(plan, vx);
    u = std::min(u, x);
    v = std::max(v, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  // Holds only if no vertex gave a usable x, as when all are NaN.
  if (u > v) return 0.0f;
  if (u > 1.0f) return d;
  // Y becomes a row by dividing by 8: 100 gives row 12. The inner clamp comes before the cast
  // because converting an out-of-range float to an integer is undefined.
  const int32_t lo = std::clamp(static_cast<int32_t>(std::trunc(std::clamp(y0 * 0.125f, -1e6f, 1e6f))), 0,
                                static_cast<int32_t>(kEdgeRows) - 1);
  const int32_t hi = std::max(0, static_cast<int32_t>(std::trunc(std::clamp(y1 * 0.125f, -1e6f, 1e6f))));
  if (hi >= lo) {
    const int32_t top = std::min(hi, static_cast<int32_t>(kEdgeRows) - 1);
    const bool split = services.draw_capture_split_on != nullptr && services.draw_capture_split_on();
    const bool wide = (u < -0.9f && split) && v > 0.9f;
    // An element across the middle (a centred box, a dialogue line) holds its
    // rows in place, so the pieces beside it on those rows stay with it.
    if (!wide && u < 0.25f && v > -0.25f) {
      for (int32_t r = lo; r <= top; ++r) st.rows[r] = 1;
      return 0.0f;
    }
    for (int32_t r = lo; r <= top; ++r) {
      // The previous record matters when the side piece is drawn before the centred element that
      // holds its rows.
      if (st.rows[r] != 0 || st.previous_rows[r] != 0) return 0.0f;
    }
  }
  // Only elements wholly beyond a quarter from the centre move: one from 0.5 to 0.7 shifts by +d,
  // its mirror by -d. Wide ones reach the final 0.
  if (u > 0.25f) return d;
  if (v < -0.25f) return -d;
  return 0.0f;
}

}  // namespace vantor::gfx::gxcore
