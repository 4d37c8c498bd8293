// The GX runtime's renderer-core table filled with the renderer core's own
// calls. Every slot runs on the main thread.
#include "gfx/frame/runtime_bridge.h"

#include "gfx/cache/pipeline_cache.h"
#include "gfx/frame/entry.h"
#include "gfx/frame/entry_points.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/present.h"
#include "gfx/gpu.h"
#include "gfx/log.h"
#include "gfx/renderer.h"
#include "gfx/window.h"
#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/runtime_signals.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "gx_runtime/timing/frame_end.h"
#include "gx_runtime/timing/retrace_clock.h"
#include "gx_runtime/vi_state.h"
#include "platform/clock.h"
#include "platform/log_line.h"
#include "platform/window_system.h"
#include "sdk/audio/audio_out_sdl.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vantor::gfx {

namespace {

constexpr LogModule kLogSound{"vantor::sound"};

std::atomic<uint64_t> skipped_draws{0};
std::atomic<uint64_t> skipped_copies{0};
void (*font_loader)() = nullptr;  // main thread, kept from start-up
bool audio_subsystem = false;     // main thread

bool set_and_not_empty(const char* value) { return value != nullptr && value[0] != '\0'; }

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
    case LogLevel::Fatal:
      return "fatal";
  }
  return "info";
}

// Warnings and below go to the standard output, errors to the standard error
// stream; the renderer itself ends the program after a fatal line.
void renderer_log(LogLevel level, const char* module, const char* message, uint32_t length) {
  const LogStream out = static_cast<int32_t>(level) <= static_cast<int32_t>(LogLevel::Warning)
                            ? LogStream::Output
                            : LogStream::Error;
  const std::string text = message != nullptr ? std::string(message, length) : std::string();
  log_write_line(out, fmt::format("[vantor:{}:{}] {}", level_name(level), module != nullptr ? module : "core",
                                  text.c_str()));
}

void call_font_loader(const WindowSize*) {
  if (font_loader != nullptr) font_loader();
}

bool start_renderer(int, char**, const GxRuntimeConfig* config) {
  GxRuntimeConfig defaults{};
  defaults.vsync = true;
  const GxRuntimeConfig& given = config != nullptr ? *config : defaults;
  InitConfig init{};
  init.application_name = given.title != nullptr ? given.title : "GXRuntime";
  init.window_width = given.width != 0 ? static_cast<int32_t>(given.width) : 1280;
  init.window_height = given.height != 0 ? static_cast<int32_t>(given.height) : 960;
  init.vsync = given.vsync;
  init.texture_dump = given.texture_dump;
  init.msaa_samples = given.msaa_samples;
  init.max_anisotropy = static_cast<uint16_t>(given.max_anisotropy);
  init.log_callback = renderer_log;
  init.min_log_level = given.renderer_log ? LogLevel::Info : LogLevel::Error;
  // A machine whose only adapter is a software one may still run the game.
  init.allow_cpu_adapter = set_and_not_empty(std::getenv("KV_ALLOW_CPU_ADAPTER"));
  font_loader = given.font_loader;
  init.init_done = given.font_loader != nullptr ? call_font_loader : nullptr;
  // The renderer treats a display it cannot reach as fatal; asked first, it
  // is a start-up failure the program reports and ends on.
  renderer_state().config = init;
  if (!window::initialize()) {
    log_topic("gfx", "the display cannot be reached: %s", SDL_GetError());
    return false;
  }
  const InitInfo info = vantor::init_renderer(&init);
  if (info.window == nullptr) {
    log_topic("gfx", "the renderer started without a window");
    vantor::shutdown_renderer();
    return false;
  }
  // A display that goes away (its server stopped, or the window's client
  // killed) ends the program in order, with one line and exit code 1, not
  // with the X library's exit from whichever thread noticed, under threads
  // that then abort the process; a request the server refuses (about a
  // window another program destroyed, most often) ends nothing.
  void* display = SDL_GetPointerProperty(SDL_GetWindowProperties(window::get_sdl_window()),
                                         SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
  display_loss_handler_install(
      display,
      [](const char* name) {
        log_topic("gfx", "the display %s went away; the program ends", name);
        gx_request_quit(QuitCause::display_lost);
      },
      [](const char* line) { log_topic("gfx", "%s", line); });
  FrameHooks& hooks = frame_hooks();
  if (hooks.vi_black == nullptr) hooks.vi_black = vi_black;
  if (hooks.current_xfb == nullptr) hooks.current_xfb = current_xfb;
  // A new EFB size of the VI mode reshapes the framebuffer the window renders.
  set_resize_request(window::push_resize_event);
  return true;
}

bool key_down(int scancode) {
  int count = 0;
  const bool* keys = SDL_GetKeyboardState(&count);
  return keys != nullptr && scancode >= 0 && scancode < count && keys[scancode];
}

// Keeps the window answering while the main loop waits; the events stay
// queued for the frame end's poll, so a quit is never lost here.
void pump_events() { SDL_PumpEvents(); }

bool open_audio() {
  // The sound library's own error lines (a machine without a sound card gets
  // nine of them) go to the renderer's log; the one line a user needs is the
  // stream's "no audio device" below.
  sound_library_errors_to([](const char* line) { log_report(kLogSound, LogLevel::Info, "{}", line); });
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
    log_report(kLogSound, LogLevel::Info, "SDL audio initialization failed: {}", SDL_GetError());
    audio_out_say_no_device();
    return false;
  }
  audio_subsystem = true;
  return audio_out_open_default();
}

void close_audio() {
  audio_out_close();
  if (audio_subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_subsystem = false;
}

bool begin_frame() { return vantor_begin_frame(); }

// The gxcore renderer takes the draw and copy slots.
bool skip_draw(const DrawRecord*, const DrawPlan*) {
  skipped_draws.fetch_add(1, std::memory_order_relaxed);
  return false;
}
void skip_copy(const EfbCopyRecord*) { skipped_copies.fetch_add(1, std::memory_order_relaxed); }

void configure_vi(const FifoViConfigure* given) {
  RenderMode mode{};
  mode.tv_mode = given->tv_mode;
  mode.fb_width = given->fb_width;
  mode.efb_height = given->efb_height;
  mode.xfb_height = given->xfb_height;
  mode.vi_width = given->vi_width;
  mode.vi_height = given->vi_height;
  vi_configure(&mode);
}

void flush_vi() { vi_flush(); }
void set_black(uint8_t black) { vi_set_black(black); }

bool poll_for_quit() {
  bool quit = false;
  for (const WindowEvent* event = vantor::poll_events();
       event != nullptr && event->kind != WindowEventKind::None; ++event) {
    if (event->kind == WindowEventKind::Quit) quit = true;
  }
  // A window another program destroyed ends the run as a closed one does;
  // nothing more is drawn into it.
  if (window::destroyed()) {
    gx_request_quit(QuitCause::window_destroyed);
    quit = true;
  }
  return quit;
}

void window_pixels(uint32_t* width, uint32_t* height) {
  const WindowSize size = window::get_window_size();
  *width = size.native_fb_width;
  *height = size.native_fb_height;
}

bool frame_stats(uint32_t values[9]) {
  const FrameStats stats = last_frame_stats();
  const PipelineBuildProgress* progress = pipeline_build_progress();
  values[0] = progress != nullptr ? progress->pending.load() : 0;
  values[1] = progress != nullptr ? progress->built.load() : 0;
  values[2] = stats.submitted_draws;
  values[3] = stats.merged_draws;
  static_assert(kSliceCount == 5, "vertex, uniform, index, storage and texture-upload bytes");
  for (size_t i = 0; i < kSliceCount; ++i) values[4 + i] = stats.staged_sizes[i];
  return true;
}

void wait_stats(uint64_t* wait_us, uint64_t* skipped) { pipeline_wait_stats(*wait_us, *skipped); }

float fps() { return presented_fps(); }

// ---- Frame timing: the window's display, its modes and the present path ----

void delay_precise(uint64_t ns) { SDL_DelayPrecise(ns); }

bool timing_renderer_up() { return gpu::ready(); }

uint64_t ms_since_last_pump() {
  const auto now = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
  const uint64_t last = gx_last_pump_ms();
  return now > last ? now - last : 0;
}

bool window_exists() { return window::get_sdl_window() != nullptr; }
bool window_fullscreen() { return window::is_fullscreen(); }

SDL_DisplayID window_display_id() {
  SDL_Window* w = window::get_sdl_window();
  return w != nullptr ? SDL_GetDisplayForWindow(w) : 0;
}

uint32_t window_display() { return window_display_id(); }

// The fullscreen mode at the desktop's size closest to `rate`.
bool closest_mode(float rate, SDL_DisplayMode* mode) {
  const SDL_DisplayID display = window_display_id();
  const SDL_DisplayMode* desktop = display != 0 ? SDL_GetDesktopDisplayMode(display) : nullptr;
  return desktop != nullptr &&
         SDL_GetClosestFullscreenDisplayMode(display, desktop->w, desktop->h, rate, true, mode);
}

bool find_fullscreen_mode(uint32_t rate, float* exact_rate, int* width, int* height) {
  SDL_DisplayMode mode{};
  if (!closest_mode(float(rate), &mode)) return false;
  *exact_rate = mode.refresh_rate;
  *width = mode.w;
  *height = mode.h;
  return true;
}

float desktop_refresh() {
  const SDL_DisplayID display = window_display_id();
  const SDL_DisplayMode* desktop = display != 0 ? SDL_GetDesktopDisplayMode(display) : nullptr;
  return desktop != nullptr ? desktop->refresh_rate : 0.0f;
}

float current_fullscreen_refresh() {
  SDL_Window* w = window::get_sdl_window();
  const SDL_DisplayMode* mode = w != nullptr ? SDL_GetWindowFullscreenMode(w) : nullptr;
  return mode != nullptr ? mode->refresh_rate : 0.0f;
}

void set_fullscreen_mode(float refresh) {
  SDL_DisplayMode mode{};
  SDL_Window* w = window::get_sdl_window();
  if (w != nullptr && closest_mode(refresh, &mode)) SDL_SetWindowFullscreenMode(w, &mode);
}

void clear_fullscreen_mode() {
  if (SDL_Window* w = window::get_sdl_window()) SDL_SetWindowFullscreenMode(w, nullptr);
}

uint64_t frame_period() { return uint64_t(std::llround(vantor::display_frame_period())); }
void interp_capture(bool on) { vantor::set_interp_capture(on ? 1 : 0); }

uint32_t fullscreen_rates(int32_t* out, uint32_t capacity) {
  const std::vector<int32_t> rates = vantor::fullscreen_refresh_rates();
  const uint32_t n = std::min<uint32_t>(uint32_t(rates.size()), capacity);
  std::copy(rates.begin(), rates.begin() + n, out);
  return n;
}

// The clock is the program's monotonic one, which also stamps the frame-end
// records on the game thread; the views' replay statistics come with the
// views.
const FrameTimingHooks timing_slots{
    .now_ns = monotonic_ns,
    .delay_ns = delay_precise,
    .renderer_up = timing_renderer_up,
    .ms_since_last_pump = ms_since_last_pump,
    .pump_events = pump_events,
    .window_exists = window_exists,
    .window_fullscreen = window_fullscreen,
    .window_display = window_display,
    .find_fullscreen_mode = find_fullscreen_mode,
    .desktop_refresh = desktop_refresh,
    .current_fullscreen_refresh = current_fullscreen_refresh,
    .set_fullscreen_mode = set_fullscreen_mode,
    .clear_fullscreen_mode = clear_fullscreen_mode,
    .display_frame_period = frame_period,
    .set_interp_capture = interp_capture,
    .set_present_interval = vantor::set_present_interval,
    .set_interp_blend_factors = vantor::set_interp_blend_factors,
    .request_refresh_measurement = vantor::request_refresh_measurement,
    .game_waiting = fifo_game_waiting,
    .fullscreen_refresh_rates = fullscreen_rates,
    .get_replay_stats = nullptr,
};

const RendererCoreHooks renderer_slots{
    .init_renderer = start_renderer,
    .shutdown_renderer = vantor::shutdown_renderer,
    .key_down = key_down,
    .pump_events = pump_events,
    .open_audio = open_audio,
    .close_audio = close_audio,
    .begin_frame = begin_frame,
    .end_frame = vantor::end_frame,
    .submit_draw = skip_draw,
    .execute_copy = skip_copy,
    .vi_configure = configure_vi,
    .vi_set_next_framebuffer = vi_set_next_framebuffer,
    .vi_flush = flush_vi,
    .vi_set_black = set_black,
    .poll_events = poll_for_quit,
    // The aspect vote and the projection scale are the gxcore renderer's.
    .take_aspect_vote = nullptr,
    .fit_window_to_aspect = vantor::fit_window_to_aspect,
    .set_aspect_lock = window::set_aspect_lock,
    .set_aspect_scale = nullptr,
    .window_size = window_pixels,
    .frame_stats = frame_stats,
    .pipeline_wait_stats = wait_stats,
    .presented_fps = fps,
    // EFB colour read-back and the caches are the gxcore renderer's.
    .efb_readback_set_active = nullptr,
    .efb_readback_result = nullptr,
    .set_window_icon = [](const uint8_t* pixels, int32_t width,
                          int32_t height) { window::set_icon(pixels, uint32_t(width), uint32_t(height)); },
    .efb_depth_result = nullptr,
    .reset_caches = nullptr,
    .display_hdr = gpu::display_hdr,
};

}  // namespace

bool runtime_display_available(const char* x_display, const char* wayland_display, const char* video_driver) {
  return set_and_not_empty(x_display) || set_and_not_empty(wayland_display) ||
         set_and_not_empty(video_driver);
}

bool install_runtime_renderer() {
  if (!runtime_display_available(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                 std::getenv("SDL_VIDEO_DRIVER"))) {
    renderer_core_install(nullptr);
    log_topic("gfx", "no display (DISPLAY and WAYLAND_DISPLAY unset): running with the renderer down");
    return false;
  }
  renderer_core_install(&renderer_slots);
  return true;
}

void uninstall_runtime_renderer() { renderer_core_install(nullptr); }

void install_runtime_frame_timing() { frame_timing_install(&timing_slots); }

uint64_t runtime_skipped_draws() { return skipped_draws.load(); }
uint64_t runtime_skipped_copies() { return skipped_copies.load(); }

}  // namespace vantor::gfx
