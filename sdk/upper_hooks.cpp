// The live table of the layers above the SDK emulation, and its forwarders.
#include "sdk/upper_hooks.h"

namespace {
SdkUpperHooks live_upper_hooks{};
}  // namespace

void sdk_upper_hooks_install(const SdkUpperHooks* table) {
  live_upper_hooks = table != nullptr ? *table : SdkUpperHooks{};
}

bool sdk_tome_copy_turn() {
  return live_upper_hooks.tome_copy_turn != nullptr && live_upper_hooks.tome_copy_turn();
}

void sdk_camera_restore_held_list(Machine* m) {
  if (live_upper_hooks.camera_restore_held_list != nullptr) live_upper_hooks.camera_restore_held_list(m);
}

int32_t sdk_flash_half() {
  return live_upper_hooks.flash_half != nullptr ? live_upper_hooks.flash_half() : -1;
}

bool sdk_found_object_mark(uint8_t* player) {
  return live_upper_hooks.found_object_mark != nullptr && live_upper_hooks.found_object_mark(player);
}

bool sdk_own_room_change_in_stay() {
  return live_upper_hooks.own_room_change_in_stay != nullptr && live_upper_hooks.own_room_change_in_stay();
}
