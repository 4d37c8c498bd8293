// The video interface state on the render side: the current render mode with
// the EFB and XFB sizes that follow from it, the framebuffer shown and the one
// pending, and the black flag. Written and read on the presenting thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::gfx {

// The SDK's 60-byte render mode, host byte order; only these fields are
// filled, every other byte is zero.
struct RenderMode {
  uint32_t tv_mode;
  uint16_t fb_width;  // EFB width
  uint16_t efb_height;
  uint16_t xfb_height;
  uint8_t unused_10[4];
  uint16_t vi_width;
  uint16_t vi_height;
  uint8_t unused_18[42];
};
static_assert(sizeof(RenderMode) == 60);
static_assert(offsetof(RenderMode, xfb_height) == 8);
static_assert(offsetof(RenderMode, vi_width) == 14);
static_assert(offsetof(RenderMode, vi_height) == 16);

struct EfbSize {
  uint32_t width;
  uint32_t height;
};

// Copies the mode (null clears it) and asks the window for a resize when the
// EFB size changed.
void vi_configure(const RenderMode* mode);
void restore_render_mode(const RenderMode* mode);
const RenderMode* current_render_mode();  // null while none is set
// (fbWidth, efbHeight) of the mode; 640 x 480 without one.
EfbSize efb_size();
// fbWidth (640 when 0) by xfbHeight (else efbHeight, else 480); 640 x 480
// without a mode.
EfbSize xfb_size();
void vi_set_next_framebuffer(uint32_t address);
// Shows the pending framebuffer (when there is one) and returns it.
uint32_t vi_flush();
uint32_t next_xfb();
uint32_t current_xfb();
void vi_set_black(int32_t flag);
bool vi_black();
void restore_vi_black(bool black);

// The window's resize request, filled by the renderer when it starts.
void set_resize_request(void (*request)());

}  // namespace vantor::gfx
