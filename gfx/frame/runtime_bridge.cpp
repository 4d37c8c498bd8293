// The GX runtime's renderer-core table filled with the renderer core's own
// calls. Every slot runs on the main thread.
#include "gfx/frame/runtime_bridge.h"

#include "gfx/cache/pipeline_cache.h"
#include "gfx/frame/entry.h"
#include "gfx/frame/entry_points.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/log.h"
#include "gfx/renderer.h"
#include "gfx/window.h"
#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "gx_runtime/vi_state.h"
#include "sdk/audio/audio_out_sdl.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantor::gfx {

namespace {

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
  FILE* out = static_cast<int32_t>(level) <= static_cast<int32_t>(LogLevel::Warning) ? stdout : stderr;
  const std::string text = message != nullptr ? std::string(message, length) : std::string();
  std::fprintf(out, "[vantor:%s:%s] %s\n", level_name(level), module != nullptr ? module : "core",
               text.c_str());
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
    std::fprintf(stderr, "[gfx] the display cannot be reached: %s\n", SDL_GetError());
    return false;
  }
  const InitInfo info = vantor::init_renderer(&init);
  if (info.window == nullptr) {
    std::fprintf(stderr, "[gfx] the renderer started without a window\n");
    vantor::shutdown_renderer();
    return false;
  }
  FrameHooks& hooks = frame_hooks();
  if (hooks.vi_black == nullptr) hooks.vi_black = vi_black;
  if (hooks.current_xfb == nullptr) hooks.current_xfb = current_xfb;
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
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
    std::printf("[audio] SDL audio initialization failed: %s\n", SDL_GetError());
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
    .reset_caches = nullptr,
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
    std::fprintf(stderr,
                 "[gfx] no display (DISPLAY and WAYLAND_DISPLAY unset): running with the renderer down\n");
    return false;
  }
  renderer_core_install(&renderer_slots);
  return true;
}

void uninstall_runtime_renderer() { renderer_core_install(nullptr); }

uint64_t runtime_skipped_draws() { return skipped_draws.load(); }
uint64_t runtime_skipped_copies() { return skipped_copies.load(); }

}  // namespace vantor::gfx
