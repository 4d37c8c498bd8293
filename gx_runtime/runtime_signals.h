// What the diagnostics ask of the GX runtime: how many frames its decoder
// dropped, and the quit request that stops the main loop and the run loop.
// Any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "gx_runtime/decode/decode_thread.h"

// Frames the GX decoder dropped after rejecting a FIFO stream.
inline uint32_t gx_decode_failures() { return gx_decode_failure_count(); }

// Raised once by whoever wants the program to stop; read by the loops.
inline std::atomic<bool> gx_quit_requested{false};
// Raises the quit request; returns the previous value.
inline bool dol_vantor_request_quit() { return gx_quit_requested.exchange(true); }
