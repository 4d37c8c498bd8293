// The live host hook table and its forwarders.
#include "machine/hle/host_hooks.h"

namespace {
HostHooks live_hooks{};
}  // namespace

void host_hooks_install(const HostHooks* table) { live_hooks = table != nullptr ? *table : HostHooks{}; }

void host_hooks_clear() { host_hooks_install(nullptr); }

bool host_quit_requested() { return live_hooks.quit_requested != nullptr && live_hooks.quit_requested(); }

void host_fifo_write(uint64_t value, uint32_t size) {
  if (live_hooks.fifo_write != nullptr) live_hooks.fifo_write(value, size);
}

void host_set_memory_access(GuestMemoryAccessFn function, Machine* context) {
  if (live_hooks.set_memory_access != nullptr) live_hooks.set_memory_access(function, context);
}

uint32_t host_vi_next_framebuffer(uint32_t address) {
  return live_hooks.vi_next_framebuffer != nullptr ? live_hooks.vi_next_framebuffer(address) : 0;
}

void host_vi_flush() {
  if (live_hooks.vi_flush != nullptr) live_hooks.vi_flush();
}
