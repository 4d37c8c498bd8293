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
// Puts the streams back and waits (at most 500 ms) for the readers to pass
// on what is left.
void log_tee_restore();
// The same without the wait; registered with atexit.
void log_tee_restore_at_exit();
// After a restart that failed: tees the streams again, when they were.
void log_tee_reinstall();

// Puts the saved descriptors back with dup2 only: no lock, no stdio, no
// allocation. The crash handlers reach it through log_streams_put_back_raw.
void log_tee_put_back_raw();
