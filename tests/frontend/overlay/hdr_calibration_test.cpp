// The HDR calibration screen: the clamps of each step, the pattern and text
// chosen in the launcher and over the game, every way out (each saves and
// puts the pattern back), the automatic close, and the hint glyphs of the
// keyboard and gamepad styles. The screen's loop runs against a scripted
// frame pump that ends and opens real ImGui frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/overlay/hdr_calibration.h"
#include "frontend/settings.h"
#include "tests/frontend/overlay/imgui_fixture.h"

namespace {

using frontend_test::ImGuiTest;
using vantor::imgui::calibration_auto_close;
using vantor::imgui::HdrCalibration;

// The script: the menu presses of each turn (turn 0 is the read that drops
// presses made before the screen), and the turn at which the window closes.
struct Script {
  // Indexed by reads, so the entry at i answers the screen's read number i. Once the list runs
  // out, a read gets a default MenuButtons, and an empty list is a screen left alone.
  std::vector<MenuButtons> turns;
  size_t reads = 0;
  // Compared with the count of pumps made before the current one: 0 closes the window at the first
  // pump, 2 at the third. The count starts at 0 and only rises, so -1 never matches and the run
  // has to end some other way.
  int close_at_pump = -1;
  int pumps = 0;
  std::vector<int32_t> patterns;
  int saves = 0;
  int applies = 0;
  std::vector<std::string> calls;  // pause, resume, show, hide
  bool live_page_open = false;
  bool over_game = false;
  std::string style = "xbox";
  std::vector<std::string> glyphs_asked;
  uint64_t now_ms = 1000;
};
// Global because the service lambdas capture nothing and reach the script by this name. A test
// starts a new case by assigning Script{} to it.
Script g;

HdrCalibration::Services scripted() {
  return HdrCalibration::Services{
      .read_menu_buttons =
          [](MenuButtons* out) {
            *out = g.reads < g.turns.size() ? g.turns[g.reads] : MenuButtons{};
            ++g.reads;
          },
      .pump_frame =
          [] {
            // The screen is called with a frame open, so the pump ends that frame first and opens
            // the next one last. The clock moves 16 ms a pump, and time passes for the screen in
            // no other way.
            imgui_end_frame();
            g.now_ms += 16;
            // Returns before a new frame is opened, so a run ended by the window closing leaves no
            // frame open. run() and TearDown() both have to cope with that.
            if (g.pumps++ == g.close_at_pump) return false;
            imgui_new_frame(ImGuiTest::window_size());
            return true;
          },
      .set_hdr_pattern = [](int32_t pattern) { g.patterns.push_back(pattern); },
      .apply_graphics_settings = [] { ++g.applies; },
      .save_settings = [] { return ++g.saves > 0; },
      .watchdog_pause = [](bool on) { g.calls.push_back(on ? "pause" : "resume"); },
      .live_page_open = [] { return g.live_page_open; },
      .menus_over_game = [] { return g.over_game; },
      .show_menu_document = [] { g.calls.push_back("show"); },
      .hide_menu_document = [] { g.calls.push_back("hide"); },
      .ticks_ms = [] { return g.now_ms; },
      .glyph_style = [] { return g.style; },
      .glyph_texture =
          [](const std::string& style, const std::string& name) {
            // Recorded in the order asked, repeats included, so a test can compare the whole
            // sequence for one drawn frame.
            g.glyphs_asked.push_back(style + "/" + name);
            return vantor::imgui::TextureId(0);
          },
      .display_scale = [] { return 1.0f; },
  };
}

// Takes a pointer to member so that the case tables can name a button as plain data.
MenuButtons press(bool MenuButtons::* button) {
  MenuButtons b;
  b.*button = true;
  return b;
}
const MenuButtons kNone{};

class HdrCalibrationTest : public ImGuiTest {
 protected:
  // The base class makes the ImGui context, so it has to run before new_frame(). The script is
  // reset here because it outlives each test.
  void SetUp() override {
    ImGuiTest::SetUp();
    g = Script{};
    // Lives outside Script, so resetting g does not clear it. 0 means no automatic close: the
    // scripted clock starts at 1000, and a deadline of 0 read as a time would already have passed.
    calibration_auto_close = 0;
    new_frame();
  }
  void TearDown() override {
    // The frame must end while the context still exists. After a closed window there is no open
    // frame, and imgui_end_frame() then just returns empty draw data.
    imgui_end_frame();
    ImGuiTest::TearDown();
  }
  // In an open frame, as the launcher's and the live page's loops call it.
  static void run(int32_t step) {
    // An earlier case in the same test may have ended with the window closed, which leaves no
    // frame open.
    if (!imgui_frame_open()) new_frame();
    HdrCalibration(scripted()).run(step);
  }
};

TEST_F(HdrCalibrationTest, EachStepMovesItsSettingWithinItsRange) {
  struct Case {
    int32_t step;
    bool MenuButtons::* button;
    int32_t Settings::* field;
    int32_t from;
    int32_t to;
  };
  // The second row shows a peak step of 50, so 3980 would reach 4030 and is held at 4000, and 120
  // would reach 70 and is held at 100. The rows for 10 and -10 start on a limit and must stay
  // there.
  const Case cases[] = {
      {0, &MenuButtons::up, &Settings::hdr_peak, 3980, 4000},
      {0, &MenuButtons::up, &Settings::hdr_peak, 1000, 1050},
      {0, &MenuButtons::down, &Settings::hdr_peak, 120, 100},
      {1, &MenuButtons::down, &Settings::hdr_paper, 65, 60},
      {1, &MenuButtons::up, &Settings::hdr_paper, 395, 400},
      {2, &MenuButtons::up, &Settings::hdr_black, 10, 10},
      {2, &MenuButtons::down, &Settings::hdr_black, -10, -10},
      {2, &MenuButtons::down, &Settings::hdr_black, 0, -1},
  };
  for (const Case& c : cases) {
    g = Script{};
    settings = Settings{};
    settings.*c.field = c.from;
    // The press sits at turn 1 because turn 0 is thrown away. With close_at_pump at 0 the screen
    // handles that one press and then ends at its first pump.
    g.turns = {kNone, press(c.button)};
    g.close_at_pump = 0;
    run(c.step);
    EXPECT_EQ(settings.*c.field, c.to) << "step " << c.step << " from " << c.from;
    // Holds for the rows already at a limit too: a press that leaves the value unchanged still
    // applies the settings once.
    EXPECT_EQ(g.applies, 1) << "the renderer shows the new level at once";
  }
}

TEST_F(HdrCalibrationTest, PatternAndTextFollowWhereItOpened) {
  for (const bool over_game : {false, true}) {
    g = Script{};
    g.over_game = over_game;
    g.close_at_pump = 0;
    run(1);
    ASSERT_FALSE(g.patterns.empty());
    // The front entry is the pattern set on opening. The back one would be the 0 that clears it on
    // the way out.
    EXPECT_EQ(g.patterns.front(), over_game ? 2 : 4);
    const std::string text = vantor::imgui::calibration_view(1, over_game).description;
    EXPECT_EQ(text.find("grey steps") != std::string::npos, !over_game) << text;
  }
  // Step 0 is shown as 1 of 3. Nothing in this test has set hdr_peak or pressed a button, so the
  // title shows the 1000 it began with.
  EXPECT_EQ(vantor::imgui::calibration_view(0, true).title, "1 / 3  Peak brightness:  1000 nits");
  // A positive black level is shown with its plus sign.
  settings.hdr_black = 3;
  EXPECT_EQ(vantor::imgui::calibration_view(2, false).title, "3 / 3  Black level:  +3");
  EXPECT_EQ(vantor::imgui::calibration_view(2, false).pattern, 3);
}

TEST_F(HdrCalibrationTest, EveryWayOutSavesAndClearsThePattern) {
  struct Case {
    const char* name;
    int32_t first_step;
    std::vector<MenuButtons> turns;
    int close_at_pump;
    bool document_shown;
  };
  // The closed window is the one way out that does not show the menu document again. That row
  // presses up once, idles for two turns and ends at the third pump.
  const Case cases[] = {
      {"back on the first step", 0, {kNone, kNone, press(&MenuButtons::back)}, -1, true},
      {"accept on the last step", 2, {kNone, press(&MenuButtons::accept)}, -1, true},
      {"accept through all three",
       0,
       {kNone, press(&MenuButtons::accept), press(&MenuButtons::accept), press(&MenuButtons::accept)},
       -1,
       true},
      {"the window closed", 1, {kNone, press(&MenuButtons::up)}, 2, false},
  };
  for (const Case& c : cases) {
    g = Script{};
    g.live_page_open = true;  // over the running game: the watchdog waits
    g.turns = c.turns;
    g.close_at_pump = c.close_at_pump;
    settings = Settings{};
    run(c.first_step);
    // Exactly one save, even when accept has passed through three steps.
    EXPECT_EQ(g.saves, 1) << c.name;
    ASSERT_FALSE(g.patterns.empty()) << c.name;
    EXPECT_EQ(g.patterns.back(), 0) << c.name;
    const std::vector<std::string> calls = c.document_shown
                                               ? std::vector<std::string>{"pause", "hide", "show", "resume"}
                                               : std::vector<std::string>{"pause", "hide", "resume"};
    EXPECT_EQ(g.calls, calls) << c.name;
  }
  // Reads what the last row left behind, as settings is reset at the start of each case. A row
  // added after the closed window would break this check.
  EXPECT_EQ(settings.hdr_paper, 150) << "the value reached before the window closed is kept";
}

TEST_F(HdrCalibrationTest, ClosesByItselfWhenTheAutomaticCloseIsDue) {
  g.now_ms = 50'000;
  calibration_auto_close = g.now_ms + 4000;  // as the page's calibration test sets it
  // No press is scripted and the window never closes, so the deadline is the only thing that ends
  // this loop.
  run(0);
  // Cleared once used, so that the next opening does not close at once.
  EXPECT_EQ(calibration_auto_close, 0u);
  EXPECT_GE(g.now_ms, 54'000u);
  // 4000 ms is 250 pumps of 16 ms, which lands on 54000 exactly. The bound leaves room for one
  // pump more (54016) but not for two (54032).
  EXPECT_LT(g.now_ms, 54'020u);
  EXPECT_EQ(g.saves, 1);
  EXPECT_EQ(g.patterns.back(), 0);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"hide", "show"}))
      << "the launcher's screen: no watchdog pause";
}

TEST_F(HdrCalibrationTest, HintsUseTheGlyphsOfTheInputInUse) {
  const struct {
    const char* style;
    std::vector<std::string> glyphs;
  } cases[] = {
      {"kb", {"kb/arrow_up", "kb/arrow_down", "kb/enter", "kb/escape"}},
      {"ps", {"ps/dup", "ps/ddown", "ps/south", "ps/east"}},
  };
  for (const auto& c : cases) {
    g = Script{};
    g.style = c.style;
    // One turn only, so each hint is asked for once. The comparison is exact in order and count:
    // up, down, accept, back.
    g.close_at_pump = 0;
    run(0);
    EXPECT_EQ(g.glyphs_asked, c.glyphs) << c.style;
  }
}

}  // namespace
