// The overlays and the HDR calibration screen drawn by each ImGui render
// back end in a real SDL3 window under a (virtual) X server, the presented
// pictures read back and compared with the reference pictures beside this
// file:
//
//   overlay_pictures webgpu REFERENCE_DIR   the real renderer on the software
//       GPU, its UI slots filled as the program fills them; its presents
//       read back through the frame dump (VANTOR_FRAME_DUMP);
//   overlay_pictures sdl REFERENCE_DIR      a window with an SDL renderer and
//       no frame pipeline, as the renderer has with WebGPU's null backend;
//       read back from the SDL renderer.
//
// The pictures: the notices (everybody's and player 1's), the frame
// counter and the skip prompt, then each of the calibration screen's three
// steps. The overlay font is a stand-in TrueType font put where the
// program looks for its own; the glyph pictures are made here. A picture
// off its reference is written beside the run as <name>.actual.png with a
// <name>.diff.png; KV_UPDATE_REFERENCES=1 writes the references instead.
#include <SDL3/SDL.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "frontend/overlay/frontend_start.h"
#include "frontend/overlay/hdr_calibration.h"
#include "frontend/overlay/imgui_backend.h"
#include "frontend/overlay/overlays.h"
#include "frontend/overlay/ui_layer.h"
#include "frontend/settings.h"
#include "gfx/frame/entry.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/render_worker.h"
#include "gfx/gpu.h"
#include "gfx/renderer.h"
#include "gfx/window.h"
#include "tests/frontend/picture_window.h"
#include "tests/support/picture_compare.h"
#include "textures/image_io.h"

namespace {

namespace fs = std::filesystem;
using vantor::imgui::HdrCalibration;
using vantor::imgui::Overlays;

constexpr int kWidth = 960;
constexpr int kHeight = 720;
// The overlays' scene is held for this many presents (the frame counter
// needs a second of the test clock, 100 ms a present); each calibration
// step for kStepPresents. The picture of a scene is its last-but-four.
constexpr int kOverlayPresents = 25;
constexpr int kStepPresents = 10;
constexpr int kPictureFromEnd = 5;

struct Picture {
  const char* name;
  int present;
};
constexpr Picture kPictures[] = {
    {"overlays", kOverlayPresents - kPictureFromEnd},
    {"calibration-peak", kOverlayPresents + kStepPresents - kPictureFromEnd},
    {"calibration-paper", kOverlayPresents + 2 * kStepPresents - kPictureFromEnd},
    {"calibration-black", kOverlayPresents + 3 * kStepPresents - kPictureFromEnd},
};
constexpr int kPresents = kOverlayPresents + 3 * kStepPresents;

std::vector<std::string> g_failures;
bool g_sdl = false;
int g_presents = 0;
uint64_t g_now_ms = 100'000;
// The SDL renderer's pictures, by present; the WebGPU ones come from the dump.
std::vector<std::vector<uint8_t>> g_read_back(kPresents);

// What the start-up callback saw: it must run with the context made and no
// render back end yet.
bool g_fonts_ran = false;
bool g_fonts_in_order = false;
bool g_font_loaded = false;

void fail(const std::string& what) {
  std::fprintf(stderr, "overlay_pictures: %s\n", what.c_str());
  g_failures.push_back(what);
}

// A glyph picture: a ring of `colour` on a dark disc, 64 pixels a side.
void write_glyph(const fs::path& path, uint8_t r, uint8_t g, uint8_t b) {
  constexpr int kSide = 64;
  std::vector<uint8_t> rgb(size_t(kSide) * kSide * 3, 0);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const float d = std::hypot(float(x) - 31.5f, float(y) - 31.5f);
      uint8_t* p = &rgb[(size_t(y) * kSide + x) * 3];
      if (d < 30.0f && d > 22.0f) {
        p[0] = r, p[1] = g, p[2] = b;
      } else if (d <= 22.0f) {
        p[0] = p[1] = p[2] = 40;
      }
    }
  }
  fs::create_directories(path.parent_path());
  if (!png_write_rgb(path, rgb, kSide, kSide)) fail("cannot write " + path.string());
}

void prepare_resources(const fs::path& res) {
  fs::create_directories(res / "fonts");
  fs::copy_file(KV_TEST_FONT, res / "fonts" / "FiraSans-Bold.ttf", fs::copy_options::overwrite_existing);
  write_glyph(res / "ui/glyphs/xbox/start.png", 230, 230, 230);
  write_glyph(res / "ui/glyphs/xbox/dup.png", 90, 200, 90);
  write_glyph(res / "ui/glyphs/xbox/ddown.png", 90, 200, 90);
  write_glyph(res / "ui/glyphs/xbox/south.png", 80, 160, 240);
  write_glyph(res / "ui/glyphs/xbox/east.png", 240, 80, 80);
}

void fonts_at_start_up(const vantor::WindowSize*) {
  g_fonts_ran = true;
  g_fonts_in_order = ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().BackendRendererName == nullptr &&
                     ImGui::GetIO().BackendPlatformName == nullptr;
  load_overlay_fonts();
  g_font_loaded = vantor::imgui::overlay_font != nullptr;
}

// The overlays on a test clock: 100 ms a present, 60 presented frames a
// second, a cutscene playing with the start button bound to skip.
Overlays::Services overlay_services() {
  Overlays::Services services = Overlays::program_services();
  services.ticks_ms = [] { return g_now_ms; };
  services.ticks_ns = [] { return g_now_ms * 1'000'000; };
  services.presented_fps = [] { return 60.0f; };
  services.display_scale = [] { return 1.0f; };
  services.skip_glyph = [] { return std::string("xbox/start.png"); };
  return services;
}

void read_back_sdl() {
  SDL_Surface* surface = SDL_RenderReadPixels(vantor::window::get_sdl_renderer(), nullptr);
  if (surface == nullptr) return fail(std::string("SDL_RenderReadPixels: ") + SDL_GetError());
  SDL_Surface* rgb = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_RGB24);
  SDL_DestroySurface(surface);
  if (rgb == nullptr) return fail(std::string("SDL_ConvertSurface: ") + SDL_GetError());
  std::vector<uint8_t>& out = g_read_back[size_t(g_presents)];
  out.resize(size_t(rgb->w) * rgb->h * 3);
  for (int y = 0; y < rgb->h; ++y)
    std::memcpy(&out[size_t(y) * rgb->w * 3], static_cast<uint8_t*>(rgb->pixels) + size_t(y) * rgb->pitch,
                size_t(rgb->w) * 3);
  SDL_DestroySurface(rgb);
}

// Ends the open frame, presents it and opens the next, as the frame pump
// does for the screens' own loops.
bool present() {
  if (g_sdl) {
    const vantor::imgui::DrawData data = imgui_end_frame();
    imgui_render_draw_data(wgpu::RenderPassEncoder{}, data, wgpu::TextureFormat::Undefined);
    if (g_presents < kPresents) read_back_sdl();
  } else {
    vantor::end_frame();
  }
  ++g_presents;
  g_now_ms += 100;
  for (int tries = 0; tries < 100; ++tries) {
    if (g_sdl) {
      vantor::window::poll_events();
      imgui_new_frame(vantor::window::get_window_size());
      break;
    }
    vantor::poll_events();
    if (vantor_begin_frame()) break;
    SDL_Delay(10);
  }
  return true;
}

// The calibration screen stepped by Accept every kStepPresents turns, in
// the launcher (its own pattern set), until Accept on the last step.
HdrCalibration::Services calibration_services(Overlays& overlays) {
  static Overlays* glyphs = &overlays;
  static int turn = 0;
  HdrCalibration::Services services = HdrCalibration::program_services();
  services.read_menu_buttons = [](MenuButtons* out) {
    *out = MenuButtons{};
    // Read 0 drops earlier presses; read k is the loop's turn k, and each
    // step gets kStepPresents turns.
    out->accept = turn > 1 && turn % kStepPresents == 1;
    ++turn;
  };
  services.pump_frame = present;
  services.set_hdr_pattern = [](int32_t) {};
  services.apply_graphics_settings = [] {};
  services.save_settings = [] { return true; };
  services.live_page_open = [] { return false; };
  services.menus_over_game = [] { return false; };
  services.ticks_ms = [] { return g_now_ms; };
  services.glyph_style = [] { return std::string("xbox"); };
  services.glyph_texture = [](const std::string& style, const std::string& name) {
    return glyphs->glyph_texture(style, name);
  };
  services.display_scale = [] { return 1.0f; };
  return services;
}

void draw_scenes() {
  Overlays overlays(overlay_services());
  settings.fps_counter = true;
  settings.mod_split = 0;
  // Everybody's notice and player 2's share the top right corner side by
  // side, so player 2's is left to the unit tests.
  overlays.post_notice("Saved to slot 3");
  overlays.post_player_notice(0, "Player 2 joined");
  for (int i = 0; i < kOverlayPresents; ++i) {
    if (imgui_frame_open()) {
      overlays.draw_fps_overlay();
      overlays.draw_skip_prompt();
    }
    present();
  }
  settings.hdr_peak = 1000;
  settings.hdr_paper = 200;
  settings.hdr_black = -2;
  HdrCalibration(calibration_services(overlays)).run(0);
  if (g_presents != kPresents)
    fail("the calibration made " + std::to_string(g_presents - kOverlayPresents) + " presents, not " +
         std::to_string(3 * kStepPresents));
}

// Off by more than 24 in a channel counts a pixel; a picture may have 0.2%
// of them (edges where a software rasteriser rounds differently).
void compare(const char* name, const std::vector<uint8_t>& rgb, int width, int height,
             const fs::path& reference_dir, const fs::path& out_dir) {
  const std::string file = std::string(g_sdl ? "sdl-" : "webgpu-") + name;
  const std::string failure =
      picture_compare::compare(file, rgb, width, height, reference_dir, out_dir, 24, 500);
  if (!failure.empty()) fail(failure);
}

int run_webgpu(const fs::path& reference_dir, const fs::path& out_dir) {
  const fs::path dump = picture_window::fresh_dump("overlay_pictures");
  if (dump.empty()) return 2;
  vantor::gfx::FrameHooks& hooks = vantor::gfx::frame_hooks();
  ui_layer_install(hooks);
  // Grey under the overlays, so that their black boxes show.
  hooks.efb_clear_values = [](float colour[4], uint32_t* depth) {
    colour[0] = colour[1] = colour[2] = 90.0f / 255.0f;
    colour[3] = 1.0f;
    *depth = 0xFFFFFF;
  };
  if (!picture_window::start("Overlay pictures", kWidth, kHeight, fonts_at_start_up)) return 1;
  if (imgui_uses_sdl_renderer()) fail("the WebGPU renderer chose the SDL-renderer back end");
  draw_scenes();
  std::vector<int> presents;
  for (const Picture& picture : kPictures) presents.push_back(picture.present);
  picture_window::wait_for_dumps(dump, presents);
  for (const Picture& picture : kPictures) {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (!picture_compare::read_ppm(picture_window::dumped(dump, picture.present), &rgb, &width, &height)) {
      fail("no dump " + picture_window::dumped(dump, picture.present).string());
      continue;
    }
    compare(picture.name, rgb, width, height, reference_dir, out_dir);
  }
  vantor::shutdown_renderer();
  return 0;
}

int run_sdl(const fs::path& reference_dir, const fs::path& out_dir) {
  // The software renderer: its pictures are the same on every machine.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  vantor::InitConfig& config = vantor::renderer_state().config;
  config.application_name = "Overlay pictures";
  config.window_width = kWidth;
  config.window_height = kHeight;
  if (!vantor::window::initialize() || !vantor::window::create_window(vantor::gpu::kBackendNull) ||
      !vantor::window::create_sdl_renderer()) {
    std::fprintf(stderr, "overlay_pictures: no window with an SDL renderer: %s\n", SDL_GetError());
    return 1;
  }
  vantor::window::show_window();
  ui_initialize(vantor::window::get_window_size(), fonts_at_start_up);
  if (!imgui_uses_sdl_renderer()) fail("the SDL renderer was not chosen");
  // Grey under the overlays, so that their black boxes show.
  SDL_SetRenderDrawColor(vantor::window::get_sdl_renderer(), 90, 90, 90, 255);
  vantor::window::poll_events();
  imgui_new_frame(vantor::window::get_window_size());
  draw_scenes();
  for (const Picture& picture : kPictures) {
    const std::vector<uint8_t>& rgb = g_read_back[size_t(picture.present)];
    if (rgb.size() != size_t(kWidth) * kHeight * 3) {
      fail(std::string("no picture read back for ") + picture.name);
      continue;
    }
    compare(picture.name, rgb, kWidth, kHeight, reference_dir, out_dir);
  }
  imgui_end_frame();
  ui_shutdown();
  vantor::window::shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[1]) != "webgpu" && std::string(argv[1]) != "sdl")) {
    std::fprintf(stderr, "usage: overlay_pictures webgpu|sdl REFERENCE_DIR\n");
    return 2;
  }
  g_sdl = std::string(argv[1]) == "sdl";
  const fs::path out_dir = fs::current_path() / (g_sdl ? "sdl" : "webgpu");
  fs::remove_all(out_dir);
  fs::create_directories(out_dir);
  const fs::path res = out_dir / "res";
  prepare_resources(res);
  ::setenv("KV_RES_DIR", res.c_str(), 1);
  ::setenv("KV_SETTINGS", (out_dir / "settings.ini").c_str(), 1);
  fs::current_path(out_dir);
  const int started = g_sdl ? run_sdl(argv[2], out_dir) : run_webgpu(argv[2], out_dir);
  if (started != 0) return started;
  if (!g_fonts_ran) fail("the start-up callback never ran");
  if (!g_fonts_in_order) fail("the fonts were not added between the context and the back ends");
  if (!g_font_loaded) fail("the overlay font was not loaded");
  if (vantor::imgui::overlay_font != nullptr) fail("the overlay font outlived the context");
  if (!g_failures.empty()) return 1;
  std::printf("overlay_pictures: %zu pictures match\n", std::size(kPictures));
  return 0;
}
