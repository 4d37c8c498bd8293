// rename(2) replaces atomically on POSIX systems; the fsyncs around it give
// the write-through the callers rely on.
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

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
  if (std::rename(from, to) != 0) return -1;
  // The rename itself is durable only once the folder's entry is.
  sync_path(folder_of(to).c_str(), O_RDONLY | O_DIRECTORY);
  return 0;
}
