// The hooks that know the game's code by its instruction words: the native
// memory routines, the XFB reader, the 50/60 Hz start-up hooks, and the
// branch-target reader the feature scans share. Also the DMA write watch that
// the SDK emulation's ARAM and disc transfers call.
//
// The installers run inside hle_install; the hooks run on the game thread.
#pragma once

#include <cstdint>

#include "machine/cpu/machine.h"

// For a relative branch-and-link word at `address`, its target; else 0.
uint32_t guest_bl_target(Machine* m, uint32_t address);

// Where the scans found the game's routines, and what the 60 Hz hooks use.
struct ScanValues {
  uint32_t memmove_address;  // 0: not found
  uint32_t memset_address;
  uint32_t forward_copy_address;
  bool question_found;
  int16_t q;  // small-data offset of the 50/60 Hz choice word
  bool startup_found;
  int16_t c;           // r2-relative offset of the 60 Hz float constant
  int16_t w1, w2, w3;  // small-data offsets the game's 60 Hz start-up writes
};
extern ScanValues scan_values;

// A topic line (as log_topic writes it) about what an installer did not find
// in the game's code. With the table of a program of ours
// (guest_symbols_are_the_games false) it only says that the program is not
// the game: a debug line then, printed only when KV_DEBUG_LOG is set.
void game_code_note(const char* topic, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Whether such lines are said: for the game's table, or with KV_DEBUG_LOG.
bool game_code_notes_wanted();

// Installers (hle_install steps 12, 13 and 17).
void hle_install_native_memory(Machine* m);
void hle_install_xfb_reader(Machine* m);
void hle_install_60hz(Machine* m);

// r3 destination, r4 source (or the fill byte), r5 count; r3 is kept.
void hle_native_memmove(Machine* m);
void hle_native_memset(Machine* m);
void hle_native_forward_copy(Machine* m);
void hle_xfb_reader_notify(Machine* m);
void hle_skip_50_60_question(Machine* m);
void hle_start_in_60hz(Machine* m);

// Logs a transfer of `length` bytes to `address` that touches KV_WATCH.
void dma_write_watch(Machine* m, const char* name, uint32_t address, uint32_t length);
// Forgets KV_WATCH, so the next call reads it again; for tests.
void dma_write_watch_reset();

// The guest addresses the scans check.
inline constexpr uint32_t XFB_READER_ADDRESS = 0x801E9920;
inline constexpr uint32_t QUESTION_ADDRESS = 0x8020325C;
inline constexpr uint32_t QUESTION_REPLACEMENT = 0x801E3D6C;
inline constexpr uint32_t START_60HZ_ADDRESS = 0x801E41F4;
