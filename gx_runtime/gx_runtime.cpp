// The GX runtime's start-up while no renderer is built into the program: the
// start succeeds without a window, the game runs on the calling thread (the
// single-threaded mode), no key is ever down and there are no renderer gaps.
// The quit request is answered all the same, so that a quit from a page or
// the watchdog stops the run loop.
#include "gx_runtime/gx_runtime.h"

#include "gx_runtime/runtime_signals.h"
#include "machine/hle/host_hooks.h"

#include <atomic>

namespace {

// Main thread writes; the main loop would read them.
std::atomic<GxFrameCallback> frame_tick{nullptr};
std::atomic<GxFrameCallback> idle_callback{nullptr};

bool answer_quit_requested() { return gx_quit_requested.load(); }

}  // namespace

bool gx_runtime_init(int, char**, const GxRuntimeConfig*) {
  HostHooks table{};
  table.quit_requested = answer_quit_requested;
  host_hooks_install(&table);
  return true;
}

void gx_runtime_shutdown() { host_hooks_clear(); }

void gx_set_frame_tick(GxFrameCallback callback) { frame_tick.store(callback); }

void gx_set_idle_callback(GxFrameCallback callback) { idle_callback.store(callback); }

void gx_threads_start(GxGameEntry entry, RunRequest* request) { entry(request); }

void gx_report_gaps() {}

bool keyboard_key_down(int) { return false; }
