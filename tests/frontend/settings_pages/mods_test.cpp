// The Mods page and its sub-page, in the launcher, over a game and on a
// title page, with the cheat switches and the sanity tester as the test
// keeps them.
#include "frontend/settings_pages/mods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/settings_pages/roster.h"
#include "frontend/settings_pages/settings_pages.h"
#include "tests/frontend/menu/menu_fixture.h"

namespace {

using menu_test::MenuTest;

// Stands in for the game behind the menu's hooks: the hooks write here and read back from here.
// The effect ids handed out begin at 1, so a played value of -1 means that nothing was played.
struct Tester {
  bool cheats[3] = {};
  bool doors = false;
  int32_t level = 0;
  int32_t played = -1;
};
// Global so that the hooks, which capture nothing, can reach it. SetUp replaces it, or one test's
// switches would show in the next.
Tester tester;

// Each test sets where the menu is and what is chosen, builds a page with labels(), works a row
// and builds again, since rows show the state from the time they were built.
class ModsTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    tester = Tester{};
    // The tester's chosen effect also lives outside the fixture and would otherwise carry over
    // from test to test.
    sanity_tester_choice() = SanityTesterChoice{};
    MenuUpperHooks hooks{};
    hooks.coop_cheat_set = [](int which, uint8_t on) { tester.cheats[which] = on != 0; };
    hooks.coop_cheat_on = [](int which) { return tester.cheats[which]; };
    // Rows run from 0 to 34 and ids from 1 to 35. The difference lets a test tell whether a row or
    // an id was passed on.
    hooks.sanity_test_count = [] { return int32_t{35}; };
    hooks.sanity_test_effect_id = [](int32_t row) { return row + 1; };
    hooks.sanity_test_effect_name = [](int32_t row) { return "effect " + std::to_string(row); };
    hooks.sanity_test_effect_text = [](int32_t row) { return "about " + std::to_string(row); };
    hooks.sanity_test_play = [](int32_t effect, bool) { tester.played = effect; };
    hooks.sanity_door_effects_on = [] { return tester.doors; };
    // Switching the door effects on at level 0 raises the level to 1. Switching them off leaves
    // the level as it is.
    hooks.sanity_door_effects_set = [](bool on) {
      tester.doors = on;
      if (on && tester.level == 0) tester.level = 1;
    };
    hooks.sanity_door_level = [] { return tester.level; };
    menu_upper_hooks_add(&hooks);
    install_settings_pages();
    ::setenv("KV_RES_DIR", (dir() / "res").c_str(), 1);
  }
  void TearDown() override {
    menu_markup_parts_install({});
    MenuTest::TearDown();
  }
  // Both false is the launcher, in_game alone is the menu over a game, and both true is the
  // options page reached from the title.
  static void where(bool in_game, bool from_title) {
    menu_state().in_game = in_game;
    menu_state().from_title_options = from_title;
  }
  // Builds the page and returns its labels in order. Several tests call it just for the rebuild
  // and ignore the result.
  static std::vector<std::string> labels(Screen screen, int32_t subpage = 2) {
    MenuState& m = menu_state();
    m.screen = screen;
    m.mods_subpage = subpage;
    build_screen();
    std::vector<std::string> out;
    for (const Row& r : m.rows) out.push_back(r.label);
    return out;
  }
  // The label must be on the page that was built last, and the reference is good until the next
  // build.
  static Row& row(const std::string& label) {
    std::vector<Row>& rows = menu_state().rows;
    return *std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.label == label; });
  }
};

TEST_F(ModsTest, ThePageListsTheRowsOfWhereItIs) {
  struct Case {
    bool in_game, from_title;
    std::vector<std::string> rows;
  };
  // Characters appears just over a game and Skip intro just in the launcher, while the title page
  // keeps little more than the video row.
  const Case cases[] = {
      {false, false, {"Challenge", "Cheats", "Sanity Effects", "Skip intro", "Title video", "Back"}},
      {true, false, {"Challenge", "Characters", "Cheats", "Sanity Effects", "Back"}},
      {true, true, {"Challenge", "Title video", "Back"}},
  };
  for (const Case& c : cases) {
    where(c.in_game, c.from_title);
    EXPECT_EQ(labels(Screen::Mods), c.rows) << c.in_game << c.from_title;
  }
}

// The same name is tried as a folder, as a link and as a plain file. A check for mere existence
// would accept all three.
TEST_F(ModsTest, TheTitleVideoCountsOnlyAsARegularFile) {
  const std::filesystem::path video = dir() / "res" / "video";
  std::filesystem::create_directories(video / "title.mpg");  // a folder
  labels(Screen::Mods);
  EXPECT_EQ(row("Title video").value, "none");
  EXPECT_FALSE(row("Title video").enabled);
  EXPECT_EQ(row("Title video").note, "No video yet: tools/title_video makes one.");
  std::filesystem::remove(video / "title.mpg");
  write_text(dir() / "elsewhere.mpg", "mpeg");
  // The link leads to a regular file, so a check that follows links would accept it. The entry
  // itself has to be looked at.
  std::filesystem::create_symlink(dir() / "elsewhere.mpg", video / "title.mpg");
  labels(Screen::Mods);
  EXPECT_FALSE(row("Title video").enabled);
  std::filesystem::remove(video / "title.mpg");
  write_text(video / "title.mpg", "mpeg");
  labels(Screen::Mods);
  EXPECT_TRUE(row("Title video").enabled);
  EXPECT_EQ(row("Title video").value, "On");
  row("Title video").on_change(-1);
  EXPECT_EQ(settings.mod_title_video, 0);
}

TEST_F(ModsTest, SubPagesKeepTheirSectionAndEndWithOneBack) {
  where(true, false);
  EXPECT_EQ(labels(Screen::ModsPage, 2), (std::vector<std::string>{"Creatures", "Sanity effects", "Back"}));
  EXPECT_EQ(labels(Screen::ModsPage, 3),
            (std::vector<std::string>{"Player 1 character", "Player 2 character", "Back"}));
  EXPECT_EQ(labels(Screen::ModsPage, 4), (std::vector<std::string>{"All magick", "Full stats", "Back"}));
  EXPECT_EQ(
      labels(Screen::ModsPage, 5),
      (std::vector<std::string>{"Effect", "The game's limits", "Play this effect", "End the effect on now",
                                "Random effects at doors", "Sanity for the doors", "Last result", "Back"}));
  // A sub-page number without rows of its own still gets Back, so the player is not left on an
  // empty page.
  EXPECT_EQ(labels(Screen::ModsPage, 6), (std::vector<std::string>{"Back"}));
}

TEST_F(ModsTest, ChoicesStepAndWrap) {
  labels(Screen::ModsPage, 2);
  // One step forward and one back: the setting goes from 0 to 1 and returns to 0.
  for (int d : {+1, -1}) {
    row("Creatures").on_change(d);
    EXPECT_EQ(settings.mod_enemies, d == 1 ? 1 : 0);
    labels(Screen::ModsPage, 2);
  }
  for (int32_t expected : {1, 2, 0}) {
    row("Sanity effects").on_change(+1);
    EXPECT_EQ(settings.mod_insanity, expected);
    labels(Screen::ModsPage, 2);
    // Enhanced: a door rolls from 95% down (the chance is 0 only above).
    if (expected == 1) {
      EXPECT_EQ(
          row("Sanity effects").note,
          "Single player. With sanity at 95% or below, every door can bring an effect, more often as it "
          "falls.");
    }
  }
  // The loop ended on 0, so a step back wraps to 2, the last of the three choices.
  row("Sanity effects").on_change(-1);
  EXPECT_EQ(settings.mod_insanity, 2);

  labels(Screen::ModsPage, 5);
  EXPECT_EQ(row("Effect").value, "1: effect 0");
  EXPECT_EQ(row("Sanity for the doors").value, "Full");
  // From row 0 a step back lands on 35 - 1 = 34, where the count comes from the hook, and a step
  // forward from there returns to 0.
  row("Effect").on_change(-1);
  EXPECT_EQ(sanity_tester_choice().row, 34);
  labels(Screen::ModsPage, 5);
  row("Effect").on_change(+1);
  EXPECT_EQ(sanity_tester_choice().row, 0);
}

TEST_F(ModsTest, TheTesterAndTheCheatsWorkOnlyInASoloGame) {
  labels(Screen::ModsPage, 5);  // the launcher
  EXPECT_FALSE(row("Play this effect").enabled);
  EXPECT_EQ(row("Play this effect").note, "In a game, from its menu.");
  // An effect can be chosen outside a game even though it cannot be played there.
  EXPECT_TRUE(row("Effect").enabled);
  labels(Screen::ModsPage, 4);
  EXPECT_EQ(row("All magick").value, "Off");
  EXPECT_FALSE(row("All magick").enabled);

  where(true, false);
  settings.mod_coop = true;
  labels(Screen::ModsPage, 5);
  EXPECT_EQ(row("Random effects at doors").note,
            "Single player for now: choose Solo from Start Game or Load Game.");
  settings.mod_coop = false;
  labels(Screen::ModsPage, 5);
  // The hook raises the level from 0 to 1 along with the switch, so the next build shows the first
  // limit in place of Full.
  row("Random effects at doors").on_change(+1);
  labels(Screen::ModsPage, 5);
  EXPECT_EQ(row("Sanity for the doors").value, "Below 75%");
  EXPECT_TRUE(row("Sanity for the doors").enabled);
  // The choice moves from row 0 to row 1, whose id is 2. It is the id that must reach the play
  // hook, not the row.
  row("Effect").on_change(+1);
  labels(Screen::ModsPage, 5);
  row("Play this effect").on_accept();
  EXPECT_EQ(tester.played, 2);
  EXPECT_TRUE(menu_state().page_done);

  labels(Screen::ModsPage, 4);
  // A switch with two states turns over in either direction, so a step back from Off gives On as
  // well.
  row("Full stats").on_change(-1);
  labels(Screen::ModsPage, 4);
  EXPECT_EQ(row("Full stats").value, "On");
}

TEST_F(ModsTest, CharacterRowsNameTheChoiceAndOpenTheRosterOnIt) {
  where(true, false);
  labels(Screen::ModsPage, 3);
  EXPECT_EQ(row("Player 1 character").value, "Default (own stats)");
  EXPECT_EQ(row("Player 1 character").card, 1);
  // Index 0 is player 1 and index 1 is player 2.
  settings.character[1] = 13;
  settings.player_stats[1] = 0;
  settings.character[0] = 4;
  // The form is stored from bit 12 up for this character, so a 3 there reads as Form 3 in the row
  // and picks form 3 in the roster.
  settings.costume[0] = CostumeMask{3} << 12;
  labels(Screen::ModsPage, 3);
  EXPECT_EQ(row("Player 2 character").value, "Random");
  EXPECT_EQ(row("Player 1 character").value, "Stranger 4-3 \u00B7 Form 3 (own stats)");
  menu_state().row = 0;
  activate_selected_row();
  EXPECT_EQ(menu_state().screen, Screen::Characters);
  EXPECT_EQ(menu_state().row, roster_index_of(4, 3));
  // The row that opened the roster is remembered, so that the menu can return to it.
  EXPECT_EQ(menu_state().character_page_return_row, 0);

  settings.costume[0] = CostumeMask{9} << 12;  // above character 4's forms
  menu_state().screen = Screen::ModsPage;
  labels(Screen::ModsPage, 3);
  menu_state().row = 0;
  activate_selected_row();
  // The stored form does not exist for this character, so the roster opens on the character's form
  // 0 instead of on a row that belongs to another one.
  EXPECT_EQ(menu_state().row, roster_index_of(4, 0));
}

}  // namespace
