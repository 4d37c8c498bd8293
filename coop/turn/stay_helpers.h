// The turn's answers for players who may stand in the game's two room
// slots: which object is player 1's, which room an object is in, whether
// the players stand in the slot rooms, the room in play swapped while
// something runs in player 2's room, who stays while a change-hold ticket
// holds the other, the hold that keeps player 1's words open through
// player 2's door; and the small hooks of the co-op core: player 2's script
// timers, the hero gates, the dials run in player 2's room, the keep
// request filter and the trace hooks. Game thread, inside hooks.
#pragma once

#include <cstdint>

#include "coop/turn/turn_state.h"

struct Machine;

// KV_STAYER_PRESSES read once: bit 0 player 1's presses go in through the
// door that holds player 2 (the ticket's state 2), bit 1 player 2's through
// player 1's; unset, "1" or any other text both (the last said once).
uint32_t stayer_presses_mode();
// KV_COOP_ENEMY_LOG set, else KV_COOP_LOG set.
bool coop_enemy_log_on();

// An object's room (its control block's +592); -1 for object 0 or a control
// block without 596 bytes of RAM.
int32_t coop_object_room(Machine* m, uint32_t object);
// Whether the object is a node of the game's character list (the head not
// compared; at most 1024 nodes of 56 bytes).
bool coop_object_listed(Machine* m, uint32_t object);
// The character list's node after `node` (0: its first); 0 at the end.
uint32_t coop_list_next(Machine* m, uint32_t node);
// The first node of the character list whose id (+16) is `id`; 0 none.
uint32_t coop_list_node_by_id(Machine* m, uint32_t id);
// The first node whose word at `field` equals `value`; 0 none.
uint32_t coop_list_node_where(Machine* m, uint32_t field, uint32_t value);
// Player 1's object right now: the current player's when that is not player
// 2, else the creature's run, else the one player 2's turn noted.
uint32_t coop_p1_object(Machine* m);
// The object that stays while the ticket holds the other player's door.
uint32_t coop_ticket_stayer_object(Machine* m);
bool coop_players_in_slot_rooms(Machine* m);
bool coop_p2_in_other_slot_room(Machine* m);
bool coop_stayer_in_ticket_room(Machine* m);
// Player 1 stands in a look (busy 4 to 7) that lets player 2's turn run.
bool coop_p1_in_look(Machine* m);

// `room` becomes the room in play (and its slot the active one when it is a
// slot room, -1 otherwise); `saved` takes the three words.
void coop_room_in_play_enter(Machine* m, int32_t room, RoomInPlay* saved);
void coop_room_in_play_restore(Machine* m, const RoomInPlay& saved);
// When player 2 is in the other slot room: their room in play, the previous
// one in `saved`; true when it did.
bool coop_room_in_play_p2_enter(Machine* m, RoomInPlay* saved);

// A camera set with the two small-data words beside it.
inline constexpr uint32_t CAMERA_SET = 0x80602B18;
inline constexpr uint32_t CAMERA_SET_SIZE = 3636;
struct CameraSetRecord {
  uint8_t set[CAMERA_SET_SIZE];
  uint32_t words[2];  // r13-21700, r13-26864
};
// save: guest to record; otherwise back.
void coop_camera_set_copy(Machine* m, CameraSetRecord* record, bool save);

// Player 1's words or find window open with no hold of its own, through
// player 2's door (`door`) or in player 2's screen: true when the hold was
// handled.
bool coop_stayer_p1_words_hold(Machine* m, bool door);

// Replace hook on the game's script-timer step (0x80163E00): player 2's
// arrival scene, a find shared with the other player's script table and
// player 2's own timers; the game's step runs after it.
void coop_script_timers(Machine* m);
// Notify on the game's script chunk loader (0x80159D38): the hero scripts'
// gates opened for player 2 while they are the current player.
void coop_hero_gates(Machine* m);
// The clock dials' steps (0x8007F254, 0x8007F140) run with player 2's room
// in play while they stand in the other slot room.
void coop_run_p2_dials(Machine* m, uint32_t routine);
void coop_dials_hook_1(Machine* m);
void coop_dials_hook_2(Machine* m);
// The keep requests (r3) that the world's frame behind the shared Tome
// leaves for the Tome's close are dropped.
void coop_keep_request_filter(Machine* m);
// Replace hook on the keep request routine (0x800B7208): the filter, then
// the game's routine.
void coop_keep_request(Machine* m);

// The small hooks: the script-call trace (0x8015974C), the stream log
// (0x80154118), the animation log (the animation watch), a body step skipped
// from the game's title code (0x8019C9C8) and the mode-0 call filter
// (0x8001CCC8).
void coop_script_call_trace(Machine* m);
void coop_stream_log(Machine* m);
void coop_anim_log(Machine* m);
void coop_routine_skip(Machine* m);
void coop_mode0_call_filter(Machine* m);
// The frame the mode-0 filter last ran at.
uint64_t coop_mode0_frame();

// Forgets the switches read once (for tests).
void stay_helpers_reset();
