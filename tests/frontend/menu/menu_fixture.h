// The menu tests' scaffolding: the front end's temporary folder and default
// settings, a fresh page state with no builders, a scripted clock and
// gamepad, a frame pump that plays a script of held buttons, a fixed view,
// and an element store that keeps what a markup pass writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontend/menu/menu_hooks.h"
#include "frontend/menu/menu_input.h"
#include "frontend/menu/menu_layout.h"
#include "frontend/menu/menu_markup.h"
#include "frontend/menu/menu_model.h"
#include "tests/frontend/frontend_fixture.h"

namespace menu_test {

// What a markup pass wrote, by element id.
class KeptElements final : public MenuElements {
 public:
  std::set<std::string> ids{"heading",          "menu0", "menu1", "note", "hint", "book", "backdrop",
                            "backdrop-picture", "veil"};
  std::map<std::string, std::string> inner;
  std::set<std::string> classes;
  std::map<std::string, std::map<std::string, std::string>> properties;

  bool has(const char* id) override { return ids.count(id) != 0; }
  void set_inner_rml(const char* id, const std::string& rml) override {
    if (has(id)) inner[id] = rml;
  }
  void set_root_class(const char* name, bool on) override {
    if (on) {
      classes.insert(name);
    } else {
      classes.erase(name);
    }
  }
  void set_property(const char* id, const char* name, const std::string& value) override {
    if (has(id)) properties[id][name] = value;
  }
  void remove_property(const char* id, const char* name) override {
    if (has(id)) properties[id].erase(name);
  }
  std::string box(const char* id) {
    auto& p = properties[id];
    return p["left"] + " " + p["top"] + " " + p["width"] + " " + p["height"];
  }
};

// The scripted world of the runner.
struct Script {
  uint64_t now_ms = 0;
  MenuButtons pad;                  // the gamepad as it is now
  std::vector<MenuButtons> frames;  // the gamepad from each frame pump on
  size_t frame = 0;
  int pumps = 0;
  int quit_at_pump = -1;
  bool keys_held = false;
  std::vector<std::string> calls;  // show, hide, start
  float aspect = 16.0f / 9.0f;
  uint32_t width = 1920, height = 1080;
};
inline Script script;

inline MenuInputServices scripted_services() {
  MenuInputServices s{};
  s.ticks_ms = [] { return script.now_ms; };
  s.read_gamepad = [](MenuButtons* out) { *out = script.pad; };
  s.keys_held = [] { return script.keys_held; };
  s.pump_frame = [] {
    ++script.pumps;
    script.now_ms += 16;
    if (script.frame < script.frames.size()) script.pad = script.frames[script.frame++];
    return script.pumps != script.quit_at_pump;
  };
  s.show_document = [] { script.calls.push_back("show"); };
  s.hide_document = [] { script.calls.push_back("hide"); };
  s.mouse_state = [](float* x, float* y) -> uint32_t {
    *x = 0.0f;
    *y = 0.0f;
    return 0;
  };
  s.show_cursor = [](bool) {};
  s.start_again = [](const char* target, const char*) {
    script.calls.push_back(std::string("start ") + target);
  };
  return s;
}

// The rows every page built with `rows_builder` gets.
inline std::vector<Row> page_rows;
inline void rows_builder(MenuState& menu) { menu.rows = page_rows; }

class MenuTest : public frontend_test::FrontendTest {
 protected:
  void SetUp() override {
    FrontendTest::SetUp();
    script = Script{};
    page_rows.clear();
    menu_state() = MenuState{};
    for (int32_t s = 0; s < kScreenCount; ++s) set_page_builder(static_cast<Screen>(s), nullptr);
    static const MenuInputServices services = scripted_services();
    menu_input_services_install(&services);
    menu_input_reset();
    menu_view_size_install([](float* a, uint32_t* w, uint32_t* h) {
      if (a != nullptr) *a = script.aspect;
      if (w != nullptr) *w = script.width;
      if (h != nullptr) *h = script.height;
    });
    menu_upper_hooks_reset();
  }
  void TearDown() override {
    for (int32_t s = 0; s < kScreenCount; ++s) set_page_builder(static_cast<Screen>(s), nullptr);
    menu_input_services_install(nullptr);
    menu_view_size_install(nullptr);
    menu_state() = MenuState{};
    FrontendTest::TearDown();
  }

  // Rows labelled "0", "1", ... and a last Back row when `back`.
  static std::vector<Row> numbered(int count, bool back = true) {
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) rows.push_back(Row{.label = std::to_string(i)});
    if (back) rows.push_back(Row{.label = "Back", .gap_before = true});
    return rows;
  }
};

}  // namespace menu_test
