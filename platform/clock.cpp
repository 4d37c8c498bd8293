// The steady clock over CLOCK_MONOTONIC, which on Linux already counts in
// nanoseconds, so there is no counter frequency to read or cache.
#include "platform/clock.h"

int clock_gettime_qpc(int, struct timespec* out) {
  struct timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  if (out != nullptr) *out = now;
  return 0;
}

uint64_t monotonic_ns() {
  struct timespec now{};
  clock_gettime_qpc(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

bool local_time(int64_t seconds, struct tm* out) {
  const time_t t = static_cast<time_t>(seconds);
  return out != nullptr && localtime_r(&t, out) != nullptr;
}
