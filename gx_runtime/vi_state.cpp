// The render side's VI state.
#include "gx_runtime/vi_state.h"

#include <cstring>

namespace vantor::gfx {

namespace {

// Holds the render mode, two framebuffer addresses and the black flag in one unlocked global, and
// derives the buffer sizes from them. An address set by vi_set_next_framebuffer becomes the shown
// one only at vi_flush, while a new mode takes effect at once.
struct ViState {
  RenderMode mode{};
  bool mode_set = false;
  uint32_t shown = 0;
  uint32_t pending = 0;
  bool black = false;
};
ViState vi;
void (*resize_request)() = nullptr;

}  // namespace

void vi_configure(const RenderMode* mode) {
  const EfbSize before = efb_size();
  if (mode != nullptr) {
    std::memcpy(&vi.mode, mode, sizeof vi.mode);
    vi.mode_set = true;
  } else {
    vi.mode = RenderMode{};
    vi.mode_set = false;
  }
  const EfbSize after = efb_size();
  // Compares resulting sizes, not modes: clearing a 640 by 480 mode asks for no resize, because
  // the default is the same.
  if ((before.width != after.width || before.height != after.height) && resize_request != nullptr)
    resize_request();
}

void restore_render_mode(const RenderMode* mode) { vi_configure(mode); }

const RenderMode* current_render_mode() { return vi.mode_set ? &vi.mode : nullptr; }

EfbSize efb_size() {
  if (!vi.mode_set) return {640, 480};
  return {vi.mode.fb_width, vi.mode.efb_height};
}

EfbSize xfb_size() {
  if (!vi.mode_set) return {640, 480};
  // A zero width or height falls back on its own, so a mode that lacks only xfb_height uses
  // efb_height.
  const uint32_t width = vi.mode.fb_width != 0 ? vi.mode.fb_width : 640;
  const uint32_t height = vi.mode.xfb_height != 0   ? vi.mode.xfb_height
                          : vi.mode.efb_height != 0 ? vi.mode.efb_height
                                                    : 480;
  return {width, height};
}

void vi_set_next_framebuffer(uint32_t address) { vi.pending = address & 0x1FFFFFFF; }

uint32_t vi_flush() {
  // With nothing pending the shown address stays; the pending one is not cleared, so another flush
  // returns it again.
  if (vi.pending != 0) vi.shown = vi.pending;
  return vi.pending;
}

uint32_t next_xfb() { return vi.pending; }
uint32_t current_xfb() { return vi.shown; }
void vi_set_black(int32_t flag) { vi.black = flag != 0; }
bool vi_black() { return vi.black; }
void restore_vi_black(bool black) { vi.black = black; }
void set_resize_request(void (*request)()) { resize_request = request; }

}  // namespace vantor::gfx
