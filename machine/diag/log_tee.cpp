// The log tee (see log_tee.h). Each tee'd stream's descriptor is replaced by
// a pipe's write end; one reader thread per stream copies the pipe to the
// stream's saved descriptor and into the ring.
#include "machine/diag/log_tee.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "machine/diag/crash_handler.h"

namespace {

struct LogRing {
  uint8_t bytes[LOG_RING_SIZE];
  uint64_t total;  // under `lock`
  DiagnosticLock lock;
};
LogRing ring;

struct TeeStream {
  int descriptor;              // 1 or 2
  std::atomic<int> saved{-1};  // the stream's descriptor before the tee; -1 none or put back
};
TeeStream tee_streams[2] = {{1}, {2}};

// Live reader threads; log_tee_restore waits for them to drain.
std::atomic<int> live_readers{0};

void sleep_ms(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

void write_all(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

void reader(int pipe_read, int saved) {
  uint8_t buffer[4096];
  for (;;) {
    ssize_t n = read(pipe_read, buffer, sizeof buffer);
    // A signal caught on this thread is no end of the stream: a reader that
    // stopped would leave the stream writing into a pipe nobody empties.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    write_all(saved, buffer, static_cast<size_t>(n));
    log_ring_append(buffer, static_cast<size_t>(n));
  }
  close(pipe_read);
  // The saved descriptor was put back over the stream (or kept open for it
  // until now); this copy is the reader's own.
  close(saved);
  live_readers.fetch_sub(1);
}

void tee_stream(TeeStream& stream) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  fcntl(fds[1], F_SETPIPE_SZ, 65536);
  int saved = dup(stream.descriptor);
  if (saved < 0) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  // The reader writes through a copy of its own, so that putting the saved
  // descriptor back never closes it under the reader.
  int reader_out = fcntl(saved, F_DUPFD_CLOEXEC, 0);
  if (reader_out < 0) {
    close(saved);
    close(fds[0]);
    close(fds[1]);
    return;
  }
  live_readers.fetch_add(1);
  try {
    std::thread(reader, fds[0], reader_out).detach();
  } catch (...) {
    live_readers.fetch_sub(1);
    close(reader_out);
    close(saved);
    close(fds[0]);
    close(fds[1]);
    return;
  }
  if (dup2(fds[1], stream.descriptor) < 0) {
    close(saved);
  } else {
    stream.saved.store(saved);
  }
  close(fds[1]);
}

void put_back() {
  for (TeeStream& stream : tee_streams) {
    int saved = stream.saved.exchange(-1);
    if (saved < 0) continue;
    dup2(saved, stream.descriptor);
    close(saved);
  }
}

}  // namespace

void DiagnosticLock::lock() {
  for (int spins = 0; held_.exchange(true, std::memory_order_acquire); ++spins) {
    if (spins > 1000) sleep_ms(1);
  }
}

bool DiagnosticLock::try_lock_for(int milliseconds) {
  for (int waited = 0; held_.exchange(true, std::memory_order_acquire); ++waited) {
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

namespace {
size_t copy_tail(uint8_t* out) {
  size_t n = static_cast<size_t>(std::min<uint64_t>(ring.total, LOG_RING_SIZE));
  size_t start = static_cast<size_t>((ring.total - n) % LOG_RING_SIZE);
  size_t first = std::min(n, LOG_RING_SIZE - start);
  std::memcpy(out, ring.bytes + start, first);
  std::memcpy(out + first, ring.bytes, n - first);
  return n;
}
}  // namespace

size_t log_ring_tail(uint8_t* out) {
  ring.lock.lock();
  size_t n = copy_tail(out);
  ring.lock.unlock();
  return n;
}

size_t log_ring_tail_in_crash(uint8_t* out, int wait_ms) {
  bool locked = ring.lock.try_lock_for(wait_ms);
  size_t n = copy_tail(out);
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
  ring.total = 0;
  ring.lock.unlock();
}

void log_tee_install() {
  if (std::getenv("KV_NO_LOG_TEE") == nullptr) {
    tee_stream(tee_streams[0]);
    tee_stream(tee_streams[1]);
    std::atexit(log_tee_restore_at_exit);
  }
  crash_handlers_install();
}

void log_tee_restore() {
  std::fflush(stdout);
  std::fflush(stderr);
  put_back();
  for (int waited = 0; live_readers.load() > 0 && waited < 500; waited += 10) sleep_ms(10);
}

void log_tee_restore_at_exit() {
  std::fflush(stdout);
  std::fflush(stderr);
  put_back();
}

void log_tee_put_back_raw() {
  for (TeeStream& stream : tee_streams) {
    int saved = stream.saved.exchange(-1);
    if (saved >= 0) dup2(saved, stream.descriptor);
  }
}
