// Ctrl+C and a termination request from the system: the first one asks the
// program to stop in order (the run loop sees the request at its next block,
// the exit report is printed and every subsystem shuts down as when the
// window is closed); a second one ends the program at once, as if nothing
// had been installed.
#pragma once

// `on_request` runs inside the signal handler, with whether the request was
// Ctrl+C (SIGINT) rather than a termination request (SIGTERM): it may only do
// what is safe there, such as storing into a lock-free atomic.
void interrupts_install(void (*on_request)(bool interrupt));
