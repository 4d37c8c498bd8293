// Pad recording before pad input is built: no recording ever opens, and a
// start says so.
#include "sdk/pad/pad_record.h"

#include <cstdio>

bool pad_recording() { return false; }

void pad_record_start(const char* path) {
  std::fprintf(stderr, "[record] pad recording is not available in this build; %s not written\n", path);
}

void pad_record_stop() {}
