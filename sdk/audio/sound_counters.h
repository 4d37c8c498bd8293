// The sound library's API call counter table: one row per sound function the
// host counts and names. The hook installer fills the guest addresses; the
// counter hook finds its row by the PC.
#pragma once

#include <cstdint>

struct Machine;

struct SoundApiCounter {
  uint32_t address;  // 0 until resolved, and for names the executable lacks
  const char* name;
  uint64_t calls;
};

inline constexpr int SOUND_API_COUNT = 55;
extern SoundApiCounter sound_api_counters[SOUND_API_COUNT];

// The notify row of every counted sound function: counts the call in the row
// of the function's address (the PC at its entry).
void hle_sound_call_counter(Machine* m);
