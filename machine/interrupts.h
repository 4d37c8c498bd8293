// Guest time, video timing and interrupt delivery between blocks, and the
// host side of the guest OS's lazy FPU switch. Game thread only.
#pragma once

#include "machine/machine.h"

// Called by the run loop before every block dispatch.
void retrace_tick(Machine* m);

// The guest OS's FP-unavailable handler, done on the host: returns from the
// exception to srr0 with MSR.FP set and the FP-unavailable bit cleared.
// Called by the run loop when a block ends with that bit pending, and by
// host-to-guest calls made while the guest has the FPU off.
void switch_fpu_context(Machine* m);
