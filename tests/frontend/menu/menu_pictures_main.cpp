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
#include <string>

#include "frontend/menu/menu_model.h"
#include "tests/frontend/picture_script.h"

namespace {

namespace fs = std::filesystem;
using picture_script::fail;
using picture_script::pad_button;
using picture_script::picture;
using picture_window::push_key;

int g_volume = 70;
bool g_options_shown = false;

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

int run(const fs::path& reference_dir, const fs::path& out_dir) {
  if (const int code = picture_script::start("menu_pictures", "Menu pictures", "Menu test gamepad"))
    return code;
  set_page_builder(Screen::InGame, build_paused);
  set_page_builder(Screen::Options, build_options);
  MenuState& m = menu_state();
  m.screen = Screen::InGame;
  const bool closed = picture_script::run_pages({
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
  });
  if (!closed) fail("the page's loop ended without the page closing");
  if (g_volume != 80) fail("the volume is " + std::to_string(g_volume) + ", not 80");
  if (!g_options_shown) fail("Options never showed");
  if (m.screen != Screen::InGame || !m.page_done) fail("Paused did not close by Escape");
  picture_script::compare_pictures(reference_dir, out_dir);
  picture_script::finish();
  if (m.document != nullptr) fail("the pages kept the menu document past the document layer's shutdown");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return picture_script::main(argc, argv, "menu_pictures", "menu_run", run,
                              "3 pictures match, keys and the gamepad drove the page");
}
