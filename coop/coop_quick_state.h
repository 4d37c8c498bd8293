// The co-op mode's part in quick states: the seven optional blocks ("COOP",
// "COMG", "COSP", "COKN", "COPR", "COTT", "COFM", in this order after the
// machine's own), whether a save must wait for player 2, and the fix-ups the
// reader runs after every load. Every block's size and offsets are fixed:
// the reader refuses a file whose block sizes differ. Fields are in host
// byte order except copies of guest memory, which stay big-endian.
//
// Program entry registers the blocks with quick states. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;

inline constexpr size_t COOP_BLOCK_SIZE = 4136;
inline constexpr size_t COOP_GLOBALS_BLOCK_SIZE = 40;
inline constexpr size_t COOP_SPELLS_BLOCK_SIZE = 104;
inline constexpr size_t COOP_KINDS_BLOCK_SIZE = 768;
inline constexpr size_t COOP_PROMPT_BLOCK_SIZE = 16;
inline constexpr size_t COOP_TOME_TRIP_BLOCK_SIZE = 296;
inline constexpr size_t COOP_FORMS_BLOCK_SIZE = 192;
inline constexpr uint8_t COOP_GLOBALS_VERSION = 2;

// "COOP": where each field sits.
inline constexpr size_t COOP_AT_P2_OBJECT = 0;
inline constexpr size_t COOP_AT_COPIES_OWNER = 4;
inline constexpr size_t COOP_AT_COPIES = 8;
inline constexpr size_t COOP_COPIES_BYTES = 256;
inline constexpr size_t COOP_AT_RECORDS = 264;
inline constexpr size_t COOP_AT_SLOT0 = 4096;
inline constexpr size_t COOP_AT_SLOT1 = 4112;
inline constexpr size_t COOP_AT_P1_MODEL = 4128;
inline constexpr size_t COOP_AT_RECORD_VALID = 4132;
inline constexpr size_t COOP_AT_OUT_OF_THE_WAY = 4133;
inline constexpr size_t COOP_AT_COUNTS_AS_PLAYER = 4134;
inline constexpr size_t COOP_AT_RELOAD_BITS = 4135;

// Something of player 2's own is in flight (equipment swapped in, own
// close-up, words or find, a script run or scripts waiting, the words hold,
// an enemy route job, kept Tome items, the subtitle copy).
bool coop_save_must_wait();
// The game-menu page test with the front end's page count
// (coop_front_services.h).
bool game_menu_page_holds_pad();

// After every load, once all blocks are loaded and before the GX state: the
// holds and close-up bookkeeping cleared, the room slots read again (and
// player 2 sent to player 1 when the state was saved apart), the pending
// callbacks stamped anew and stuck disc-stream reads cleared.
void state_load_fixups(Machine* m);

size_t coop_block_size();
void coop_block_save(uint8_t* destination);
// Null: the file has no "COOP" block, co-op starts again without player 2.
void coop_state_load(const uint8_t* block);
// The block was saved in co-op with player 2 present.
bool coop_block_has_player2(const uint8_t* block);

size_t coop_globals_block_size();
void coop_globals_block_save(uint8_t* destination);
void coop_globals_block_load(const uint8_t* block);
size_t coop_spells_block_size();
void coop_spells_block_save(uint8_t* destination);
void coop_spells_block_load(const uint8_t* block);
size_t coop_kinds_block_size();
void coop_kinds_block_save(uint8_t* destination);
void coop_kinds_block_load(const uint8_t* block);
size_t coop_prompt_block_size();
void coop_prompt_block_save(uint8_t* destination);
void coop_prompt_block_load(const uint8_t* block);
size_t coop_tome_trip_block_size();
void coop_tome_trip_block_save(uint8_t* destination);
void coop_tome_trip_block_load(const uint8_t* block);
size_t coop_forms_block_size();
void coop_forms_block_save(uint8_t* destination);
void coop_forms_block_load(const uint8_t* block);

// Player 1's position and frame noted at their last arrival in a room.
bool coop_p1_arrival_mark(float position[3], uint32_t* frame);

// The seven rows in file order, for registration and for the fuzzer.
struct CoopBlockRow {
  const char* tag;
  size_t (*size)();
  void (*save)(uint8_t* destination);
  void (*load)(const uint8_t* block);
};
inline constexpr size_t COOP_BLOCK_ROW_COUNT = 7;
extern const CoopBlockRow coop_block_rows[COOP_BLOCK_ROW_COUNT];

// The fuzzer's entry: the first byte picks a row, the rest (padded with
// zeros or cut to the row's size) is loaded as that block. Always returns 0.
int coop_block_fuzz_one(const uint8_t* data, size_t size);
