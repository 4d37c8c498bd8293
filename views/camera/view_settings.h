// The settings the views read, as a table of readers that program entry
// fills with the front end's live fields: each read takes the current value,
// so a change on the Options page reaches the camera at its next read.
//
// Installed on the main thread before the game thread runs; read on the game
// thread (each setting is one aligned word that the front end writes whole).
#pragma once

#include <cstdint>

class HookCensus;

struct ViewSettings {
  int32_t (*camera)();  // the `camera` setting: 0..3
  // 1: one half above the other; any other value: side by side.
  int32_t (*mod_split)();
  // Player 2's camera: 0 orbit, 1 first person, 2 as the game chooses it.
  int32_t (*mod_p2_camera)();
};

// Copies the table, or empties it for null.
void view_settings_install(const ViewSettings* table);
// The live slots by name, for the census of program entry.
void view_settings_census(HookCensus& census);

// The readers; 0 while a slot is empty.
int32_t view_setting_camera();
int32_t view_setting_mod_split();
int32_t view_setting_mod_p2_camera();
