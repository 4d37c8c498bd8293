// The GX runtime's answers to a game read of its own XFB (the book's photo):
// the latest XFB copy made readable in guest memory, and kept as a texture.
// Game thread. The renderer's copy registry answers through the table below,
// filled at start-up when the gxcore renderer runs; without it there is no
// copy to hand over.
#pragma once

#include <cstdint>
#include <functional>

struct XfbSyncHooks {
  // Main thread: the copy number of the last XFB copy to the address.
  uint64_t (*copy_number)(uint32_t address) = nullptr;
  // Game thread: waits for that copy's bytes in guest memory; the whole
  // milliseconds waited, or -1 on time-out.
  int32_t (*wait_ram)(uint32_t address, uint64_t copy_number, uint32_t milliseconds) = nullptr;
  // Main thread: the display copy of `from` serves `to` as a texture.
  void (*move_copy)(uint32_t from, uint32_t to) = nullptr;
  // Runs a call on the main thread after the GX commands queued before it and
  // waits for it (empty: the call runs here, for a runtime on one thread).
  void (*run_on_main)(const std::function<void()>* call) = nullptr;
};

// Null takes the renderer's answers away.
void xfb_sync_install(const XfbSyncHooks* hooks);
class HookCensus;
// The live slots by name, for the census of program entry.
void xfb_sync_census(HookCensus& census);

// Makes the latest XFB copy readable in guest memory at `address`, waiting
// up to 200 ms; true when the copy was read back.
bool dol_vantor_xfb_ram_sync(uint32_t address);
// Keeps the XFB copy at `address` as a texture at `to` (the reader's r4).
void dol_vantor_xfb_texture(uint32_t address, uint32_t to);
