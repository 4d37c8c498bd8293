// What the turn asks of co-op code not built yet: the co-op interaction's
// camera sets, looks, windows and stat rows, the co-op world's close-up
// test, quick spells and equipment, and the forms of the characters. Each does
// the least (nothing swapped, no look, no row) and is marked as a stand-in: the issue that builds one
// replaces its line here by the real function's header. Game thread.
#pragma once

#include <cstdint>

// Player 2's quick spells and equipment swap stand in there, as slots.
#include "coop/frame/frame_stand_ins.h"

struct Machine;

// The co-op interaction.
// Which camera set the game holds: 2 player 1's (the stand-in never swaps).
inline int32_t coop_cameras_choice() { return 2; }
// The stand-in switch only records the sets asked for (the last 16, and how
// many), so that tests see what was asked.
struct CamerasSwitchRecord {
  int32_t asked[16];
  uint32_t count;
};
inline CamerasSwitchRecord coop_cameras_switch_record{};
inline void coop_cameras_switch(Machine*, int32_t set) {
  coop_cameras_switch_record.asked[coop_cameras_switch_record.count++ % 16] = set;
}
// Player 2's looks, prompts and B presses in their copy for one frame.
inline void coop_p2_look_step(Machine*, uint32_t) {}
// After one of player 2's windows ran in their copy: its input merged.
inline void coop_window_input_merge(Machine*) {}
// The stat row id of an object's model (26 to 55); -1 none.
inline int32_t coop_stat_row_id(Machine*, uint32_t) { return -1; }

// The co-op world.
// Whether player 1's close-up or scene still holds the game.
inline bool coop_p1_closeup_holds(Machine*) { return false; }

// Player 2's character (kinds and forms): whether the player wears a form
// with a sparkle, and the end of that sparkle.
inline bool coop_form_has_sparkle(int32_t) { return false; }
inline void coop_form_sparkle_end(Machine*, int32_t) {}
