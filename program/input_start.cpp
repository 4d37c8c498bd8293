// Program entry's input side: the SDL gamepad subsystem, started by the
// window's first event pump once the renderer knows its configuration folder
// (where the controller mapping, port and keyboard files are looked for), its
// log lines in the renderer's log, and the players' controls attached to the
// user's settings.
#include <SDL3/SDL.h>

#include <string>

#include "frontend/settings_pages/controls_link.h"
#include "gfx/frame/hooks.h"
#include "gfx/log.h"
#include "gfx/renderer.h"
#include "program/start.h"
#include "sdk/pad/controls/controls.h"
#include "sdk/pad/devices/gamepads.h"
#include "sdk/pad/pad_log.h"
#include "sdk/pad/read/pad_filter.h"

namespace {

constexpr vantor::LogModule kInputLog{"vantor::input"};

void log_to_renderer(PadLogLevel level, const std::string& line) {
  vantor::log_report(kInputLog,
                     level == PadLogLevel::warning ? vantor::LogLevel::Warning : vantor::LogLevel::Info, "{}",
                     line);
}

// Without the gamepad subsystem nothing of the pad side works; the program
// ends rather than run deaf.
void start_input_subsystems() {
  const char* folder = vantor::renderer_state().config.config_path;
  input_set_config_folder(folder != nullptr ? folder : "");
  if (!vantor::input::init_subsystems()) {
    vantor::log_fatal(kInputLog, "Failed to initialize SDL subsystems: {}", SDL_GetError());
  }
}

}  // namespace

void install_input_hooks() {
  pad_set_log_sink(log_to_renderer);
  vantor::gfx::FrameHooks& hooks = vantor::gfx::frame_hooks();
  hooks.input_init_subsystems = start_input_subsystems;
  hooks.input_shutdown = vantor::input::shutdown;
}

void start_controls() {
  controls_link_attach();
  controls_init();
  pad_filter_watch_events();
}
