// rename(2) replaces atomically on POSIX systems; the fsyncs around it give
// the write-through the callers rely on.
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// Test faults; set and read on the test's own thread.
std::atomic<int64_t> writes_left{-1};
std::atomic<bool> rename_fails{false};

bool sync_path(const char* path, int flags) {
  const int fd = ::open(path, flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync folders
  ::close(fd);
  return ok;
}

std::string folder_of(const char* path) {
  const std::string p(path);
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

}  // namespace

int rename_replace(const char* from, const char* to) {
  if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0') return -1;
  // The data first: a rename that reaches the disc before the bytes would
  // replace a good file with an empty one after a power cut.
  if (!sync_path(from, O_RDONLY)) return -1;
  if (rename_fails.exchange(false)) return -1;
  if (std::rename(from, to) != 0) return -1;
  // The rename itself is durable only once the folder's entry is.
  sync_path(folder_of(to).c_str(), O_RDONLY | O_DIRECTORY);
  return 0;
}

int file_create(const char* path) {
  if (path == nullptr || *path == '\0') return -1;
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

bool file_write_all(int fd, const void* bytes, size_t size) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    size_t chunk = size;
    const int64_t left = writes_left.load();
    if (left >= 0) {
      if (left == 0) {
        writes_left.store(-1);
        errno = ENOSPC;
        return false;
      }
      chunk = std::min<size_t>(chunk, static_cast<size_t>(left));
      writes_left.store(left - static_cast<int64_t>(chunk));
    }
    const ssize_t n = ::write(fd, at, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool file_close(int fd) { return ::close(fd) == 0; }

void files_fail_writes_after(int64_t bytes) { writes_left.store(bytes < 0 ? -1 : bytes); }

void files_fail_next_rename(bool fail) { rename_fails.store(fail); }
