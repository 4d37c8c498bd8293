// What the diagnostics ask of the GX runtime: how many frames its decoder
// dropped, and the quit request that stops the main loop and the run loop,
// with what asked for it. Any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "gx_runtime/decode/decode_thread.h"

// Frames the GX decoder dropped after rejecting a FIFO stream.
inline uint32_t gx_decode_failures() { return gx_decode_failure_count(); }

// What asked the program to stop, when something outside the game did.
enum class QuitCause : int32_t {
  none = 0,
  window_closed,     // the window's close button, or the window system's quit
  window_destroyed,  // another program destroyed the window
  display_lost,      // the connection to the display broke
  page,              // a page's Quit (the menus, "Not responding")
  terminate,         // a termination request (SIGTERM)
  interrupt,         // Ctrl+C (SIGINT)
};

// Raised once by whoever wants the program to stop; read by the loops.
inline std::atomic<bool> gx_quit_requested{false};
// The cause of the first request; stays for the rest of the run.
inline std::atomic<int32_t> gx_quit_cause{0};
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler raises the request");

// Raises the quit request, noting its cause unless an earlier one is noted;
// returns the previous request. Safe inside a signal handler.
inline bool gx_request_quit(QuitCause cause) {
  int32_t none = 0;
  gx_quit_cause.compare_exchange_strong(none, static_cast<int32_t>(cause));
  return gx_quit_requested.exchange(true);
}
inline QuitCause gx_quit_cause_noted() { return static_cast<QuitCause>(gx_quit_cause.load()); }
// A page's Quit; returns the previous request.
inline bool dol_vantor_request_quit() { return gx_request_quit(QuitCause::page); }
// The program's exit code once it has stopped: 0 unless a run that was
// asked for could not do its work.
inline std::atomic<int> gx_exit_code{0};
