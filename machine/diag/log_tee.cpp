// The log tee (see log_tee.h). Each tee'd stream's descriptor is replaced by
// a pipe's write end; one reader thread per stream copies the pipe to the
// stream's saved descriptor and into the ring.
#include "machine/diag/log_tee.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "machine/diag/crash_handler.h"

namespace {

// `saved` is written by the tee's install and put-back (main thread, or a
// crashing one); `pipe_read` and `busy` by the stream's reader thread; all
// are read by whichever thread drains.
struct TeeStream {
  int descriptor;                  // 1 or 2
  std::atomic<int> saved{-1};      // the stream's descriptor before the tee; -1 none or put back
  std::atomic<int> pipe_read{-1};  // the pipe's read end while its reader lives; -1 none
  // Set from before the reader takes bytes out of the pipe until they have
  // been written on and kept: bytes that have left the pipe are still
  // in flight while it is set.
  std::atomic<bool> busy{false};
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

void reader(TeeStream* stream, int pipe_read, int saved) {
  uint8_t buffer[4096];
  for (;;) {
    stream->busy.store(false);
    // Waiting here rather than in read() lets a drain tell "nothing left"
    // (the pipe empty and the reader not busy) from "bytes taken out of the
    // pipe but not yet passed on".
    pollfd ready{pipe_read, POLLIN, 0};
    if (poll(&ready, 1, -1) < 0 && errno == EINTR) continue;
    stream->busy.store(true);
    ssize_t n = read(pipe_read, buffer, sizeof buffer);
    // A signal caught on this thread is no end of the stream: a reader that
    // stopped would leave the stream writing into a pipe nobody empties.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    write_all(saved, buffer, static_cast<size_t>(n));
    log_ring_append(buffer, static_cast<size_t>(n));
  }
  stream->pipe_read.store(-1);
  stream->busy.store(false);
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
  stream.pipe_read.store(fds[0]);
  try {
    std::thread(reader, &stream, fds[0], reader_out).detach();
  } catch (...) {
    stream.pipe_read.store(-1);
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

// One stream's bytes written so far have all been passed on and kept: its
// pipe is empty, and then its reader is not holding bytes it took out
// (in that order: bytes read before the pipe looked empty were taken with
// the busy flag already set).
bool stream_drained(const TeeStream& stream) {
  const int pipe_read = stream.pipe_read.load();
  if (pipe_read < 0) return true;
  int pending = 0;
  // A read end closed under us means the reader has passed everything on.
  if (ioctl(pipe_read, FIONREAD, &pending) != 0) return true;
  return pending == 0 && !stream.busy.load();
}

}  // namespace

bool log_tee_drain(int wait_ms) {
  for (int waited = 0;; ++waited) {
    if (stream_drained(tee_streams[0]) && stream_drained(tee_streams[1])) return true;
    if (waited >= wait_ms) return false;
    sleep_ms(1);
  }
}

void log_tee_install() {
  if (std::getenv("KV_NO_LOG_TEE") == nullptr) {
    tee_wanted.store(true);
    tee_stream(tee_streams[0]);
    tee_stream(tee_streams[1]);
    std::atexit(log_tee_restore_at_exit);
    // An end that skips the destructors (a lost display) still passes the
    // last lines on.
    std::at_quick_exit(log_tee_restore_at_exit);
    log_streams_set_put_back(log_tee_put_back_raw);
    log_streams_set_drain(log_tee_drain);
  }
  crash_handlers_install();
}

void log_tee_restore() {
  std::fflush(stdout);
  std::fflush(stderr);
  log_tee_drain(LOG_STREAMS_DRAIN_MS);
  put_back();
  // Lines other threads wrote into the pipe just before it was put back.
  log_tee_drain(LOG_STREAMS_DRAIN_MS);
  for (int waited = 0; live_readers.load() > 0 && waited < 500; waited += 10) sleep_ms(10);
}

void log_tee_reinstall() {
  if (!tee_wanted.load()) return;
  for (TeeStream& stream : tee_streams) {
    if (stream.saved.load() < 0) tee_stream(stream);
  }
}

void log_tee_restore_at_exit() {
  // The last lines before an exit are the ones that say why it ended: the
  // readers pass them on before the process (and the readers with it) ends.
  std::fflush(stdout);
  std::fflush(stderr);
  log_tee_drain(LOG_STREAMS_DRAIN_MS);
  put_back();
  log_tee_drain(LOG_STREAMS_DRAIN_MS);
}

void log_tee_put_back_raw() {
  for (TeeStream& stream : tee_streams) {
    int saved = stream.saved.exchange(-1);
    if (saved >= 0) dup2(saved, stream.descriptor);
  }
}
