// Host-to-guest calls: host code (SDK emulation, co-op mode, the camera's
// collision test) runs one guest function to its return and gets its result,
// with the caller's registers left as it found them. Runs nested on the
// thread that runs guest code, usually inside a hook; calls may nest.
#pragma once

#include <cstdint>

#include "machine/cpu/machine.h"

// The return address given to the called function.
inline constexpr uint32_t GUEST_CALL_SENTINEL = 0x0BADF010;
inline constexpr uint32_t GUEST_CALL_DEFAULT_LIMIT = 50000000;

// Calls the guest function at `address` with the first min(count, 8) words of
// `args` in r3..r10 and `f1` in both halves of f1. True when it returned
// within `limit` blocks; `result`, when given, then holds r3. False when it
// raised an exception, reached a PC without code or ran out of blocks. The
// registers (gpr, FPRs, pc, lr, ctr, cr, xer, fpscr, msr) and the low half of
// `pending` are restored in every case; memory writes stay.
bool guest_call_limited(Machine* m, uint32_t address, const uint32_t* args, int count, double f1,
                        uint32_t* result, uint32_t limit);
bool guest_call(Machine* m, uint32_t address, const uint32_t* args, int count, double f1, uint32_t* result);

// KV_GUEST_CALL_LOG and KV_COOP_TOME_COPY are read once, at the first call;
// this forgets them and the count of logged calls. For tests.
void guest_call_switches_reset();
