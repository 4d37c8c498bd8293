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

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/menu/menu_hooks.h"
#include "frontend/menu/menu_model.h"
#include "frontend/settings.h"
#include "frontend/settings_pages/controls_link.h"
#include "frontend/settings_pages/options.h"
#include "frontend/settings_pages/settings_pages.h"
#include "post/graphics_option_text.h"
#include "sdk/pad/controls/controls.h"
#include "tests/frontend/picture_script.h"

namespace {

namespace fs = std::filesystem;
using picture_script::fail;
using picture_script::pad_button;
using picture_script::picture;
using picture_window::push_key;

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

void open_page(Screen screen, int32_t row = 0) {
  MenuState& m = menu_state();
  m.screen = screen;
  m.row = row;
  build_screen();
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int run(const fs::path& reference_dir, const fs::path& out_dir) {
  if (const int code =
          picture_script::start("settings_pictures", "Settings pictures", "Settings test gamepad"))
    return code;
  load_settings();
  keep_start_time_settings();
  controls_link_attach();
  controls_init();
  display_queries_install(&kFixedDisplay);
  MenuUpperHooks texts{};
  texts.graphics_option_text = graphics_option_text;
  menu_upper_hooks_add(&texts);
  install_settings_pages();

  MenuState& m = menu_state();
  m.screen = Screen::Options;
  m.options_return_page = Screen::Launcher;
  int32_t controls_deadzone_row = -1;
  const bool closed = picture_script::run_pages({
      {14, [] { picture("settings-options"); }},
      {15, [] { pad_button(SDL_GAMEPAD_BUTTON_SOUTH, true); }},
      {17, [] { pad_button(SDL_GAMEPAD_BUTTON_SOUTH, false); }},
      {32, [] { picture("settings-display"); }},
      {32, [] { push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); }},
      {40,
       [] {
         MenuState& menu = menu_state();
         if (menu.screen != Screen::Options || menu.row != 0)
           fail("Escape did not return to Options on Display");
         menu.options_subpage = 9;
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
      {58, [] { push_key(SDLK_RIGHT, SDL_SCANCODE_RIGHT); }},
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
  });
  if (!closed) fail("the pages' loop ended without the page closing");
  const int32_t layout = controls_layout();
  if (settings.stick_deadzone[layout] != 10) fail("the right arrow did not turn the dead zone up to 10");
  if (controls_settings().stick_deadzone[layout] != 10) fail("the pad read's copy misses the new dead zone");
  if (read_text(settings_path()).find("stick_deadzone_modern = 10") == std::string::npos)
    fail("settings.ini misses the new dead zone");
  picture_script::compare_pictures(reference_dir, out_dir);
  display_queries_install(nullptr);
  picture_script::finish();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return picture_script::main(argc, argv, "settings_pictures", "settings_run", run,
                              "8 pictures match; the pad, keys and settings.ini drove the pages");
}
