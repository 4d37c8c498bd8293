// The inside of the pages over the running game (frontend/live_page.h is
// what the program sees): the services the step calls, which tests replace,
// the title look's preparation, and a reset for tests. Main thread.
#pragma once

#include <cstdint>

#include "frontend/menu/menu_input.h"

struct LivePageServices {
  uint64_t (*ticks_ms)();  // the menus' clock
  uint64_t (*now_ns)();    // the monotonic clock, for the step's timings
  bool (*load_document)();
  // Not modal, with the focus on the document.
  void (*show_document)();
  void (*hide_document)();
  bool (*document_visible)();
  bool (*key_down)(int scancode);
  // The page's player's gamepad as it is now (its view button).
  void (*read_gamepad)(MenuButtons* out);
  void (*watchdog_pause)(bool on);
  void (*set_silent)(bool on);
  // The notices, the frame counter and the skip prompt.
  void (*draw_overlays)();
  // An opaque black rectangle over the whole window, this frame.
  void (*cover_screen)();
  // Loads a picture of the resource folder's "video" folder into the
  // document's texture cache now.
  void (*preload_texture)(const char* name);
};
// Null puts the program's back.
void live_page_services_install(const LivePageServices* services);

// Writes the title look's picture into <resource folder>/video once it can;
// logs the first failure only.
void ensure_title_look_written();
// KV_TITLE_PAGE_PAUSE set and not 0: title-look pages open modal.
bool title_page_pause();
// <resource folder>/video/options-clean.png is a regular file.
bool title_look_backdrop_exists();
// Opens the page on view as the live page's document.
void open_live_document();

// Forgets the request, the live page, the key edges, the switches read and
// the title look's progress; the close count stays (tests).
void live_page_reset();
