// Logical target size and viewport scaling (see target_size.h).
#include "gxcore/pipeline/target_size.h"

#include "gx_runtime/vi_state.h"

namespace vantor::gfx::gxcore {

std::pair<uint32_t, uint32_t> logical_target_size() {
  // Offscreen, logical and actual size are the same, so viewports scale by 1.
  if (offscreen_active()) return current_target_size();
  const EfbSize efb = efb_size();
  return {efb.width, efb.height};
}

Viewport scale_viewport(const Viewport& v, std::pair<uint32_t, uint32_t> logical,
                        std::pair<uint32_t, uint32_t> target) {
  // Also keeps the divisions below from dividing by zero.
  if (logical.first == 0 || logical.second == 0 || target.first == 0 || target.second == 0) return v;
  // From 640x480 to 1280x960 both factors are 2: a left of 10 becomes 20. The depth range is
  // passed through unscaled.
  const float sx = float(target.first) / float(logical.first);
  const float sy = float(target.second) / float(logical.second);
  return {v.left * sx, v.top * sy, v.width * sx, v.height * sy, v.znear, v.zfar};
}

Viewport scale_viewport_to_target(const Viewport& viewport) {
  return scale_viewport(viewport, logical_target_size(), current_target_size());
}

}  // namespace vantor::gfx::gxcore
