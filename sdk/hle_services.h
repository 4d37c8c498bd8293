// The SDK emulation's part of the hook layer's services table
// (machine/hle/hle_services.h): its per-run state, its guest addresses, the
// callback injection's steps and the GX host path's continuations. Program
// entry puts them into the table. Game thread, and the installer's steps on
// the main thread before the game thread starts.
#pragma once

#include <cstdint>

struct Machine;

// The pad read's logs and one-shot frame, the completion queue, the callback
// injection, the card emulation, the GX host path and the skip-intro
// progress, back at their start.
void sdk_hle_reset_run_state();
// The sound-library counters' and the GX host path's guest addresses.
void sdk_hle_resolve_names();
// The pad read's last scripted buttons, stick and analog A, back at zero.
void sdk_input_script_reset();
// At 0x7FFF0000: the callback injection's next step (the callback with its
// channel and result, the scheduler's enable and reschedule, the saved
// context's reload). False when no injection is in progress.
bool sdk_callback_injection_resume(Machine* m);
// At 0x7FFF0010 (GXCallDisplayList) and 0x7FFF0020 (GXBegin): the GX host
// path's continuation when it is pending; false otherwise.
bool sdk_gx_continuation(Machine* m, uint32_t pc);
