// Sound and music for two players: hooks on the game's sound routines that
// decide per call whose the call is. Player 2's movement sounds play in
// their setting; in stay mode (players in the two room slots) a fade at a
// room change spares the room of the player who stays, a change's stream
// drop keeps the stayer's room's streams, a track in player 2's room is
// heard from player 2's eye, and music player 2's scripts ask for in
// another room waits until player 1 arrives there. Each hook either lets
// the game's routine run or has done the work and returns at once. Game
// thread, inside the hook dispatcher.
#pragma once

#include <cstdint>

struct Machine;

// 0x8019E240: a movement sound of player 2's object played as theirs.
void coop_move_sound(Machine* m);
// The fade at a room change, at all eleven of its addresses (the caller's
// return address decides).
void coop_sound_fade(Machine* m);
// The stay mode's music patch rows, one a routine.
void coop_music_fn168(Machine* m);
void coop_music_fn54(Machine* m);
void coop_music_fn56(Machine* m);
void coop_music_fn58(Machine* m);
void coop_music_fn57(Machine* m);
void coop_music_fn59(Machine* m);
void coop_music_fn147_1(Machine* m);
void coop_music_fn147_0(Machine* m);
// 0x801A0EAC and 0x801A01D0.
void coop_stream_drop(Machine* m);
void coop_track_gain(Machine* m);

// A music call from a script as player 2's, put off while the players are
// in two rooms (the routine passed over, r3 0); else the routine runs.
void coop_music_per_room(Machine* m, uint32_t routine, int32_t number);
// Player 1 arrived in `room`: the music put off for it plays, the stop
// first, then the stream, then the track.
void coop_deferred_music_replay(Machine* m, int32_t room);
// The room of the player who stays at a change whose mover is 1 (player 1)
// or 2; -1 outside stay mode, without player 2, or with the block not in
// RAM.
int32_t coop_stayer_room(Machine* m, int32_t mover);
// The script running now is player 2's.
bool coop_script_is_p2s(Machine* m);

// Forgets the switches read once and the re-entry flags (for tests).
void coop_sound_routing_reset();
