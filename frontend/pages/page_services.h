// What the pages call outside the menus: the wall clock, notices over the
// game, the runtime's quit and display requests, the restart and the boot
// state. The program's are the real ones; tests put their own in. Main
// thread, like the pages.
#pragma once

#include <cstdint>

struct PageServices {
  int64_t (*now_seconds)();  // the wall clock, seconds since the epoch
  uint64_t (*ticks_ms)();    // the menus' clock
  void (*notice)(const char* text);
  bool (*request_quit)();
  bool (*remeasure_display)();
  // Returns only when the restart failed.
  void (*start_again)(const char* title_target, const char* state_path);
  // "saves/boot.state" once the boot state is written, else null.
  const char* (*boot_state_path)();
};

// Null puts the program's back.
void page_services_install(const PageServices* services);
const PageServices& page_services();
