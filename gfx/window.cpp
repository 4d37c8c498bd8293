// SDL start-up, the window, the SDL renderer of the Null backend and the
// event pump. Called by the renderer's start-up, shutdown and frame loop on
// the main thread.
#include "gfx/window.h"

#include "gfx/gpu.h"
#include "gfx/log.h"
#include "gfx/renderer.h"
#include "gfx/renderer_hooks.h"
#include "gx_runtime/vi_state.h"
#include "sdk/pad/devices/input.h"

#include "platform/log_line.h"
#include "platform/window_system.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace vantor::window {

namespace {

constexpr LogModule kLog{"vantor::window"};
constexpr int32_t kDefaultWidth = 1280;
constexpr int32_t kDefaultHeight = 960;
constexpr int32_t kMinimumWidth = 640;
constexpr int32_t kMinimumHeight = 480;

// Main thread only.
SDL_Window* g_window = nullptr;
SDL_Renderer* g_renderer = nullptr;
std::vector<WindowEvent> g_events;
SizeSettings g_settings;
WindowSize g_cached_size;
bool g_reported_paused = false;
bool g_had_focus = false;
// The window's X window, and whether another program destroyed it (the event
// hook runs on the pumping thread, the answer is read by the frame end).
uint64_t g_x11_window = 0;
void* g_x11_display = nullptr;
std::atomic<bool> g_destroyed{false};

bool SDLCALL watch_x11_event(void*, XEvent* event) {
  if (g_x11_window != 0 && x_event_destroys_window(event, g_x11_window)) g_destroyed.store(true);
  return true;
}

const char* title() {
  const char* name = renderer_state().config.application_name;
  return name != nullptr ? name : "Vantor";
}

bool set_hint(const char* name, const char* value) {
  if (SDL_SetHint(name, value)) return true;
  log_report(kLog, LogLevel::Error, "Error setting {}: {}", name, SDL_GetError());
  return false;
}

bool SDLCALL accept_every_event(void*, SDL_Event*) { return true; }

uint32_t at_least_1(long value) { return value < 2 ? 1u : static_cast<uint32_t>(value); }

// Fired by SDL for the first user type (+0): the framebuffer size must be
// worked out again.
bool is_user_event(uint32_t type, uint32_t n) {
  const uint32_t first = renderer_state().first_user_event;
  return first != 0 && type == first + n;
}

void append(WindowEventKind kind) { g_events.push_back(WindowEvent{kind, {}}); }

void append_size(WindowEventKind kind) {
  WindowEvent entry{kind, {}};
  entry.payload.size = get_window_size();
  g_events.push_back(entry);
}

void handle_event(const SDL_Event& event) {
  renderer_overlay_event(&event);  // the overlay back ends: ImGui, then RmlUi

  const uint32_t type = event.type;
  if (type == SDL_EVENT_QUIT) {
    append(WindowEventKind::Quit);
  } else if (type == SDL_EVENT_WINDOW_MOVED) {
    WindowEvent entry{WindowEventKind::WindowMoved, {}};
    entry.payload.moved = {event.window.data1, event.window.data2};
    g_events.push_back(entry);
  } else if (type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED || is_user_event(type, 0)) {
    update_window_size();
    append_size(WindowEventKind::WindowResized);
  } else if (type == SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED) {
    update_window_size();
    append_size(WindowEventKind::DisplayScaleChanged);
  } else if (type == SDL_EVENT_MOUSE_WHEEL) {
    input_set_wheel(event.wheel.x, event.wheel.y);
  } else if (type == SDL_EVENT_GAMEPAD_ADDED) {
    WindowEvent entry{WindowEventKind::ControllerAdded, {}};
    entry.payload.controller_added = input::add_controller(event.gdevice.which);
    g_events.push_back(entry);
  } else if (type == SDL_EVENT_GAMEPAD_REMOVED) {
    input::remove_controller(event.gdevice.which);
    WindowEvent entry{WindowEventKind::ControllerRemoved, {}};
    entry.payload.controller_removed = event.gdevice.which;
    g_events.push_back(entry);
  } else if (is_user_event(type, 1)) {
    gpu::reconfigure_surface(false);
  }

  const bool paused = is_paused();
  if (paused != g_reported_paused) {
    g_reported_paused = paused;
    append(paused ? WindowEventKind::Paused : WindowEventKind::Unpaused);
  }

  WindowEvent copy{WindowEventKind::SdlEvent, {}};
  copy.payload.sdl = event;
  g_events.push_back(copy);
}

}  // namespace

std::pair<uint32_t, uint32_t> compute_framebuffer_size(const SizeSettings& settings, uint32_t pixel_width,
                                                       uint32_t pixel_height, uint32_t efb_width,
                                                       uint32_t efb_height) {
  if (settings.fixed_height > 0) {
    float ratio = float(pixel_width) / float(std::max<uint32_t>(pixel_height, 1));
    if (settings.aspect_lock) {
      if (settings.aspect_ratio > 0.0f) {
        ratio = settings.aspect_ratio;
      } else if (efb_height != 0) {
        ratio = float(efb_width) / float(efb_height);
      }
    }
    const auto height = static_cast<uint32_t>(settings.fixed_height);
    return {at_least_1(std::lroundf(float(height) * ratio)), height};
  }

  uint32_t fb_width = pixel_width;
  uint32_t fb_height = pixel_height;
  if (settings.resolution_scale > 0.0f) {
    const float w = float(efb_width);
    const float h = float(efb_height);
    // A window of no height has no shape to follow: render at the EFB size.
    const float ratio = pixel_height > 0 ? float(pixel_width) / float(pixel_height) : 0.0f;
    if (efb_height == 0 || efb_width == 0 || !(ratio > 0.0f)) {
      fb_width = std::max<uint32_t>(efb_width, 1);
      fb_height = std::max<uint32_t>(efb_height, 1);
    } else if (ratio >= w / h) {
      fb_height = at_least_1(std::lroundf(settings.resolution_scale * h));
      fb_width = at_least_1(std::lroundf(ratio * float(fb_height)));
    } else {
      fb_width = at_least_1(std::lroundf(settings.resolution_scale * w));
      fb_height = at_least_1(std::lroundf(float(fb_width) / ratio));
    }
  }
  if (settings.aspect_lock && efb_width != 0 && efb_height != 0) {
    const float r =
        settings.aspect_ratio > 0.0f ? settings.aspect_ratio : float(efb_width) / float(efb_height);
    if (fb_width > 0 && fb_height > 0 && r > 0.0f) {
      if (float(fb_width) / float(fb_height) > r) {
        fb_width = at_least_1(std::lroundf(r * float(fb_height)));
      } else {
        fb_height = at_least_1(std::lroundf(float(fb_width) / r));
      }
    } else {
      fb_width = std::max<uint32_t>(fb_width, 1);
      fb_height = std::max<uint32_t>(fb_height, 1);
    }
  }
  return {fb_width, fb_height};
}

std::pair<int32_t, int32_t> creation_size(int32_t width, int32_t height) {
  if (width == 0 || height == 0) return {kDefaultWidth, kDefaultHeight};
  return {std::max(width, kMinimumWidth), std::max(height, kMinimumHeight)};
}

std::pair<int32_t, int32_t> creation_position(int32_t x, int32_t y) {
  if (x < 0 || y < 0) return {int32_t(SDL_WINDOWPOS_UNDEFINED), int32_t(SDL_WINDOWPOS_UNDEFINED)};
  return {x, y};
}

WindowRect fit_window_rect(WindowRect wanted, WindowRect usable) {
  if (usable.width <= 0 || usable.height <= 0 || wanted.width <= 0 || wanted.height <= 0) return wanted;
  const double scale = std::min(
      {1.0, double(usable.width) / double(wanted.width), double(usable.height) / double(wanted.height)});
  WindowRect fitted = wanted;
  if (scale < 1.0) {
    fitted.width = std::clamp(int32_t(std::lround(wanted.width * scale)), 1, usable.width);
    fitted.height = std::clamp(int32_t(std::lround(wanted.height * scale)), 1, usable.height);
  }
  auto place = [](int32_t at, int32_t length, int32_t start, int32_t room) {
    if (SDL_WINDOWPOS_ISUNDEFINED(at) || SDL_WINDOWPOS_ISCENTERED(at)) return start + (room - length) / 2;
    return std::clamp(at, start, start + room - length);
  };
  const bool sdl_places = SDL_WINDOWPOS_ISUNDEFINED(wanted.x) || SDL_WINDOWPOS_ISCENTERED(wanted.x) ||
                          SDL_WINDOWPOS_ISUNDEFINED(wanted.y) || SDL_WINDOWPOS_ISCENTERED(wanted.y);
  const int32_t x = sdl_places ? int32_t(SDL_WINDOWPOS_CENTERED) : wanted.x;
  const int32_t y = sdl_places ? int32_t(SDL_WINDOWPOS_CENTERED) : wanted.y;
  fitted.x = place(x, fitted.width, usable.x, usable.width);
  fitted.y = place(y, fitted.height, usable.y, usable.height);
  return fitted;
}

namespace {

// The usable area (without task bars and docks) of `display`, less the
// window's frame where the window manager has given it one; empty when
// nothing is known, and for the drivers that show no window on any screen
// (their display is a made-up 1024 x 768 one): what they draw keeps the size
// asked for.
WindowRect usable_area(SDL_DisplayID display) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy"))
    return {};
  SDL_Rect bounds{};
  if (display == 0 || !SDL_GetDisplayUsableBounds(display, &bounds)) return {};
  WindowRect usable{bounds.x, bounds.y, bounds.w, bounds.h};
  int top = 0, left = 0, bottom = 0, right = 0;
  if (g_window != nullptr && SDL_GetWindowBordersSize(g_window, &top, &left, &bottom, &right)) {
    usable = {usable.x + left, usable.y + top, usable.width - left - right, usable.height - top - bottom};
  }
  return usable;
}

}  // namespace

bool initialize() {
  if (!set_hint(SDL_HINT_ORIENTATIONS, "LandscapeLeft LandscapeRight")) return false;
  // On an X display with no Wayland one named, SDL's first choice (Wayland)
  // can only fail, and its library says so as an error on every start.
  const auto named = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (!named("SDL_VIDEO_DRIVER") && !named("WAYLAND_DISPLAY") && named("DISPLAY") &&
      !set_hint(SDL_HINT_VIDEO_DRIVER, "x11")) {
    return false;
  }
  // A display server that has only just started can refuse the first
  // connection on a loaded machine; a few tries a tenth of a second apart
  // ride that out.
  bool initialized = false;
  for (int attempt = 0; attempt < 5 && !initialized; ++attempt) {
    if (attempt != 0) SDL_Delay(100);
    initialized = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
  if (!initialized) {
    log_report(kLog, LogLevel::Error, "Error initializing SDL: {}", SDL_GetError());
    return false;
  }
  if (!set_hint(SDL_HINT_SCREENSAVER_INHIBIT_ACTIVITY_NAME, title())) return false;
  if (!set_hint(SDL_HINT_JOYSTICK_HIDAPI_GAMECUBE_RUMBLE_BRAKE, "1")) return false;
  if (!SDL_DisableScreenSaver()) {
    log_report(kLog, LogLevel::Error, "Error disabling screensaver: {}", SDL_GetError());
    return false;
  }
  if (renderer_state().config.allow_background_joystick_events &&
      !set_hint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1")) {
    return false;
  }
  return true;
}

bool add_event_watch() {
  if (SDL_AddEventWatch(accept_every_event, nullptr)) return true;
  log_report(kLog, LogLevel::Error, "Error adding SDL event watch: {}", SDL_GetError());
  return false;
}

bool create_window(uint32_t backend) {
  const InitConfig& config = renderer_state().config;
  const SDL_PropertiesID props = SDL_CreateProperties();
  bool ok = props != 0;
  auto fail = [&](const char* name) {
    log_report(kLog, LogLevel::Error, "Failed to set {}: {}", name, SDL_GetError());
    ok = false;
  };
  const auto [wanted_x, wanted_y] = creation_position(config.window_x, config.window_y);
  const auto [wanted_width, wanted_height] = creation_size(config.window_width, config.window_height);
  // The window opens on the display under its place (the primary one when
  // SDL is to place it) and must fit there: a 1280 x 960 window is taller
  // than a 720-line screen.
  const SDL_Point corner{wanted_x, wanted_y};
  const SDL_DisplayID display =
      SDL_WINDOWPOS_ISUNDEFINED(wanted_x) ? SDL_GetPrimaryDisplay() : SDL_GetDisplayForPoint(&corner);
  const WindowRect fitted =
      fit_window_rect({wanted_x, wanted_y, wanted_width, wanted_height}, usable_area(display));
  const int32_t x = fitted.x, y = fitted.y, width = fitted.width, height = fitted.height;
  SDL_WindowFlags flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
  if (config.start_fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
  if (ok && !SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, title())) {
    fail(SDL_PROP_WINDOW_CREATE_TITLE_STRING);
  }
  if (ok && !SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, x)) {
    fail(SDL_PROP_WINDOW_CREATE_X_NUMBER);
  }
  if (ok && !SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, y)) {
    fail(SDL_PROP_WINDOW_CREATE_Y_NUMBER);
  }
  if (ok && !SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, width)) {
    fail(SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER);
  }
  if (ok && !SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, height)) {
    fail(SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER);
  }
  if (ok && !SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, static_cast<Sint64>(flags))) {
    fail(SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER);
  }
  // WebGPU draws into the window itself; only the Null backend leaves it to
  // an SDL renderer.
  if (ok && !SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_EXTERNAL_GRAPHICS_CONTEXT_BOOLEAN,
                                    backend != gpu::kBackendNull)) {
    fail(SDL_PROP_WINDOW_CREATE_EXTERNAL_GRAPHICS_CONTEXT_BOOLEAN);
  }
  if (ok) {
    g_window = SDL_CreateWindowWithProperties(props);
    if (g_window == nullptr) {
      log_report(kLog, LogLevel::Error, "Failed to create window: {}", SDL_GetError());
      ok = false;
    }
  }
  if (props != 0) SDL_DestroyProperties(props);
  if (!ok) return false;

  SDL_SetWindowMinimumSize(g_window, kMinimumWidth, kMinimumHeight);
  set_icon(config.icon_pixels, config.icon_width, config.icon_height);
  // Another program may destroy the window (a window manager's kill, or
  // xdotool windowclose); the X server then says so in an event that SDL
  // passes by.
  const SDL_PropertiesID window_props = SDL_GetWindowProperties(g_window);
  g_x11_window =
      static_cast<uint64_t>(SDL_GetNumberProperty(window_props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  g_x11_display = SDL_GetPointerProperty(window_props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
  g_destroyed.store(false);
  if (g_x11_window != 0) SDL_SetX11EventHook(watch_x11_event, nullptr);
  return true;
}

void set_icon(const uint8_t* pixels, uint32_t width, uint32_t height) {
  if (pixels == nullptr || width == 0 || height == 0 || g_window == nullptr) return;
  // R, G, B, A bytes in memory (ABGR8888 on a little-endian machine).
  SDL_Surface* icon = SDL_CreateSurfaceFrom(int(width), int(height), SDL_PIXELFORMAT_RGBA32,
                                            const_cast<uint8_t*>(pixels), int(width * 4));
  if (icon == nullptr) log_fatal(kLog, "Failed to create icon surface: {}", SDL_GetError());
  if (!SDL_SetWindowIcon(g_window, icon)) {
    log_report(kLog, LogLevel::Warning, "Failed to set window icon: {}", SDL_GetError());
  }
  SDL_DestroySurface(icon);
}

bool create_sdl_renderer() {
  if (g_window == nullptr) return false;
  const SDL_PropertiesID props = SDL_CreateProperties();
  bool ok = props != 0;
  auto fail = [&](const char* name) {
    log_report(kLog, LogLevel::Error, "Failed to set {}: {}", name, SDL_GetError());
    ok = false;
  };
  if (ok && !SDL_SetPointerProperty(props, SDL_PROP_RENDERER_CREATE_WINDOW_POINTER, g_window)) {
    fail(SDL_PROP_RENDERER_CREATE_WINDOW_POINTER);
  }
  // -1: adaptive vsync.
  if (ok && !SDL_SetNumberProperty(props, SDL_PROP_RENDERER_CREATE_PRESENT_VSYNC_NUMBER, -1)) {
    fail(SDL_PROP_RENDERER_CREATE_PRESENT_VSYNC_NUMBER);
  }
  if (ok) {
    g_renderer = SDL_CreateRendererWithProperties(props);
    if (g_renderer == nullptr) {
      log_report(kLog, LogLevel::Error, "Failed to create renderer: {}", SDL_GetError());
      ok = false;
    }
  }
  if (props != 0) SDL_DestroyProperties(props);
  if (ok) {
    const char* name = SDL_GetRendererName(g_renderer);
    log_report(kLog, LogLevel::Info, "Using SDL renderer {}", name != nullptr ? name : "");
  }
  return ok;
}

void destroy_window() {
  // SDL hides a window before it destroys it, and waits for the window
  // system to say the window is unmapped; a window another program destroyed
  // says nothing more, so the notice is queued for it.
  if (g_window != nullptr && g_x11_window != 0 && gone()) x_queue_unmap_notice(g_x11_display, g_x11_window);
  if (g_x11_window != 0) SDL_SetX11EventHook(nullptr, nullptr);
  g_x11_window = 0;
  g_x11_display = nullptr;
  if (g_renderer != nullptr) SDL_DestroyRenderer(g_renderer);
  g_renderer = nullptr;
  if (g_window != nullptr) SDL_DestroyWindow(g_window);
  g_window = nullptr;
}

void show_window() {
  if (!SDL_ShowWindow(g_window))
    log_report(kLog, LogLevel::Warning, "Failed to show window: {}", SDL_GetError());
}

void shutdown() {
  SDL_RemoveEventWatch(accept_every_event, nullptr);
  // A display that went away takes no more requests (the X library would
  // only complain, and SDL then waits on it or crashes): the window and SDL
  // are left as they are, and the process ends soon after.
  if (display_was_lost()) return;
  destroy_window();
  if (!SDL_EnableScreenSaver()) {
    log_report(kLog, LogLevel::Warning, "Error enabling screensaver: {}", SDL_GetError());
  }
  SDL_Quit();
}

SDL_Window* get_sdl_window() { return g_window; }
SDL_Renderer* get_sdl_renderer() { return g_renderer; }
bool window_presentable() { return g_window != nullptr; }
bool destroyed() { return g_destroyed.load(); }

bool gone() {
  // The display first: a client killed on the server loses its connection
  // and its windows at once, and the display's loss is the news.
  if (display_connection_broken(g_x11_display) || g_destroyed.load()) return true;
  if (g_x11_window == 0 || x_window_exists(g_x11_window)) return false;
  g_destroyed.store(true);
  return true;
}

bool is_fullscreen() {
  return g_window != nullptr && (SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN) != 0;
}

void get_size_override(uint32_t* width, uint32_t* height) {
  // Nothing sets an override: 0 x 0 means none.
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
}

WindowSize get_window_size() {
  WindowSize size;
  if (!SDL_GetWindowSize(g_window, &size.width, &size.height)) {
    log_fatal(kLog, "Failed to get window size: {}", SDL_GetError());
  }
  int pixel_width = 0;
  int pixel_height = 0;
  if (!SDL_GetWindowSizeInPixels(g_window, &pixel_width, &pixel_height)) {
    log_fatal(kLog, "Failed to get window size in pixels: {}", SDL_GetError());
  }
  size.native_fb_width = static_cast<uint32_t>(std::max(pixel_width, 0));
  size.native_fb_height = static_cast<uint32_t>(std::max(pixel_height, 0));
  const gfx::EfbSize efb = gfx::efb_size();
  const auto [fb_width, fb_height] = compute_framebuffer_size(g_settings, size.native_fb_width,
                                                              size.native_fb_height, efb.width, efb.height);
  size.fb_width = fb_width;
  size.fb_height = fb_height;
  size.scale = SDL_GetWindowDisplayScale(g_window);
  return size;
}

bool is_paused() {
  if (g_window == nullptr) return true;
  const SDL_WindowFlags flags = SDL_GetWindowFlags(g_window);
  if ((flags & SDL_WINDOW_HIDDEN) != 0) return true;
  // Until the window is first seen with focus (a window manager may never
  // give it), it does not count as paused.
  if (!g_had_focus) {
    g_had_focus = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    return false;
  }
  return renderer_state().config.pause_while_unfocused &&
         ((flags & SDL_WINDOW_MINIMIZED) != 0 || (flags & SDL_WINDOW_INPUT_FOCUS) == 0);
}

void set_title(const char* text) {
  if (!SDL_SetWindowTitle(g_window, text)) {
    log_report(kLog, LogLevel::Warning, "Failed to set window title: {}", SDL_GetError());
  }
}

void set_fullscreen(bool fullscreen) {
  if (!SDL_SetWindowFullscreen(g_window, fullscreen)) {
    log_report(kLog, LogLevel::Warning, "Failed to set window fullscreen: {}", SDL_GetError());
  }
  // The setting reads On while the window stays as it is: the user is told
  // why, once.
  static bool told = false;
  if (fullscreen && !told && g_x11_window != 0 && !x_window_manager_running()) {
    told = true;
    int width = 0, height = 0;
    SDL_GetWindowSize(g_window, &width, &height);
    log_topic("gfx",
              "fullscreen is on, but no window manager runs on this display to make the window fullscreen "
              "(a virtual X server has none): the window stays at %dx%d",
              width, height);
  }
}

void set_window_size(int32_t width, int32_t height) {
  if (!SDL_RestoreWindow(g_window)) {
    log_report(kLog, LogLevel::Warning, "Failed to un-maximize window: {}", SDL_GetError());
  }
  WindowRect wanted{0, 0, width, height};
  if (!SDL_GetWindowPosition(g_window, &wanted.x, &wanted.y))
    wanted.x = wanted.y = int32_t(SDL_WINDOWPOS_CENTERED);
  const WindowRect fitted = fit_window_rect(wanted, usable_area(SDL_GetDisplayForWindow(g_window)));
  if (!SDL_SetWindowSize(g_window, fitted.width, fitted.height)) {
    log_report(kLog, LogLevel::Warning, "Failed to set window size: {}", SDL_GetError());
  }
  if ((fitted.x != wanted.x || fitted.y != wanted.y) &&
      !SDL_SetWindowPosition(g_window, fitted.x, fitted.y)) {
    log_report(kLog, LogLevel::Warning, "Failed to move the window: {}", SDL_GetError());
  }
}

void set_resolution_scale(float scale) {
  scale = std::max(scale, 0.0f);
  if (scale == g_settings.resolution_scale) return;
  g_settings.resolution_scale = scale;
  push_resize_event();
}

void set_fixed_height(int32_t height) {
  if (height < 1) height = 0;
  if (height == g_settings.fixed_height) return;
  g_settings.fixed_height = height;
  push_resize_event();
}

void set_aspect_ratio(float ratio) {
  if (g_settings.aspect_lock && g_settings.aspect_ratio == ratio) return;
  g_settings.aspect_ratio = ratio;
  g_settings.aspect_lock = true;
  push_resize_event();
}

void set_aspect_lock(bool lock) {
  if (lock == g_settings.aspect_lock) return;
  g_settings.aspect_lock = lock;
  push_resize_event();
}

SizeSettings size_settings() { return g_settings; }

void push_resize_event() {
  if (g_window == nullptr) return;
  SDL_Event event{};
  event.type = renderer_state().first_user_event;
  if (!SDL_PushEvent(&event)) {
    log_report(kLog, LogLevel::Warning, "Failed to push SDL event for future resize: {}", SDL_GetError());
  }
}

bool push_user_event(uint32_t n) {
  SDL_Event event{};
  event.type = renderer_state().first_user_event + n;
  return SDL_PushEvent(&event);
}

const WindowEvent* poll_events() {
  g_events.clear();
  input_set_wheel(0.0f, 0.0f);
  SDL_Event event;
  if (is_paused()) {
    if (SDL_WaitEvent(&event)) {
      handle_event(event);
    } else {
      log_report(kLog, LogLevel::Warning, "SDL_WaitEvent failed: {}", SDL_GetError());
    }
  }
  while (SDL_PollEvent(&event)) handle_event(event);
  gpu::watch_display_hdr();
  append(WindowEventKind::None);
  return g_events.data();
}

void update_window_size() {
  const WindowSize size = get_window_size();
  if (size == g_cached_size) return;
  if (size.scale != g_cached_size.scale && g_cached_size.scale > 0.0f) {
    log_report(kLog, LogLevel::Info, "Display scale changed to {}", size.scale);
  }
  if (size.fb_width != g_cached_size.fb_width || size.fb_height != g_cached_size.fb_height) {
    log_report(kLog, LogLevel::Info, "Rendering at {}x{}", size.fb_width, size.fb_height);
  }
  g_cached_size = size;
  if (g_renderer != nullptr) {
    SDL_SetRenderLogicalPresentation(g_renderer, int(size.native_fb_width), int(size.native_fb_height),
                                     SDL_LOGICAL_PRESENTATION_DISABLED);
    SDL_SetRenderScale(g_renderer, size.scale, size.scale);
  }
  gpu::resize(size.fb_width, size.fb_height, size.native_fb_width, size.native_fb_height, false);
}

}  // namespace vantor::window
