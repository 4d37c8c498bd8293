// The renderer's SDL side: SDL start-up, the one window (created hidden, shown
// once a GPU device works), the SDL renderer used with the Null adapter, the
// per-frame event pump and the settings that decide the render framebuffer
// size. Everything here runs on the main thread and takes no lock.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <utility>

namespace vantor {

struct WindowSize {
  int32_t width = 0;  // screen coordinates
  int32_t height = 0;
  uint32_t fb_width = 0;  // the size a frame is rendered at
  uint32_t fb_height = 0;
  uint32_t native_fb_width = 0;  // the window in pixels
  uint32_t native_fb_height = 0;
  float scale = 0.0f;  // display scale
  bool operator==(const WindowSize&) const = default;
};

enum class WindowEventKind : uint32_t {
  None = 0,  // ends the list
  Quit = 1,
  SdlEvent = 2,
  WindowMoved = 3,
  WindowResized = 4,
  ControllerAdded = 5,
  ControllerRemoved = 6,
  Paused = 7,
  Unpaused = 8,
  DisplayScaleChanged = 9,
};

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::None;
  union Payload {
    SDL_Event sdl;
    struct {
      int32_t x, y;
    } moved;
    WindowSize size;
    int32_t controller_added;  // -1 when the pad was not opened
    uint32_t controller_removed;
  } payload{};
};

namespace window {

// The settings that shape the framebuffer; set through the setters below.
struct SizeSettings {
  float resolution_scale = 0.0f;  // 0 = off
  int32_t fixed_height = 0;       // 0 = off
  bool aspect_lock = false;
  float aspect_ratio = 0.0f;  // 0 or below: the EFB's own ratio
};

// The framebuffer size for a window of the given pixel size and an EFB size.
std::pair<uint32_t, uint32_t> compute_framebuffer_size(const SizeSettings& settings, uint32_t pixel_width,
                                                       uint32_t pixel_height, uint32_t efb_width,
                                                       uint32_t efb_height);
// The window size asked of SDL for a configured size: 1280 x 960 when either
// side is 0, else at least 640 x 480.
std::pair<int32_t, int32_t> creation_size(int32_t width, int32_t height);
// The window position asked of SDL: SDL places the window on both axes when
// either configured coordinate is negative.
std::pair<int32_t, int32_t> creation_position(int32_t x, int32_t y);

// A window's place and size in screen coordinates.
struct WindowRect {
  int32_t x, y, width, height;
  bool operator==(const WindowRect&) const = default;
};
// `wanted` made to lie wholly inside `usable` (a display's usable area): a
// side too long for it shrinks both sides in proportion, keeping the
// window's shape, and the place moves in as far as needed; a place left to
// SDL (SDL_WINDOWPOS_UNDEFINED or _CENTERED on either axis) centres the
// window. An empty `usable` (nothing known of the display) changes nothing.
WindowRect fit_window_rect(WindowRect wanted, WindowRect usable);

bool initialize();
bool add_event_watch();
bool create_window(uint32_t backend);
bool create_sdl_renderer();
void destroy_window();
void show_window();
void shutdown();

SDL_Window* get_sdl_window();
SDL_Renderer* get_sdl_renderer();
bool window_presentable();
// Whether another program destroyed the window (its X window is gone);
// false on other window systems.
bool destroyed();
// destroyed(), or the display went away, or (asked of the window system now,
// from any thread) the window is no longer there: for a failure of the GPU's
// surface, which goes with its window.
bool gone();
bool is_fullscreen();
void get_size_override(uint32_t* width, uint32_t* height);
WindowSize get_window_size();
bool is_paused();

void set_title(const char* title);
// The window's icon from RGBA8 pixels, rows packed; nothing for missing
// pixels, a size of 0 or no window.
void set_icon(const uint8_t* pixels, uint32_t width, uint32_t height);
void set_fullscreen(bool fullscreen);
// The window's size, kept inside the usable area of its display (moved in,
// or made smaller in its shape, as fit_window_rect says).
void set_window_size(int32_t width, int32_t height);
void set_resolution_scale(float scale);
void set_fixed_height(int32_t height);
void set_aspect_ratio(float ratio);
void set_aspect_lock(bool lock);
SizeSettings size_settings();

void push_resize_event();
bool push_user_event(uint32_t n);

// Valid until the next call; ends with a None entry.
const WindowEvent* poll_events();
void update_window_size();

}  // namespace window
}  // namespace vantor
