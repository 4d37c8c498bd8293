// The crash handlers: a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE) or an
// abort writes one problem report of kind "crash" and puts the standard
// streams back, then the process ends as it would have without them.
//
// They run on the crashing thread, maybe with the heap or a lock broken, so
// they take no lock without a time limit, allocate nothing and use no stdio:
// pre-allocated buffers and raw writes only. Installed by log_tee_install.
#pragma once

#include <csignal>

// Installs the handlers (on an alternate stack, so that a stack overflow is
// reported too) and notes where the program is loaded.
void crash_handlers_install();
// Gives the calling thread an alternate signal stack of its own (the stack is
// per thread); crash_handlers_install does it for the installing thread.
void crash_handler_thread_init();

// The handlers themselves. Only the first crash or abort of the process
// writes a report; each then lets the signal take its default course.
void crash_signal_handler(int signal, siginfo_t* info, void* context);
void abort_signal_handler(int signal);

// The report of a crash: ("crash", `what`) written without stdio or
// allocation, once per process. True when this call wrote it; a later call
// waits (a few seconds at most) until the first one has finished writing.
bool crash_report_once(const char* what);
