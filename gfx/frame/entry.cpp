// Renderer start-up, shutdown and the frame calls of the main thread.
#include "gfx/frame/entry.h"

#include "gfx/frame/entry_points.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/present.h"
#include "gfx/frame/render_worker.h"
#include "gfx/gpu.h"
#include "gfx/log.h"
#include "gfx/system_info_log.h"
#include "platform/clock.h"
#include "platform/log_line.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <vector>

namespace vantor {

namespace {

// Main thread only.
std::vector<float> g_blend_factors;
// These three strings back the path pointers in the renderer's config and in the InitInfo handed
// to the caller. Reassigning one after start-up would leave those pointers dangling.
std::string g_cache_path;
std::string g_config_path;
std::string g_base_path;
// Set at the end of init_renderer and used up by the first poll_events.
bool g_first_poll = false;

// Presence alone counts: a variable set to 0 switches its feature on just as 1 does.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// The frame's outputs from the views' planner (none: the live frame alone);
// with DOL_INTERP_LOG its cost on the main thread, every 60 frames.
std::vector<gfx::FrameOutput> plan_views(const gfx::FrameHooks& hooks) {
  if (!hooks.plan_views) return {};
  static const bool interp_log = env_set("DOL_INTERP_LOG");
  if (!interp_log) return hooks.plan_views(g_blend_factors);
  static double sum_ms = 0.0;
  static uint32_t calls = 0;
  const uint64_t start = monotonic_ns();
  std::vector<gfx::FrameOutput> outputs = hooks.plan_views(g_blend_factors);
  // Nanoseconds to milliseconds. Sixty calls adding up to 90 ms are logged as 1.50 ms a frame, and
  // the sum starts over.
  sum_ms += double(monotonic_ns() - start) / 1e6;
  if (++calls == 60) {
    log_topic("split-cost", "planning the views on the main thread: %.2f ms a frame", sum_ms / 60.0);
    sum_ms = 0.0;
    calls = 0;
  }
  return outputs;
}

}  // namespace

// The order of the tests is the priority: a held photo beats everything, and the two switches beat
// the ordinary copy. With xfb 0 and present_xfb set, the second test fails and the result is
// LiveEfb or DisplayCopy, since there is no address to read from.
PictureSource choose_picture(bool photo_held, uint32_t xfb, bool present_xfb, bool present_live_efb) {
  if (photo_held) return PictureSource::DisplayCopy;
  if (xfb != 0 && present_xfb) return PictureSource::XfbRam;
  if (present_live_efb) return PictureSource::LiveEfb;
  if (xfb != 0) return PictureSource::CopyForAddress;
  return PictureSource::DisplayCopy;
}

// The environment wins over the configuration, which wins over SDL's path. Just the environment's
// value gets a separator added, so "cache" becomes "cache/"; the other two are taken as they come.
std::string resolve_cache_path(const char* env_value, const char* configured, const char* pref_path) {
  if (env_value != nullptr && *env_value != '\0') {
    std::string path = env_value;
    if (path.back() != '/' && path.back() != '\\') path += '/';
    return path;
  }
  if (configured != nullptr) return configured;
  return pref_path != nullptr ? pref_path : "";
}

InitInfo init_renderer(const InitConfig* config) {
  RendererState& state = renderer_state();
  // The config is copied, so the defaults filled in below go to the renderer's copy and the
  // caller's struct stays untouched.
  state.config = *config;
  set_log_settings(config->log_callback, config->min_log_level);
  log_report(kLogVantor, LogLevel::Info, "Vantor initializing");
  log_system_info();
  // Null or zero in these fields means "not set" and is replaced here, before the window and
  // device are created from them.
  if (state.config.application_name == nullptr) state.config.application_name = "Vantor";
  if (state.config.msaa_samples == 0) state.config.msaa_samples = 1;
  if (state.config.max_anisotropy == 0) state.config.max_anisotropy = 16;
  if (!window::initialize()) log_fatal(kLogVantor, "Error initializing window");
  char* pref = SDL_GetPrefPath(nullptr, state.config.application_name);
  g_config_path = config->config_path != nullptr ? config->config_path : (pref != nullptr ? pref : "");
  g_cache_path = resolve_cache_path(std::getenv("VANTOR_CACHE_DIR"), config->cache_path, pref);
  // SDL_GetPrefPath returns memory the caller must free, or null on failure. It is freed once both
  // strings have copied it; SDL_GetBasePath's result belongs to SDL and is left alone.
  SDL_free(pref);
  if (config->base_path != nullptr) {
    g_base_path = config->base_path;
  } else if (const char* base = SDL_GetBasePath()) {
    g_base_path = base;
  }
  state.config.base_path = g_base_path.c_str();
  state.config.config_path = g_config_path.c_str();
  state.config.cache_path = g_cache_path.c_str();
  // Reserves two consecutive event numbers. SDL answers 0 when it has none left.
  state.first_user_event = SDL_RegisterEvents(2);
  if (state.first_user_event == 0)
    log_fatal(kLogVantor, "Failed to allocate user events: {}", SDL_GetError());
  if (!window::add_event_watch()) log_fatal(kLogVantor, "Error initializing SDL event watch");
  // One search, logged once at its end ("Graphics adapter information"):
  // an attempt that finds no adapter says so only at debug level, since the
  // next backend is tried.
  std::vector<uint32_t> attempts;
  // A requested backend goes to the front of the fixed list without being removed from it: a
  // request for 4 gives 4, 2, 4, 1, 8.
  if (state.config.backend != 0) attempts.push_back(state.config.backend);
  attempts.insert(attempts.end(), {2, 4, 1, 8});
  uint32_t chosen = 0;
  for (uint32_t backend : attempts) {
    if (!gpu::backend_possible_here(backend)) continue;
    if (window::create_window(backend) && gpu::initialize(backend, state.config.allow_cpu_adapter)) {
      chosen = backend;
      break;
    }
    // The window was made for the backend that just failed, so it is torn down before the next
    // attempt makes its own.
    window::destroy_window();
  }
  if (chosen == 0) log_fatal(kLogVantor, "Error creating window: {}", SDL_GetError());
  if (gpu::backend_type() == wgpu::BackendType::Null && !window::create_sdl_renderer())
    log_fatal(kLogVantor, "Failed to initialize SDL renderer: {}", SDL_GetError());
  // Shown once a backend is up, so windows of failed attempts do not flash on screen.
  window::show_window();
  gfx::initialize();
  const WindowSize size = window::get_window_size();
  log_report(kLogVantor, LogLevel::Info, "Using framebuffer size {}x{} scale {}", size.fb_width,
             size.fb_height, size.scale);
  // The init-done callback adds ImGui's fonts, so it runs inside the UI's
  // start-up, once the context exists and before the back ends build the
  // atlas; with no UI layer there is nothing for it to add to.
  if (gfx::frame_hooks().ui_initialize) gfx::frame_hooks().ui_initialize(size, state.config.init_done);
  g_first_poll = true;
  // Replaces the requested backend with the one that came up, so later readers of the config see
  // the actual choice.
  state.config.backend = chosen;
  return InitInfo{chosen, state.config.config_path, state.config.cache_path, window::get_sdl_window(), size};
}

// The worker is drained first because it may still be encoding with the objects released below.
// The rest comes down from the top: interface, renderer resources, device, input, and the window
// last.
void shutdown_renderer() {
  gfx::render_worker::wait_idle();
  // A window or display that went away is told before the user interface
  // and the window let go of what lives on it.
  window::gone();
  if (gfx::frame_hooks().ui_shutdown) gfx::frame_hooks().ui_shutdown();
  gfx::shutdown();
  gpu::shutdown();
  if (gfx::frame_hooks().input_shutdown) gfx::frame_hooks().input_shutdown();
  window::shutdown();
}

const WindowEvent* poll_events() {
  if (g_first_poll) {
    // Cleared before the hook runs, so the input subsystems are started once, at the first poll
    // rather than during start-up.
    g_first_poll = false;
    if (gfx::frame_hooks().input_init_subsystems) gfx::frame_hooks().input_init_subsystems();
  }
  return window::poll_events();
}

void set_interp_blend_factors(const float* factors, uint32_t count) {
  // A null pointer counts as an empty list whatever `count` says. The factors replace any earlier
  // ones and last until the next end_frame.
  g_blend_factors.assign(factors, factors + (factors != nullptr ? count : 0));
}

// Finishes the recording first, then gathers all that the present needs into one PresentState. The
// callback takes that state with it, so it does not depend on what the hooks would answer later.
void end_frame() {
  const gfx::FrameHooks& hooks = gfx::frame_hooks();
  if (hooks.gx_emit_flush) hooks.gx_emit_flush();
  gfx::finish();
  PresentState present;
  if (hooks.ui_end_frame) present.ui_frame = hooks.ui_end_frame();
  present.black = hooks.vi_black && hooks.vi_black();
  if (!present.black && hooks.photo_hold_pending) present.black = hooks.photo_hold_pending();
  const uint32_t xfb = hooks.current_xfb ? hooks.current_xfb() : 0;
  static const bool present_xfb = env_set("KV_PRESENT_XFB");
  static const bool present_live = env_set("KV_PRESENT_LIVE_EFB");
  const bool photo_held = hooks.photo_frame_held && hooks.photo_frame_held();
  switch (choose_picture(photo_held, xfb, present_xfb, present_live)) {
    case PictureSource::DisplayCopy:
      if (hooks.display_copy) present.picture = hooks.display_copy();
      break;
    case PictureSource::XfbRam:
      if (hooks.xfb_ram_texture) present.picture = hooks.xfb_ram_texture(xfb);
      break;
    case PictureSource::CopyForAddress:
      if (hooks.copy_for_address) present.picture = hooks.copy_for_address(xfb);
      break;
    // The picture stays empty here, and the sizes below then come from the present source.
    case PictureSource::LiveEfb:
      break;
  }
  const gpu::RenderTexture& source = gpu::present_source();
  static const bool present_log = env_set("KV_PRESENT_LOG");
  static uint64_t present_log_frames = 0;
  // Counts just while the log is on and prints at 1, 31, 61 and so on, as the counter has already
  // been raised when it is printed.
  if (present_log && present_log_frames++ % 30 == 0) {
    log_topic(
        "present", "frame=%llu xfb=0x%08X black=%d tex=%s %ux%u efb=%ux%u copies=%llu ram=%llu",
        static_cast<unsigned long long>(present_log_frames), xfb, hooks.vi_black && hooks.vi_black() ? 1 : 0,
        present.picture ? "yes" : "no", present.picture ? present.picture->width : 0,
        present.picture ? present.picture->height : 0, source.width, source.height,
        static_cast<unsigned long long>(hooks.xfb_copy_count ? hooks.xfb_copy_count() : 0),
        static_cast<unsigned long long>(hooks.xfb_ram_texture_count ? hooks.xfb_ram_texture_count() : 0));
  }
  const wgpu::SurfaceConfiguration& surface = gpu::graphics_config().surface_config;
  const uint32_t pw = present.picture ? present.picture->width : source.width;
  const uint32_t ph = present.picture ? present.picture->height : source.height;
  present.letterbox = gpu::fit_viewport(surface.width, surface.height, pw, ph);
  present.full_surface = {0, 0, float(surface.width), float(surface.height), 0.0f, 1.0f};
  if (hooks.rmlui_render) {
    const gfx::GamePicture game{present.picture, hooks.xfb_copy_count ? hooks.xfb_copy_count() : 0};
    present.ui_layer = hooks.rmlui_render(present.full_surface, game, &present.ui_overlay);
  }
  if (hooks.display_copy) present.display_copy = hooks.display_copy();
  const gfx::ViewHooks& views = gfx::view_hooks();
  const bool has_state = views.split_has_view_state && views.split_has_view_state();
  const bool has_held = views.split_has_held_view && views.split_has_held_view();
  // A held view is reported in one of two flags, depending on whether there is a view state as
  // well; without a held view both are false.
  present.held_while_state = has_state && has_held;
  present.held_without_state = !has_state && has_held;
  // True for index 1, not 2.
  present.state_is_2 = views.split_view_state_index && views.split_view_state_index() == 1;
  present.both = views.split_held_view_is_both && views.split_held_view_is_both();
  // With a view state the display copy overrides the picture chosen above; if there is no display
  // copy, that choice stands.
  if (has_state && present.display_copy) present.picture = present.display_copy;
  const SplitPresentState split = split_present_state();
  present.page_half = split.page_half;
  present.page_layout = split.page_layout;
  present.page_state = split.page_state;
  if (hooks.take_xfb_readbacks) present.xfb_readbacks = hooks.take_xfb_readbacks();
  std::vector<gfx::FrameOutput> outputs = plan_views(hooks);
  // Cleared after planning, so factors apply to a single frame and a frame without new ones is
  // planned with an empty list.
  g_blend_factors.clear();
  gfx::end_frame(
      [present = std::move(present)](wgpu::CommandEncoder& encoder, const gfx::PresentInfo& info) {
        present_output(encoder, info, present);
      },
      std::move(outputs));
}

}  // namespace vantor

// False means no frame was begun. A window that cannot be presented to gives up its surface, while
// a paused one keeps it.
bool vantor_begin_frame() {
  using namespace vantor;
  if (!window::window_presentable()) {
    gpu::release_surface();
    return false;
  }
  if (window::is_paused()) return false;
  // A pending release is carried out before the surface check, so the surface is made again in
  // this same call.
  if (take_surface_release_request()) gpu::release_surface();
  if (!gpu::surface()) {
    // The surface is checked again after a successful reconfigure, as everything further on needs
    // it to exist.
    if (!gpu::reconfigure_surface(true) || !gpu::surface()) return false;
  }
  if (gfx::frame_hooks().ui_new_frame) gfx::frame_hooks().ui_new_frame(window::get_window_size());
  return gfx::begin_frame();
}
