// Program entry's input side: the SDL gamepad subsystem, started by the
// window's first event pump once the renderer knows its configuration folder
// (where the controller mapping, port and keyboard files are looked for), its
// log lines in the renderer's log, and the players' controls attached to the
// user's settings.
#include <SDL3/SDL.h>

#include <cstring>
#include <string>

#include "frontend/settings.h"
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

// The controls' view of the settings: copied from the store at start-up and
// back into it whenever the controls save (a layout chosen, a key rebound).
// Main thread.
ControlsSettings controls_view;

void copy_text(std::string& into, const char* from, size_t size) { into.assign(from, strnlen(from, size)); }

void controls_view_from_settings() {
  ControlsSettings& c = controls_view;
  c.layout[0] = settings.controls_layout;
  c.layout[1] = settings.mod_p2_layout;
  copy_text(c.custom[0], settings.controls_custom, sizeof settings.controls_custom);
  copy_text(c.custom[1], settings.mod_p2_custom, sizeof settings.mod_p2_custom);
  c.p1_device = settings.controls_device;
  c.p2_input = settings.mod_p2_input;
  for (int player = 0; player < 2; ++player) {
    c.pad_slot[player] = settings.pad_slot[player];
    c.pad_type[player] = settings.pad_type[player];
  }
  c.coop = settings.mod_coop ? 1 : 0;
  for (int layout = 0; layout < 3; ++layout) {
    c.sprint_toggle[layout] = settings.sprint_toggle[layout] ? 1 : 0;
    c.creep_toggle[layout] = settings.creep_toggle[layout] ? 1 : 0;
    c.target_toggle[layout] = settings.target_toggle[layout] ? 1 : 0;
    c.stick_deadzone[layout] = settings.stick_deadzone[layout];
  }
}

void save_controls_view() {
  const ControlsSettings& c = controls_view;
  settings.controls_layout = c.layout[0];
  settings.mod_p2_layout = c.layout[1];
  set_settings_text(settings.controls_custom, c.custom[0]);
  set_settings_text(settings.mod_p2_custom, c.custom[1]);
  for (int layout = 0; layout < 3; ++layout) {
    settings.sprint_toggle[layout] = c.sprint_toggle[layout] != 0;
    settings.creep_toggle[layout] = c.creep_toggle[layout] != 0;
    settings.target_toggle[layout] = c.target_toggle[layout] != 0;
    settings.stick_deadzone[layout] = c.stick_deadzone[layout];
  }
  save_settings();
}

}  // namespace

void install_input_hooks() {
  pad_set_log_sink(log_to_renderer);
  vantor::gfx::FrameHooks& hooks = vantor::gfx::frame_hooks();
  hooks.input_init_subsystems = start_input_subsystems;
  hooks.input_shutdown = vantor::input::shutdown;
}

void start_controls() {
  controls_view_from_settings();
  controls_attach_settings(&controls_view, save_controls_view);
  controls_init();
  pad_filter_watch_events();
}
