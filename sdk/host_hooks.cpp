// The live host hook table and its forwarders.
#include "sdk/host_hooks.h"

namespace {
HostHooks live_hooks{};
}  // namespace

void host_hooks_install(const HostHooks* table) { live_hooks = table != nullptr ? *table : HostHooks{}; }

void host_hooks_clear() { host_hooks_install(nullptr); }

bool host_quit_requested() { return live_hooks.quit_requested != nullptr && live_hooks.quit_requested(); }
