// Fights between two players and their enemies. The game's event sender,
// hit, damage and hurt routines and its hazard touch were written for one
// player: these hooks tell them which player an event concerns and, while
// the players stand in the two loaded rooms, in which room a hit happens.
// Game thread, inside hooks.
#pragma once

#include <cstdint>

struct Machine;

inline constexpr uint32_t GUEST_HIT_TAKER = 0x8006255C;
inline constexpr uint32_t GUEST_DAMAGE_TAKER = 0x80061B9C;
inline constexpr uint32_t GUEST_HURT_TAKER = 0x800637B8;
inline constexpr uint32_t GUEST_HAZARD_TOUCH = 0x80144F38;
inline constexpr uint32_t GUEST_DAMAGE_ROUTINE = 0x80061E90;
inline constexpr uint32_t GUEST_FIELD_RECORD = 0x801CB580;
inline constexpr uint32_t GUEST_DELAYED_EVENT = 0x801F57C0;
inline constexpr int32_t SDATA_HAZARD_STAMP = -23500;

// The character object whose id (+16) is `id`: 0 for ids 0 and 0xFFFFFFFF,
// the current player's object for the current id, else a walk of the
// character list.
uint32_t find_node_by_id(Machine* m, uint32_t id);
// Which player an id names: 1 player 2, 0 player 1, -1 neither (and -1
// without player 2 or a valid r13).
int32_t coop_player_of_id(Machine* m, uint32_t id);
// Player 1's id: the id of the game's player node unless that is player 2's
// object, else the one remembered when it last was player 1's.
uint32_t coop_p1_id(Machine* m);
// The other player's finishing move is on `receiver`: player 1's (unless
// player 1 sent) or player 2's (unless player 2 sent).
bool coop_finisher_on_target(Machine* m, uint32_t sender, uint32_t receiver);
// The return addresses of the guest stack's first three frames (0 past RAM).
void guest_back_chain_links(Machine* m, uint32_t out[3]);

// Replace hook on the event sender (0x801F59B0).
void coop_send_event(Machine* m);
// Replace hooks on the hit, damage and hurt takers: a hit from the other
// loaded room runs with that room in play.
void r6_hit_taker(Machine* m);
void r6_damage_taker(Machine* m);
void r6_hurt_taker(Machine* m);
// Replace hook on the hazard touch: the touched player is the current one,
// and player 2 keeps a hazard stamp of their own.
void coop_hazard_touch(Machine* m);
// Notify on the damage routine, the field record and the delayed event
// (KV_HURT_LOG): one "[hurt]" line each.
void coop_hurt_trace(Machine* m);

// Player 2's hazard stamp and the remembered player-1 id (for tests and the
// state load, which forgets both: they may name things of before the load).
uint32_t coop_p2_hazard_stamp();
void fight_events_loaded();
// Everything back at its start, the switches unread (for tests).
void fight_events_reset();
