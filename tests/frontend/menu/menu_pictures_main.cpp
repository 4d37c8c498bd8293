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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/menu/menu_input.h"
#include "frontend/menu/menu_model.h"
#include "frontend/overlay/menu_document.h"
#include "frontend/overlay/ui_layer.h"
#include "frontend/renderer_hooks_install.h"
#include "frontend/rmlui/backend.h"
#include "gfx/frame/entry.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/render_worker.h"
#include "gfx/renderer.h"
#include "gfx/window.h"
#include "tests/support/picture_compare.h"
#include "textures/image_io.h"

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

void write_checker(const fs::path& path, int side, int cell) {
  std::vector<uint8_t> rgb(size_t(side) * side * 3);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      uint8_t* p = &rgb[(size_t(y) * side + x) * 3];
      const bool dark = ((x / cell) + (y / cell)) % 2 == 0;
      p[0] = dark ? 40 : 250;
      p[1] = dark ? 90 : 250;
      p[2] = dark ? 160 : 250;
    }
  fs::create_directories(path.parent_path());
  if (!png_write_rgb(path, rgb, uint32_t(side), uint32_t(side))) fail("cannot write " + path.string());
}

void prepare_resources(const fs::path& res) {
  fs::create_directories(res / "fonts");
  fs::create_directories(res / "ui");
  // Stand-ins for the menus' faces: the build root's DejaVu faces.
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
  const std::pair<const char*, const char*> kFaces[] = {
      {"DejaVuSans.ttf", "FiraSans-Regular.ttf"},
      {"DejaVuSans-Bold.ttf", "FiraSans-Bold.ttf"},
      {"DejaVuSerif.ttf", "IMFellEnglish-Regular.ttf"},
      {"DejaVuSerif.ttf", "IMFellEnglish-Italic.ttf"},
      {"DejaVuSerif-Bold.ttf", "IMFellEnglishSC-Regular.ttf"},
      {"DejaVuSans.ttf", "LaBelleAurore.ttf"},
  };
  for (const auto& [from, to] : kFaces)
    fs::copy_file(dejavu / from, res / "fonts" / to, fs::copy_options::overwrite_existing);
  for (const char* name : {"ui/menu.rml", "ui/menu.rcss"})
    fs::copy_file(fs::path(KV_RES_SOURCE) / name, res / name, fs::copy_options::overwrite_existing);
  write_checker(res / "ui/tome/mark.png", 16, 4);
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

SDL_WindowID window_id() { return SDL_GetWindowID(vantor::window::get_sdl_window()); }

void push_key(SDL_Keycode key, SDL_Scancode scancode) {
  for (bool down : {true, false}) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.windowID = window_id();
    event.key.key = key;
    event.key.scancode = scancode;
    event.key.down = down;
    SDL_PushEvent(&event);
  }
}

struct Gamepad {
  SDL_JoystickID id = 0;
  SDL_Joystick* joystick = nullptr;
};
Gamepad g_pad;

void attach_gamepad() {
  SDL_InitSubSystem(SDL_INIT_GAMEPAD);
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  desc.name = "Menu test gamepad";
  g_pad.id = SDL_AttachVirtualJoystick(&desc);
  if (g_pad.id != 0) g_pad.joystick = SDL_OpenJoystick(g_pad.id);
  if (g_pad.joystick == nullptr) fail(std::string("no virtual gamepad: ") + SDL_GetError());
}

void pad_button(SDL_GamepadButton button, bool down) {
  if (g_pad.joystick != nullptr) SDL_SetJoystickVirtualButton(g_pad.joystick, button, down);
}

bool present() {
  vantor::end_frame();
  ++g_presents;
  for (int tries = 0; tries < 100; ++tries) {
    vantor::poll_events();
    if (vantor_begin_frame()) return true;
    SDL_Delay(10);
  }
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

uint64_t ticks() { return SDL_GetTicks(); }

void compare(const std::string& name, const fs::path& dumped, const fs::path& reference_dir,
             const fs::path& out_dir) {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  if (!picture_compare::read_ppm(dumped, &rgb, &width, &height)) return fail("no dump " + dumped.string());
  // Off by more than 24 in a channel counts a pixel; 200 of them may be
  // (text edges where a software rasteriser rounds differently).
  const std::string failure =
      picture_compare::compare(name, rgb, width, height, reference_dir, out_dir, 24, 200);
  if (!failure.empty()) fail(failure);
}

int run(const fs::path& reference_dir, const fs::path& out_dir) {
  const char* dump = std::getenv("VANTOR_FRAME_DUMP");
  if (dump == nullptr || *dump == '\0') {
    std::fprintf(stderr, "menu_pictures: VANTOR_FRAME_DUMP must name a folder\n");
    return 2;
  }
  fs::remove_all(dump);
  fs::create_directories(dump);
  vantor::gfx::FrameHooks& hooks = vantor::gfx::frame_hooks();
  ui_layer_install(hooks);
  frontend_renderer_hooks_install();
  hooks.efb_clear_values = [](float colour[4], uint32_t* depth) {
    colour[0] = 0.1f, colour[1] = 0.25f, colour[2] = 0.3f, colour[3] = 1.0f;
    *depth = 0xFFFFFF;
  };
  vantor::InitConfig config;
  config.application_name = "Menu pictures";
  config.backend = 4;
  config.allow_cpu_adapter = true;
  config.window_width = kWidth;
  config.window_height = kHeight;
  config.min_log_level = vantor::LogLevel::Info;
  if (vantor::init_renderer(&config).window == nullptr) return 1;
  for (int tries = 0; tries < 100 && !vantor_begin_frame(); ++tries) {
    vantor::poll_events();
    SDL_Delay(10);
  }
  if (!load_menu_document() || menu_state().document == nullptr) {
    fail("the menu document did not load into the pages");
    return 1;
  }
  attach_gamepad();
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
      {14, [] { push_key(SDLK_DOWN, SDL_SCANCODE_DOWN); }},
      {17, [] { pad_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true); }},
      {19, [] { pad_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false); }},
      {22, [] { push_key(SDLK_RIGHT, SDL_SCANCODE_RIGHT); }},
      {36, [] { picture("menu-paused-volume"); }},
      {36, [] { pad_button(SDL_GAMEPAD_BUTTON_DPAD_UP, true); }},
      {38, [] { pad_button(SDL_GAMEPAD_BUTTON_DPAD_UP, false); }},
      {41, [] { pad_button(SDL_GAMEPAD_BUTTON_SOUTH, true); }},
      {43, [] { pad_button(SDL_GAMEPAD_BUTTON_SOUTH, false); }},
      {58, [] { picture("menu-options"); }},
      {58, [] { push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); }},
      {63, [] { push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); }},
  };
  MenuState& m = menu_state();
  m.screen = Screen::InGame;
  const bool closed = run_menu_modal();
  if (!closed) fail("the page's loop ended without the page closing");
  if (g_volume != 80) fail("the volume is " + std::to_string(g_volume) + ", not 80");
  if (!g_options_shown) fail("Options never showed");
  if (m.screen != Screen::InGame || !m.page_done) fail("Paused did not close by Escape");

  vantor::gfx::render_worker::wait_idle();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto dumped = [&](int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.ppm", n);
    return fs::path(dump) / name;
  };
  for (const auto& [name, n] : g_pictures)
    while (!fs::exists(dumped(n)) && std::chrono::steady_clock::now() < deadline)
      vantor::gfx::process_events_and_sleep(2000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (const auto& [name, n] : g_pictures) compare(name, dumped(n), reference_dir, out_dir);
  menu_input_services_install(nullptr);
  if (g_pad.joystick != nullptr) SDL_CloseJoystick(g_pad.joystick);
  if (g_pad.id != 0) SDL_DetachVirtualJoystick(g_pad.id);
  vantor::shutdown_renderer();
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
