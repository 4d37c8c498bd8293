// The widescreen reload of the options menu's book: the state that the
// reload's starter arms and the dispatcher's continuation at 0x7FFF0030
// consumes. Game thread.
#pragma once

#include <cstdint>

#include "machine/cpu/saved_cpu.h"

struct BookReload {
  uint32_t state;  // 0 unarmed, 1 first load, 2 second load
  uint32_t resume_pc;
  uint8_t menu_open;         // the game's menu was open at the start
  uint8_t option_on;         // the widescreen option word was non-zero
  int16_t book_word_offset;  // small-data offset (from r13) that receives the book
  uint32_t loader;           // guest address of the game's book loader
  uint32_t loader_argument;  // r3 of each load
  SavedCpuRegisters saved;
};

// Armed by widescreen_book_reload; nothing arms it until the views exist.
inline BookReload book_reload = {};

struct Machine;

// The continuation at 0x7FFF0030: false when the reload is not armed; else
// it stores the loaded book, loads the menu's second copy when the menu is
// open, or gives the registers back and resumes. Program entry hands it to
// the hook layer's dispatcher.
bool book_reload_continue(Machine* m);
