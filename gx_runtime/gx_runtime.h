// The GX runtime's start-up and shutdown as program_main drives them: the
// configuration record, the renderer start, the per-frame and idle callbacks
// of the main loop, the start of the game and GX threads, the renderer's gap
// counters at exit, and the window's keyboard state that the pages over the
// game read.
//
// Everything here is called on the main thread, except keyboard_key_down,
// which the game thread asks.
#pragma once

#include <cstdint>

struct RunRequest;

// Filled by program_main, read once by gx_runtime_init.
struct GxRuntimeConfig {
  const char* title;  // null: the runtime's own default
  uint32_t width;     // 0: 1280
  uint32_t height;    // 0: 960
  bool vsync;
  bool texture_dump;
  bool renderer_log;
  bool gfx_log;
  bool force_untextured;
  void (*font_loader)();    // called once the renderer's user interface is ready; may be null
  uint32_t msaa_samples;    // 1 or 4
  uint32_t max_anisotropy;  // 1, 2, 4, 8 or 16
};

// Window, renderer, audio stream and the host hook table. False when the
// renderer cannot be started (the runtime has reported why).
bool gx_runtime_init(int argc, char** argv, const GxRuntimeConfig* config);
// Shutdown counts, trace file, host hook table and audio stream. Safe to call
// when gx_runtime_init was never called (the call mode).
void gx_runtime_shutdown();

using GxFrameCallback = void (*)();
// Called by the main loop once per game frame.
void gx_set_frame_tick(GxFrameCallback callback);
// Called by the main loop while it pumps window events.
void gx_set_idle_callback(GxFrameCallback callback);

using GxGameEntry = int (*)(RunRequest* request);
// Runs entry(request) on the game thread beside the GX decode and plan
// threads and runs the main loop on the calling thread; returns when the run
// is over and every thread is joined, with the request's results filled.
void gx_threads_start(GxGameEntry entry, RunRequest* request);

// Whether start-up chose the GX layer as renderer (DOL_GX_CORE=0) over the
// gxcore renderer.
bool gx_runtime_layer_path();

// Whether a texture-object (0-7) or palette (0-19) load waits for the next
// draw.
bool gx_texture_slot_pending(uint8_t slot);
bool gx_tlut_slot_pending(uint8_t index);

// Publishes the renderer's gap counters into the gap registry; once, at exit.
void gx_report_gaps();
// Whether the gxcore renderer draws (DOL_GX_CORE not starting with '0'), as
// gx_runtime_init decided; true before it ran.
bool gx_gxcore_path();

// Whether the key (an SDL scancode) is down in the window's keyboard state;
// false before the renderer is up.
bool keyboard_key_down(int scancode);
