// What the menus ask of the layers above the front end (the co-op mode, the
// split views, the post effects and photo mode, the picture art), as one
// table of host functions that program entry fills. Each forwarder answers
// "none" (0, false, nothing done) while its slot is empty.
//
// Installed on the main thread at start-up; the forwarders run on the main
// thread with the menus.
#pragma once

#include <cstdint>
#include <string>

class HookCensus;

struct MenuUpperHooks {
  // How many times the game has read its pads: a pick's restart waits until
  // it stops.
  uint32_t (*pad_read_count)();
  // The Mods page's cheat switches.
  void (*coop_cheat_set)(int which, uint8_t on);
  bool (*coop_cheat_on)(int which);
  // A Tome-look page opened in (open true) or closed from one player's half
  // of the split screen; false when the half cannot hold it.
  bool (*coop_tome_page_in_half)(bool open, int32_t half);
  // Whether the texture pack's HD Options picture is ready for the title
  // look (read on first need).
  bool (*title_look_picture_ready)();
  // The value text of graphics option 0..16 holding `value`; `available`
  // false when what the option needs is missing (no HDR display, no texture
  // pack). Empty for an option out of range.
  std::string (*graphics_option_text)(int32_t option, int32_t value, bool available);
  // The sanity-effect tester of the Mods page and the random effects at
  // doors: the test list's rows, the tester's requests and the door level.
  int32_t (*sanity_test_count)();
  int32_t (*sanity_test_effect_id)(int32_t row);
  std::string (*sanity_test_effect_name)(int32_t row);
  std::string (*sanity_test_effect_text)(int32_t row);
  std::string (*sanity_test_last_effect)();
  // One of the game's own sanity effects waits to start or runs.
  bool (*sanity_effect_pending)();
  void (*sanity_test_play)(int32_t effect, bool ignore_rules);
  void (*sanity_test_end)();
  bool (*sanity_door_effects_on)();
  void (*sanity_door_effects_set)(bool on);
  int32_t (*sanity_door_level)();
  void (*sanity_door_next_level)();
  // Photo mode: whether it is on, and its per-frame step, which a start
  // request starts while it is off.
  bool (*photo_mode_active)();
  void (*photo_mode_update)(bool start_request);
  // The title look's backdrop: whether the game's Options picture is held,
  // and the picture without its list written into a folder (false while
  // none is held).
  bool (*options_picture_loaded)();
  bool (*write_title_look)(const char* folder);
};

// Fills the slots that are set in `table`; the others keep what they hold.
void menu_upper_hooks_add(const MenuUpperHooks* table);
// Empties the table (tests).
void menu_upper_hooks_reset();
void menu_upper_hooks_census(HookCensus& census);

uint32_t menu_pad_read_count();
void menu_coop_cheat_set(int which, uint8_t on);
bool menu_coop_cheat_on(int which);
bool menu_coop_tome_page_in_half(bool open, int32_t half);
bool menu_title_look_picture_ready();
std::string menu_graphics_option_text(int32_t option, int32_t value, bool available);
int32_t menu_sanity_test_count();
int32_t menu_sanity_test_effect_id(int32_t row);
std::string menu_sanity_test_effect_name(int32_t row);
std::string menu_sanity_test_effect_text(int32_t row);
// "None yet" while the slot is empty.
std::string menu_sanity_test_last_effect();
bool menu_sanity_effect_pending();
void menu_sanity_test_play(int32_t effect, bool ignore_rules);
void menu_sanity_test_end();
bool menu_sanity_door_effects_on();
void menu_sanity_door_effects_set(bool on);
int32_t menu_sanity_door_level();
void menu_sanity_door_next_level();
bool menu_photo_mode_active();
void menu_photo_mode_update(bool start_request);
bool menu_options_picture_loaded();
bool menu_write_title_look(const char* folder);
