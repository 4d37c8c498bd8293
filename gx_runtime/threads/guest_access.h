// The guest-memory accessor the machine hands the GX runtime, and the
// resolver in front of it that the stream front end reads guest memory
// through. Reads inside the guest RAM view take a fast path without asking
// the accessor; anything else is the accessor's to answer.
//
// Installed on the main thread before the GX threads start (or after they
// are joined); the resolver runs on the decoding thread.
#pragma once

#include <cstdint>

#include "machine/hle/host_hooks.h"
#include "machine/memory/guest_resolver.h"

// The accessor and its context; null takes the resolver away from the front
// end and the render sink. Every install resets the front end's failure,
// which is how a failed front end comes back into use.
void gx_set_memory_accessor(GuestMemoryAccessFn function, Machine* context);

// The guest RAM view the fast path reads (null: none).
void gx_set_guest_ram_view(uint8_t* ram, uint32_t size);
// While a trace is armed every read goes to the accessor.
void gx_set_trace_armed(bool armed);

// The front end's resolver callback (user: unused).
bool gx_resolve_guest_read(void* user, uint32_t address, uint32_t size, uint32_t kind, uint32_t tag,
                           GuestSpan* span);
