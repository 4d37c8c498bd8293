// rename(2) replaces atomically on POSIX systems; the fsyncs around it give
// the write-through the callers rely on.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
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
  if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0') {
    errno = EINVAL;
    return -1;
  }
  // The data first: a rename that reaches the disc before the bytes would
  // replace a good file with an empty one after a power cut.
  if (!sync_path(from, O_RDONLY)) return -1;
  if (rename_fails.exchange(false)) {
    errno = EIO;
    return -1;
  }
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
    if (n == 0) errno = ENOSPC;  // a write that takes nothing: the device is full
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool file_close(int fd) { return ::close(fd) == 0; }

bool file_replace(const char* path, const void* bytes, size_t size, std::string* error) {
  auto fail = [error](const std::string& step, int code) {
    if (error != nullptr) *error = step + ": " + std::strerror(code);
    return false;
  };
  if (path == nullptr || *path == '\0') return fail("naming the file", EINVAL);
  const std::string temporary = std::string(path) + ".tmp";
  const int fd = file_create(temporary.c_str());
  if (fd < 0) return fail("creating " + temporary, errno);
  std::string step;
  int code = 0;
  if (!file_write_all(fd, bytes, size)) {
    step = "writing " + temporary;
    code = errno;
  }
  if (!file_close(fd) && step.empty()) {
    step = "closing " + temporary;
    code = errno;
  }
  if (step.empty() && rename_replace(temporary.c_str(), path) != 0) {
    step = "replacing " + std::string(path);
    code = errno;
  }
  if (step.empty()) return true;
  std::remove(temporary.c_str());
  return fail(step, code);
}

namespace {

const char* file_kind(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

}  // namespace

FileRead file_read_bounded(const char* path, uint64_t limit, std::vector<uint8_t>& out, bool regular_only) {
  FileRead result;
  out.clear();
  if (path == nullptr || *path == '\0') {
    result.status = FileReadStatus::missing;
    return result;
  }
  // Not blocking on the open: a FIFO with no writer reads as empty instead
  // of holding the program at start-up.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    result.error = errno;
    result.status = errno == ENOENT ? FileReadStatus::missing : FileReadStatus::failed;
    return result;
  }
  auto finish = [&](FileReadStatus status, int error) {
    ::close(fd);
    result.status = status;
    result.error = error;
    if (status != FileReadStatus::ok) std::vector<uint8_t>().swap(out);
    return result;
  };
  struct stat info{};
  if (::fstat(fd, &info) != 0) return finish(FileReadStatus::failed, errno);
  if (S_ISDIR(info.st_mode)) return finish(FileReadStatus::failed, EISDIR);
  result.regular = S_ISREG(info.st_mode);
  if (regular_only && !result.regular) {
    result.kind = file_kind(info.st_mode);
    return finish(FileReadStatus::not_regular, 0);
  }
  if (result.regular && static_cast<uint64_t>(info.st_size) > limit) {
    result.size = static_cast<uint64_t>(info.st_size);
    return finish(FileReadStatus::too_large, 0);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  // One byte past the limit is enough to know a stream is too long.
  const uint64_t cap = limit + 1;
  try {
    if (result.regular) out.reserve(static_cast<size_t>(info.st_size));
    for (;;) {
      const size_t at = out.size();
      if (at >= cap) break;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(cap - at, 1 << 16));
      out.resize(at + want);
      const ssize_t n = ::read(fd, out.data() + at, want);
      if (n < 0) {
        out.resize(at);
        if (errno == EINTR) continue;
        return finish(FileReadStatus::failed, errno);
      }
      out.resize(at + static_cast<size_t>(n));
      if (n == 0) break;
    }
  } catch (const std::bad_alloc&) {
    return finish(FileReadStatus::failed, ENOMEM);
  }
  result.size = out.size();
  if (out.size() > limit) return finish(FileReadStatus::too_large, 0);
  return finish(FileReadStatus::ok, 0);
}

std::string file_read_problem(const FileRead& read, uint64_t limit, const char* what) {
  char text[256];
  switch (read.status) {
    case FileReadStatus::ok:
      return {};
    case FileReadStatus::missing:
      return "no such file";
    case FileReadStatus::failed:
      std::snprintf(text, sizeof text, "unreadable (%s)", std::strerror(read.error));
      return text;
    case FileReadStatus::too_large:
      if (read.regular) {
        std::snprintf(text, sizeof text, "%llu bytes; %s is at most %llu",
                      static_cast<unsigned long long>(read.size), what,
                      static_cast<unsigned long long>(limit));
      } else {
        std::snprintf(text, sizeof text, "more than %llu bytes (not a regular file); %s is at most %llu",
                      static_cast<unsigned long long>(limit), what, static_cast<unsigned long long>(limit));
      }
      return text;
    case FileReadStatus::not_regular:
      std::snprintf(text, sizeof text, "not a regular file (%s)", read.kind);
      return text;
  }
  return {};
}

FileStat file_stat(const char* path) {
  FileStat out;
  struct stat info{};
  if (path == nullptr || ::stat(path, &info) != 0) return out;
  out.exists = true;
  out.regular = S_ISREG(info.st_mode);
  out.size = uint64_t(info.st_size);
  out.write_time = int64_t(info.st_mtim.tv_sec) * 1000000000 + int64_t(info.st_mtim.tv_nsec);
  return out;
}

std::string keep_aside(const char* path) {
  if (path == nullptr || *path == '\0') return {};
  // Only a file (or a link in a file's place) is a writer's to replace: a
  // folder or a device named as the file stays where it is.
  struct stat self{};
  if (::lstat(path, &self) != 0 || !(S_ISREG(self.st_mode) || S_ISLNK(self.st_mode))) return {};
  for (int n = 1; n <= 1000; ++n) {
    std::string aside = std::string(path) + ".damaged";
    if (n > 1) aside += "." + std::to_string(n);
    // A rename that refuses to replace: an earlier copy is someone's too.
    if (::renameat2(AT_FDCWD, path, AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      sync_path(folder_of(aside.c_str()).c_str(), O_RDONLY | O_DIRECTORY);
      return aside;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return {};
    // A file system without that rename: look first, then rename.
    struct stat info{};
    if (::lstat(aside.c_str(), &info) == 0) continue;
    return std::rename(path, aside.c_str()) == 0 ? aside : std::string();
  }
  return {};
}

bool regular_file_at(const char* path) {
  struct stat info{};
  return path != nullptr && *path != '\0' && ::lstat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool file_copy_replace(const char* from, const char* to, std::string* error) {
  auto fail = [error](const std::string& step, int code) {
    if (error != nullptr) *error = step + ": " + std::strerror(code);
    return false;
  };
  if (from == nullptr || *from == '\0' || to == nullptr || *to == '\0')
    return fail("naming the files", EINVAL);
  const int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail("opening " + std::string(from), errno);
  const std::string temporary = std::string(to) + ".tmp";
  const int out = file_create(temporary.c_str());
  if (out < 0) {
    const int code = errno;
    ::close(in);
    return fail("creating " + temporary, code);
  }
  std::string step;
  int code = 0;
  std::vector<uint8_t> buffer(size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      step = "reading " + std::string(from);
      code = errno;
      break;
    }
    if (n == 0) break;
    if (!file_write_all(out, buffer.data(), static_cast<size_t>(n))) {
      step = "writing " + temporary;
      code = errno;
      break;
    }
  }
  ::close(in);
  if (!file_close(out) && step.empty()) {
    step = "closing " + temporary;
    code = errno;
  }
  if (step.empty() && rename_replace(temporary.c_str(), to) != 0) {
    step = "replacing " + std::string(to);
    code = errno;
  }
  if (step.empty()) return true;
  std::remove(temporary.c_str());
  return fail(step, code);
}

bool file_remove(const char* path, std::string* error) {
  if (path == nullptr || *path == '\0') {
    if (error != nullptr) *error = std::string("naming the file: ") + std::strerror(EINVAL);
    return false;
  }
  if (::unlink(path) == 0 || errno == ENOENT) return true;
  if (error != nullptr) *error = "removing " + std::string(path) + ": " + std::strerror(errno);
  return false;
}

void files_fail_writes_after(int64_t bytes) { writes_left.store(bytes < 0 ? -1 : bytes); }

void files_fail_next_rename(bool fail) { rename_fails.store(fail); }
