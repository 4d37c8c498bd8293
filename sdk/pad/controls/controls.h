// The two players' controls: their bindings and layouts, which devices they
// use, which connected gamepad each one has, and the names and labels the
// menus show. The settings live in the front end's store, which hands this
// layer its values through ControlsSettings and saves them when asked.
//
// Called by the menus on the main thread; controls_player_gamepad and the
// readers of the records also on the game thread (the pad side) and from
// picture workers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/pad/controls/bindings.h"

struct SDL_Gamepad;

inline constexpr size_t CONTROLS_TEXT_LIMIT = 511;  // the settings' 512-byte buffer

// The settings that the controls read and write, filled by the front end.
// Per-layout values are indexed 0 original, 1 modern, 2 custom.
struct ControlsSettings {
  int32_t layout[2] = {0, 0};    // controls_layout, mod_p2_layout
  std::string custom[2];         // controls_custom, mod_p2_custom
  int32_t p1_device = 0;         // controls_device: 0 gamepad and keyboard, 1 gamepad, 2 keyboard
  int32_t p2_input = 0;          // mod_p2_input: 0 gamepad, 1 keyboard
  int32_t pad_slot[2] = {0, 0};  // pad_slot_p1, pad_slot_p2: 0 automatic, n: n-th gamepad
  int32_t pad_type[2] = {0, 0};  // pad_type_p1, pad_type_p2
  int32_t coop = 0;              // mod_coop
  uint8_t sprint_toggle[3] = {};
  uint8_t creep_toggle[3] = {};
  uint8_t target_toggle[3] = {};
  int32_t stick_deadzone[3] = {};
};

// The settings record the controls work on and the save of settings.ini.
// Both stay the front end's; null settings give a record of defaults.
void controls_attach_settings(ControlsSettings* settings, void (*save)());
ControlsSettings& controls_settings();

// The live records of players 1 (0) and 2 (1).
PlayerBindings& controls_player(int player);

void controls_set_edited_player(int n);
int controls_edited_player();
int32_t controls_layout();
bool controls_uses_keyboard(int player);
bool controls_uses_gamepad(int player);
// The gamepad the player uses, opened on demand and cached; none when the
// player uses none or its slot has no gamepad.
SDL_Gamepad* controls_player_gamepad(int player);
// Puts `gamepad` into the player's cache (a scripted gamepad); the cached
// index stays as it was.
void controls_cache_player_gamepad(int player, SDL_Gamepad* gamepad);
std::vector<std::string> controls_gamepad_names();
std::string controls_gamepad_type_name(int player);
std::string controls_device_name();
std::string pad_type_name(int32_t value);
std::string controls_action_label(int action);
std::string controls_direction_label(int direction);
std::string controls_layout_label(int layout);
std::string controls_key_name(int32_t key);
std::string controls_action_key_name(int action);
// 0..255; for the triggers SDL's reading scaled, for the others 255 held.
int controls_pad_button_level(SDL_Gamepad* gamepad, int32_t button);

// Enters the Custom layout for the edited player (player 1 carries its
// per-layout settings over); nothing when already Custom.
void controls_enter_custom();
void controls_apply_layout(int32_t layout);
void controls_store();
// Start-up: both records from the attached settings.
void controls_init();
// Forgets the records, the edited player and the gamepad cache (tests).
void controls_reset();
