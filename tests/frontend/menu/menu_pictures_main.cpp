// The menu runner driving a sample page in the menu document, drawn by the
// real renderer on the software GPU in a real SDL3 window under a (virtual)
// X server, with keys as SDL key events through the window's queue and an
// SDL virtual gamepad read as the page's player's pad. The page is Paused
// (Resume, Options, a volume slider, a disabled Quit) with Options behind
// one of its rows; the presents are read back through the frame dump
// (VANTOR_FRAME_DUMP) and compared with the reference pictures beside this
// file:
//
//   menu-paused          the page as it opens, Resume selected;
//   menu-paused-volume   a key down and a pad down later, the volume
//                        selected and turned up by the right arrow key;
//   menu-options         a pad up and the pad's A later: Options.
//
// Then Escape twice: back to Paused, and Paused closes. A picture off its
// reference is written beside the run as <name>.actual.png with a
// <name>.diff.png; KV_UPDATE_REFERENCES=1 writes the references instead.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/menu/menu_input.h"
#include "frontend/menu/menu_model.h"
#include "frontend/overlay/menu_document.h"
#include "frontend/overlay/ui_layer.h"
#include "frontend/renderer_hooks_install.h"
#include "frontend/rmlui/backend.h"
#include "gfx/frame/hooks.h"
#include "gfx/window.h"
#include "tests/frontend/picture_window.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 960;
constexpr int kHeight = 720;
// The picture of a scene is taken this many presents before the next step
// (pipelines built on the builder thread are in by then).
constexpr int kPictureFromEnd = 3;
constexpr int kMostPresents = 400;

std::vector<std::string> g_failures;
int g_presents = 0;
std::vector<std::pair<std::string, int>> g_pictures;
int g_volume = 70;
bool g_options_shown = false;

void fail(const std::string& what) {
  std::fprintf(stderr, "menu_pictures: %s\n", what.c_str());
  g_failures.push_back(what);
}

void prepare_resources(const fs::path& res) {
  if (!picture_window::copy_menu_resources(res, KV_RES_SOURCE)) fail("cannot write the Tome's mark");
}

void build_paused(MenuState& m) {
  m.rows.push_back(Row{.label = "Resume", .on_accept = [] { menu_state().page_done = true; }});
  m.rows.push_back(Row{.label = "Options", .note = "Display, sound & <controls>.", .on_accept = [] {
                         MenuState& menu = menu_state();
                         menu.options_return_page = Screen::InGame;
                         menu.screen = Screen::Options;
                         menu.row = 0;
                       }});
  m.rows.push_back(Row{.label = "Music volume",
                       .value = std::to_string(g_volume),
                       .on_change = [](int d) { g_volume = std::clamp(g_volume + 10 * d, 0, 100); },
                       .slider = g_volume});
  m.rows.push_back(Row{.label = "Quit", .enabled = false, .gap_before = true});
}

void build_options(MenuState& m) {
  g_options_shown = true;
  m.rows.push_back(Row{.label = "Graphics", .on_accept = [] {}, .section = "Display"});
  m.rows.push_back(Row{.label = "Fullscreen", .value = "On", .on_change = [](int) {}, .switch_look = true});
  m.rows.push_back(Row{.label = "Back", .on_accept = [] { go_back(); }, .gap_before = true});
}

std::unique_ptr<picture_window::Gamepad> g_pad;

void pad_button(SDL_GamepadButton button, bool down) {
  if (g_pad != nullptr) g_pad->button(button, down);
}

bool present() {
  ++g_presents;
  if (picture_window::present()) return true;
  fail("no frame opened");
  return false;
}

// What happens at each present of the page's loop.
struct Step {
  int at;
  std::function<void()> act;
};
std::vector<Step> g_steps;

void picture(const std::string& name) { g_pictures.emplace_back(name, g_presents - kPictureFromEnd); }

bool scripted_pump() {
  if (!present()) return false;
  for (const Step& step : g_steps)
    if (step.at == g_presents) step.act();
  if (g_presents > kMostPresents) {
    fail("the page did not close");
    return false;
  }
  return true;
}

// The menus' clock is the count of presents (16 ms each), so that what the
// pages do by time falls on the same frames on a busy machine.
uint64_t ticks() { return uint64_t(g_presents) * 16; }

int run(const fs::path& reference_dir, const fs::path& out_dir) {
  const fs::path dump = picture_window::fresh_dump("menu_pictures");
  if (dump.empty()) return 2;
  vantor::gfx::FrameHooks& hooks = vantor::gfx::frame_hooks();
  ui_layer_install(hooks);
  frontend_renderer_hooks_install();
  hooks.efb_clear_values = [](float colour[4], uint32_t* depth) {
    colour[0] = 0.1f, colour[1] = 0.25f, colour[2] = 0.3f, colour[3] = 1.0f;
    *depth = 0xFFFFFF;
  };
  if (!picture_window::start("Menu pictures", kWidth, kHeight)) return 1;
  if (!load_menu_document() || menu_state().document == nullptr) {
    fail("the menu document did not load into the pages");
    return 1;
  }
  g_pad = std::make_unique<picture_window::Gamepad>("Menu test gamepad");
  if (!g_pad->problem.empty()) fail(g_pad->problem);
  set_page_builder(Screen::InGame, build_paused);
  set_page_builder(Screen::Options, build_options);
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
  g_steps = {
      {14, [] { picture("menu-paused"); }},
      {14, [] { picture_window::push_key(SDLK_DOWN, SDL_SCANCODE_DOWN); }},
      {17, [] { pad_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true); }},
      {19, [] { pad_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false); }},
      {22, [] { picture_window::push_key(SDLK_RIGHT, SDL_SCANCODE_RIGHT); }},
      {36, [] { picture("menu-paused-volume"); }},
      {36, [] { pad_button(SDL_GAMEPAD_BUTTON_DPAD_UP, true); }},
      {38, [] { pad_button(SDL_GAMEPAD_BUTTON_DPAD_UP, false); }},
      {41, [] { pad_button(SDL_GAMEPAD_BUTTON_SOUTH, true); }},
      {43, [] { pad_button(SDL_GAMEPAD_BUTTON_SOUTH, false); }},
      {58, [] { picture("menu-options"); }},
      {58, [] { picture_window::push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); }},
      {63, [] { picture_window::push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); }},
  };
  MenuState& m = menu_state();
  m.screen = Screen::InGame;
  const bool closed = run_menu_modal();
  if (!closed) fail("the page's loop ended without the page closing");
  if (g_volume != 80) fail("the volume is " + std::to_string(g_volume) + ", not 80");
  if (!g_options_shown) fail("Options never showed");
  if (m.screen != Screen::InGame || !m.page_done) fail("Paused did not close by Escape");

  std::vector<int> presents;
  for (const auto& [name, n] : g_pictures) presents.push_back(n);
  picture_window::wait_for_dumps(dump, presents);
  // Off by more than 24 in a channel counts a pixel; 200 of them may be
  // (text edges where a software rasteriser rounds differently).
  for (const auto& [name, n] : g_pictures) {
    const std::string failure = picture_window::compare_dump(name, dump, n, reference_dir, out_dir, 24, 200);
    if (!failure.empty()) fail(failure);
  }
  menu_input_services_install(nullptr);
  g_pad.reset();
  vantor::shutdown_renderer();
  if (m.document != nullptr) fail("the pages kept the menu document past the document layer's shutdown");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: menu_pictures REFERENCE_DIR\n");
    return 2;
  }
  const fs::path out_dir = fs::current_path() / "menu_run";
  fs::remove_all(out_dir);
  fs::create_directories(out_dir);
  const fs::path res = out_dir / "res";
  prepare_resources(res);
  ::setenv("KV_RES_DIR", res.c_str(), 1);
  ::setenv("KV_SETTINGS", (out_dir / "settings.ini").c_str(), 1);
  fs::current_path(out_dir);
  const int started = run(argv[1], out_dir);
  if (started != 0) return started;
  if (!g_failures.empty()) return 1;
  std::printf("menu_pictures: 3 pictures match, keys and the gamepad drove the page\n");
  return 0;
}
