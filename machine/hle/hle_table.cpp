// The hook slot table and the placement rule every installer but the SDK
// tables follows: the first installer to claim a field keeps it.
#include "machine/hle/hooks.h"

HookSlot hook_slots[HOOK_SLOT_COUNT];
uint8_t hooked_words[HOOK_SLOT_COUNT];
HookFlags hook_flags;

namespace {

bool place(uint32_t address, HookFn fn, bool notify, bool both_free) {
  HookSlot* slot = hook_slot_of(address);
  if (slot == nullptr || fn == nullptr) return false;
  HookFn& field = notify ? slot->notify : slot->replace;
  if (field != nullptr) return false;
  if (both_free && (slot->replace != nullptr || slot->notify != nullptr)) return false;
  field = fn;
  return true;
}

}  // namespace

bool hook_place_replace(uint32_t address, HookFn fn) { return place(address, fn, false, false); }
bool hook_place_notify(uint32_t address, HookFn fn) { return place(address, fn, true, false); }
bool hook_place_replace_both_free(uint32_t address, HookFn fn) { return place(address, fn, false, true); }
bool hook_place_notify_both_free(uint32_t address, HookFn fn) { return place(address, fn, true, true); }
