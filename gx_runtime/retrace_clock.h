// Retrace-based frame pacing: the guest machine reports every emulated
// vertical retrace here, on the thread that runs the guest.
#pragma once

// Smooths the measured retrace interval and predicts the next retrace time
// used for frame pacing and in-between frames.
void retrace_clock_tick();
// When the guest runs on the main thread and the renderer is up, pumps window
// events under the input mutex, at most every 100 ms; otherwise nothing.
void retrace_pump_events();
