// The launcher page by the discs found and the slots there, and start_game
// before and over the running game.
#include "frontend/pages/launcher_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/handoff.h"
#include "platform/env.h"
#include "tests/frontend/pages/pages_fixture.h"

namespace {

using pages_test::PagesTest;
using pages_test::world;

// The two discs differ in what matters to the launcher: the game id, the second field. GKVP01 is
// the one that can be started; the foreign one is listed but disables the start rows.
const DiscInfo kOurs{"dump/GKVP01.iso", "GKVP01", "Kaelvane"};
const DiscInfo kForeign{"dump/other.iso", "GXXE99", "Another game"};

// An unset variable becomes a text of its own, since a std::string can't be built from a null
// pointer and the tests compare "unset" like a value.
std::string env_text(const char* name) {
  const char* value = env_get(name);
  return value != nullptr ? value : "(unset)";
}

TEST_F(PagesTest, TheLauncherRowsFollowTheDiscsFound) {
  struct Case {
    const char* what;
    std::vector<DiscInfo> discs;
    bool row_shown;
    std::vector<std::string> labels;
    std::string disc_value;
    std::string disc_note;
    bool start_enabled;
    int32_t main_menu_row;
  };
  // main_menu_row is the index of "Main menu" when the game can start, 1 in the last case. Where
  // it can't, the expected row is 0, the Disc row, although "Main menu" stands at 2.
  const Case cases[] = {
      {"no disc",
       {},
       true,
       {"Disc", "Continue", "Main menu", "Load game", "Choose Character", "Options", "Mods", "Quit"},
       "None found",
       "Put your Europe disc image (GKVP01, .iso) in the dump folder.",
       false,
       0},
      {"a foreign disc",
       {kForeign, kOurs},
       true,
       {"Disc", "Continue", "Main menu", "Load game", "Choose Character", "Options", "Mods", "Quit"},
       "Another game (USA)",
       "GXXE99: this build runs GKVP01 only.",
       false,
       0},
      {"the disc setting's disc",
       {kOurs},
       false,
       {"Continue", "Main menu", "Load game", "Choose Character", "Options", "Mods", "Quit"},
       "",
       "",
       true,
       1},
  };
  // "Continue" and "Load game" are listed only when a slot exists, so one is written before the
  // cases run.
  write_slot(3, 1770000000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disc_list() = c.discs;
    // Index 0 is the foreign disc in the second case: our disc is in the list too, but it is the
    // selected one that decides.
    selected_disc() = 0;
    disc_row_shown() = c.row_shown;
    built(Screen::Launcher);
    EXPECT_EQ(labels(), c.labels);
    if (c.row_shown) {
      EXPECT_EQ(menu_state().rows[0].value, c.disc_value);
      EXPECT_EQ(menu_state().rows[0].note, c.disc_note);
    }
    for (const char* start : {"Continue", "Main menu", "Load game"})
      EXPECT_EQ(row_labelled(start)->enabled, c.start_enabled) << start;
    EXPECT_EQ(launcher_main_menu_row(), c.main_menu_row);
  }
}

TEST_F(PagesTest, CyclingTheDiscsKeepsTheSettingAtTheLastOneThatRuns) {
  disc_list() = {kOurs, kForeign};
  built(Screen::Launcher);
  ASSERT_TRUE(menu_state().rows[0].on_change);
  // Going on to the foreign disc moves the selection but leaves the setting alone. The second step
  // wraps from 1 back to 0 and writes that disc's path, because it can run.
  menu_state().rows[0].on_change(+1);
  EXPECT_EQ(selected_disc(), 1);
  EXPECT_STREQ(settings.disc, "");
  menu_state().rows[0].on_change(+1);
  EXPECT_EQ(selected_disc(), 0);
  EXPECT_STREQ(settings.disc, "dump/GKVP01.iso");
  disc_list() = {kOurs};
  built(Screen::Launcher);
  // With a single disc there is nothing to cycle through, so the row has no handler.
  EXPECT_FALSE(menu_state().rows[0].on_change);
}

TEST_F(PagesTest, MainMenuBeforeTheGameSkipsTheIntroIntoANewTitleState) {
  disc_list() = {kOurs};
  settings.mod_skip_intro = 1;
  // Slot 0 means the title rather than a save. No title state exists yet, so the start asks for
  // the intro to be skipped and names the file for the state instead of quick-loading one.
  start_game(0);
  EXPECT_TRUE(launch_requested());
  EXPECT_EQ(load_slot(), 0);
  EXPECT_EQ(env_text("KV_SKIP_INTRO"), "1");
  EXPECT_EQ(env_text("KV_TITLE_STATE"), "saves/title.state");
  EXPECT_EQ(env_text("KV_QUICKLOAD"), "(unset)");
  EXPECT_STREQ(settings.disc, "dump/GKVP01.iso");

  // With the title state there it is simply loaded.
  ::unsetenv("KV_SKIP_INTRO");
  ::unsetenv("KV_TITLE_STATE");
  // The two variables had to be cleared first, or the values left by the first start would hide
  // what the second one sets.
  write_quick_state("saves/title.state", 0x3000000);
  start_game(0);
  EXPECT_EQ(env_text("KV_QUICKLOAD"), "saves/title.state");
  EXPECT_EQ(env_text("KV_SKIP_INTRO"), "(unset)");
}

TEST_F(PagesTest, OverTheGameAStateOfTheOtherModeStartsTheProgramAgain) {
  disc_list() = {kOurs};
  menu_state().in_game = true;
  ::setenv("KV_ROOM_SLOTS", "2", 1);
  settings.mod_coop = true;  // this run: co-op with separate rooms
  // The size of main memory tells the modes apart: 0x3000000 bytes (48 MB) is a solo state,
  // 0x3800000 (56 MB) a co-op one.
  write_slot(5, 1770000000, 0x3000000);
  testing::internal::CaptureStderr();
  start_game(5);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      log.find("[rooms] slot 5 is a solo save state: this run is co-op, so the game starts again to load it"),
      std::string::npos)
      << log;
  // The fixture joins the title target and the state's path with a bar and writes "-" for null:
  // this restart carries a state and no title target.
  EXPECT_EQ(world.restarts, (std::vector<std::string>{"-|saves/slot5.state"}));
  EXPECT_FALSE(menu_state().page_done);

  // A co-op state in this co-op run loads in place.
  write_slot(6, 1770000000, 0x3800000);
  start_game(6);
  EXPECT_TRUE(menu_state().page_done);
  QuickStateRequest queued[QUICK_STATE_QUEUE_SIZE];
  // Exactly one request, slot 6's: the restart for slot 5 queued nothing.
  ASSERT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 1u);
  EXPECT_STREQ(queued[0].path, "saves/slot6.state");

  // From the title without a boot state the page stays.
  menu_state().page_done = false;
  // The fixture's boot state path is null here, so there is no title to go back to. The queue
  // keeps its one earlier request.
  start_game(0);
  EXPECT_FALSE(menu_state().page_done);
  EXPECT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 1u);
}

}  // namespace
