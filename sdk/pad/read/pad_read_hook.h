// The game's PADRead: one of five roads per call (the disc monitor's read,
// the Tome-copy turn's read, the character-file load for player 2, player 2's
// read and the normal read), the filters that hide swallowed buttons, and the
// write-back of the four ports into the guest's array. Game thread.
#pragma once

#include <cstdint>

#include "machine/hle/hooks.h"
#include "sdk/pad/pad_hooks.h"

struct Machine;

inline constexpr uint16_t PAD_BUTTON_B = 0x0200;
inline constexpr uint16_t PAD_BUTTON_START = 0x1000;
// The disc and reset monitor thread's stack.
inline constexpr uint32_t MONITOR_STACK_BEGIN = 0x80325498;
inline constexpr uint32_t MONITOR_STACK_END = 0x80326498;
inline constexpr uint32_t GAME_CHAPTER_WORD = 0x80307178;
inline constexpr uint32_t CHAR_FILE_LOADER = 0x801318C0;
inline constexpr uint32_t CHAR_FILE_PLAYER_LOADER = 0x80132ED8;

// Player 2's controls into one state (pad_read_player2 unless a test sets
// its own; null puts it back).
using Player2PadReader = void (*)(PadState* state);
void pad_read_set_player2_reader(Player2PadReader reader);

// The pad module's per-read notes: the frame and the menu mapping request
// (1 menu, 0 game, -1 follow the pause menu).
void pad_set_frame(uint64_t frame);
uint64_t pad_frame();
void pad_set_menu_mapping(int32_t request);
int32_t pad_menu_mapping();

// Per-run state back at its start (the last pads, the loads, the counters).
void pad_read_road_reset();
// Port 0 as it stood before player 1's filters at the last normal read.
PadState pad_read_player1_last();
// Player 2's buttons and main stick at the last read for player 2.
PadState pad_read_player2_last();

// r13 points into RAM far enough for the game's small-data words.
bool pad_small_data_valid(const Machine* m);

// Hides the buttons of `mask` still held from `state`; the mask narrows to
// those buttons, and a hidden A or B also loses its analog value.
void pad_swallow(PadState& state, uint16_t& mask);
// The four ports into the guest's array at `address`: buttons big-endian,
// bytes 2..10 as they are, byte 11 zero.
void pad_write_back(Machine* m, uint32_t address, const PadState states[4]);

// The replace hook: r3 = the array, the answer in r3 (or the guest diverted).
void hle_pad_read(Machine* m);
