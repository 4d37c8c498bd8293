// What the co-op mode asks of the front end and the renderer, which it may
// not include: the pages over the game and their close count, the settings
// it reads and the one it writes, the notice line, the split-screen and
// pacing entry points, and the picture art's title and plaque calls. One
// table of host functions that program entry fills (later layers add their
// slots); each forwarder answers "none" (0, false, nothing done) while its
// slot is empty.
//
// Installed on the main thread before the game thread runs; the forwarders
// run on the game thread (the hooks) and, for the Tome page's half, in the
// live-page step. The functions behind the slots are thread-safe where the
// front end says so (request_page, page_close_count, the split setters).
#pragma once

#include <cstdint>

class HookCensus;

struct CoopFrontServices {
  // A page over the game: request code, player (1 player 2), look (1 the
  // title's, 2 the Tome's), half (0 or 1, else -1); the half asked before.
  int32_t (*request_page)(int32_t page, int32_t player, int32_t skin, int32_t half);
  // Pages closed so far; never goes back.
  uint32_t (*page_close_count)();
  // Whether playing solo (false) or co-op (true) needs another memory size
  // than this run has.
  bool (*rooms_need_restart)(bool coop);
  // The mod_coop setting, and its write for this run (settings.ini is
  // written by the pages, not here).
  bool (*mod_coop)();
  void (*set_mod_coop)(bool on);
  // The mod_split setting: the split screen's layout.
  int32_t (*split_layout)();
  void (*post_notice)(const char* text);
  // The split-screen halves (0 or 1, any other value none) and the held
  // view (-1 none, 0, 1, 2).
  void (*set_split_page_half)(uint32_t half, int32_t layout);
  void (*set_split_menu_half)(uint32_t half, int32_t layout);
  void (*set_split_held_view)(int32_t view);
  // The render side's split view state (0 none, else a held slot + 1) and
  // the pacing of the following frames.
  void (*set_split_view_state)(uint32_t state);
  void (*set_unpaced)(bool on);
  // The title's pictures: whether the HD Options picture with the
  // program's list is given, whether the main menu was repainted with
  // Choose Character, the Options page's packed view and the main menu's
  // row (-1 off the page), the game's 850x480 Options picture handed over
  // (true when taken) and whether one is held.
  bool (*options_list_painted)();
  bool (*main_menu_repainted)();
  void (*set_title_options_view)(int32_t row, int32_t scroll, uint32_t values);
  void (*set_title_menu_row)(int32_t row);
  bool (*keep_options_picture)(const uint8_t* data, uint32_t width, uint32_t height, uint32_t size);
  bool (*options_picture_loaded)();
  // The Tome's plaques: marker picture i (8960 bytes of 280x64 CMPR), the
  // game's 432x480 Options page picture kept for them, and their version.
  void (*make_plaque_marker)(int32_t i, uint8_t* out);
  void (*keep_options_page_picture)(const uint8_t* data, uint32_t width, uint32_t height);
  uint32_t (*plaques_version)();
  // Asks the program to end (as closing the window does).
  void (*request_quit)();
  // The aspect setting (1 4:3, 2 16:9, 4 21:9), and player 1's or 2's
  // character choice set for this run (the co-op test triggers').
  int32_t (*aspect)();
  void (*set_player_character)(int32_t player, int32_t character);
  // The mod_insanity setting: 0 the game's sanity effects, 1 doors roll for
  // them more often, 2 the game's random ones off.
  int32_t (*mod_insanity)();
};

// Fills the slots that are set in `table`; the others keep what they hold.
void coop_front_services_add(const CoopFrontServices* table);
// Empties the table (tests).
void coop_front_services_reset();
void coop_front_services_census(HookCensus& census);

int32_t coop_request_page(int32_t page, int32_t player, int32_t skin, int32_t half);
uint32_t coop_page_close_count();
bool coop_rooms_need_restart(bool coop);
bool coop_mod_coop_setting();
void coop_set_mod_coop_setting(bool on);
int32_t coop_split_layout();
void coop_post_notice(const char* text);
void coop_set_split_page_half(uint32_t half, int32_t layout);
void coop_set_split_menu_half(uint32_t half, int32_t layout);
void coop_set_split_held_view(int32_t view);
void coop_set_split_view_state(uint32_t state);
void coop_set_unpaced(bool on);
bool coop_options_list_painted();
bool coop_main_menu_repainted();
void coop_set_title_options_view(int32_t row, int32_t scroll, uint32_t values);
void coop_set_title_menu_row(int32_t row);
bool coop_keep_options_picture(const uint8_t* data, uint32_t width, uint32_t height, uint32_t size);
bool coop_options_picture_loaded();
// False (the marker left as it is) while the slot is empty.
bool coop_make_plaque_marker(int32_t i, uint8_t* out);
// Whether the picture art makes plaque markers at all.
bool coop_plaque_markers_made();
void coop_keep_options_page_picture(const uint8_t* data, uint32_t width, uint32_t height);
uint32_t coop_plaques_version();
void coop_request_quit();
// 2 (16:9) while the slot is empty.
int32_t coop_aspect_setting();
void coop_set_player_character(int32_t player, int32_t character);
// 0 (the game's own) while the slot is empty.
int32_t coop_mod_insanity_setting();
