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
  uint32_t second;           // the routine that loads the open menu's copy
  int32_t option_seen = -1;  // the 16:9 option at the last book load; -1 unknown
};

// Armed by the menu hook of widescreen_hooks.h.
inline BookReload book_reload = {};

// What the book's hooks noted at installation.
struct BookWords {
  bool installed;
  uint32_t loader;
  uint32_t second;
  int16_t argument_offset;  // small-data offset of the loader's argument
  int16_t book_offset;      // where the loaded book is kept
};
inline BookWords book_words = {};

// After a quick-state load: no reload under way, the book's option unknown,
// so that the next menu entry loads the book again.
void book_reload_state_loaded();

struct Machine;

// The continuation at 0x7FFF0030: false when the reload is not armed; else
// it stores the loaded book, loads the menu's second copy when the menu is
// open, or gives the registers back and resumes. Program entry hands it to
// the hook layer's dispatcher.
bool book_reload_continue(Machine* m);
