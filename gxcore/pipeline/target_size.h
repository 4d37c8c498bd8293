// The logical size of the render target (the EFB size of the VI mode, or the
// offscreen target's own size while offscreen rendering runs) and the scaling
// of a viewport from logical to target pixels. Used by the copy pass, the GX
// layer's viewport and copies, and the draw submission's EFB scale; main
// thread.
#pragma once

#include "gfx/frame/packet.h"

#include <cstdint>
#include <utility>

namespace vantor::gfx::gxcore {

std::pair<uint32_t, uint32_t> logical_target_size();
Viewport scale_viewport_to_target(const Viewport& viewport);
// The rule itself: unchanged when any of the four sizes is 0.
Viewport scale_viewport(const Viewport& viewport, std::pair<uint32_t, uint32_t> logical,
                        std::pair<uint32_t, uint32_t> target);

}  // namespace vantor::gfx::gxcore
