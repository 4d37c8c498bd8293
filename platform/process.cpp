// POSIX execv takes the argument vector as it stands: no command line is
// built, so no quoting is needed.
#include "platform/process.h"

#include <unistd.h>

void process_replace(const char* path, char* const argv[]) { ::execv(path, argv); }
