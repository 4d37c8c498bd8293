// What makes the game address player 2 instead of player 1: a game script
// run as player 2's (started here, ended by the dispatcher's continuation at
// 0x7FFF0070, p2_script_resume), a game event sent to player 2's object
// handled with player 2's state in (the hook on the event handler at
// 0x80058DD8), and an enemy's sighting test run against player 2 when they
// are its target (the hook at 0x8003B1C8), with each enemy's saw event
// tested for the other player too. Game thread, inside hooks.
#pragma once

#include <cstdint>

struct Machine;

// Starts `script` as the game's script routine, as player 2's when `as_p2`;
// the hook that calls it returns right after (it sets the PC). Without a
// control block of player 2's nothing starts.
void coop_run_p2_script(Machine* m, int32_t script, bool as_p2);
// Calls `routine` with the hook's r3..r10 and f1 while the current-player
// words name player 2; its r3 is the hook's result (the game's routine is
// skipped).
uint32_t coop_event_as_p2(Machine* m, uint32_t routine);
// Event 39 (from `from_id`, to the object's id, `value`) through the game's
// event send, as player 2 when the object is theirs.
void coop_send_event_as_p2(Machine* m, uint32_t object, uint32_t from_id, uint32_t value);
// Events count as player 2's now.
bool coop_p2_turn_on(Machine* m);
// The other player is taken up by a window, script, scene or Tome of their own.
bool coop_p2_event_gate(Machine* m, bool other_is_p2);
// The target stands within 1500 units and 60 degrees of the viewer's facing
// with a clear line between points 60 units above both.
bool coop_object_sees(Machine* m, uint32_t viewer, uint32_t target, float* distance, float* angle);
// The call came from the game's room load (LR or the first 24 frames).
bool coop_called_from_room_load(Machine* m);
// The character list's node whose control block is the game's player word.
uint32_t coop_player_list_node(Machine* m);
// KV_FIN_LOG or KV_COOP_EVENTS_LOG.
bool coop_fin_log_on();
// Player 2's prompt list put in for an event (the game's kept in `saved`).
bool coop_p2_prompt_list_in(Machine* m, uint8_t* saved);
void coop_sighting_note(uint32_t node, uint32_t id, uint32_t value, bool p1_seen, bool p2_seen);

// The replace hooks on the event handler and the sighting check.
void coop_events(Machine* m);
void coop_sighting(Machine* m);

// Forgets the switches read once (for tests).
void p2_scripts_reset();
