// The menus' table of the layers above, and its forwarders.
#include "frontend/menu/menu_hooks.h"

#include "platform/hook_census.h"

namespace {
MenuUpperHooks live_menu_hooks{};  // main thread
}  // namespace

void menu_upper_hooks_add(const MenuUpperHooks* table) {
  if (table != nullptr) hook_table_add(live_menu_hooks, *table);
}

void menu_upper_hooks_reset() { live_menu_hooks = MenuUpperHooks{}; }

void menu_upper_hooks_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(MenuUpperHooks, pad_read_count),
      HOOK_SLOT(MenuUpperHooks, coop_cheat_set),
      HOOK_SLOT(MenuUpperHooks, coop_cheat_on),
      HOOK_SLOT(MenuUpperHooks, coop_tome_page_in_half),
      HOOK_SLOT(MenuUpperHooks, title_look_picture_ready),
  };
  static_assert(hook_slots_cover<MenuUpperHooks>(slots));
  census.add("MenuUpperHooks", live_menu_hooks, slots);
}

uint32_t menu_pad_read_count() {
  return live_menu_hooks.pad_read_count != nullptr ? live_menu_hooks.pad_read_count() : 0;
}

void menu_coop_cheat_set(int which, uint8_t on) {
  if (live_menu_hooks.coop_cheat_set != nullptr) live_menu_hooks.coop_cheat_set(which, on);
}

bool menu_coop_cheat_on(int which) {
  return live_menu_hooks.coop_cheat_on != nullptr && live_menu_hooks.coop_cheat_on(which);
}

bool menu_coop_tome_page_in_half(bool open, int32_t half) {
  return live_menu_hooks.coop_tome_page_in_half != nullptr &&
         live_menu_hooks.coop_tome_page_in_half(open, half);
}

bool menu_title_look_picture_ready() {
  return live_menu_hooks.title_look_picture_ready != nullptr && live_menu_hooks.title_look_picture_ready();
}
