// The game feature installers: each checks a handful of the game's own
// instruction words (or scans its code for a short pattern) before it places
// a hook or records a value, and otherwise prints one line saying what the
// player loses. hle_install runs them once, at start-up, before the game
// thread starts: the draw-done queue, widescreen, pause-menu flag, letterbox
// and camera group before the co-op installer, the sanity effects and the
// screen flash discs after it.
#pragma once

#include <cstdint>

#include "machine/cpu/machine.h"

// What the installers found in the game's code, for the features that read
// it later (the widescreen option also goes to game_feature_values for the
// dispatcher). Written by the installers, read on the game thread after.
struct FeatureValues {
  // The small-data offset of the game's current player object pointer
  // (-26524 in the game's build); 0 when its words are not found.
  int16_t player_object_offset;
  // Widescreen.
  bool widescreen_option_found;
  int16_t widescreen_option_offset;  // small-data offset of the 16:9 option word
  bool menu_toggle_found;
  int16_t menu_state_offset;       // small-data offset of the options menu's state
  int32_t frame_tick_last_option;  // the frame tick's last seen option value; -1 none
  // Pause menu and letterbox.
  bool pause_flag_found;
  int16_t pause_set_offset;    // the word the game sets when its pause menu opens
  int16_t pause_clear_offset;  // the word the game clears
  bool letterbox_found;
  int16_t letterbox_offset;
  uint32_t letterbox_address;
  // Draw-done queue (0: not found).
  uint32_t draw_done_callback;
  uint32_t draw_done_queue;
  // Camera group.
  uint32_t camera_call_return;          // return address of the game camera's look-at call
  uint32_t projection_call_returns[2];  // of the first two projection calls; 0 none
  bool fade_found;
  uint32_t fade_camera_records[2];
  bool draw_flags_found;
  int16_t draw_flag_offsets[2];  // X and Y
  uint32_t characters_draw;      // 0: not hooked
  uint32_t bones_function;
  uint32_t skinning_function;
  bool mode_bits_found;
  int16_t mode_bits_offset;
  bool detail_pools_installed;
  // The sanity effects' three routines begin with the game's words: only
  // then may the host call the game's sanity routines.
  bool sanity_effects_found;
};
extern FeatureValues feature_values;

// The guest functions the installers find by name; 0 when the symbol table
// lacks one. feature_symbols_from_table() reads the built-in table.
struct FeatureSymbols {
  uint32_t gx_set_draw_done_callback;
  uint32_t os_receive_message;
  uint32_t mtx_look_at;
  uint32_t mtx_perspective;
};
FeatureSymbols feature_symbols_from_table();

// The installers one by one, in the order hle_install runs them.
void feature_install_draw_done_queue(Machine* m, const FeatureSymbols& symbols);
void feature_install_widescreen(Machine* m);
void feature_install_pause_flag(Machine* m);
void feature_install_letterbox(Machine* m);
void feature_install_camera_group(Machine* m, const FeatureSymbols& symbols);
void feature_install_sanity_effects(Machine* m);
void feature_install_flash_discs(Machine* m);

// The door effects' random numbers: one generator, seeded from the time of
// day where the sanity hooks are placed (tests seed it themselves). Game
// thread.
void feature_random_seed(uint32_t seed);
// The next number, 0 to 0x7FFFFFFF.
uint32_t feature_random();

// Before the co-op installer (clears feature_values first).
void feature_install_before_coop(Machine* m, const FeatureSymbols& symbols);

// For a word-sequence scan: r3's value after the words [from, to) are applied
// in order from a state where no register holds a value; false when r3 holds
// none. The draw-done installer's register tracking.
bool feature_track_r3(Machine* m, uint32_t from, uint32_t to, uint32_t* value);
