// The log tee: everything written to the standard output and error streams
// passes through a pipe whose reader thread writes it on to the original
// stream and keeps the last 64 KB in a ring for problem reports. Installed by
// program_main first of all (which also installs the crash handlers here),
// put back before the process replaces itself and at exit.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr size_t LOG_RING_SIZE = 65536;

// Tees both streams unless KV_NO_LOG_TEE is set, and installs the crash
// handlers in every case.
void log_tee_install();
// Puts the streams back and waits (at most 500 ms) for the readers to pass
// on what is left.
void log_tee_restore();
// The same without the wait; registered with atexit.
void log_tee_restore_at_exit();

// Puts the saved descriptors back with dup2 only: no lock, no stdio, no
// allocation. The crash handlers call it.
void log_tee_put_back_raw();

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
