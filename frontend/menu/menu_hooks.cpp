// The menus' table of the layers above, and its forwarders.
#include "frontend/menu/menu_hooks.h"

#include "platform/hook_census.h"

namespace {
// Lets the menus call features of the layers above without depending on them: those layers put
// function pointers into one shared table, and each menu_ forwarder looks up its slot at the
// moment of the call. An empty slot is a normal state, answered with a neutral value such as 0,
// false or an empty text, or by doing nothing. The table has no lock, so adding, resetting and
// calling belong on the main thread.
MenuUpperHooks live_menu_hooks{};  // main thread
}  // namespace

void menu_upper_hooks_add(const MenuUpperHooks* table) {
  // A null table is ignored, not taken as a reset; menu_upper_hooks_reset does that.
  if (table != nullptr) hook_table_add(live_menu_hooks, *table);
}

// Empties every slot at once, whichever layer filled it; from then on the forwarders give their
// neutral answers.
void menu_upper_hooks_reset() { live_menu_hooks = MenuUpperHooks{}; }

void menu_upper_hooks_census(HookCensus& census) {
  // Static constexpr so that the list can be checked at compile time and stays valid after this
  // call returns.
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(MenuUpperHooks, pad_read_count),
      HOOK_SLOT(MenuUpperHooks, coop_cheat_set),
      HOOK_SLOT(MenuUpperHooks, coop_cheat_on),
      HOOK_SLOT(MenuUpperHooks, coop_tome_page_in_half),
      HOOK_SLOT(MenuUpperHooks, title_look_picture_ready),
      HOOK_SLOT(MenuUpperHooks, graphics_option_text),
      HOOK_SLOT(MenuUpperHooks, sanity_test_count),
      HOOK_SLOT(MenuUpperHooks, sanity_test_effect_id),
      HOOK_SLOT(MenuUpperHooks, sanity_test_effect_name),
      HOOK_SLOT(MenuUpperHooks, sanity_test_effect_text),
      HOOK_SLOT(MenuUpperHooks, sanity_test_last_effect),
      HOOK_SLOT(MenuUpperHooks, sanity_effect_pending),
      HOOK_SLOT(MenuUpperHooks, sanity_test_play),
      HOOK_SLOT(MenuUpperHooks, sanity_test_end),
      HOOK_SLOT(MenuUpperHooks, sanity_door_effects_on),
      HOOK_SLOT(MenuUpperHooks, sanity_door_effects_set),
      HOOK_SLOT(MenuUpperHooks, sanity_door_level),
      HOOK_SLOT(MenuUpperHooks, sanity_door_next_level),
      HOOK_SLOT(MenuUpperHooks, photo_mode_active),
      HOOK_SLOT(MenuUpperHooks, photo_mode_update),
      HOOK_SLOT(MenuUpperHooks, options_picture_loaded),
      HOOK_SLOT(MenuUpperHooks, write_title_look),
  };
  // Ties the list to the struct while building: a slot added to MenuUpperHooks needs its HOOK_SLOT
  // line above.
  static_assert(hook_slots_cover<MenuUpperHooks>(slots));
  census.add("MenuUpperHooks", live_menu_hooks, slots);
}

uint32_t menu_pad_read_count() {
  return live_menu_hooks.pad_read_count != nullptr ? live_menu_hooks.pad_read_count() : 0;
}

void menu_coop_cheat_set(int which, uint8_t on) {
  // Without the hook the request is dropped silently; menu_coop_cheat_on then goes on answering
  // false.
  if (live_menu_hooks.coop_cheat_set != nullptr) live_menu_hooks.coop_cheat_set(which, on);
}

bool menu_coop_cheat_on(int which) {
  return live_menu_hooks.coop_cheat_on != nullptr && live_menu_hooks.coop_cheat_on(which);
}

bool menu_coop_tome_page_in_half(bool open, int32_t half) {
  // The && tests the slot first, so an empty one is never called; false can therefore mean either
  // no hook or a refusal by it.
  return live_menu_hooks.coop_tome_page_in_half != nullptr &&
         live_menu_hooks.coop_tome_page_in_half(open, half);
}

bool menu_title_look_picture_ready() {
  // run_preparing uses this only for the wording of its log, so an empty slot there reads as "NOT
  // made" but does not hold up the step.
  return live_menu_hooks.title_look_picture_ready != nullptr && live_menu_hooks.title_look_picture_ready();
}

std::string menu_graphics_option_text(int32_t option, int32_t value, bool available) {
  return live_menu_hooks.graphics_option_text != nullptr
             ? live_menu_hooks.graphics_option_text(option, value, available)
             : std::string();
}

int32_t menu_sanity_test_count() {
  // With 0 a caller that walks the rows asks for none. The row forwarders below pass `row` on
  // unchecked.
  return live_menu_hooks.sanity_test_count != nullptr ? live_menu_hooks.sanity_test_count() : 0;
}

int32_t menu_sanity_test_effect_id(int32_t row) {
  return live_menu_hooks.sanity_test_effect_id != nullptr ? live_menu_hooks.sanity_test_effect_id(row) : 0;
}

std::string menu_sanity_test_effect_name(int32_t row) {
  return live_menu_hooks.sanity_test_effect_name != nullptr ? live_menu_hooks.sanity_test_effect_name(row)
                                                            : std::string();
}

std::string menu_sanity_test_effect_text(int32_t row) {
  return live_menu_hooks.sanity_test_effect_text != nullptr ? live_menu_hooks.sanity_test_effect_text(row)
                                                            : std::string();
}

std::string menu_sanity_test_last_effect() {
  // The one text forwarder whose fallback is not empty, so there is something to show before any
  // hook is set.
  return live_menu_hooks.sanity_test_last_effect != nullptr ? live_menu_hooks.sanity_test_last_effect()
                                                            : std::string("None yet");
}

bool menu_sanity_effect_pending() {
  return live_menu_hooks.sanity_effect_pending != nullptr && live_menu_hooks.sanity_effect_pending();
}

void menu_sanity_test_play(int32_t effect, bool ignore_rules) {
  if (live_menu_hooks.sanity_test_play != nullptr) live_menu_hooks.sanity_test_play(effect, ignore_rules);
}

void menu_sanity_test_end() {
  if (live_menu_hooks.sanity_test_end != nullptr) live_menu_hooks.sanity_test_end();
}

bool menu_sanity_door_effects_on() {
  return live_menu_hooks.sanity_door_effects_on != nullptr && live_menu_hooks.sanity_door_effects_on();
}

void menu_sanity_door_effects_set(bool on) {
  if (live_menu_hooks.sanity_door_effects_set != nullptr) live_menu_hooks.sanity_door_effects_set(on);
}

int32_t menu_sanity_door_level() {
  // 0 is also what an empty slot gives, so it does not prove that a level was read.
  return live_menu_hooks.sanity_door_level != nullptr ? live_menu_hooks.sanity_door_level() : 0;
}

void menu_sanity_door_next_level() {
  if (live_menu_hooks.sanity_door_next_level != nullptr) live_menu_hooks.sanity_door_next_level();
}

bool menu_photo_mode_active() {
  return live_menu_hooks.photo_mode_active != nullptr && live_menu_hooks.photo_mode_active();
}

void menu_photo_mode_update(bool start_request) {
  if (live_menu_hooks.photo_mode_update != nullptr) live_menu_hooks.photo_mode_update(start_request);
}

bool menu_options_picture_loaded() {
  return live_menu_hooks.options_picture_loaded != nullptr && live_menu_hooks.options_picture_loaded();
}

bool menu_write_title_look(const char* folder) {
  // False both when no hook is set and when the hook itself returns false; `folder` is handed on
  // as it came.
  return live_menu_hooks.write_title_look != nullptr && live_menu_hooks.write_title_look(folder);
}
