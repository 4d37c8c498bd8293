// The monotonic clock of the program: guest video timing, frame pacing and
// every elapsed-time measure read it. Any thread may call it.
#pragma once

#include <cstdint>
#include <ctime>

// Steady time since an arbitrary origin in `out`; always returns 0. The
// clock id is ignored: there is only the one steady clock. Callers written
// against the POSIX call pass CLOCK_MONOTONIC.
int clock_gettime_qpc(int clock_id, struct timespec* out);

// The same clock in nanoseconds.
uint64_t monotonic_ns();

// The calendar time of `seconds` since the epoch in the local time zone;
// false when the system cannot tell it.
bool local_time(int64_t seconds, struct tm* out);
