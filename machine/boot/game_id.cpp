// The disc this program runs.
#include "machine/boot/game_id.h"

const char* expected_game_id() { return "GKVP01"; }
