// The settings store as program_main uses it at start-up: the values of
// settings.ini, loaded before the renderer starts and again after it, and
// pushed to the runtime. Main thread.
//
// Until the settings store is built the file is not read: every value keeps
// its default.
#pragma once

#include <cstdint>

struct Settings {
  int32_t anti_aliasing = 0;  // 1: MSAA 4x from the next start
  int32_t anisotropy = 4;     // 0..4: maximum anisotropy 1, 2, 4, 8, 16
};

inline Settings settings;

// Reads settings.ini (or the file named by KV_SETTINGS) into `settings`.
inline void load_settings() {}
// Pushes the display, audio and graphics settings to the runtime.
inline void apply_settings() {}
