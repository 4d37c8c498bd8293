// Paused, the question page, Quit? and the pick, built and accepted row by
// row.
#include "frontend/pages/small_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/handoff.h"
#include "frontend/menu/menu_input.h"
#include "tests/frontend/pages/pages_fixture.h"

namespace {

using pages_test::PagesTest;
using pages_test::world;

// The tests set shared state (the fake world, settings, the menu state), build one page with
// built(), check its rows by label, then accept a row and read the effect back: the screen now
// open, page_done, the quick-state queue, a restart or the captured log. A page shows the state it
// was built from, so a change of input is followed by another built() before the next check,
// except where a test makes the two differ on purpose.
TEST_F(PagesTest, PausedWithoutABootStateOffersTheLauncherByARestart) {
  built(Screen::InGame);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Resume", "Save states", "Options", "Mods",
                                                "Return to title screen", "Return to launcher", "Quit"}));
  // Without a boot state the row is still listed, only disabled, so the list above counts it.
  EXPECT_FALSE(row_labelled("Return to title screen")->enabled);
  accept("Save states");
  EXPECT_EQ(menu_state().screen, Screen::SaveStates);
  EXPECT_EQ(menu_state().row, 0);  // no slot yet: slot 1

  built(Screen::InGame);
  accept("Return to launcher");
  EXPECT_EQ(world.restarts, (std::vector<std::string>{"-|-"}));

  // With a boot state the launcher comes over the game, on Main menu.
  world.boot = BOOT_STATE_PATH;
  // Drops the restart recorded above, so that the empty check below speaks for the second accept
  // alone.
  world.restarts.clear();
  disc_list() = {DiscInfo{"dump/GKVP01.iso", "GKVP01", "Kaelvane"}};
  built(Screen::InGame);
  EXPECT_TRUE(row_labelled("Return to title screen")->enabled);
  accept("Return to launcher");
  EXPECT_TRUE(world.restarts.empty());
  EXPECT_EQ(menu_state().screen, Screen::Launcher);
  EXPECT_EQ(menu_state().rows[static_cast<size_t>(menu_state().row)].label, "Main menu");
}

TEST_F(PagesTest, ReturnToTheTitleLoadsTheBootStateOnlyWhileThereIsOne) {
  world.boot = BOOT_STATE_PATH;
  built(Screen::InGame);
  world.boot = nullptr;  // gone since the page was built
  // The row was built enabled, so accepting it must look at the boot state again: the page stays
  // open and nothing is queued.
  accept("Return to title screen");
  EXPECT_FALSE(menu_state().page_done);
  QuickStateRequest queued[QUICK_STATE_QUEUE_SIZE];
  EXPECT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 0u);
  world.boot = BOOT_STATE_PATH;
  built(Screen::InGame);
  accept("Return to title screen");
  EXPECT_TRUE(menu_state().page_done);
  // Asserted, because queued[0] is only filled when one request was copied out.
  ASSERT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 1u);
  EXPECT_EQ(queued[0].kind, QUICK_STATE_LOAD);
  EXPECT_STREQ(queued[0].path, BOOT_STATE_PATH);
}

TEST_F(PagesTest, TheQuestionAndQuitAskWordTheirRows) {
  question_page() = QuestionPage{.text = "Stuck.", .offer_keep_waiting = false};
  built(Screen::Problem);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Quit"}));
  // The flag decides the rows while the page is built, so the page is built again after the
  // change.
  question_page().offer_keep_waiting = true;
  built(Screen::Problem);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Keep waiting", "Quit"}));
  EXPECT_EQ(menu_state().rows[0].note, "Stuck.");
  accept("Keep waiting");
  EXPECT_TRUE(question_page().answer);

  struct Case {
    bool from_title;
    const char* yes;
    const char* no_note;
    const char* log;
  };
  for (const Case c : {Case{true, "Yes, quit", "Back to Options.", "the title"},
                       Case{false, "Yes, exit", "Back to the Tome.", "the Tome"}}) {
    menu_state().from_title_options = c.from_title;
    built(Screen::QuitAsk);
    EXPECT_EQ(labels(), (std::vector<std::string>{"No, go back", c.yes}));
    EXPECT_EQ(menu_state().rows[0].note, c.no_note);
    // Captured after the build, so only what accepting the row prints is compared.
    testing::internal::CaptureStderr();
    accept(c.yes);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("[frontend] Quit game from ") + c.log + "\n");
  }
  EXPECT_EQ(world.quits, 2);
}

TEST_F(PagesTest, APickAnswersTheTitleOrStartsAgainInTheOtherMode) {
  MenuState& m = menu_state();
  m.from_title_options = true;
  m.root_screen = Screen::Pick;
  m.pick_for_load = true;
  ::setenv("KV_ROOM_SLOTS_ASKED", "0", 1);  // co-op without separate rooms: this run plays both
  built(Screen::Pick);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Solo", "Co-op", "Back"}));
  accept("Co-op");
  EXPECT_TRUE(m.page_done);
  EXPECT_TRUE(settings.mod_coop);
  EXPECT_EQ(take_pick_answer(), 3);

  // Separate rooms wanted, and this run has none: the game starts again.
  ::unsetenv("KV_ROOM_SLOTS_ASKED");
  // Both still hold the first half's results and would hide what the second accept does.
  m.page_done = false;
  settings.mod_coop = false;
  built(Screen::Pick);
  accept("Co-op");
  EXPECT_FALSE(m.page_done);
  EXPECT_TRUE(pick_restart().pending);
  EXPECT_EQ(pick_restart().card, 1);
  // No answer is left for the title on this path; the 3 was handed out once, above.
  EXPECT_LT(take_pick_answer(), 0);

  // A pick the title did not ask for only logs.
  pick_restart() = PickRestart{};
  // The other pick fields keep their title values, so root_screen alone makes this pick one that
  // only logs.
  m.root_screen = Screen::InGame;
  testing::internal::CaptureStderr();
  built(Screen::Pick);
  accept("Solo");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[frontend] pick: solo\n");
  // Still on from the Co-op pick before it: this Solo must not write the setting.
  EXPECT_TRUE(settings.mod_coop);
}

}  // namespace
