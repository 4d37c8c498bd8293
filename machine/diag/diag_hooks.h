// The table through which the diagnostics (hang watchdog, problem reports,
// crash handlers) reach the layers above the machine: the GX runtime's
// dropped-frame count and quit request, and the front end's question page.
// Program entry fills it at start-up; every caller goes through a forwarder
// that reads the live slot at the call and answers a fixed value while the
// slot is empty.
//
// Installed on the main thread before the diagnostics start; the forwarders
// run on any thread (the crash handlers' one only reads a counter).
#pragma once

#include <cstdint>

class HookCensus;

struct DiagHooks {
  // Frames the GX decoder dropped after rejecting a FIFO stream.
  uint32_t (*decode_failures)();
  // The question page: a title, a text and a yes or no answer.
  bool (*show_message_page)(const char* title, const char* text, bool default_answer);
  // Raises the program's quit request; answers the previous value.
  bool (*request_quit)();
};

// Copies every slot of `table` into the live table, or empties it for null.
void diag_hooks_install(const DiagHooks* table);
void diag_hooks_clear();
// The live slots by name, for the census of program entry.
void diag_hooks_census(HookCensus& census);

// 0 while empty.
uint32_t diag_decode_failures();
// False (no page, no answer) while empty.
bool diag_show_message_page(const char* title, const char* text, bool default_answer);
// False while empty: nothing was raised before.
bool diag_request_quit();
