// The page model: where Back leads from each page, a page the game asked for
// closing when Back reaches its root, the slot rows found again on Load Game,
// the lists turned by pages of ten, the launcher's remembered row, the Tome
// look's single column and the selection kept within the rows.
#include <gtest/gtest.h>

#include <filesystem>

#include "frontend/menu/menu_model.h"
#include "machine/state/quick_state.h"
#include "sdk/pad/controls/controls.h"
#include "tests/frontend/menu/menu_fixture.h"

namespace {

using menu_test::MenuTest;
using menu_test::page_rows;
using menu_test::rows_builder;

class MenuModelTest : public MenuTest {
 protected:
  bool settings_written() const { return std::filesystem::exists(ini()); }
};

TEST_F(MenuModelTest, AGamePageClosesWhenBackReachesItsRoot) {
  struct Case {
    const char* name;
    Screen root;
    Screen on_view;
    bool game_requested;
    Screen shown_after;  // the page the last build drew
    bool closed;
  };
  const Case cases[] = {
      // Save States over the game: Back leads to Paused, which is the root's way out.
      {"save states", Screen::SaveStates, Screen::SaveStates, true, Screen::SaveStates, true},
      // The Display sub-page: Back leads to Options, which lies above it.
      {"display sub-page", Screen::OptionsPage, Screen::OptionsPage, true, Screen::OptionsPage, true},
      {"display from pause", Screen::OptionsPage, Screen::OptionsPage, false, Screen::Options, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ini());
    MenuState& m = menu_state();
    m = MenuState{};
    m.game_requested = c.game_requested;
    m.root_screen = c.root;
    m.screen = c.on_view;
    m.options_subpage = 1;
    m.options_return_page = Screen::InGame;
    go_back();
    build_screen();
    EXPECT_EQ(m.screen, c.shown_after);
    EXPECT_EQ(m.page_done, c.closed);
    EXPECT_TRUE(settings_written());
  }
}

TEST_F(MenuModelTest, ControlsFromAGamePickPageReturnsToThePickPageWhichStaysOpen) {
  MenuState& m = menu_state();
  m.game_requested = true;
  m.root_screen = Screen::Pick;
  m.pick_return_page = Screen::InGame;
  m.screen = Screen::Controls;
  m.controls_from_pick = true;
  m.controls_return_row = 1;
  controls_set_edited_player(1);
  go_back();
  build_screen();
  EXPECT_EQ(m.screen, Screen::Pick);
  EXPECT_EQ(m.row, 0);  // the pick page without a builder has no rows
  EXPECT_FALSE(m.page_done);
  EXPECT_EQ(controls_edited_player(), 0);
  // Back from the pick page itself reaches Paused: the page ends.
  go_back();
  build_screen();
  EXPECT_TRUE(m.page_done);
  EXPECT_EQ(m.screen, Screen::Pick);
}

TEST_F(MenuModelTest, BackLeadsWhereEachPageSays) {
  struct Case {
    const char* name;
    void (*set)(MenuState&);
    Screen to;
    int32_t row;
  };
  const Case cases[] = {
      {"load game", [](MenuState& m) { m.screen = Screen::LoadGame; }, Screen::Launcher, 0},
      {"save states", [](MenuState& m) { m.screen = Screen::SaveStates; }, Screen::InGame, 1},
      {"image sub-page",
       [](MenuState& m) {
         m.screen = Screen::OptionsPage;
         m.options_subpage = 3;
         m.graphics_saved_row = 4;
         m.options_saved_row = 2;
       },
       Screen::Graphics, 4},
      {"effects sub-page",
       [](MenuState& m) {
         m.screen = Screen::OptionsPage;
         m.options_subpage = 9;
         m.graphics_saved_row = 6;
       },
       Screen::Graphics, 6},
      {"sound sub-page",
       [](MenuState& m) {
         m.screen = Screen::OptionsPage;
         m.options_subpage = 2;
         m.options_saved_row = 2;
       },
       Screen::Options, 2},
      {"options from pause",
       [](MenuState& m) {
         m.screen = Screen::Options;
         m.options_return_page = Screen::InGame;
         m.row = 3;
       },
       Screen::InGame, 0},
      {"delete from save states",
       [](MenuState& m) {
         m.screen = Screen::SlotDelete;
         m.slot_from_states = true;
       },
       Screen::Slot, 3},
      {"delete from load game", [](MenuState& m) { m.screen = Screen::SlotDelete; }, Screen::Slot, 2},
      {"mods from options",
       [](MenuState& m) {
         m.screen = Screen::Mods;
         m.mods_return_page = Screen::Options;
         m.options_saved_row = 5;
       },
       Screen::Options, 5},
      {"mods from the launcher",
       [](MenuState& m) {
         m.screen = Screen::Mods;
         m.mods_return_page = Screen::Launcher;
         m.options_saved_row = 5;
       },
       Screen::Launcher, 0},
      {"mod sub-page from elsewhere",
       [](MenuState& m) {
         m.screen = Screen::ModsPage;
         m.subpage_return_page = Screen::Pick;
         m.mods_saved_row = 2;
         m.subpage_return_row = 1;
       },
       Screen::Pick, 1},
      {"quit question", [](MenuState& m) { m.screen = Screen::QuitAsk; }, Screen::InGame, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    menu_state() = MenuState{};
    c.set(menu_state());
    go_back();
    EXPECT_EQ(menu_state().screen, c.to);
    EXPECT_EQ(menu_state().row, c.row);
  }
  // The launcher and the question page have nowhere to go back to.
  for (Screen stays : {Screen::Launcher, Screen::Problem}) {
    menu_state() = MenuState{};
    menu_state().screen = stays;
    menu_state().row = 2;
    go_back();
    EXPECT_EQ(menu_state().screen, stays);
    EXPECT_EQ(menu_state().row, 2);
  }
}

TEST_F(MenuModelTest, BackFromASlotFindsItsRowOnTheListItCameFrom) {
  std::filesystem::create_directories("saves");
  for (int slot : {2, 5, 7}) write_text(slot_path(slot), "x");
  EXPECT_EQ(slot_path(7), "saves/slot7.state");
  EXPECT_EQ(existing_slots_below(1), 0);
  EXPECT_EQ(existing_slots_below(6), 2);
  MenuState& m = menu_state();
  m.screen = Screen::Slot;
  m.slot_number = 7;
  go_back();
  EXPECT_EQ(m.screen, Screen::LoadGame);
  EXPECT_EQ(m.row, 2);
  m.screen = Screen::Slot;
  m.slot_from_states = true;
  go_back();
  EXPECT_EQ(m.screen, Screen::SaveStates);
  EXPECT_EQ(m.row, 6);
}

TEST_F(MenuModelTest, SlotListsTurnByPagesOfTen) {
  MenuState& m = menu_state();
  m.screen = Screen::LoadGame;
  m.rows = numbered(25);  // n = 26: three pages
  m.row = 12;
  page_list_by_ten(+1);
  EXPECT_EQ(m.row, 22);
  page_list_by_ten(+1);
  EXPECT_EQ(m.row, 2);  // wrapped to the first page, same place
  page_list_by_ten(-1);
  EXPECT_EQ(m.row, 22);
  m.row = 4;
  page_list_by_ten(-1);
  EXPECT_EQ(m.row, 24);  // the last page has five rows: its last one
  m.row = 25;            // Back
  m.list_page = 2;
  page_list_by_ten(+1);
  EXPECT_EQ(m.row, 0);
  m.rows = numbered(0);  // Back alone: nothing to turn
  m.row = 0;
  page_list_by_ten(+1);
  EXPECT_EQ(m.row, 0);
}

TEST_F(MenuModelTest, TheLauncherGetsItsAcceptedRowBackWhenItStillHasIt) {
  set_page_builder(Screen::Launcher, rows_builder);
  set_page_builder(Screen::LoadGame, rows_builder);
  int accepted = 0;
  page_rows = numbered(3, false);
  page_rows[2].on_accept = [&accepted] { ++accepted; };
  MenuState& m = menu_state();
  build_screen();
  m.row = 2;
  activate_selected_row();
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(m.launcher_row, 2);
  m.screen = Screen::LoadGame;
  m.row = 0;
  build_screen();
  m.screen = Screen::Launcher;
  build_screen();
  EXPECT_EQ(m.row, 2);
  // A launcher that lost rows keeps row 0.
  m.screen = Screen::LoadGame;
  build_screen();
  page_rows = numbered(1, false);
  m.screen = Screen::Launcher;
  build_screen();
  EXPECT_EQ(m.row, 0);
}

TEST_F(MenuModelTest, ABuildFixesTheSelectionAndTheColumns) {
  set_page_builder(Screen::Options, rows_builder);
  page_rows = numbered(4);
  page_rows[1].column = 1;
  MenuState& m = menu_state();
  m.screen = Screen::Options;
  m.row = 9;
  m.list_top = 3;
  m.skin = PageSkin::Tome;
  build_screen();
  EXPECT_EQ(m.row, 0);
  EXPECT_EQ(m.list_top, 0);  // a new page starts at its top
  EXPECT_EQ(m.built_screen, Screen::Options);
  for (const Row& row : m.rows) EXPECT_EQ(row.column, 0);
  // A page without a builder, and a value outside the pages, show no rows.
  m.screen = Screen::Graphics;
  build_screen();
  EXPECT_TRUE(m.rows.empty());
  m.screen = static_cast<Screen>(40);
  build_screen();
  EXPECT_TRUE(m.rows.empty());
  EXPECT_EQ(m.row, 0);
}

TEST_F(MenuModelTest, AcceptRunsTheRowsActionOrStepsItsValue) {
  MenuState& m = menu_state();
  m.screen = Screen::Options;
  std::vector<int> steps;
  int accepts = 0;
  m.rows = numbered(3, false);
  m.rows[0].on_accept = [&accepts] { ++accepts; };
  m.rows[0].on_change = [&steps](int d) { steps.push_back(d); };
  m.rows[1].on_change = [&steps](int d) { steps.push_back(d); };
  m.rows[2].on_accept = [&accepts] { ++accepts; };
  m.rows[2].enabled = false;
  for (int32_t row : {0, 1, 2, 7}) {
    m.row = row;
    activate_selected_row();
  }
  EXPECT_EQ(accepts, 1);
  EXPECT_EQ(steps, std::vector<int>{+1});
  EXPECT_EQ(m.launcher_row, -1);  // only the launcher remembers
}

}  // namespace
