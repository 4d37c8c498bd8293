// The log ring and the diagnostic lock (see log_ring.h).
#include "machine/diag/log_ring.h"

#include <time.h>

#include <algorithm>
#include <cstring>

namespace {

// There is no separate write position: the next byte goes to `total % LOG_RING_SIZE`.
struct LogRing {
  uint8_t bytes[LOG_RING_SIZE];
  uint64_t total;  // under `lock`
  DiagnosticLock lock;
};
LogRing ring;

// Written by the log tee's install on the main thread, read by any thread's
// crash handler.
std::atomic<LogStreamsPutBackFn> streams_put_back{nullptr};
std::atomic<LogStreamsDrainFn> streams_drain{nullptr};

void sleep_ms(long ms) {
  // An interrupted nanosleep stores the time left in `t`, so the loop sleeps only the remainder.
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

// Takes no lock itself, so that the crash path can go on without one. With a total of 70000, the
// oldest kept byte is at 4464: 61072 bytes come from there to the end, then 4464 from the front.
size_t copy_tail(uint8_t* out) {
  size_t n = static_cast<size_t>(std::min<uint64_t>(ring.total, LOG_RING_SIZE));
  size_t start = static_cast<size_t>((ring.total - n) % LOG_RING_SIZE);
  size_t first = std::min(n, LOG_RING_SIZE - start);
  std::memcpy(out, ring.bytes + start, first);
  std::memcpy(out + first, ring.bytes, n - first);
  return n;
}

}  // namespace

void DiagnosticLock::lock() {
  // The exchange returns the old flag, so false means this caller took the lock. It is not
  // recursive: a holder that locks again waits forever.
  for (int spins = 0; held_.exchange(true, std::memory_order_acquire); ++spins) {
    if (spins > 1000) sleep_ms(1);
  }
}

bool DiagnosticLock::try_lock_for(int milliseconds) {
  for (int waited = 0; held_.exchange(true, std::memory_order_acquire); ++waited) {
    // The limit counts 1 ms sleeps, and the flag is tried before it is checked, so a limit of 0
    // still makes one attempt.
    if (waited >= milliseconds) return false;
    sleep_ms(1);
  }
  return true;
}

void DiagnosticLock::unlock() { held_.store(false, std::memory_order_release); }

void log_ring_append(const uint8_t* bytes, size_t count) {
  ring.lock.lock();
  // Only the last LOG_RING_SIZE bytes of a long write can survive.
  if (count > LOG_RING_SIZE) {
    // The skipped bytes still count, which keeps the write position in step with the total.
    // Appending 70000 bytes to an empty ring skips 4464, starts writing at 4464 and ends with a
    // total of 70000.
    ring.total += count - LOG_RING_SIZE;
    bytes += count - LOG_RING_SIZE;
    count = LOG_RING_SIZE;
  }
  size_t at = static_cast<size_t>(ring.total % LOG_RING_SIZE);
  size_t first = std::min(count, LOG_RING_SIZE - at);
  std::memcpy(ring.bytes + at, bytes, first);
  std::memcpy(ring.bytes, bytes + first, count - first);
  ring.total += count;
  ring.lock.unlock();
}

size_t log_ring_tail(uint8_t* out) {
  ring.lock.lock();
  size_t n = copy_tail(out);
  ring.lock.unlock();
  return n;
}

size_t log_ring_tail_in_crash(uint8_t* out, int wait_ms) {
  bool locked = ring.lock.try_lock_for(wait_ms);
  size_t n = copy_tail(out);
  // Unlocking after a timeout would release a lock that another thread still holds.
  if (locked) ring.lock.unlock();
  return n;
}

uint64_t log_ring_total() {
  ring.lock.lock();
  uint64_t total = ring.total;
  ring.lock.unlock();
  return total;
}

void log_ring_clear() {
  ring.lock.lock();
  // The old bytes can stay, since a tail copy never takes more than `total` bytes.
  ring.total = 0;
  ring.lock.unlock();
}

void log_streams_set_put_back(LogStreamsPutBackFn put_back) { streams_put_back.store(put_back); }

void log_streams_put_back_raw() {
  // One load serves both the test and the call, so a concurrent change to null cannot come between
  // them.
  if (LogStreamsPutBackFn put_back = streams_put_back.load()) put_back();
}

void log_streams_set_drain(LogStreamsDrainFn drain) { streams_drain.store(drain); }

void log_streams_drain(int wait_ms) {
  if (LogStreamsDrainFn drain = streams_drain.load()) drain(wait_ms);
}
