// The menu runner: presses with their repeats on an injected clock, buttons
// held as a page opens and as it closes, the selection's moves over
// disabled rows and the roster grid, left and right on disabled rows, Back
// and the view button, paging, the list window, scripted test keys and the
// Solo / Co-op pick's restart.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/menu/menu_input.h"
#include "frontend/settings.h"
#include "tests/frontend/menu/menu_fixture.h"

namespace {

using menu_test::MenuTest;
using menu_test::page_rows;
using menu_test::rows_builder;
using menu_test::script;

class MenuInputTest : public MenuTest {
 protected:
  // The times, from 0 to `until` ms in steps of 10, at which a read fired
  // the action while the gamepad held it.
  std::vector<uint64_t> fire_times(bool MenuButtons::* action, uint64_t until) {
    std::vector<uint64_t> times;
    script.pad = MenuButtons{};
    script.pad.*action = true;
    for (script.now_ms = 0; script.now_ms <= until; script.now_ms += 10) {
      MenuButtons b;
      read_menu_buttons(&b);
      if (b.*action) times.push_back(script.now_ms);
    }
    return times;
  }
  // One input step with these presses (as the key listener leaves them).
  bool step_with(std::initializer_list<Rml::Input::KeyIdentifier> keys) {
    Rml::Element target("body");
    for (auto key : keys) {
      Rml::Event event(&target, "keydown", {{"key_identifier", int(key)}}, true);
      menu_key_listener().ProcessEvent(event);
    }
    return pump_menu_input();
  }
};

TEST_F(MenuInputTest, HeldDirectionsAndTheRightStickRepeat) {
  EXPECT_EQ(fire_times(&MenuButtons::down, 600), (std::vector<uint64_t>{0, 380, 470, 560}));
  menu_input_reset();
  EXPECT_EQ(fire_times(&MenuButtons::scroll_down, 600), (std::vector<uint64_t>{0, 380, 540}));
  menu_input_reset();
  // The other buttons fire once a press.
  EXPECT_EQ(fire_times(&MenuButtons::accept, 600), (std::vector<uint64_t>{0}));
}

TEST_F(MenuInputTest, AButtonHeldAsThePageOpensActsOnlyWhenPressedAgain) {
  set_page_builder(Screen::InGame, rows_builder);
  int accepted_at_pump = -1;
  page_rows = numbered(1, false);
  page_rows[0].on_accept = [&accepted_at_pump] {
    accepted_at_pump = script.pumps;
    menu_state().page_done = true;
  };
  menu_state().screen = Screen::InGame;
  MenuButtons held;
  held.accept = true;
  script.pad = held;
  // Held for two frames, released, pressed (closing the page), held for
  // two more frames after it closed.
  script.frames = {held, held, MenuButtons{}, held, held, held, MenuButtons{}};
  EXPECT_TRUE(run_menu_modal());
  EXPECT_EQ(accepted_at_pump, 4);
  EXPECT_EQ(script.pumps, 7);  // the release wait pumped until nothing was held
  EXPECT_EQ(script.calls, (std::vector<std::string>{"show", "hide"}));
}

TEST_F(MenuInputTest, AQuitWhileAPageRunsEndsTheLoopWithFalse) {
  menu_state().screen = Screen::InGame;
  script.quit_at_pump = 3;
  EXPECT_FALSE(run_menu_modal());
  EXPECT_EQ(script.calls, (std::vector<std::string>{"show", "hide"}));
}

TEST_F(MenuInputTest, UpAndDownSkipRowsThatCannotBeSelected) {
  set_page_builder(Screen::Options, rows_builder);
  page_rows = numbered(4, false);
  page_rows[3].enabled = false;  // no on_change: never selected
  page_rows[1].enabled = false;
  page_rows[1].on_change = [](int) {};  // still selectable
  MenuState& m = menu_state();
  m.screen = Screen::Options;
  build_screen();
  step_with({Rml::Input::KI_UP});
  EXPECT_EQ(m.row, 2);
  step_with({Rml::Input::KI_UP});
  EXPECT_EQ(m.row, 1);
  step_with({Rml::Input::KI_DOWN});
  step_with({Rml::Input::KI_DOWN});
  EXPECT_EQ(m.row, 0);  // wrapped past the disabled last row
}

TEST_F(MenuInputTest, LeftOnADisabledRowChangesItOnlyWhenItMayChange) {
  std::vector<int> steps;
  for (bool may_change : {true, false}) {
    SCOPED_TRACE(may_change);
    steps.clear();
    MenuState& m = menu_state();
    m = MenuState{};
    m.screen = Screen::Options;
    set_page_builder(Screen::Options, rows_builder);
    page_rows = numbered(1, false);
    page_rows[0].enabled = false;
    page_rows[0].changeable_when_disabled = may_change;
    page_rows[0].on_change = [&steps](int d) { steps.push_back(d); };
    build_screen();
    step_with({Rml::Input::KI_LEFT});
    EXPECT_EQ(steps, may_change ? std::vector<int>{-1} : std::vector<int>{});
    step_with({Rml::Input::KI_RETURN});  // accept never acts on a disabled row
    EXPECT_EQ(steps.size(), may_change ? 1u : 0u);
  }
}

TEST_F(MenuInputTest, TheRosterGridMovesByLinesAndLeavesBelowIt) {
  set_page_builder(Screen::Characters, [](MenuState& m) {
    for (int i = 0; i < kRosterLength; ++i) m.rows.push_back(Row{.label = "tile", .tile = true});
    m.rows.push_back(Row{.label = "Costume"});
    m.rows.push_back(Row{.label = "Back"});
  });
  MenuState& m = menu_state();
  m.screen = Screen::Characters;
  build_screen();
  struct Move {
    int32_t from;
    Rml::Input::KeyIdentifier key;
    int32_t to;
  };
  const Move moves[] = {
      {33, Rml::Input::KI_DOWN, 36},  // the first row under the roster
      {36, Rml::Input::KI_UP, 32},    // the first tile of the last line
      {2, Rml::Input::KI_UP, 37},     // above the roster: the last row
      {37, Rml::Input::KI_DOWN, 0},   // past the last row: the first tile
      {0, Rml::Input::KI_LEFT, 35},   // left and right wrap within the tiles
      {35, Rml::Input::KI_RIGHT, 0}, {5, Rml::Input::KI_DOWN, 9},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.from);
    m.row = move.from;
    step_with({move.key});
    EXPECT_EQ(m.row, move.to);
  }
}

TEST_F(MenuInputTest, EscapeClosesPausedAndGoesBackOnceElsewhere) {
  MenuState& m = menu_state();
  m.screen = Screen::InGame;
  EXPECT_TRUE(step_with({Rml::Input::KI_ESCAPE}));
  EXPECT_TRUE(m.page_done);
  m = MenuState{};
  m.screen = Screen::Mapping;
  EXPECT_FALSE(step_with({Rml::Input::KI_ESCAPE}));
  EXPECT_EQ(m.screen, Screen::Controls);
  EXPECT_FALSE(m.page_done);
}

TEST_F(MenuInputTest, AcceptWinsOverBackInOneStep) {
  MenuState& m = menu_state();
  m.screen = Screen::Graphics;
  int accepted = 0;
  m.rows = numbered(1);
  m.rows[0].on_accept = [&accepted] { ++accepted; };
  step_with({Rml::Input::KI_SPACE, Rml::Input::KI_K});
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(m.screen, Screen::Graphics);
}

TEST_F(MenuInputTest, ShouldersTurnTheSlotListsByPages) {
  set_page_builder(Screen::LoadGame, rows_builder);
  page_rows = numbered(25);
  MenuState& m = menu_state();
  m.screen = Screen::LoadGame;
  build_screen();
  m.row = 3;
  step_with({Rml::Input::KI_E});
  EXPECT_EQ(m.row, 13);
  step_with({Rml::Input::KI_Q});
  step_with({Rml::Input::KI_Q});
  EXPECT_EQ(m.row, 23);
}

TEST_F(MenuInputTest, TheListWindowScrollsAndTakesTheSelectionAlong) {
  set_page_builder(Screen::Options, rows_builder);
  page_rows = numbered(12, false);
  page_rows[3].enabled = false;
  MenuState& m = menu_state();
  m.screen = Screen::Options;
  m.list_lines = 3;
  build_screen();
  step_with({Rml::Input::KI_NEXT});  // window 1..3: row 0 left above, row 1 taken
  EXPECT_EQ(m.list_top, 1);
  EXPECT_EQ(m.row, 1);
  scroll_list(+1);
  scroll_list(+1);  // window 3..5: row 3 is disabled, row 4 taken
  EXPECT_EQ(m.list_top, 3);
  EXPECT_EQ(m.row, 4);
  m.row = 11;
  scroll_list(-1);  // window 2..4: the nearest edge from below is row 4
  EXPECT_EQ(m.row, 4);
  for (int i = 0; i < 20; ++i) scroll_list(+1);
  EXPECT_EQ(m.list_top, 9);  // n - L
  // A two-column page does not scroll.
  m.list_top = 0;
  m.rows[5].column = 1;
  step_with({Rml::Input::KI_NEXT});
  EXPECT_EQ(m.list_top, 0);
}

TEST_F(MenuInputTest, TestKeysStepOnTheirOwnClock) {
  set_page_builder(Screen::Options, rows_builder);
  page_rows = numbered(5, false);
  MenuState& m = menu_state();
  m.screen = Screen::Options;
  build_screen();
  script.now_ms = 1000;
  menu_set_test_keys("d, d,x u");
  std::vector<int32_t> rows;
  for (script.now_ms = 1000; script.now_ms <= 4500; script.now_ms += 100) {
    pump_menu_input();
    rows.push_back(m.row);
  }
  // Due at 1700, 2400, 3100 (x acts on nothing) and 3800.
  EXPECT_EQ(rows[6], 0);
  EXPECT_EQ(rows[7], 1);
  EXPECT_EQ(rows[14], 2);
  EXPECT_EQ(rows[21], 2);
  EXPECT_EQ(rows[28], 1);
  EXPECT_EQ(rows.back(), 1);
}

TEST_F(MenuInputTest, AFailedPickRestartIsUndone) {
  static uint32_t reads = 0;
  MenuUpperHooks hooks{};
  hooks.pad_read_count = [] { return reads < 5 ? ++reads : reads; };  // the game stops reading
  menu_upper_hooks_add(&hooks);
  settings.mod_coop = true;
  MenuState& m = menu_state();
  m.screen = Screen::Pick;
  pick_restart() = PickRestart{.pending = true, .load = true, .picked_ms = 0};
  script.now_ms = 100;
  EXPECT_FALSE(pump_menu_input());  // not yet 300 ms after the pick
  EXPECT_TRUE(script.calls.empty());
  script.now_ms = 300;
  EXPECT_FALSE(pump_menu_input());
  EXPECT_EQ(script.calls, std::vector<std::string>{"start load"});
  EXPECT_FALSE(settings.mod_coop);
  EXPECT_TRUE(pick_restart().failed);
  EXPECT_FALSE(pick_restart().pending);
  EXPECT_TRUE(std::filesystem::exists(ini()));
}

}  // namespace
