// The guest profiler (KV_GUEST_PROF): a detached "guest-prof" thread that
// samples the guest PC and the guest OS's current thread every 0.5 ms while
// the game thread runs, counts the pairs in an open-addressed table, and
// every 4000 samples writes them, most frequent first, to
// "logs/guestprof.txt".
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/cpu/machine.h"

struct ProfileSample {
  uint32_t pc;
  uint32_t thread;
  uint32_t count;  // 0: empty slot
};
static_assert(sizeof(ProfileSample) == 12);
static_assert(offsetof(ProfileSample, thread) == 4);
static_assert(offsetof(ProfileSample, count) == 8);

inline constexpr uint32_t PROFILE_SLOTS = 65536;
inline constexpr uint32_t PROFILE_WRITE_EVERY = 4000;
// The guest OS's current-thread pointer.
inline constexpr uint32_t GUEST_CURRENT_THREAD = 0x800000E4;

void guest_profiler_start(Machine* m);

// Counts one (pc, thread) sample in `table` (PROFILE_SLOTS entries). False
// when the table is full and the sample was dropped.
bool guest_profile_count(ProfileSample* table, uint32_t pc, uint32_t thread);
// Count, highest first.
bool guest_profile_compare(const ProfileSample& a, const ProfileSample& b);
// Sorts a copy of `table` into `sorted` and writes the file through
// "<path>.tmp", replacing the old one whole; false when it could not be
// written.
bool guest_profile_write(const char* path, const ProfileSample* table, ProfileSample* sorted,
                         uint64_t samples);
// One sample of the running machine: the PC and the current-thread word, each
// read as one 32-bit load without a lock.
void guest_profile_sample(Machine* m, uint32_t* pc, uint32_t* thread);
