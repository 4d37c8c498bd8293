// The renderer core behind the GX runtime's renderer-core table: window,
// device and frame pipeline start-up, the frame calls, the VI output, the
// window's events, keyboard, aspect and size, and the SDL audio stream.
// Program entry installs it once, on the main thread, before the GX runtime
// starts. Without a display the table stays empty and the runtime runs with
// the renderer down.
#pragma once

#include <cstdint>

namespace vantor::gfx {

// Whether a window can be opened: an X or Wayland display is named, or SDL is
// told a video driver of its own (every value must be set and not empty).
bool runtime_display_available(const char* x_display, const char* wayland_display, const char* video_driver);

// Fills the renderer-core table when a display is available (from the
// environment); otherwise empties it and says so on the standard error
// stream. Returns whether the renderer's slots were filled.
bool install_runtime_renderer();
// Empties the table (tests).
void uninstall_runtime_renderer();
// Fills the runtime's frame-timing table with the window's display and modes
// and the present path's pacing and in-between frames.
void install_runtime_frame_timing();

// Draws and copies the table's draw and copy slots turned away while the
// gxcore renderer has not taken them yet.
uint64_t runtime_skipped_draws();
uint64_t runtime_skipped_copies();

}  // namespace vantor::gfx
