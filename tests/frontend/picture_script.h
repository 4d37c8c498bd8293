// The scripted run the page picture programs share: the menu runner's own
// loop over a real window, each of its presents counted and a table of steps
// acted at their presents (keys, pad buttons, pages opened, pictures noted),
// an SDL virtual gamepad as the page's player's pad, and at the end every
// noted picture read back from the frame dump and compared with its
// reference. A program keeps only its own steps and checks; this header is
// included by one source file of each program, whose one run it keeps.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frontend/menu/menu_input.h"
#include "frontend/menu/menu_model.h"
#include "frontend/overlay/menu_document.h"
#include "frontend/overlay/ui_layer.h"
#include "frontend/renderer_hooks_install.h"
#include "gfx/frame/hooks.h"
#include "tests/frontend/picture_window.h"

namespace picture_script {

namespace fs = std::filesystem;

inline constexpr int kWidth = 960;
inline constexpr int kHeight = 720;
// The picture of a scene is taken this many presents before the next step
// (pipelines built on the builder thread are in by then).
inline constexpr int kPictureFromEnd = 3;
inline constexpr int kMostPresents = 400;

// What happens at one present of the page's loop.
struct Step {
  int at;
  std::function<void()> act;
};

// The program's one run.
struct Run {
  const char* program = "";
  fs::path dump;
  std::vector<std::string> failures;
  int presents = 0;
  std::vector<std::pair<std::string, int>> pictures;  // name, present
  std::vector<Step> steps;
  std::unique_ptr<picture_window::Gamepad> pad;
};
inline Run the_run;

inline void fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", the_run.program, what.c_str());
  the_run.failures.push_back(what);
}

// Notes the picture of the scene now on screen, kPictureFromEnd presents
// back.
inline void picture(const std::string& name) {
  the_run.pictures.emplace_back(name, the_run.presents - kPictureFromEnd);
}

inline void pad_button(SDL_GamepadButton button, bool down) {
  if (the_run.pad != nullptr) the_run.pad->button(button, down);
}

// The page loop's frame: a present, then the steps due at it.
inline bool scripted_pump() {
  ++the_run.presents;
  if (!picture_window::present()) {
    fail("no frame opened");
    return false;
  }
  for (const Step& step : the_run.steps)
    if (step.at == the_run.presents) step.act();
  if (the_run.presents > kMostPresents) {
    fail("the page did not close");
    return false;
  }
  return true;
}

// The frame dump emptied, the ImGui layer and the front end in the
// renderer's hooks over a teal clear, the window on the software GPU, the
// menu document loaded into the pages and the gamepad plugged in; 0 when
// all is up, else the program's exit code.
inline int start(const char* program, const char* title, const char* pad_name) {
  the_run.program = program;
  the_run.dump = picture_window::fresh_dump(program);
  if (the_run.dump.empty()) return 2;
  vantor::gfx::FrameHooks& hooks = vantor::gfx::frame_hooks();
  ui_layer_install(hooks);
  frontend_renderer_hooks_install();
  hooks.efb_clear_values = [](float colour[4], uint32_t* depth) {
    colour[0] = 0.1f, colour[1] = 0.25f, colour[2] = 0.3f, colour[3] = 1.0f;
    *depth = 0xFFFFFF;
  };
  if (!picture_window::start(title, kWidth, kHeight)) return 1;
  if (!load_menu_document() || menu_state().document == nullptr) {
    fail("the menu document did not load into the pages");
    return 1;
  }
  the_run.pad = std::make_unique<picture_window::Gamepad>(pad_name);
  if (!the_run.pad->problem.empty()) fail(the_run.pad->problem);
  return 0;
}

// The menu runner's loop over the page on screen, its frames the scripted
// pump's and its clock the count of presents (16 ms each), so that what the
// pages do by time falls on the same frames on a busy machine; true when
// the page closed.
inline bool run_pages(std::vector<Step> steps) {
  static const MenuInputServices services{
      [] { return static_cast<uint64_t>(the_run.presents) * 16; },
      read_menu_gamepad,
      [] { return false; },
      scripted_pump,
      show_menu_document,
      hide_menu_document,
      [](float* x, float* y) -> uint32_t { return SDL_GetMouseState(x, y); },
      [](bool) {},
      [](const char*, const char*) {}};
  menu_input_services_install(&services);
  the_run.steps = std::move(steps);
  return run_menu_modal();
}

// Waits for the dumps of the noted pictures and compares each with its
// reference. Off by more than 24 in a channel counts a pixel; 200 of them
// may be (text edges where a software rasteriser rounds differently).
inline void compare_pictures(const fs::path& reference_dir, const fs::path& out_dir) {
  std::vector<int> presents;
  for (const auto& [name, n] : the_run.pictures) presents.push_back(n);
  picture_window::wait_for_dumps(the_run.dump, presents);
  for (const auto& [name, n] : the_run.pictures) {
    const std::string failure =
        picture_window::compare_dump(name, the_run.dump, n, reference_dir, out_dir, 24, 200);
    if (!failure.empty()) fail(failure);
  }
}

// The menu runner back on the program's services, the gamepad unplugged
// and the renderer shut down.
inline void finish() {
  menu_input_services_install(nullptr);
  the_run.pad.reset();
  vantor::shutdown_renderer();
}

// The program's main: `run` (with the reference folder, the program's only
// argument, and the run's folder) in a fresh folder `folder` under the
// working folder, with the menus' resources and settings.ini there; its
// non-zero code is the program's, else 1 on any failure, else 0 after the
// `done` line.
inline int main(int argc, char** argv, const char* program, const char* folder,
                int (*run)(const fs::path& reference_dir, const fs::path& out_dir), const char* done) {
  the_run.program = program;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s REFERENCE_DIR\n", program);
    return 2;
  }
  const fs::path out_dir = fs::current_path() / folder;
  fs::remove_all(out_dir);
  fs::create_directories(out_dir);
  const fs::path res = out_dir / "res";
  if (!picture_window::copy_menu_resources(res, KV_RES_SOURCE)) fail("cannot write the Tome's mark");
  ::setenv("KV_RES_DIR", res.c_str(), 1);
  ::setenv("KV_SETTINGS", (out_dir / "settings.ini").c_str(), 1);
  fs::current_path(out_dir);
  const int started = run(argv[1], out_dir);
  if (started != 0) return started;
  if (!the_run.failures.empty()) return 1;
  std::printf("%s: %s\n", program, done);
  return 0;
}

}  // namespace picture_script
