// The game feature installers. None of the features is built yet, so each
// leaves the game's own code running and records nothing.
#include "machine/hle_features.h"

GameFeatureValues game_feature_values;

void hle_install_game_features(Machine*) { game_feature_values = {}; }

void hle_install_effect_features(Machine*) {}
