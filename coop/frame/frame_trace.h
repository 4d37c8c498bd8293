// The per-frame input and screen routing: PADRead calls coop_frame_trace
// after it filled the pad state the game receives, and it decides whose
// presses the game sees and whose close-up the screen shows. Player 1's pad
// in ordinary play; player 2's while their close-up, scene, input mode or
// Tome holds the game; the world's pad for player 2 while player 1 reads
// the Tome with the world going on behind it; and presses kept for later
// when the game cannot take them now. The screen owner (-1 nobody, 0 player
// 1, 1 player 2) is published as the Tome owner. Game thread.
#pragma once

#include <cstdint>

struct Machine;
struct PadState;

// `states` are the four ports; port 0 may be rewritten.
void coop_frame_trace(Machine* m, bool menu_open, bool cutscene, PadState* states);

// After a cutscene: player 1 put back where they stood, the lent cameras
// and player 2's script entry given back.
void coop_cutscene_over(Machine* m);
// While the game runs in player 2's screen the game's prompt element stands
// in their half; when it ends the element's own x comes back.
void coop_screen_prompt_fix(Machine* m);
// Player 2's stance (object word +24 71) reset through the game's routines.
void coop_p2_stance_reset(Machine* m);
// Player 1's first prompt of their list that a B press takes (the lent copy
// while the cameras are lent).
bool coop_p1_first_prompt(Machine* m, int32_t* id, int32_t* script);
// With KV_COOP_SNAP_DIR, at most 8 times a run: guest RAM's first 24 MB
// written to "<folder>/snap<n>.ram".
void coop_ram_snapshot(Machine* m);
// Player 2's own door's fade holds (the game would refuse a player's Start).
bool coop_split_hold_active(Machine* m);
// A prompt of kind 2 in player 1's lent list.
bool coop_p1_prompt_kind2();
// The script entry a cutscene took from player 2 moved to the held copies.
void coop_script_entry_clear(Machine* m);

// The held script copies (eleven 8-byte entries; free while both words are 0).
const uint32_t* coop_held_script_copy(uint32_t index);
// Forgets the switches read once (for tests).
void coop_frame_trace_reset();
