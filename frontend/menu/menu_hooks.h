// What the menus ask of the layers above the front end (the co-op mode, the
// split views, the post effects and photo mode, the picture art), as one
// table of host functions that program entry fills. Each forwarder answers
// "none" (0, false, nothing done) while its slot is empty.
//
// Installed on the main thread at start-up; the forwarders run on the main
// thread with the menus.
#pragma once

#include <cstdint>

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
