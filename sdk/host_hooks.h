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

struct HostHooks {
  bool (*quit_requested)();  // slot 0: the window was closed or a menu quit
};

// Copies every slot of `table` into the live table, or empties it for null.
void host_hooks_install(const HostHooks* table);
void host_hooks_clear();

// Slot 0; false while it is empty. The run loop asks before every block.
bool host_quit_requested();
