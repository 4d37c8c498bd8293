// The game feature installers that the hook installer runs (widescreen, the
// pause-menu and letterbox handling, the host camera group, the sanity
// effects and the screen flashes) and the values they record from the
// game's code for their readers.
#pragma once

#include <cstdint>

#include "machine/cpu/machine.h"

struct GameFeatureValues {
  bool widescreen_option_found;
  int16_t widescreen_option_offset;  // small-data offset of the 16:9 option word
  int16_t menu_state_offset;         // small-data offset of the options menu's state
};
extern GameFeatureValues game_feature_values;

// Before the co-op installer: draw-done queue, widescreen, pause-menu flag,
// letterbox and the camera group.
void hle_install_game_features(Machine* m);
// After the co-op installer: the sanity effects and the screen flash discs.
void hle_install_effect_features(Machine* m);
