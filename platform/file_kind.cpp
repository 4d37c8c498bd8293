// The kind of a path, by lstat.
#include "platform/file_kind.h"

#include <sys/stat.h>

bool path_is_regular_file(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  struct stat st{};
  return ::lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}
