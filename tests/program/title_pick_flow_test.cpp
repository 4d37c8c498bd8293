// The title's Solo / Co-op question as program entry wires it: the pick hook
// asks through the front end's real request_page, the live page answers (no
// menu document here: the mode there is) and counts the close, the pad read
// takes the answer and presses A on the row, and that A goes on to the game.
// The game's routines are the co-op fixture's doubles.
#include <gtest/gtest.h>

#include "coop/coop_accessors.h"
#include "coop/coop_front_services.h"
#include "coop/coop_install.h"
#include "coop/coop_quick_state.h"
#include "coop/coop_state.h"
#include "coop/menus/title_hooks.h"
#include "frontend/live_page.h"
#include "frontend/menu/menu_hooks.h"
#include "frontend/pages/live_page.h"
#include "frontend/settings.h"
#include "gfx/frame/entry_points.h"
#include "machine/hle/hooks.h"
#include "sdk/pad/read/pad_title.h"
#include "sdk/upper_hooks.h"
#include "tests/support/coop_fixture.h"

namespace {

using test_support::CoopMachine;
using test_support::RoutineDouble;
using test_support::StderrCapture;

LivePageServices no_document() {
  LivePageServices services{};
  services.ticks_ms = [] { return uint64_t{0}; };
  services.now_ns = [] { return uint64_t{0}; };
  services.load_document = [] { return false; };
  services.key_down = [](int) { return false; };
  services.read_gamepad = [](MenuButtons* out) { *out = MenuButtons{}; };
  services.set_silent = [](bool) {};
  services.draw_overlays = [] {};
  services.cover_screen = [] {};
  return services;
}

TEST(TitlePickFlow, TheQuestionGoesThroughTheRealPageAndThePadReadPressesTheRowPicked) {
  CoopMachine m;
  RoutineDouble busy(m.get(), 0x800AF00C, 0);
  RoutineDouble a_call(m.get(), 0x8013E154);
  RoutineDouble play(m.get(), 0x8019DB90, 0x11);
  RoutineDouble stop(m.get(), 0x8019DC00);
  hook_place_replace(0x80019F30, title_accept_pick_hook);
  hook_place_notify(0x80019F30, title_accept_notify_hook);
  m.memory().u8(TITLE_PAGE_BYTE, 7).u32(TITLE_SELECTED_ROW, 0);
  m.memory().u32(TITLE_LOOP_HANDLE, 0xFFFFFFFF).u32(TITLE_SOUND_HANDLE, 0xFFFFFFFF);
  m.set_frame(500);
  const LivePageServices services = no_document();
  live_page_services_install(&services);
  live_page_reset();
  settings.mod_coop = true;
  auto press_a = [&] {
    m.cpu().pc = 0x80019F30;
    m.cpu().lr = 0x80017000;
    return hle_dispatch(m.get(), 0x80019F30);
  };

  StderrCapture err;
  const uint32_t closed = page_close_count();
  EXPECT_TRUE(press_a());  // asked: the game's handler waits
  EXPECT_TRUE(game_menu_page_holds_pad());
  EXPECT_TRUE(press_a());  // swallowed while the page is open
  EXPECT_EQ(play.calls().size(), 1u);

  // The page's frame: it answers and closes.
  run_live_page();
  EXPECT_EQ(page_close_count(), closed + 1);
  EXPECT_FALSE(game_menu_page_holds_pad());

  // The pad read takes the answer and presses A on Start Game.
  PadCoopView view{};
  ASSERT_TRUE(pad_coop_view_from_state(m.get(), &view));
  EXPECT_TRUE(view.coop_on);
  PadState port0{};
  m.set_frame(501);
  pad_title_automation(m.get(), 501, view, false, port0);
  EXPECT_EQ(port0.buttons & 0x0100, 0x0100);
  TitlePageRequest asked{};
  EXPECT_FALSE(title_page_request_get(&asked));

  // That A goes on to the game's handler, and its choose sound is noted.
  EXPECT_FALSE(press_a());
  EXPECT_EQ(title_pick_press_frame(), 501u);
  EXPECT_EQ(play.calls().size(), 1u);
  const std::string log = err.take();
  for (const char* line : {"[title] Start Game: Solo or Co-op? (frame 500)\n",
                           "[title] Start Game, co-op: A pressed for it (frame 501)\n",
                           "[title] Start Game goes on: the A pressed for the pick (frame 501)\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
  live_page_services_install(nullptr);
  live_page_reset();
  settings.mod_coop = false;
}

// The co-op mode takes up the setting at start-up and at every pad read, and
// a Tome-look page's half reaches the renderer's split state through the
// menus' table.
TEST(CoopWiring, TheCoopModeFollowsTheSettingAndTheTomePagesHalfReachesTheRenderer) {
  CoopMachine m;
  settings.mod_coop = true;
  {
    StderrCapture err;
    coop_install(m.get());
  }
  EXPECT_EQ(coop_state.mod_coop, 1);
  EXPECT_EQ(coop_state.installed, 0);  // no game here: nothing else
  settings.mod_coop = false;
  PadCoopView view{};
  ASSERT_TRUE(sdk_pad_coop_get(m.get(), &view));
  EXPECT_FALSE(view.coop_on);
  EXPECT_EQ(coop_state.mod_coop, 0);

  vantor::reset_split_present_state();
  coop_state.tome_owner = 1;
  StderrCapture err;
  EXPECT_TRUE(menu_coop_tome_page_in_half(true, 1));
  EXPECT_EQ(vantor::split_present_state().page_half, 1);
  EXPECT_EQ(vantor::split_present_state().menu_half, -1);
  EXPECT_FALSE(menu_coop_tome_page_in_half(false, -1));
  EXPECT_EQ(vantor::split_present_state().page_half, -1);
  EXPECT_EQ(vantor::split_present_state().menu_half, 1);
  EXPECT_EQ(err.take(), "[coop] a Tome page in player 2's half (sharing 0, copy 0, owner 1)\n");
  vantor::reset_split_present_state();
}

}  // namespace
