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
};

// Copies the table, or empties it for null.
void view_settings_install(const ViewSettings* table);
// The live slots by name, for the census of program entry.
void view_settings_census(HookCensus& census);

// The readers; 0 while a slot is empty.
int32_t view_setting_camera();
