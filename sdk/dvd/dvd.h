// The disc emulation's state that other parts of the machine see: the
// current directory and the skip-intro progress.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t DVD_DIR_CAPACITY = 256;  // 255 characters and the NUL
// NUL-terminated and always beginning with "/"; set by DVDChangeDir.
extern char dvd_current_dir[DVD_DIR_CAPACITY];

// KV_SKIP_INTRO's progress, read and written by DVDOpen and PADRead.
struct SkipIntroState {
  uint8_t opening_over;
  uint8_t movie_opened;
  uint32_t counter;
};
extern SkipIntroState skip_intro_state;
