// The page over the running game: requests taken whole, the request codes'
// pages, the close count, the scripted test keys, Escape and the debug menu,
// and the question page, on the scripted menu runner.
#include "frontend/pages/live_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "frontend/handoff.h"
#include "frontend/live_page.h"
#include "frontend/menu/menu_hooks.h"
#include "frontend/message_page.h"
#include "frontend/pages/small_pages.h"
#include "tests/frontend/pages/pages_fixture.h"

namespace {

using pages_test::PagesTest;
using pages_test::presses;
using pages_test::script;
using pages_test::world;

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(PagesTest, TheLastRequestOfAFrameWinsAndSaveStatesOpenOnTheNewestSlot) {
  write_slot(12, 1770000000);
  write_slot(3, 1760000000);
  const uint32_t closed = page_close_count();
  request_page(11, 0, 0, -1);
  request_page(3, 1, 2, 1);  // the Tome's look, player 2's half
  script.frames = presses("b");
  run_live_page();
  ASSERT_FALSE(world.seen.empty());
  EXPECT_EQ(world.seen.front(), std::make_pair(Screen::SaveStates, 11));
  // Back from the page the game asked for ends it.
  EXPECT_EQ(page_close_count(), closed + 1);
  EXPECT_EQ(world.watchdog, (std::vector<int>{1, 0}));
  EXPECT_EQ(menu_state().skin, PageSkin::Plain);
  EXPECT_FALSE(menu_state().game_requested);
}

TEST_F(PagesTest, WithoutTheDocumentASoloCoopQuestionGetsTheModeItHas) {
  world.document = false;
  settings.mod_coop = false;
  const uint32_t closed = page_close_count();
  request_page(12, 1, 1, -1);  // the title's Load Game
  run_live_page();
  EXPECT_EQ(take_pick_answer(), 2);
  EXPECT_EQ(page_close_count(), closed + 1);
  EXPECT_TRUE(world.seen.empty());
  // A code no page answers is counted as closed too.
  world.document = true;
  request_page(42, 0, 0, -1);
  testing::internal::CaptureStderr();
  run_live_page();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[frontend] page 42: no such page"),
            std::string::npos);
  EXPECT_EQ(page_close_count(), closed + 2);
}

TEST_F(PagesTest, EachRequestedPagePlaysItsPartOfThePageTestKeys) {
  ::setenv("KV_PAGE_TEST_KEYS", "ud|aab", 1);
  ::setenv("KV_PAGE_TEST_MS", "2500", 1);
  std::vector<std::string> logs;
  for (int page = 0; page < 3; ++page) {
    request_page(2, 0, 0, -1);  // Mods: no rows here, so a key changes nothing but Back
    testing::internal::CaptureStderr();
    run_live_page();
    logs.push_back(testing::internal::GetCapturedStderr());
  }
  ::unsetenv("KV_PAGE_TEST_KEYS");
  ::unsetenv("KV_PAGE_TEST_MS");
  EXPECT_EQ(count(logs[0], "test key u"), 1u) << logs[0];
  EXPECT_EQ(count(logs[0], "test key d"), 1u) << logs[0];
  EXPECT_EQ(count(logs[1], "test key a"), 2u) << logs[1];
  EXPECT_EQ(count(logs[1], "test key b"), 1u) << logs[1];
  EXPECT_EQ(count(logs[2], "test key"), 0u) << logs[2];
}

TEST_F(PagesTest, EscapeOpensPausedOnlyWithTheDebugMenu) {
  settings.debug_menu = false;
  world.keys_down = {41};
  run_live_page();
  EXPECT_TRUE(world.seen.empty());

  world.keys_down.clear();
  run_live_page();
  settings.debug_menu = true;
  world.keys_down = {41};
  script.frames = presses("b");
  const uint32_t closed = page_close_count();
  run_live_page();
  ASSERT_FALSE(world.seen.empty());
  EXPECT_EQ(world.seen.front().first, Screen::InGame);
  EXPECT_EQ(page_close_count(), closed + 1);
  EXPECT_TRUE(menu_state().in_game);
  // The page waited for Escape to be let go: the next frame opens nothing.
  world.keys_down.clear();
  world.seen.clear();
  run_live_page();
  EXPECT_TRUE(world.seen.empty());
}

TEST_F(PagesTest, TheQuestionIsShownOverTheGameAndItsAnswerReturned) {
  menu_state().screen = Screen::Options;
  menu_state().row = 4;
  question_page().answer = true;  // an earlier answer is forgotten
  struct Case {
    const char* keys;
    bool offer;
    bool answer;
  };
  for (const Case c : {Case{"a", true, true}, Case{"da", true, false}, Case{"a", false, false}}) {
    SCOPED_TRACE(c.keys);
    world.seen.clear();
    script.frames = presses(c.keys);
    script.frame = 0;
    EXPECT_EQ(show_message_page("Not responding", "The game has not drawn for 6 seconds.", c.offer),
              c.answer);
    ASSERT_FALSE(world.seen.empty());
    EXPECT_EQ(world.seen.front().first, Screen::Problem);
    EXPECT_EQ(menu_state().problem_title, "Not responding");
    EXPECT_EQ(menu_state().screen, Screen::Options);
    EXPECT_EQ(menu_state().row, 4);
  }
  world.document = false;
  EXPECT_FALSE(show_message_page("The game stopped", "Cpu exception.", false));
}

constexpr int kP = 19;

// Photo mode's table slots, watched.
struct Photo {
  bool on = false;
  bool ends = false;  // the next step ends it (its own exit press)
  std::vector<bool> requests;
  std::function<void()> on_end;  // what the camera loop left as it ended
};
Photo photo;

void install_photo_mode() {
  photo = Photo{};
  MenuUpperHooks hooks{};
  hooks.photo_mode_active = [] { return photo.on; };
  hooks.photo_mode_update = [](bool start) {
    photo.requests.push_back(start);
    if (start) photo.on = true;
    if (photo.ends) {
      photo.on = photo.ends = false;
      if (photo.on_end) photo.on_end();
    }
  };
  menu_upper_hooks_add(&hooks);
}

// One game frame of `ms` with the view button held or not.
void frame(bool view, uint64_t ms = 100) {
  script.pad.view = view;
  script.now_ms += ms;
  run_live_page();
}

TEST_F(PagesTest, TheViewButtonsLongPressStartsPhotoModeAndAShortOneOpensPaused) {
  install_photo_mode();
  settings.debug_menu = true;
  for (int i = 0; i < 6; ++i) frame(true);  // held for 500 ms after its first frame
  EXPECT_TRUE(photo.on);
  EXPECT_EQ(photo.requests.back(), true);
  frame(false);
  EXPECT_TRUE(world.seen.empty());

  // The press that ends photo mode opens nothing when let go.
  photo.ends = true;
  frame(true);
  EXPECT_FALSE(photo.on);
  frame(true);
  frame(false);
  EXPECT_TRUE(world.seen.empty());

  frame(true);
  script.frames = presses("b");
  script.frame = 0;
  frame(false);
  ASSERT_FALSE(world.seen.empty());
  EXPECT_EQ(world.seen.front().first, Screen::InGame);
}

TEST_F(PagesTest, PStartsPhotoModeAndAPStillDownFromLeavingItDoesNotStartItAgain) {
  install_photo_mode();
  world.keys_down.insert(kP);
  frame(false);
  EXPECT_TRUE(photo.on);
  world.keys_down.erase(kP);
  frame(false);
  // Photo mode's loop ends on its own P press, within one frame of the
  // game; the key is still down on the frames after.
  photo.ends = true;
  photo.on_end = [] { world.keys_down.insert(kP); };
  frame(false);
  EXPECT_FALSE(photo.on);
  frame(false);
  frame(false);
  EXPECT_FALSE(photo.on);
  EXPECT_EQ(std::count(photo.requests.begin(), photo.requests.end(), true), 1);
  world.keys_down.erase(kP);
  frame(false);
  world.keys_down.insert(kP);
  frame(false);
  EXPECT_TRUE(photo.on);
}

TEST_F(PagesTest, TheMenuTestOpensPausedOnceAndClosesItAfterItsTime) {
  ::setenv("KV_MENU_TEST", "5,2000,0", 1);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 12; ++i) frame(false, 1000);
  const std::string log = testing::internal::GetCapturedStderr();
  ::unsetenv("KV_MENU_TEST");
  EXPECT_EQ(count(log, "[frontend] test menu open for 2000 ms"), 1u) << log;
  ASSERT_FALSE(world.seen.empty());
  EXPECT_EQ(world.seen.front().first, Screen::InGame);
  // Closed by its time: about 2000 ms of 16 ms frames.
  EXPECT_NEAR(static_cast<double>(world.seen.size()), 2000.0 / 16.0, 3.0);
}

TEST_F(PagesTest, ATitleLookPageRunsLiveOverTheTitleUntilItsBackIsLetGo) {
  const uint32_t closed = page_close_count();
  request_page(6, 0, 1, -1);  // the title's Options, Display
  run_live_page();
  EXPECT_TRUE(live_page_open());
  EXPECT_EQ(menu_state().screen, Screen::OptionsPage);
  EXPECT_EQ(menu_state().list_lines, 9);
  EXPECT_TRUE(world.seen.empty());  // the title runs: no frame is held here

  script.pad.back = true;
  frame(true);
  EXPECT_TRUE(live_page_open());  // closing: the button is still down
  frame(true);
  EXPECT_TRUE(live_page_open());
  script.pad = MenuButtons{};
  frame(false);
  EXPECT_FALSE(live_page_open());
  EXPECT_EQ(page_close_count(), closed + 1);
  EXPECT_EQ(menu_state().skin, PageSkin::Plain);
}

}  // namespace
