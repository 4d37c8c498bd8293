// What the window system's own libraries do behind the program's back, taken
// over: the X library ends the process from whichever thread notices that the
// display has gone, with every other thread still running (and their
// destructors then abort it), and the sound library prints its errors straight
// to the standard error stream. Installed by the renderer's start-up, on the
// main thread, once the window system is up (the display) and before the
// sound devices are looked for (the sound library).
#pragma once

// `on_lost` runs, with the display's name, on the thread that found the X
// display's connection broken; it must end the process (the X library ends
// it if it returns). False when the program is not on an X display.
bool display_loss_handler_install(void (*on_lost)(const char* display));
// For a failure that may come from the display's loss (the GPU's surface
// lost with it): when a handler is installed and the X display no longer
// takes a new connection, runs the handler (which ends the process); else
// returns.
void display_loss_check();

// The sound library's error lines go to `sink`, one formatted line each
// (without a line feed), instead of the standard error stream. False when
// the sound library is not there.
bool sound_library_errors_to(void (*sink)(const char* line));
