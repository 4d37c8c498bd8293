// The log tee (see log_tee.h). Each tee'd stream's descriptor is replaced by
// a pipe's write end; one reader thread per stream copies the pipe to the
// stream's saved descriptor and into the ring.
#include "machine/diag/log_tee.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "machine/diag/crash_handler.h"

namespace {

struct TeeStream {
  int descriptor;              // 1 or 2
  std::atomic<int> saved{-1};  // the stream's descriptor before the tee; -1 none or put back
};
TeeStream tee_streams[2] = {{1}, {2}};

// Live reader threads; log_tee_restore waits for them to drain.
std::atomic<int> live_readers{0};
// Whether log_tee_install tee'd the streams (a failed restart tees again).
std::atomic<bool> tee_wanted{false};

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
  // Close-on-exec: a process started from here must not keep the stream
  // open behind the tee's back.
  int saved = fcntl(stream.descriptor, F_DUPFD_CLOEXEC, 0);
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

void log_tee_install() {
  if (std::getenv("KV_NO_LOG_TEE") == nullptr) {
    tee_wanted.store(true);
    tee_stream(tee_streams[0]);
    tee_stream(tee_streams[1]);
    std::atexit(log_tee_restore_at_exit);
    log_streams_set_put_back(log_tee_put_back_raw);
  }
  crash_handlers_install();
}

void log_tee_restore() {
  std::fflush(stdout);
  std::fflush(stderr);
  put_back();
  for (int waited = 0; live_readers.load() > 0 && waited < 500; waited += 10) sleep_ms(10);
}

void log_tee_reinstall() {
  if (!tee_wanted.load()) return;
  for (TeeStream& stream : tee_streams) {
    if (stream.saved.load() < 0) tee_stream(stream);
  }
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
