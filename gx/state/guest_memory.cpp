// The GX layer's guest reads through the registered resolver (see
// guest_memory.h).
#include "gx/state/guest_memory.h"

namespace vantor::gx {

namespace {

// Main thread.
GxGuestResolverFn resolver = nullptr;
void* resolver_context = nullptr;

}  // namespace

// Replaces an earlier registration. The context is stored as given and handed back on each
// resolve, so it must outlive the registration.
void gx_set_guest_resolver(GxGuestResolverFn callback, void* context) {
  resolver = callback;
  resolver_context = context;
}

void gx_clear_guest_resolver() {
  resolver = nullptr;
  resolver_context = nullptr;
}

bool gx_resolve_guest_memory(uint32_t address, uint32_t length, uint32_t access, int32_t purpose,
                             const uint8_t** host, uint32_t* available) {
  if (host != nullptr) *host = nullptr;
  if (available == nullptr) return false;
  *available = 0;
  // Refused here, after the out places were cleared, so a caller reads null and 0.
  if (host == nullptr || length == 0 || resolver == nullptr) return false;
  // A failing resolver may have written partial results, so both are cleared again below.
  if (resolver(resolver_context, address, length, access, purpose, host, available)) return true;
  *host = nullptr;
  *available = 0;
  return false;
}

}  // namespace vantor::gx
