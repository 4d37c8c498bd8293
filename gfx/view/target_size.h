// The logical size of the render target (the EFB size of the VI mode, or the
// offscreen target's own size while offscreen rendering runs) and the scaling
// of viewports and scissors from logical to target pixels. The renderer core
// (its frame begin), the gxcore renderer (draws and copies) and the GX layer
// (its viewport, scissor and copies) all scale through here; main thread.
#pragma once

#include "gfx/frame/packet.h"

#include <cstdint>
#include <utility>

namespace vantor::gfx {

using TargetSize = std::pair<uint32_t, uint32_t>;

TargetSize logical_target_size();
Viewport scale_viewport_to_target(const Viewport& viewport);

// The rules themselves, for a logical size L and a target size T: unchanged
// when any of the four sizes is 0. A viewport is multiplied by T / L per axis
// (its depth range kept); a scissor's edges are rounded outwards (the left
// and top down, the right and bottom up) and clamped to the target, so that
// the scaled rectangle covers every target pixel the logical one touches.
Viewport scale_viewport(const Viewport& viewport, TargetSize logical, TargetSize target);
ScissorRect scale_scissor(const ScissorRect& scissor, TargetSize logical, TargetSize target);

}  // namespace vantor::gfx
