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
// which is how a failed front end comes back into use. The GX layer's own
// resolver is registered with it and cleared with it.
void gx_set_memory_accessor(GuestMemoryAccessFn function, Machine* context);
bool gx_memory_accessor_installed();

// The guest RAM view the fast path reads (null: none).
void gx_set_guest_ram_view(uint8_t* ram, uint32_t size);
// While a trace is armed every read goes to the accessor.
void gx_set_trace_armed(bool armed);

// The front end's resolver callback (user: unused).
bool gx_resolve_guest_read(void* user, uint32_t address, uint32_t size, uint32_t kind, uint32_t tag,
                           GuestSpan* span);

// The resolver the runtime registers with the GX layer: the layer's reads
// through the accessor, access 1 and 2 passed on and any other as 0,
// purposes 1-6 passed on and any other as 0; false while no accessor is
// installed.
bool gx_layer_guest_resolver(void* context, uint32_t address, uint32_t length, uint32_t access,
                             int32_t purpose, const uint8_t** host, uint32_t* available);

// The bytes of guest memory from `host` to the end of the store it lies in
// (main memory as the guest RAM view shows it, or an extra region); 0 for a
// pointer into none of them.
uint64_t gx_guest_bytes_behind(const uint8_t* host);
