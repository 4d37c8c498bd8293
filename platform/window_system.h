// What the window system's own libraries do behind the program's back, taken
// over: the X library ends the process from whichever thread notices that the
// display has gone, or that the server refused a request (as it does for a
// window another program destroyed), with every other thread still running
// (and their destructors then abort it); the sound library prints its errors
// straight to the standard error stream. Installed by the renderer's
// start-up, on the main thread, once the window is open (the display) and
// before the sound devices are looked for (the sound library).
#pragma once

#include <cstdint>

// `on_lost` runs once, with the display's name, on the thread that found the
// connection to `display` (an X display the SDL layer opened) broken. Where
// the X library lets the program go on (it can since version 1.7), every
// later call on that display then fails at once and the program stops in
// order; where it cannot, the process ends with code 1 after `on_lost`.
// Requests the server refuses are passed over: one about a window or drawable
// another program destroyed silently, any other once for each error code
// through `on_refused` (a line of text). False when the program is not on an
// X display.
bool display_loss_handler_install(void* display, void (*on_lost)(const char* display),
                                  void (*on_refused)(const char* line));
// For a failure that may come from the display's loss (the GPU's surface
// lost with it), where the program cannot go on: when a handler is installed
// and the X display no longer takes a new connection, runs the handler and
// ends the process with code 1; else returns.
void display_loss_check();
// Whether the display went away (the handler above ran).
bool display_was_lost();
// Whether the connection to `display` is broken, as anything that used it
// last found it (any thread; nothing is sent); when it is, the handler above
// runs (once) as if the X library had found it.
bool display_connection_broken(void* display);
// Whether the X window `window` is still there, asked of the server on a
// connection of its own (any thread). True when nothing can be asked (no X
// library); false when the display takes no connection or went away.
bool x_window_exists(uint64_t window);
// Queues on `display` (the connection the SDL layer reads, on the thread
// that reads it) the notice that `window` was unmapped, for a window that is
// gone: the SDL layer, closing it, waits for that notice, which a window
// destroyed by another program never sends again.
void x_queue_unmap_notice(void* display, uint64_t window);
// Whether a window manager runs on the X display (its check window of the
// desktop conventions is named on the root window); true when it cannot be
// asked.
// A window is made fullscreen by asking it: with none there (a virtual X
// server, most often), a fullscreen request changes nothing.
bool x_window_manager_running();
// Whether an X event (the XEvent the SDL layer hands its event hook) tells
// that the X window `window` was destroyed.
bool x_event_destroys_window(const void* event, uint64_t window);

// The sound library's error lines go to `sink`, one formatted line each
// (without a line feed), instead of the standard error stream. False when
// the sound library is not there.
bool sound_library_errors_to(void (*sink)(const char* line));
