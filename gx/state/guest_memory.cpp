// The GX layer's guest reads through the runtime's resolver (see
// guest_memory.h).
#include "gx/state/guest_memory.h"

#include "gx_runtime/threads/guest_access.h"

namespace vantor::gx {

bool gx_resolve_guest_memory(uint32_t address, uint32_t length, uint32_t access, int32_t purpose,
                             const uint8_t** host, uint32_t* available) {
  if (host != nullptr) *host = nullptr;
  if (available == nullptr) return false;
  *available = 0;
  if (host == nullptr || length == 0) return false;
  const uint32_t kind = access == GUEST_ACCESS_VIRTUAL || access == GUEST_ACCESS_PHYSICAL ? access : 0;
  const uint32_t tag = purpose >= 1 && purpose <= 6 ? static_cast<uint32_t>(purpose) : 0;
  GuestSpan span{};
  if (!gx_resolve_guest_read(nullptr, address, length, kind, tag, &span)) return false;
  *host = span.host;
  *available = span.available;
  return true;
}

}  // namespace vantor::gx
