// The GX layer's viewport and scissor: the game sets them in EFB pixels (its
// render mode's frame buffer), the renderer draws into targets of another
// size. The setters keep the logical rectangle, scale it to the current
// render target and record the result as a command of the open pass; the
// unscaled forms take target pixels and keep only the scaled rectangle.
//
// They belong to the GX layer, but live in the renderer core because the
// gxcore renderer, which the layer table puts beside the GX layer rather than
// below it, records its draws' viewports and scissors through them as well;
// the GX layer's state reads the four rectangles here. Main thread.
#pragma once

#include "gfx/frame/packet.h"

namespace vantor::gx {

// The last rectangles set: logical (EFB pixels) and as recorded (target
// pixels). A new process starts at the whole 640 x 480 EFB.
struct ViewRects {
  gfx::Viewport viewport{0.0f, 0.0f, 640.0f, 480.0f, 0.0f, 1.0f};
  gfx::Viewport viewport_scaled{0.0f, 0.0f, 640.0f, 480.0f, 0.0f, 1.0f};
  gfx::ScissorRect scissor{0, 0, 640, 480};
  gfx::ScissorRect scissor_scaled{0, 0, 640, 480};
};
const ViewRects& view_rects();
// Back to the start-up rectangles (tests, a quick-state load).
void reset_view_rects();

void gx_set_viewport(const gfx::Viewport& viewport);
void gx_set_viewport_unscaled(const gfx::Viewport& viewport);
void gx_set_scissor(const gfx::ScissorRect& scissor);
void gx_set_scissor_unscaled(const gfx::ScissorRect& scissor);
// The scissor rule of scale_scissor for the logical and the current target
// size; used by the copies for their source rectangles.
void scale_scissor_to_target(gfx::ScissorRect* out, const gfx::ScissorRect& scissor);

// What a frame opens with: the logical rectangles scaled to a target of
// that size (the renderer core's frame_view hook).
void gx_frame_view(uint32_t target_width, uint32_t target_height, gfx::Viewport* viewport,
                   gfx::ScissorRect* scissor);

}  // namespace vantor::gx
