// What quick states ask of the co-op mode: whether a save must wait for
// player 2, whether a page of the game's own menu holds the pad, the fixups
// after a load, and the seven optional co-op state blocks.
//
// Game thread only. Until the co-op mode is built: nothing of player 2 is
// ever in flight, the blocks keep their sizes (so the files have their final
// layout) and save as zeros, and a load has nothing to restore.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;

// Something of player 2's own is in flight (own words, close-up, find, use,
// kept items, subtitle copy or a running script).
inline bool coop_save_must_wait() { return false; }
// A page that the game's own menu asked for is still the open page.
inline bool game_menu_page_holds_pad() { return false; }
// After a load, before the GX state is restored: clears the co-op mode's
// transient state and brings the players together again.
inline void state_load_fixups(Machine*) {}

inline size_t coop_block_size() { return 4136; }
inline void coop_block_save(uint8_t*) {}
inline void coop_block_load(const uint8_t*) {}
// The saved "COOP" block has a player 2 object that was not put away.
inline bool coop_block_has_player2(const uint8_t*) { return false; }

inline size_t coop_globals_block_size() { return 40; }
inline void coop_globals_block_save(uint8_t*) {}
inline void coop_globals_block_load(const uint8_t*) {}
inline size_t coop_spells_block_size() { return 104; }
inline void coop_spells_block_save(uint8_t*) {}
inline void coop_spells_block_load(const uint8_t*) {}
inline size_t coop_kinds_block_size() { return 768; }
inline void coop_kinds_block_save(uint8_t*) {}
inline void coop_kinds_block_load(const uint8_t*) {}
inline size_t coop_prompt_block_size() { return 16; }
inline void coop_prompt_block_save(uint8_t*) {}
inline void coop_prompt_block_load(const uint8_t*) {}
inline size_t coop_tome_trip_block_size() { return 296; }
inline void coop_tome_trip_block_save(uint8_t*) {}
inline void coop_tome_trip_block_load(const uint8_t*) {}
inline size_t coop_forms_block_size() { return 192; }
inline void coop_forms_block_save(uint8_t*) {}
inline void coop_forms_block_load(const uint8_t*) {}
