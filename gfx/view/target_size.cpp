// Logical target size, viewport and scissor scaling (see target_size.h).
#include "gfx/view/target_size.h"

#include "gx_runtime/vi_state.h"

#include <algorithm>
#include <cmath>

namespace vantor::gfx {

namespace {

// A zero logical size would divide by zero, and a zero target would shrink the rectangle to
// nothing.
bool any_zero(TargetSize logical, TargetSize target) {
  return logical.first == 0 || logical.second == 0 || target.first == 0 || target.second == 0;
}

}  // namespace

TargetSize logical_target_size() {
  // Logical and current target size are then equal, so both scale factors are 1.
  if (offscreen_active()) return current_target_size();
  const EfbSize efb = efb_size();
  return {efb.width, efb.height};
}

Viewport scale_viewport(const Viewport& v, TargetSize logical, TargetSize target) {
  if (any_zero(logical, target)) return v;
  const float sx = float(target.first) / float(logical.first);
  const float sy = float(target.second) / float(logical.second);
  return {v.left * sx, v.top * sy, v.width * sx, v.height * sy, v.znear, v.zfar};
}

Viewport scale_viewport_to_target(const Viewport& viewport) {
  return scale_viewport(viewport, logical_target_size(), current_target_size());
}

ScissorRect scale_scissor(const ScissorRect& s, TargetSize logical, TargetSize target) {
  if (any_zero(logical, target)) return s;
  const float sx = float(target.first) / float(logical.first);
  const float sy = float(target.second) / float(logical.second);
  // The clamp comes before the cast because converting an out-of-range floating-point value to
  // uint32_t is undefined. Double holds every uint32_t bound exactly, which float does not.
  const auto floor_to = [](float value, uint32_t low, uint32_t high) {
    return uint32_t(std::clamp<double>(std::floor(double(value)), double(low), double(high)));
  };
  const auto ceil_to = [](float value, uint32_t low, uint32_t high) {
    return uint32_t(std::clamp<double>(std::ceil(double(value)), double(low), double(high)));
  };
  const uint32_t x0 = floor_to(float(s.x) * sx, 0, target.first);
  const uint32_t y0 = floor_to(float(s.y) * sy, 0, target.second);
  // In 64 bits: a rectangle from the guest may reach past 2^32.
  const uint32_t x1 = ceil_to(float(uint64_t(s.x) + s.width) * sx, x0, target.first);
  // The near edge is the lower bound, so the subtraction below cannot wrap. A scissor wholly past
  // the target ends up empty: at y 500 of 480 on a 960 target, both edges clamp to 960 and the
  // height is 0.
  const uint32_t y1 = ceil_to(float(uint64_t(s.y) + s.height) * sy, y0, target.second);
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace vantor::gfx
