// The table of host functions through which the SDK emulation and the
// hardware models reach the GX runtime, video, pads and audio output. The GX
// runtime installs its bodies at start-up and clears them at shutdown; every
// caller goes through a forwarder that reads the live slot at the call and
// answers a fixed value while the slot is empty, so the guest side also runs
// with an empty table.
//
// Installed and cleared on the main thread while no game thread runs; the
// forwarders run on the game thread.
#pragma once

#include <cstdint>

struct Machine;

// Slot 13's function: how the renderer resolves a guest range into a host
// pointer with the bytes available from it; false when it cannot.
using GuestMemoryAccessFn = bool (*)(Machine* context, uint32_t address, uint32_t size, uint32_t kind,
                                     uint32_t tag, uint8_t** host, uint32_t* available);

// Slots by number; the ones not listed yet come with their callers.
struct HostHooks {
  bool (*quit_requested)();                           // slot 0: the window was closed or a menu quit
  void (*fifo_write)(uint64_t value, uint32_t size);  // slot 3: gather-pipe bytes, most significant first
  void (*set_memory_access)(GuestMemoryAccessFn function, Machine* context);  // slot 13
  uint32_t (*vi_next_framebuffer)(uint32_t address);  // slot 15: physical address of the next frame buffer
  void (*vi_flush)();                                 // slot 16: commit the VI settings as VIFlush does
};

// Copies every slot of `table` into the live table, or empties it for null.
void host_hooks_install(const HostHooks* table);
void host_hooks_clear();

// Slot 0; false while it is empty. The run loop asks before every block.
bool host_quit_requested();

// Slot 3: one store of the write-gather pipe (1, 2, 4 or 8 bytes) to the GX
// runtime; nothing while empty.
void host_fifo_write(uint64_t value, uint32_t size);
// Slot 13: hands the renderer its guest-memory access function; called with
// none it withdraws it, after which the renderer no longer calls the old one.
void host_set_memory_access(GuestMemoryAccessFn function, Machine* context);
// Slot 15; 0 while empty.
uint32_t host_vi_next_framebuffer(uint32_t address);
// Slot 16.
void host_vi_flush();
