// The page tests' scaffolding over the menu tests' scripted runner: the
// pages registered, a fixed wall clock in UTC, the pages' and the live
// page's services recording what they were asked (notices, restarts, quits,
// the watchdog), the page on view at every frame pump, and the quick-state
// queue, the disc list and the live page emptied.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frontend/launcher/discs.h"
#include "frontend/live_page.h"
#include "frontend/pages/launcher_page.h"
#include "frontend/pages/live_page.h"
#include "frontend/pages/page_services.h"
#include "frontend/pages/pages.h"
#include "machine/state/quick_state.h"
#include "tests/frontend/menu/menu_fixture.h"

namespace pages_test {

using menu_test::script;

struct World {
  int64_t now_seconds = 0;
  std::vector<std::string> notices;
  std::vector<std::string> restarts;  // "title-target|state-path", "-" for none
  int quits = 0;
  const char* boot = nullptr;
  bool document = true;
  std::set<int> keys_down;
  std::vector<std::pair<Screen, int32_t>> seen;  // at each frame pump
  std::vector<int> watchdog;                     // 1 paused, 0 resumed
};
inline World world;

inline const PageServices kPageServices{
    .now_seconds = [] { return world.now_seconds; },
    .ticks_ms = [] { return script.now_ms; },
    .notice = [](const char* text) { world.notices.push_back(text); },
    .request_quit =
        [] {
          ++world.quits;
          return false;
        },
    .remeasure_display = [] { return false; },
    .start_again =
        [](const char* target, const char* state) {
          world.restarts.push_back(std::string(target != nullptr ? target : "-") + "|" +
                                   (state != nullptr ? state : "-"));
        },
    .boot_state_path = [] { return world.boot; },
};

inline const LivePageServices kLiveServices{
    .ticks_ms = [] { return script.now_ms; },
    .now_ns = [] { return script.now_ms * 1000000; },
    .load_document = [] { return world.document; },
    .show_document = [] {},
    .hide_document = [] {},
    .document_visible = [] { return false; },
    .key_down = [](int scancode) { return world.keys_down.count(scancode) != 0; },
    .read_gamepad = [](MenuButtons* out) { *out = script.pad; },
    .watchdog_pause = [](bool on) { world.watchdog.push_back(on ? 1 : 0); },
    .set_silent = [](bool) {},
    .draw_overlays = [] {},
    .cover_screen = [] {},
    .preload_texture = [](const char*) {},
};

// The scripted runner, noting the page on view at every frame.
inline MenuInputServices recording_services() {
  MenuInputServices s = menu_test::scripted_services();
  s.pump_frame = [] {
    world.seen.emplace_back(menu_state().screen, menu_state().row);
    ++script.pumps;
    script.now_ms += 16;
    if (script.frame < script.frames.size()) script.pad = script.frames[script.frame++];
    return script.pumps != script.quit_at_pump;
  };
  return s;
}

// Each letter a press and a release, one frame each: u d l r up, down, left,
// right; a accept; b back.
inline std::vector<MenuButtons> presses(const std::string& keys) {
  std::vector<MenuButtons> frames;
  for (char key : keys) {
    MenuButtons b;
    b.up = key == 'u';
    b.down = key == 'd';
    b.left = key == 'l';
    b.right = key == 'r';
    b.accept = key == 'a';
    b.back = key == 'b';
    frames.push_back(b);
    frames.push_back(MenuButtons{});
  }
  return frames;
}

class PagesTest : public menu_test::MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    world = World{};
    // Noon on 3 February 2026 UTC.
    world.now_seconds = 1770120000;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    static const MenuInputServices services = recording_services();
    menu_input_services_install(&services);
    page_services_install(&kPageServices);
    live_page_services_install(&kLiveServices);
    live_page_reset();
    quick_state_reset();
    discs_reset();
    install_pages();
  }
  void TearDown() override {
    page_services_install(nullptr);
    live_page_services_install(nullptr);
    live_page_reset();
    quick_state_reset();
    discs_reset();
    ::unsetenv("TZ");
    ::tzset();
    MenuTest::TearDown();
  }

  // Writes slot n as a state of `memory_size` bytes of main memory, written
  // at `time` (seconds since 1970).
  static void write_slot(int32_t slot, int64_t time, uint32_t memory_size = 0x3000000) {
    write_quick_state(slot_path(slot), memory_size);
    struct timespec times[2] = {{time, 0}, {time, 0}};
    ::utimensat(AT_FDCWD, slot_path(slot).c_str(), times, 0);
  }

  // The page on view built; its rows.
  static std::vector<Row>& built(Screen screen, int32_t row = 0) {
    MenuState& m = menu_state();
    m.screen = screen;
    m.row = row;
    build_screen();
    return m.rows;
  }
  // Accepts the row with that label on the page on view and builds what
  // follows.
  static void accept(const std::string& label) {
    MenuState& m = menu_state();
    for (size_t i = 0; i < m.rows.size(); ++i) {
      if (m.rows[i].label != label) continue;
      m.row = static_cast<int32_t>(i);
      activate_selected_row();
      build_screen();
      return;
    }
    ADD_FAILURE() << "no row " << label;
  }
  static const Row* row_labelled(const std::string& label) {
    for (const Row& row : menu_state().rows)
      if (row.label == label) return &row;
    return nullptr;
  }
  static std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const Row& row : menu_state().rows) out.push_back(row.label);
    return out;
  }
};

}  // namespace pages_test
