// The disc this program runs, asked by the disc checks, the problem reports
// and the crash handlers.
#pragma once

// "GKVP01".
const char* expected_game_id();
