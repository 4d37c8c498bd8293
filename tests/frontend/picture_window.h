// What the front end's picture programs share: the renderer started on the
// software GPU in a real SDL3 window, its presents dumped (VANTOR_FRAME_DUMP)
// and read back once written, a checkered picture, and the menu document's
// resource folder with the build root's DejaVu faces standing in for the
// menus' own.
#pragma once

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gfx/frame/entry.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/render_worker.h"
#include "gfx/renderer.h"
#include "gfx/window.h"
#include "tests/support/menu_faces.h"
#include "tests/support/picture_compare.h"
#include "textures/image_io.h"

namespace picture_window {

namespace fs = std::filesystem;

// The folder VANTOR_FRAME_DUMP names, emptied; empty when it names none.
inline fs::path fresh_dump(const char* program) {
  const char* dump = std::getenv("VANTOR_FRAME_DUMP");
  if (dump == nullptr || *dump == '\0') {
    std::fprintf(stderr, "%s: VANTOR_FRAME_DUMP must name a folder\n", program);
    return {};
  }
  fs::remove_all(dump);
  fs::create_directories(dump);
  return dump;
}

// The renderer in a window of that size on the software GPU, its first
// frame open; false when no window opened.
inline bool start(const char* name, int width, int height,
                  void (*init_done)(const vantor::WindowSize*) = nullptr) {
  vantor::InitConfig config;
  config.application_name = name;
  config.backend = 4;
  config.allow_cpu_adapter = true;
  config.window_width = width;
  config.window_height = height;
  config.min_log_level = vantor::LogLevel::Info;
  config.init_done = init_done;
  if (vantor::init_renderer(&config).window == nullptr) return false;
  for (int tries = 0; tries < 100 && !vantor_begin_frame(); ++tries) {
    vantor::poll_events();
    SDL_Delay(10);
  }
  return true;
}

// Ends the frame and opens the next; false when none opened.
inline bool present() {
  vantor::end_frame();
  for (int tries = 0; tries < 100; ++tries) {
    vantor::poll_events();
    if (vantor_begin_frame()) return true;
    SDL_Delay(10);
  }
  return false;
}

inline fs::path dumped(const fs::path& dump, int present) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05d.ppm", present);
  return dump / name;
}

// Waits (20 s at most) until the dumps of these presents are written (each
// is renamed into place whole).
inline void wait_for_dumps(const fs::path& dump, const std::vector<int>& presents) {
  vantor::gfx::render_worker::wait_idle();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int n : presents)
    while (!fs::exists(dumped(dump, n)) && std::chrono::steady_clock::now() < deadline)
      vantor::gfx::process_events_and_sleep(2000);
}

// The dump of a present against its reference: empty when it matches, else
// what is wrong.
inline std::string compare_dump(const std::string& name, const fs::path& dump, int present,
                                const fs::path& reference_dir, const fs::path& out_dir, int tolerance,
                                int allowed) {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  if (!picture_compare::read_ppm(dumped(dump, present), &rgb, &width, &height))
    return "no dump " + dumped(dump, present).string();
  return picture_compare::compare(name, rgb, width, height, reference_dir, out_dir, tolerance, allowed);
}

// A checker of side x side pixels in cells of `cell`; false when it cannot
// be written.
inline bool write_checker(const fs::path& path, int side, int cell) {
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
  return png_write_rgb(path, rgb, uint32_t(side), uint32_t(side));
}

// A key pressed and released in the program's window, as SDL key events
// through its queue.
inline void push_key(SDL_Keycode key, SDL_Scancode scancode) {
  const SDL_WindowID window = SDL_GetWindowID(vantor::window::get_sdl_window());
  for (bool down : {true, false}) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.windowID = window;
    event.key.key = key;
    event.key.scancode = scancode;
    event.key.down = down;
    SDL_PushEvent(&event);
  }
}

// An SDL virtual gamepad, plugged in for the object's life; `problem` says
// why there is none.
class Gamepad {
 public:
  explicit Gamepad(const char* name) {
    SDL_InitSubSystem(SDL_INIT_GAMEPAD);
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = name;
    id_ = SDL_AttachVirtualJoystick(&desc);
    if (id_ != 0) joystick_ = SDL_OpenJoystick(id_);
    if (joystick_ == nullptr) problem = std::string("no virtual gamepad: ") + SDL_GetError();
  }
  ~Gamepad() {
    if (joystick_ != nullptr) SDL_CloseJoystick(joystick_);
    if (id_ != 0) SDL_DetachVirtualJoystick(id_);
  }
  Gamepad(const Gamepad&) = delete;
  Gamepad& operator=(const Gamepad&) = delete;
  void button(SDL_GamepadButton button, bool down) {
    if (joystick_ != nullptr) SDL_SetJoystickVirtualButton(joystick_, button, down);
  }
  std::string problem;

 private:
  SDL_JoystickID id_ = 0;
  SDL_Joystick* joystick_ = nullptr;
};

// <res>/fonts with the menus' six faces (the build root's DejaVu faces under
// their names), <res>/ui with the menu document and style sheet from
// `res_source` and the Tome's mark; false when the mark cannot be written.
inline bool copy_menu_resources(const fs::path& res, const fs::path& res_source) {
  menu_faces::copy_menu_document(res, res_source);
  return write_checker(res / "ui/tome/mark.png", 16, 4);
}

}  // namespace picture_window
