// The GX layer's reads of guest memory (display lists, vertex and XF
// arrays, textures, palettes, copy destinations): through the one resolver
// the GX runtime registers while its guest-memory accessor is installed
// (it maps a guest range to a host pointer and the bytes available there,
// and records the reads while a trace is armed). Main thread.
#pragma once

#include <cstdint>

#include "gx_runtime/emit/emit_buffer.h"

namespace vantor::gx {

// Access kinds and purposes the layer asks with; the runtime's resolver
// passes access 1 and 2 and purposes 1-6 on and reads every other number
// as 0.
enum GuestAccess : uint32_t { GUEST_ACCESS_ANY = 0, GUEST_ACCESS_VIRTUAL = 1, GUEST_ACCESS_PHYSICAL = 2 };
enum GuestPurpose : int32_t {
  GUEST_PURPOSE_DISPLAY_LIST = 2,
  GUEST_PURPOSE_ARRAY = 3,
  GUEST_PURPOSE_TEXTURE = 4,
  GUEST_PURPOSE_TLUT = 5,
  GUEST_PURPOSE_COPY = 6,
};

// The resolver and its context; clearing removes both.
void gx_set_guest_resolver(GxGuestResolverFn resolver, void* context);
void gx_clear_guest_resolver();

// The host pointer of `length` bytes at `address` and the bytes available
// from it. Always sets the out pointer to null and the available count to 0
// first; false without an out place, for a length of 0, with no resolver,
// or when the range does not resolve whole.
bool gx_resolve_guest_memory(uint32_t address, uint32_t length, uint32_t access, int32_t purpose,
                             const uint8_t** host, uint32_t* available);

}  // namespace vantor::gx
