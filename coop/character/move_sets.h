// Move sets: the game keeps one character's moves in its move memory; with
// two players and characters the chapter does not load, each player's
// moves come from the disc's character packs ("/Chars/char%04d.cpk") into
// 1 MB guest slots, answering the game's move-set requests. A pack lacking
// the part asked gets a substitute part. Game thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;

// Slot s's guest area: 0x81800000 + s MB for 0..5, 0x82400000 for 6,
// 0x82600000 and 0x82700000 for 7 and 8.
uint32_t move_set_slot_area(uint32_t slot);
inline constexpr uint32_t MOVE_SET_AREA_SIZE = 0x100000;
inline constexpr uint32_t MOVE_SET_INDEX_WORDS = 170;
inline constexpr uint32_t MOVE_SET_SPARE = 8192;
inline constexpr uint32_t GAME_MOVE_MEMORY = 0x80582010;

// The pack's header as the cache keeps it: the entry table moved to the
// start of `table`.
struct CharPackHeader {
  int32_t character;
  bool valid;
  uint32_t offset;  // on the disc
  uint32_t size;
  uint32_t count;  // 0 when not valid
  uint8_t table[1024];
};
inline constexpr uint32_t CHAR_PACK_CACHE_SIZE = 20;
inline constexpr uint32_t CHAR_PACK_MAX_ENTRIES = 64;

// The pack of `character` (from the cache, reading its header once); null
// when it has none or the cache is full.
const CharPackHeader* char_pack_header(Machine* m, int32_t character);
// A 1024-byte header's entry count under its limits (at most 64 entries,
// the table inside the header); 0 otherwise. For the disc's packs.
uint32_t char_pack_entry_count(const uint8_t header[1024], uint32_t* table_offset);
bool char_pack_find_set(Machine* m, int32_t character, int32_t part);
// The bones a part's tracks move (192 bits); false when it is not found.
struct BoneMask {
  uint64_t bits[3];
};
bool moves_part_info(Machine* m, int32_t character, int32_t part, BoneMask* mask);
bool moves_part_mask(Machine* m, int32_t character, int32_t part, BoneMask* mask);
int32_t coop_similar_part(Machine* m, int32_t character, int32_t part);
// The part to play of a pack's entry table at guest `table` (count entries).
int32_t coop_pick_part(Machine* m, int32_t character, uint32_t table, uint32_t count, int32_t part);
// The same over a host copy of an entry table.
int32_t coop_pick_part_in(Machine* m, int32_t character, const uint8_t* table, uint32_t count, int32_t part);
bool coop_slot_playing(Machine* m, uint32_t object, uint32_t slot);
bool coop_load_move_set(Machine* m, uint32_t slot, int32_t character, int32_t part);
// Serves `object` from a loaded slot (header, area, entries, 170).
void move_set_answer(Machine* m, uint32_t object, uint32_t slot);
// Releases a set's resource through the game.
void move_set_release(Machine* m, uint32_t resource);

// The hooks on the game's move-set request and release and its lookup by id.
void hle_moves_want(Machine* m);
void hle_moves_let_go(Machine* m);
void hle_find_by_id(Machine* m);

void coop_moves_theirs_again(Machine* m, uint32_t player_object, int player);

// One random pack header through the header's limits and the part choice
// (the fuzz targets' and the unit tests' entry).
int char_pack_fuzz_one(const uint8_t* data, size_t size);

// A body load reads its pack over slots 0 to 5.
void move_sets_emptied_by_body_load();
void move_sets_reset();
