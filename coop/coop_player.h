// The player state swap: one player's slice of the game's state copied
// between guest memory and a host record (with the record's breath), the
// exchange of the game's current-player words, and the swap that puts
// player 2's slice in around a game event. Called inside hooks by the turn,
// the character step, the windows and the script runs. Game thread.
#pragma once

#include <cstdint>

#include "coop/coop_state.h"

struct Machine;

inline constexpr uint32_t SLICE_MAIN_ADDRESS = 0x805880A0;
inline constexpr uint32_t SLICE_MAIN_SIZE = 816;
inline constexpr uint32_t SLICE_SECOND_ADDRESS = 0x805D7900;
inline constexpr uint32_t SLICE_SECOND_SIZE = 768;
inline constexpr uint32_t SLICE_POINTER_ADDRESS = 0x805881BC;
inline constexpr uint32_t SLICE_POINTED_SIZE = 208;
inline constexpr int32_t SDATA_BREATH = -29528;  // float
inline constexpr int32_t SDATA_BREATH_WORD = -29532;
inline constexpr int32_t SDATA_GAME_FLAGS = -24048;
inline constexpr uint32_t GAME_FLAG_BIT8 = 0x8;

// save: guest to record; otherwise record to guest.
void coop_player_swap(Machine* m, CoopPlayer* record, bool save);
// enter: player 2 becomes the current player and `saved` takes player 1's
// words; leave: `saved` goes back. Both exchange the four extra words.
void coop_player_globals_swap(Machine* m, bool enter, CoopPlayerGlobals* saved);
// The same as the continuations' service slot takes it (enter as an int).
void coop_player_globals_swap_slot(Machine* m, int enter, CoopPlayerGlobals* saved);
// enter: player 2's slice in, player 1's kept in the event copy; leave: back.
void coop_p2_state_swap(Machine* m, bool enter);

// Forgets the breath entries and the cached log switches. For a new state
// and for tests.
void coop_player_reset();
