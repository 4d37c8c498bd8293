// The renderer's start-up settings and the renderer-wide state that the
// window and GPU layers read. Start-up writes the state on the main thread
// before any renderer thread exists; everything after only reads it.
#pragma once

#include "gfx/log.h"
#include "gfx/window.h"

#include <cstdint>

namespace vantor {

struct InitConfig {
  const char* application_name = nullptr;  // null: "Vantor"
  const char* config_path = nullptr;
  const char* cache_path = nullptr;
  const char* base_path = nullptr;
  uint32_t backend = 0;         // 0: only the fallback list
  uint32_t msaa_samples = 0;    // 0 means 1
  uint16_t max_anisotropy = 0;  // 0 means 16
  bool vsync = false;
  bool start_fullscreen = false;
  bool allow_background_joystick_events = false;
  bool pause_while_unfocused = false;
  bool texture_dump = false;
  bool allow_cpu_adapter = false;
  int32_t window_x = -1;
  int32_t window_y = -1;
  int32_t window_width = 0;
  int32_t window_height = 0;
  const uint8_t* icon_pixels = nullptr;  // RGBA8
  uint32_t icon_width = 0;
  uint32_t icon_height = 0;
  LogCallback log_callback = nullptr;
  LogLevel min_log_level = LogLevel::Debug;
  void (*init_done)(const WindowSize*) = nullptr;
};

struct InitInfo {
  uint32_t backend = 0;
  const char* config_path = nullptr;
  const char* cache_path = nullptr;
  SDL_Window* window = nullptr;
  WindowSize window_size;
};

struct RendererState {
  InitConfig config;
  // The first of the two consecutive SDL user event types: +0 asks for a
  // resize, +1 for a surface reconfiguration.
  uint32_t first_user_event = 0;
};

RendererState& renderer_state();

inline constexpr LogModule kLogVantor{"vantor"};

}  // namespace vantor
