// The document layer drawn by the real renderer on the software GPU in a
// real SDL3 window under a (virtual) X server, its UI slots filled as the
// program fills them, the presents read back through the frame dump
// (VANTOR_FRAME_DUMP) and compared with the reference pictures beside this
// file:
//
//   document-test-page       text in two faces, a picture, a clip mask,
//                            nested clips, a gradient, blurs of sigma 1, 3
//                            and 6, a drop shadow, an opacity composite;
//   document-menu-options    the menu document (res/ui/menu.rml) with a
//                            settings page as the page builders write one;
//                            the frame right after the page's build and one
//                            after the page was laid out again unchanged
//                            must be the same picture, pixel for pixel;
//   document-menu-cards      the same document with the pick page's cards.
//
// Then input as SDL events through the window's own queue: a click on a
// row reaches the document's listener with the row as its target, and a
// wheel turn up arrives as a negative vertical delta (the letterbox and
// touch cases are the unit tests' of tests/frontend/rmlui/). Every UI draw
// of a frame is the last to push its uniforms at some point, so a binding
// window larger than its push would be a validation error here, which the
// renderer makes fatal. A picture off its reference is
// written beside the run as <name>.actual.png with a <name>.diff.png;
// KV_UPDATE_REFERENCES=1 writes the references instead.
#include <SDL3/SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/document/rml.h"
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
#include "tests/frontend/picture_window.h"
#include "tests/support/picture_compare.h"
#include "textures/image_io.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 960;
constexpr int kHeight = 720;
// Presents per scene; the picture is the last-but-two (pipelines built on
// the builder thread are in by then).
constexpr int kScenePresents = 12;
constexpr int kPictureFromEnd = 3;

std::vector<std::string> g_failures;
int g_presents = 0;

void fail(const std::string& what) {
  std::fprintf(stderr, "document_pictures: %s\n", what.c_str());
  g_failures.push_back(what);
}

void prepare_resources(const fs::path& res, const fs::path& pages) {
  if (!picture_window::copy_menu_resources(res, KV_RES_SOURCE)) fail("cannot write the Tome's mark");
  fs::create_directories(res / "pages");
  for (const char* name : {"test_page.rml", "test_page.rcss"})
    fs::copy_file(pages / name, res / "pages" / name, fs::copy_options::overwrite_existing);
  if (!picture_window::write_checker(res / "pages/checker.png", 32, 8)) fail("cannot write the checker");
}

bool present() {
  ++g_presents;
  if (picture_window::present()) return true;
  fail("no frame opened");
  return false;
}

// Records what reaches the document.
struct Recorder final : Rml::EventListener {
  std::vector<std::string> events;  // "type target-id"
  float wheel_y = 0.0f;
  void ProcessEvent(Rml::Event& event) override {
    Rml::Element* target = event.GetTargetElement();
    events.push_back(event.GetType() + " " + (target != nullptr ? target->GetId() : std::string()));
    if (event.GetType() == "mousescroll") wheel_y = event.GetParameter<float>("wheel_delta_y", 0.0f);
  }
  bool saw(const std::string& what) const {
    for (const std::string& e : events)
      if (e == what) return true;
    return false;
  }
};

void push_mouse(SDL_EventType type, float x, float y, uint8_t button = SDL_BUTTON_LEFT) {
  SDL_Event event{};
  event.type = type;
  SDL_Window* window = vantor::window::get_sdl_window();
  const SDL_WindowID id = SDL_GetWindowID(window);
  if (type == SDL_EVENT_MOUSE_MOTION) {
    event.motion.windowID = id;
    event.motion.x = x;
    event.motion.y = y;
  } else {
    event.button.windowID = id;
    event.button.button = button;
    event.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
  }
  SDL_PushEvent(&event);
}

void push_wheel(float y) {
  SDL_Event event{};
  event.type = SDL_EVENT_MOUSE_WHEEL;
  event.wheel.windowID = SDL_GetWindowID(vantor::window::get_sdl_window());
  event.wheel.y = y;
  event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  SDL_PushEvent(&event);
}

// The window point over the centre of an element of the context.
void centre_of(Rml::Element* e, float* x, float* y) {
  const vantor::WindowSize size = vantor::window::get_window_size();
  const Rml::Vector2f at = e->GetAbsoluteOffset(Rml::BoxArea::Border);
  const Rml::Vector2f box = e->GetBoxSize(Rml::BoxArea::Border);
  const float px = at.x + box.x * 0.5f, py = at.y + box.y * 0.5f;
  *x = px * float(size.width) / float(std::max(1u, size.native_fb_width));
  *y = py * float(size.height) / float(std::max(1u, size.native_fb_height));
}

const char* const kOptionsRows =
    "<div class=\"section\">Display</div>"
    "<div class=\"row selected opener\" id=\"row0\"><span class=\"label\">Graphics</span><span "
    "class=\"leader\"></span><span class=\"value opens\"><span class=\"chev\">\u203a</span></span></div>"
    "<div class=\"row\" id=\"row1\"><span class=\"label\">Fullscreen</span><span "
    "class=\"leader\"></span><span "
    "class=\"value toggle\"><span class=\"switch on\"><span class=\"knob\"></span></span></span></div>"
    "<div class=\"row\" id=\"row2\"><span class=\"label\">Music volume</span><span "
    "class=\"leader\"></span><span "
    "class=\"value level\"><span class=\"chev prev\">\u2039</span><span class=\"slider\"><span "
    "class=\"slider-fill\" style=\"width: 70%;\"></span></span><span class=\"slider-value\">70</span><span "
    "class=\"chev next\">\u203a</span></span></div>"
    "<div class=\"row\" id=\"row3\"><span class=\"label\">Aspect</span><span class=\"leader\"></span><span "
    "class=\"value choice\"><span class=\"chev prev\">\u2039</span><span class=\"pick\">16:9</span><span "
    "class=\"chev next\">\u203a</span></span></div>"
    "<div class=\"gap\"></div>"
    "<div class=\"row disabled tagged\" id=\"row4\"><span class=\"label\">Fish &amp; "
    "&lt;Chips&gt;</span><span "
    "class=\"tag\">(Experimental, expect glitches)</span></div>"
    "<div class=\"row back\" id=\"row5\"><span class=\"label\">Back</span></div>";

const char* const kCardRows =
    "<div class=\"pcards\"><div class=\"pcard pickcard p1 selected\" id=\"row0\"><div "
    "class=\"pcard-head\"><div "
    "class=\"pcard-rule\"></div><div class=\"pcard-who\">Solo</div><div "
    "class=\"pcard-rule\"></div></div><div "
    "class=\"pcard-frame\"><div class=\"pcard-portrait\"></div></div><div "
    "class=\"pcard-name\">Alex</div><div "
    "class=\"pcard-form\">&nbsp;</div><div class=\"pcard-press\">A &#8212; play alone</div></div>"
    "<div class=\"pcards-mid\"><div class=\"pcards-line\"></div><img class=\"pcards-mark\" "
    "src=\"tome/mark.png\"/><div class=\"pcards-line\"></div></div>"
    "<div class=\"pcard pickcard p1\" id=\"row1\"><div class=\"pcard-head\"><div "
    "class=\"pcard-rule\"></div><div "
    "class=\"pcard-who\">Co-op</div><div class=\"pcard-rule\"></div></div><div class=\"pcard-pair\"><div "
    "class=\"pcard-frame behind\"></div><div class=\"pcard-frame front\"></div></div><div "
    "class=\"pcard-name\">Alex and Random</div><div class=\"pcard-form\">&nbsp;</div><div "
    "class=\"pcard-press\">&nbsp;</div></div></div>"
    "<div class=\"row back\" id=\"row2\"><span class=\"label\">Back</span></div>";

void set_page(Rml::ElementDocument* doc, const char* heading, const char* rows, const char* note,
              const char* hint, std::initializer_list<const char*> classes) {
  for (const char* c : {"settings", "cards", "pickpage", "launcher", "overlay"}) doc->SetClass(c, false);
  for (const char* c : classes) doc->SetClass(c, true);
  doc->GetElementById("heading")->SetInnerRML(heading);
  doc->GetElementById("menu0")->SetInnerRML(rows);
  doc->GetElementById("menu1")->SetInnerRML("");
  doc->GetElementById("note")->SetInnerRML(Rml::escape_markup(note));
  doc->GetElementById("hint")->SetInnerRML(hint);
}

// Empty when two presents' dumps are the same picture, else how they differ.
std::string same_dumps(const fs::path& dump, int first, int second) {
  std::vector<uint8_t> a, b;
  int wa = 0, ha = 0, wb = 0, hb = 0;
  if (!picture_compare::read_ppm(picture_window::dumped(dump, first), &a, &wa, &ha) ||
      !picture_compare::read_ppm(picture_window::dumped(dump, second), &b, &wb, &hb))
    return "a dump is missing";
  if (wa != wb || ha != hb) return "their sizes differ";
  size_t off = 0;
  for (size_t i = 0; i < a.size(); i += 3)
    if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++off;
  return off == 0 ? ""
                  : std::to_string(off) + " pixels (frames " + std::to_string(first) + " and " +
                        std::to_string(second) + ")";
}

int run(const fs::path& res, const fs::path& reference_dir, const fs::path& out_dir) {
  const fs::path dump = picture_window::fresh_dump("document_pictures");
  if (dump.empty()) return 2;
  vantor::gfx::FrameHooks& hooks = vantor::gfx::frame_hooks();
  ui_layer_install(hooks);
  // SDL events reach ImGui, then the document layer, as in the program.
  frontend_renderer_hooks_install();
  hooks.efb_clear_values = [](float colour[4], uint32_t* depth) {
    colour[0] = 0.35f, colour[1] = 0.2f, colour[2] = 0.1f, colour[3] = 1.0f;
    *depth = 0xFFFFFF;
  };
  if (!picture_window::start("Document pictures", kWidth, kHeight)) return 1;
  Rml::Context* context = rmlui_get_context();
  if (context == nullptr) {
    fail("no context after start-up");
    return 1;
  }
  std::vector<std::pair<std::string, int>> pictures;
  auto scene = [&](const std::string& name) {
    for (int i = 0; i < kScenePresents; ++i) present();
    pictures.emplace_back(name, g_presents - kPictureFromEnd);
  };

  // The test page.
  Rml::LoadFontFace((res / "fonts/FiraSans-Regular.ttf").string());
  Rml::LoadFontFace((res / "fonts/FiraSans-Bold.ttf").string());
  Rml::LoadFontFace((res / "fonts/IMFellEnglish-Regular.ttf").string());
  Rml::ElementDocument* page = context->LoadDocument((res / "pages/test_page.rml").string());
  if (page == nullptr) {
    fail("the test page did not load");
    return 1;
  }
  page->Show();
  scene("document-test-page");
  page->Hide();

  // The menu document through the front end's own loader.
  if (!load_menu_document()) {
    fail("the menu document did not load");
    return 1;
  }
  show_menu_document();
  Rml::ElementDocument* menu = nullptr;
  for (int i = 0; i < context->GetNumDocuments(); ++i)
    if (context->GetDocument(i)->GetSourceURL().ends_with("menu.rml")) menu = context->GetDocument(i);
  if (menu == nullptr) {
    fail("the menu document is not in the context");
    return 1;
  }
  set_page(menu, "Options", kOptionsRows, "Picks how the game's picture fills the window & <its> bars.",
           "Up/Down choose &#183; Left/Right change &#183; A select &#183; B back", {"settings"});
  // The frame right after the build, then the page laid out again unchanged
  // (a class no rule names): every frame after must be the same picture.
  present();
  // A present ends the frame opened by the one before: its dump is one lower.
  const int build_frame = g_presents - 1;
  menu->SetClass("laid-out-again", true);
  scene("document-menu-options");
  menu->SetClass("laid-out-again", false);
  const int steady_frame = pictures.back().second;

  // Input through the window's event queue.
  Recorder recorder;
  menu->AddEventListener("click", &recorder);
  menu->AddEventListener("mousescroll", &recorder);
  float x = 0.0f, y = 0.0f;
  centre_of(menu->GetElementById("row2"), &x, &y);
  push_mouse(SDL_EVENT_MOUSE_MOTION, x, y);
  push_mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, x, y);
  push_mouse(SDL_EVENT_MOUSE_BUTTON_UP, x, y);
  push_wheel(1.0f);
  present();
  present();
  bool row_clicked = false;
  for (const std::string& e : recorder.events)
    if (e == "click row2" || e == "click ") row_clicked = row_clicked || e == "click row2";
  if (!row_clicked) {
    std::string seen;
    for (const std::string& e : recorder.events) seen += " [" + e + "]";
    fail("the click on row 2 did not reach the document as a click on it; seen:" + seen);
  }
  if (!(recorder.wheel_y < 0.0f)) fail("a wheel turn up did not arrive as a negative vertical delta");

  set_page(menu, "Start Game", kCardRows, "", "Left/Right choose &#183; A start &#183; B back",
           {"cards", "pickpage"});
  scene("document-menu-cards");
  menu->RemoveEventListener("click", &recorder);
  menu->RemoveEventListener("mousescroll", &recorder);

  std::vector<int> presents;
  for (const auto& [name, n] : pictures) presents.push_back(n);
  presents.push_back(build_frame);
  picture_window::wait_for_dumps(dump, presents);
  if (const std::string differs = same_dumps(dump, build_frame, steady_frame); !differs.empty())
    fail("the menu page's frame after its build and a later one differ: " + differs);
  // Off by more than 24 in a channel counts a pixel; a picture may have 0.5%
  // of them (text edges where a software rasteriser rounds differently).
  for (const auto& [name, n] : pictures) {
    const std::string failure = picture_window::compare_dump(name, dump, n, reference_dir, out_dir, 24, 200);
    if (!failure.empty()) fail(failure);
  }
  vantor::shutdown_renderer();
  if (rmlui_is_initialized()) fail("the document layer outlived the renderer");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: document_pictures PAGES_DIR REFERENCE_DIR\n");
    return 2;
  }
  const fs::path out_dir = fs::current_path() / "document_run";
  fs::remove_all(out_dir);
  fs::create_directories(out_dir);
  const fs::path res = out_dir / "res";
  prepare_resources(res, argv[1]);
  ::setenv("KV_RES_DIR", res.c_str(), 1);
  ::setenv("KV_SETTINGS", (out_dir / "settings.ini").c_str(), 1);
  fs::current_path(out_dir);
  const int started = run(res, argv[2], out_dir);
  if (started != 0) return started;
  if (!g_failures.empty()) return 1;
  std::printf("document_pictures: 3 pictures match, input reached the document\n");
  return 0;
}
