// The checks that ride on player 2's turn once a frame: the Mods page's two
// cheats, each player's stats against their character's stat row, the
// sparkle that follows a player in a form that has one, player 2's magick
// override and (co-op off) the sanity tester; inside the turn player 2's B
// presses (pressed now, kept for later, refused), the door presses, the
// quick casts with a kept summon, and the things player 2 holds in hand
// (copies of player 1's things). With the small predicates the controller
// asks. Game thread, inside the turn controller's hook.
#pragma once

#include <cstdint>

#include "coop/turn/turn_state.h"

struct Machine;

// Turn step 1: cheats, stats, sparkles, player 2's magick, the sanity tester.
void coop_turn_frame_checks(Machine* m);
// A turn refused as busy: B presses kept, player 2's own close-up camera.
void coop_refused_turn(Machine* m);
// After player 2's look step: their B presses. `look` is player 1 in a look
// that lets the turn run, `stayer` that and the stayer rule for player 2.
void coop_turn_b_presses(Machine* m, bool look, bool stayer);
// Before player 2's controller call: the kept summon and the quick casts.
void coop_turn_quick_casts(Machine* m, bool look, bool stayer);
// After player 1's slice is back: the held copies; and after the reload
// counts are swapped back, where the copies stand.
void coop_turn_held_copies(Machine* m);
void coop_turn_held_copy_positions(Machine* m);

// Player 1's own close-up (look) holds the game, so player 2's turn waits;
// ends the hold when it is over.
bool coop_p1_look_holds(Machine* m);
// The game's busy state is only player 2's own script.
bool coop_p2_script_holds(Machine* m);
// true: one of player 2's scenes is current (stale ones cleared on the way);
// false: player 1's scene holds.
bool coop_scene_holds(Machine* m, bool which);
// p2_script_scene (or p2_scene) current: begun at this room request count;
// a stale one is cleared.
bool coop_p2_script_scene_current();
bool coop_p2_scene_current();
// The once-mask's bit of (kind, player): false when already set; else sets
// it and answers whether KV_COOP_ENEMY_LOG or KV_COOP_LOG is set.
bool coop_log_once(int kind, int player);
// Player 1's look or find came first.
bool coop_p1_look_first(Machine* m);
void coop_kept_press_note(KeptPress& kept, int player, int32_t prompt, int32_t script, const char* reason);
void coop_kept_press_drop(KeptPress& kept, int player, const char* reason);
void coop_door_press_take(Machine* m, int slot, const KeptPress& kept);
bool coop_door_press_due(Machine* m, int slot, bool same_press, bool busy);
// The stayer rule for presses through the held door: direction 0 player
// 1's (the ticket holds player 2's door), 1 player 2's.
bool coop_stayer_presses_allow(Machine* m, int direction);
// A prompt of player 2's whose action is not a script, run as theirs.
void coop_run_p2_prompt_action(Machine* m, int32_t prompt);
// A flag of the game's flag table set or cleared (nothing outside it), and
// read.
void coop_game_flag_set(Machine* m, uint32_t bit, bool on);
bool coop_game_flag(Machine* m, uint32_t bit);
void coop_full_stats(Machine* m, uint32_t object);
void coop_stats_to_row(Machine* m, uint32_t object);
bool coop_p2_room_differs(Machine* m);

// The magick block and flags the All magick cheat forces.
inline constexpr uint32_t MAGICK_BLOCK = 0x80334D50;
inline constexpr uint32_t MAGICK_BLOCK_SIZE = 100;
inline constexpr uint32_t MAGICK_FLAGS[14] = {599, 600, 601, 602, 500, 847, 990,
                                              992, 622, 59,  60,  470, 169, 170};

// Forgets the switches read once (for tests).
void turn_checks_reset();
void turn_presses_reset();
void held_copies_reset();
