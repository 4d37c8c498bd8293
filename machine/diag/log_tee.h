// The log tee: everything written to the standard output and error streams
// passes through a pipe whose reader thread writes it on to the original
// stream and into the log ring (machine/diag/log_ring.h). Installed by
// program_main first of all (which also installs the crash handlers here),
// put back before the process replaces itself and at exit.
#pragma once

#include "machine/diag/log_ring.h"

// Tees both streams unless KV_NO_LOG_TEE is set, and installs the crash
// handlers in every case.
void log_tee_install();
// Waits (at most `wait_ms`) until every byte written to the tee'd streams
// before the call has been written on and kept in the ring; false when time
// ran out. Async-signal-safe; returns at once without a tee.
bool log_tee_drain(int wait_ms);
// Drains, puts the streams back, drains what came in meanwhile and waits
// (at most 500 ms) for the readers to end.
void log_tee_restore();
// The same without waiting for the readers to end; registered with atexit
// and at_quick_exit, so that no line written before an exit is lost.
void log_tee_restore_at_exit();
// After a restart that failed: tees the streams again, when they were.
void log_tee_reinstall();

// Puts the saved descriptors back with dup2 only: no lock, no stdio, no
// allocation. The crash handlers reach it through log_streams_put_back_raw.
void log_tee_put_back_raw();
