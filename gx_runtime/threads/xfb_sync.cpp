// XFB read-back for game reads, through the renderer's copy registry.
#include "gx_runtime/threads/xfb_sync.h"

#include <cstdio>

#include "platform/hook_census.h"
#include "platform/log_line.h"

namespace {

// Installed on the main thread before the game thread starts.
XfbSyncHooks g_hooks;

constexpr uint32_t kAddressMask = 0x1FFFFFF;
constexpr uint32_t kWaitMs = 200;

void on_main(const std::function<void()>& call) {
  if (g_hooks.run_on_main) {
    g_hooks.run_on_main(&call);
  } else {
    call();
  }
}

}  // namespace

void xfb_sync_install(const XfbSyncHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : XfbSyncHooks{}; }

bool dol_vantor_xfb_ram_sync(uint32_t address) {
  if (!g_hooks.copy_number || !g_hooks.wait_ram) return false;
  const uint32_t physical = address & kAddressMask;
  // The number belongs to the last XFB copy in stream order before this read.
  uint64_t number = 0;
  on_main([&] { number = g_hooks.copy_number(physical); });
  const int32_t waited = g_hooks.wait_ram(physical, number, kWaitMs);
  log_topic_out(
      "xfb", "the game reads 0x%08X: copy %llu %s%d ms", physical, static_cast<unsigned long long>(number),
      waited < 0 ? "not read back in " : "read back after ", waited < 0 ? int32_t{kWaitMs} : waited);
  return waited >= 0;
}

void dol_vantor_xfb_texture(uint32_t address, uint32_t to) {
  if (!g_hooks.move_copy) return;
  on_main([&] { g_hooks.move_copy(address, to); });
}

void xfb_sync_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(XfbSyncHooks, copy_number),
      HOOK_SLOT(XfbSyncHooks, wait_ram),
      HOOK_SLOT(XfbSyncHooks, move_copy),
      HOOK_SLOT(XfbSyncHooks, run_on_main),
  };
  static_assert(hook_slots_cover<XfbSyncHooks>(slots));
  census.add("XfbSyncHooks", g_hooks, slots);
}
