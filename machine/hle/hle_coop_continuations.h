// The dispatcher's continuations for the guest routines the co-op mode runs
// for player 2 (character file, body loads, test actor, form moves, script),
// at the sentinels 0x7FFF0040..0x7FFF0070.
#pragma once

#include <cstdint>

#include "machine/cpu/machine.h"

enum class CoopContinuation {
  unarmed,   // nothing waits at this sentinel
  consumed,  // the continuation ran; the PC is consumed
  declined,  // armed, but it let the PC go (form moves only)
};

// Runs the continuation armed at `pc`, a co-op sentinel.
CoopContinuation hle_coop_continuation(Machine* m, uint32_t pc);
