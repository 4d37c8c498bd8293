// The GX layer's viewport and scissor setters (see gx_view.h).
#include "gfx/view/gx_view.h"

#include "gfx/view/target_size.h"

namespace vantor::gx {

namespace {

ViewRects g_rects;  // main thread

}  // namespace

const ViewRects& view_rects() { return g_rects; }
// Resets the record only: no viewport or scissor command is issued, so an open pass keeps what it
// was last given.
void reset_view_rects() { g_rects = ViewRects{}; }

void gx_set_viewport(const gfx::Viewport& viewport) {
  g_rects.viewport = viewport;
  gx_set_viewport_unscaled(gfx::scale_viewport_to_target(viewport));
}

void gx_set_viewport_unscaled(const gfx::Viewport& viewport) {
  // The logical viewport stays as it was, so gx_frame_view still works from the last
  // gx_set_viewport and ignores rectangles given here.
  g_rects.viewport_scaled = viewport;
  gfx::set_viewport(viewport);
}

void gx_set_scissor(const gfx::ScissorRect& scissor) {
  g_rects.scissor = scissor;
  gfx::ScissorRect scaled;
  scale_scissor_to_target(&scaled, scissor);
  gx_set_scissor_unscaled(scaled);
}

void gx_set_scissor_unscaled(const gfx::ScissorRect& scissor) {
  g_rects.scissor_scaled = scissor;
  gfx::set_scissor(scissor);
}

// The result is complete before it is stored, so `out` may point at `scissor` itself; it must not
// be null.
void scale_scissor_to_target(gfx::ScissorRect* out, const gfx::ScissorRect& scissor) {
  *out = gfx::scale_scissor(scissor, gfx::logical_target_size(), gfx::current_target_size());
}

void gx_frame_view(uint32_t target_width, uint32_t target_height, gfx::Viewport* viewport,
                   gfx::ScissorRect* scissor) {
  // Only the target size comes from the caller. The scaled rectangles in g_rects are left alone,
  // so view_rects() does not show this result.
  const gfx::TargetSize logical = gfx::logical_target_size();
  const gfx::TargetSize target{target_width, target_height};
  *viewport = gfx::scale_viewport(g_rects.viewport, logical, target);
  *scissor = gfx::scale_scissor(g_rects.scissor, logical, target);
}

}  // namespace vantor::gx
