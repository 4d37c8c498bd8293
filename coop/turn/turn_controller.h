// The turn controller: a replace hook on the game's one player controller
// (0x80045BC4, r3 = the player's object), which the game calls once a frame
// for player 1. Before the game's controller runs for player 1, player 2
// gets a turn of their own: their slice of the game's state and the
// current-player words swapped in, their pad fed to the game's pad step,
// the controller and the camera step run for their object, everything
// swapped back. While the game is in player 2's screen the host runs player
// 1's turn itself inside player 2's state and the game's call is skipped;
// and player 2's own scripts start from here. Game thread, inside the hook
// dispatcher; every switch is read once.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "coop/turn/turn_state.h"

struct Machine;

void hle_coop_controller(Machine* m);
// Player 2's turn (with the turn checks around it).
void coop_p2_turn(Machine* m);
// Player 1's turn, for the object in r3, inside player 2's screen.
void coop_p1_turn_in_p2_screen(Machine* m);
// The game's camera step run with player 2's camera set while player 1's
// camera record is lent; keeps player 2's view and field-of-view ratio.
void coop_lent_camera_step(Machine* m);

// A cutscene plays: a movie is open, or the game's cutscene flag with its
// timer above 0 (where the installer found them).
bool coop_cutscene_playing(Machine* m);
// Player 1's own scene holds the game (let go once a room asked for cut it).
bool coop_p1_scene_held(Machine* m);
// One "[coop] gate" line for a decision (KV_COOP_LOG, while player 1's
// close-up holds); the same reason again within 60 frames is not written.
void coop_gate_log(Machine* m, const char* reason);
// The hold words kept and let go for a turn, and given back.
void coop_hold_save(Machine* m, TurnHoldSnapshot* snapshot);
void coop_hold_restore(Machine* m, const TurnHoldSnapshot& snapshot);

// The block limit of the turn's calls of the game's routines.
inline uint32_t coop_call_limit = 50000000;
// guest_call within that limit.
bool coop_call(Machine* m, uint32_t routine, std::initializer_list<uint32_t> args, uint32_t* result = nullptr,
               double f1 = 0.0);

// Forgets the switches read once (for tests).
void turn_controller_reset();
