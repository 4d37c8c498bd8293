// The settings pages as the program builds them, drawn by the real renderer
// on the software GPU in a real SDL3 window under a (virtual) X server, in
// the menu document, with the menu runner reading an SDL virtual gamepad
// and SDL key events. One page of each builder is pictured and compared
// with the reference pictures beside this file:
//
//   settings-options     Options, as the launcher opens it;
//   settings-display     the Display sub-page, opened by the pad's A;
//   settings-effects     the Effects sub-page (switches and a slider);
//   settings-controls    Controls for player 1, the dead zone turned up by
//                        the right arrow key;
//   settings-mapping     Button Mapping for player 1;
//   settings-mods        the Mods page in the launcher;
//   settings-cards       the Characters section's two player cards;
//   settings-roster      the Characters page's roster grid and details.
//
// The menus' clock is the count of presents (16 ms each), not the wall
// clock: the Controls and Button Mapping pages rebuild every half second
// of it, and the frame after a build may draw differently from the next,
// so on a busy machine a wall-clock rebuild could fall on any picture. The
// dead zone the key turned up must be in settings.ini and in
// the controls' copy the pad read uses. A picture off its reference is
// written beside the run as <name>.actual.png with a <name>.diff.png;
// KV_UPDATE_REFERENCES=1 writes the references instead.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "frontend/menu/menu_hooks.h"
#include "frontend/menu/menu_input.h"
#include "frontend/menu/menu_model.h"
#include "frontend/overlay/menu_document.h"
#include "frontend/overlay/ui_layer.h"
#include "frontend/renderer_hooks_install.h"
#include "frontend/rmlui/backend.h"
#include "frontend/settings.h"
#include "frontend/settings_pages/controls_link.h"
#include "frontend/settings_pages/options.h"
#include "frontend/settings_pages/settings_pages.h"
#include "gfx/frame/hooks.h"
#include "gfx/window.h"
#include "post/graphics_option_text.h"
#include "sdk/pad/controls/controls.h"
#include "tests/frontend/picture_window.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 960;
constexpr int kHeight = 720;
constexpr int kPictureFromEnd = 3;
constexpr int kMostPresents = 400;

std::vector<std::string> g_failures;
int g_presents = 0;
std::vector<std::pair<std::string, int>> g_pictures;

void fail(const std::string& what) {
  std::fprintf(stderr, "settings_pictures: %s\n", what.c_str());
  g_failures.push_back(what);
}

std::unique_ptr<picture_window::Gamepad> g_pad;

void pad_button(SDL_GamepadButton button, bool down) {
  if (g_pad != nullptr) g_pad->button(button, down);
}

// A fixed display, so that the Frame rate and HDR rows read the same on
// every machine.
const DisplayQueries kFixedDisplay{
    [] { return false; },
    [](int32_t* out, uint32_t capacity) -> uint32_t {
      if (capacity == 0) return 0;
      out[0] = 60;
      return 1;
    },
    [] { return int32_t{60}; },
    [] { return uint64_t{0}; },
};

struct Step {
  int at;
  std::function<void()> act;
};
std::vector<Step> g_steps;

void picture(const std::string& name) { g_pictures.emplace_back(name, g_presents - kPictureFromEnd); }

void open_page(Screen screen, int32_t row = 0) {
  MenuState& m = menu_state();
  m.screen = screen;
  m.row = row;
  build_screen();
}

bool scripted_pump() {
  ++g_presents;
  if (!picture_window::present()) {
    fail("no frame opened");
    return false;
  }
  for (const Step& step : g_steps)
    if (step.at == g_presents) step.act();
  if (g_presents > kMostPresents) {
    fail("the page did not close");
    return false;
  }
  return true;
}

// The menus' clock: 16 ms a present.
uint64_t ticks() { return uint64_t(g_presents) * 16; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int run(const fs::path& reference_dir, const fs::path& out_dir) {
  const fs::path dump = picture_window::fresh_dump("settings_pictures");
  if (dump.empty()) return 2;
  vantor::gfx::FrameHooks& hooks = vantor::gfx::frame_hooks();
  ui_layer_install(hooks);
  frontend_renderer_hooks_install();
  hooks.efb_clear_values = [](float colour[4], uint32_t* depth) {
    colour[0] = 0.1f, colour[1] = 0.25f, colour[2] = 0.3f, colour[3] = 1.0f;
    *depth = 0xFFFFFF;
  };
  if (!picture_window::start("Settings pictures", kWidth, kHeight)) return 1;
  if (!load_menu_document() || menu_state().document == nullptr) {
    fail("the menu document did not load into the pages");
    return 1;
  }
  g_pad = std::make_unique<picture_window::Gamepad>("Settings test gamepad");
  if (!g_pad->problem.empty()) fail(g_pad->problem);
  load_settings();
  keep_start_time_settings();
  controls_link_attach();
  controls_init();
  display_queries_install(&kFixedDisplay);
  MenuUpperHooks texts{};
  texts.graphics_option_text = graphics_option_text;
  menu_upper_hooks_add(&texts);
  install_settings_pages();

  MenuInputServices services{ticks,
                             read_menu_gamepad,
                             [] { return false; },
                             scripted_pump,
                             show_menu_document,
                             hide_menu_document,
                             [](float* x, float* y) -> uint32_t { return SDL_GetMouseState(x, y); },
                             [](bool) {},
                             [](const char*, const char*) {}};
  menu_input_services_install(&services);
  int32_t controls_deadzone_row = -1;
  g_steps = {
      {14, [] { picture("settings-options"); }},
      {15, [] { pad_button(SDL_GAMEPAD_BUTTON_SOUTH, true); }},
      {17, [] { pad_button(SDL_GAMEPAD_BUTTON_SOUTH, false); }},
      {32, [] { picture("settings-display"); }},
      {32, [] { picture_window::push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); }},
      {40,
       [] {
         MenuState& m = menu_state();
         if (m.screen != Screen::Options || m.row != 0) fail("Escape did not return to Options on Display");
         m.options_subpage = 9;
         open_page(Screen::OptionsPage);
       }},
      {54, [] { picture("settings-effects"); }},
      {54,
       [&controls_deadzone_row] {
         open_page(Screen::Controls);
         const std::vector<Row>& rows = menu_state().rows;
         for (size_t i = 0; i < rows.size(); ++i)
           if (rows[i].label == "Stick deadzone") controls_deadzone_row = static_cast<int32_t>(i);
         menu_state().row = controls_deadzone_row;
         build_screen();
       }},
      {58, [] { picture_window::push_key(SDLK_RIGHT, SDL_SCANCODE_RIGHT); }},
      {72, [] { picture("settings-controls"); }},
      {72, [] { open_page(Screen::Mapping); }},
      {110, [] { picture("settings-mapping"); }},
      {110, [] { open_page(Screen::Mods); }},
      {124, [] { picture("settings-mods"); }},
      {124,
       [] {
         settings.character[0] = 4;
         menu_state().mods_subpage = 3;
         open_page(Screen::ModsPage);
       }},
      {138, [] { picture("settings-cards"); }},
      {138, [] { open_page(Screen::Characters, 5); }},
      {152, [] { picture("settings-roster"); }},
      {152, [] { menu_state().page_done = true; }},
  };
  MenuState& m = menu_state();
  m.screen = Screen::Options;
  m.options_return_page = Screen::Launcher;
  const bool closed = run_menu_modal();
  if (!closed) fail("the pages' loop ended without the page closing");
  const int32_t layout = controls_layout();
  if (settings.stick_deadzone[layout] != 10) fail("the right arrow did not turn the dead zone up to 10");
  if (controls_settings().stick_deadzone[layout] != 10) fail("the pad read's copy misses the new dead zone");
  if (read_text(settings_path()).find("stick_deadzone_modern = 10") == std::string::npos)
    fail("settings.ini misses the new dead zone");

  std::vector<int> presents;
  for (const auto& [name, n] : g_pictures) presents.push_back(n);
  picture_window::wait_for_dumps(dump, presents);
  for (const auto& [name, n] : g_pictures) {
    const std::string failure = picture_window::compare_dump(name, dump, n, reference_dir, out_dir, 24, 200);
    if (!failure.empty()) fail(failure);
  }
  menu_input_services_install(nullptr);
  display_queries_install(nullptr);
  g_pad.reset();
  vantor::shutdown_renderer();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: settings_pictures REFERENCE_DIR\n");
    return 2;
  }
  const fs::path out_dir = fs::current_path() / "settings_run";
  fs::remove_all(out_dir);
  fs::create_directories(out_dir);
  const fs::path res = out_dir / "res";
  if (!picture_window::copy_menu_resources(res, KV_RES_SOURCE)) fail("cannot write the Tome's mark");
  ::setenv("KV_RES_DIR", res.c_str(), 1);
  ::setenv("KV_SETTINGS", (out_dir / "settings.ini").c_str(), 1);
  fs::current_path(out_dir);
  const int started = run(argv[1], out_dir);
  if (started != 0) return started;
  if (!g_failures.empty()) return 1;
  std::printf("settings_pictures: 8 pictures match; the pad, keys and settings.ini drove the pages\n");
  return 0;
}
