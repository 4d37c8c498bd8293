// What the dispatcher's continuations for the guest routines the co-op mode
// runs for player 2 (character file, body loads, test actor, form moves,
// script), at the sentinels 0x7FFF0040..0x7FFF0070, answer. The co-op mode
// runs them (coop/coop_continuations.h); the dispatcher reaches them through
// its services table.
#pragma once

#include <cstdint>

#include "machine/cpu/machine.h"

enum class CoopContinuation {
  unarmed,   // nothing waits at this sentinel
  consumed,  // the continuation ran; the PC is consumed
  declined,  // armed, but it let the PC go (form moves only)
};
