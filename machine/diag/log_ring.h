// The log ring: the last 64 KB written to the standard streams, kept for
// problem reports. The log tee appends to it and the crash handlers and
// problem reports copy from it; neither owns the other. The tee also names
// here how its streams are put back, so that a crash handler can do it
// without knowing the tee.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr size_t LOG_RING_SIZE = 65536;

// The ring: appended by the reader threads, copied by problem reports.
void log_ring_append(const uint8_t* bytes, size_t count);
// Copies the last min(total, LOG_RING_SIZE) bytes, oldest first, into `out`
// (LOG_RING_SIZE bytes); returns their number. Waits for the ring lock.
size_t log_ring_tail(uint8_t* out);
// The same for a crash handler: waits at most `wait_ms` for the lock and then
// copies without it (a torn tail beats a deadlock).
size_t log_ring_tail_in_crash(uint8_t* out, int wait_ms);
// Total bytes ever appended.
uint64_t log_ring_total();
// Empties the ring; for tests.
void log_ring_clear();

// How the tee'd streams are put back with dup2 only (no lock, no stdio, no
// allocation). The log tee sets it when it installs; null sets none.
using LogStreamsPutBackFn = void (*)();
void log_streams_set_put_back(LogStreamsPutBackFn put_back);
// Calls it when set; safe in a signal handler.
void log_streams_put_back_raw();
// How a report waits until every line written so far is in the ring (the
// tee sets it; null sets none): at most `wait_ms`, safe in a signal handler.
using LogStreamsDrainFn = bool (*)(int wait_ms);
// How long a put-back or a report waits for that: far more than a reader
// needs, short enough that a reader stuck on a full terminal never holds an
// exit for long.
inline constexpr int LOG_STREAMS_DRAIN_MS = 500;
void log_streams_set_drain(LogStreamsDrainFn drain);
// Calls it when set.
void log_streams_drain(int wait_ms);

// A lock that a crash handler can give up on: a spin flag (sleeping 1 ms
// between tries once it has spun a while), with a bounded wait for callers
// that must not deadlock.
class DiagnosticLock {
 public:
  void lock();
  bool try_lock_for(int milliseconds);
  void unlock();

 private:
  std::atomic<bool> held_{false};
};
