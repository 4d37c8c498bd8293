// The title screen's hooks on the guest-memory fixture: the game's routines
// they call are recording doubles, the front end's table is faked, and the
// hooks run through the real dispatcher at the addresses the installer
// places them.
#include "coop/menus/title_hooks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "coop/coop_accessors.h"
#include "coop/coop_state.h"
#include "machine/hle/hooks.h"
#include "sdk/upper_hooks.h"
#include "tests/support/coop_fixture.h"

namespace {

using test_support::CoopMachine;
using test_support::RoutineDouble;
using test_support::ScopedFakeFront;
using test_support::StderrCapture;
using test_support::TplPicture;

constexpr uint32_t BUSY = 0x800AF00C;
constexpr uint32_t A_CALL = 0x8013E154;
constexpr uint32_t PLAY = 0x8019DB90;
constexpr uint32_t STOP = 0x8019DC00;
// The return address for calls whose caller does not matter. A hook that skips the game's routine
// leaves pc here.
constexpr uint32_t LR = 0x80017000;

// A quad as the game writes it.
void quad(CoopMachine& m, uint32_t address, TitleRect r) {
  // The corners go round from the top left: (x0,y0), (x1,y0), (x1,y1), (x0,y1). The rectangles in
  // these tests are written x0, x1, y0, y1, so {452, 556, 323, 378} is 104 wide and 55 high.
  const int16_t points[4][2] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
  for (int v = 0; v < 4; ++v) {
    // A vertex takes 6 bytes, x, y and a third halfword, so a quad takes 24. That is the stride
    // between quads throughout these tests.
    m.memory().u16(address + 6 * v, static_cast<uint16_t>(points[v][0]));
    m.memory().u16(address + 6 * v + 2, static_cast<uint16_t>(points[v][1]));
    m.memory().u16(address + 6 * v + 4, 0xFFFF);
  }
}
int16_t vertex(CoopMachine& m, uint32_t address, int v, int field) {
  // Field 0 is x and field 1 is y. The cast brings back the sign that the unsigned guest read
  // drops.
  return static_cast<int16_t>(m.memory().get16(address + 6 * v + 2 * field));
}

// The title with its hooks placed as the installer places them, the game's
// routines as doubles, on the main menu with Start Game lit.
struct Title {
  // The machine has to stay the first member: members are built in the order they are declared,
  // and the doubles below take its pointer.
  CoopMachine m;
  ScopedFakeFront front;
  // A result of 0 means the title is free to take the press. A test that needs a busy title sets
  // it to 1.
  RoutineDouble busy{m.get(), BUSY, 0};
  RoutineDouble a_call{m.get(), A_CALL};
  // Any result but 0xFFFFFFFF is a handle, so by default a sound counts as started.
  RoutineDouble play{m.get(), PLAY, 0x11};
  RoutineDouble stop{m.get(), STOP};

  Title() {
    hook_place_notify(0x8001B588, title_cursor_step_hook);
    hook_place_notify(0x80019F30, title_accept_notify_hook);
    hook_place_notify(0x8001D52C, title_options_scroll_hook);
    hook_place_notify(0x8019D358, title_options_quads_hook);
    // The same address has the notify placed above, so a press_a() can reach both hooks. This one
    // decides whether the game's routine is skipped.
    hook_place_replace(0x80019F30, title_accept_pick_hook);
    hook_place_notify(0x8001DF90, title_main_menu_frame_hook);
    hook_place_replace(0x8019D3B4, title_row_routine_hook);
    hook_place_replace(0x801538A4, coop_area_answer_hook);
    page(7);
    select(0);
    // 0xFFFFFFFF in a handle word means that no sound is playing, so a press finds no loop to stop
    // unless the test puts a handle here.
    m.memory().u32(TITLE_LOOP_HANDLE, 0xFFFFFFFF).u32(TITLE_SOUND_HANDLE, 0xFFFFFFFF);
    // The main menu's quads 2, 3 and 4 where the game puts them.
    quad(m, 0x8023C7B0, {452, 556, 323, 378});
    quad(m, 0x8023C7C8, {367, 614, 348, 428});
    quad(m, 0x8023C7E0, {442, 564, 382, 441});
    // The frame is set because the hooks print it: the "frame 1000" in the expected lines is this
    // one.
    m.set_frame(1000);
  }
  void page(uint8_t byte) { m.memory().u8(TITLE_PAGE_BYTE, byte); }
  void select(int32_t row) { m.memory().u32(TITLE_SELECTED_ROW, static_cast<uint32_t>(row)); }
  int32_t selected() { return static_cast<int32_t>(m.memory().get32(TITLE_SELECTED_ROW)); }
  // The hooks of `address` as the dispatcher runs them: true when the
  // game's routine is skipped.
  bool reach(uint32_t address, uint32_t r3 = 0, uint32_t r4 = 0, uint32_t lr = LR) {
    // The dispatcher is given the registers as at the routine's first instruction. A test can then
    // read pc, r3 and r4 back to see what the hook changed.
    m.cpu().pc = address;
    m.cpu().lr = lr;
    m.cpu().gpr[3] = r3;
    m.cpu().gpr[4] = r4;
    return hle_dispatch(m.get(), address);
  }
  bool press_a() { return reach(0x80019F30); }
  void frame(uint64_t f, uint32_t menu_row = 0) {
    // The frame has to be set before the hook runs, since the hook measures its waits and writes
    // its log lines by it.
    m.set_frame(f);
    reach(0x8001DF90, 7, menu_row);
  }
};

TEST(TitleOptions, ThePaintedListScrollsItsCopyOfTheQuadsAndLosingItGivesTheGamesEightRows) {
  Title t;
  t.front->list_painted = true;
  t.page(14);
  // The game's quads: row i's at its own y.
  const int16_t game_y[] = {111, 150, 188, 236, 276, 323, 370, 406};
  // Entry i names the quads that make up the game's row i; row 1, for example, is quads 14, 16 and
  // 17. They have to move or vanish together.
  const std::vector<std::vector<int>> rows = {{23}, {14, 16, 17}, {15, 18, 19},    {5, 12, 13},
                                              {6},  {7},          {8, 20, 21, 22}, {9}};
  for (size_t i = 0; i < rows.size(); ++i) {
    for (int k : rows[i]) {
      // x is ten times the quad's number, so a quad copied to the wrong place shows at once: quad
      // 7 spans 70 to 78.
      quad(t.m, TITLE_OPTIONS_QUADS + 24 * k,
           {int16_t(10 * k), int16_t(10 * k + 8), game_y[i], int16_t(game_y[i] + 20)});
    }
  }
  StderrCapture err;
  t.select(13);
  t.reach(0x8001D52C, 13);
  // There is one copy of the whole quad table for each scroll, one after another, so the copy for
  // scroll 5 starts five table sizes in.
  const uint32_t copy = TITLE_QUAD_COPIES + 5 * TITLE_QUADS_BYTES;
  for (size_t i = 0; i < 5; ++i) {
    for (int k : rows[i]) {
      // Rows 0 to 4 are scrolled out. Their corners 1 to 3 are drawn onto the place of corner 0,
      // which leaves a quad without area, so nothing of it shows.
      for (int v = 1; v < 4; ++v) {
        EXPECT_EQ(vertex(t.m, copy + 24 * k, v, 0), 10 * k) << "row " << i;
        EXPECT_EQ(vertex(t.m, copy + 24 * k, v, 1), game_y[i]) << "row " << i;
      }
    }
  }
  // Rows 5, 6 and 7 take the first three places of the list, 42 apart. Row 7's quad 9 goes from
  // 406 to 195 and keeps its height of 20.
  const int16_t slot_y[] = {111, 153, 195};
  for (size_t i = 5; i < 8; ++i) {
    for (int k : rows[i]) {
      EXPECT_EQ(vertex(t.m, copy + 24 * k, 0, 1), slot_y[i - 5]) << "row " << i;
      EXPECT_EQ(vertex(t.m, copy + 24 * k, 2, 1), slot_y[i - 5] + 20) << "row " << i;
    }
  }
  // The game's own quads stay; its draw of the list is sent to the copy.
  EXPECT_EQ(vertex(t.m, TITLE_OPTIONS_QUADS + 24 * 7, 0, 1), 323);
  // The draw is known by its return address, 0x8001D598, and by the table in r4. The hook changes
  // r4 and lets the routine draw from the copy.
  t.reach(0x8019D358, 0, TITLE_OPTIONS_QUADS, 0x8001D598);
  EXPECT_EQ(t.m.cpu().gpr[4], copy);
  // A repeated draw must not add to the log, which is checked below for a single line about the
  // copy.
  t.reach(0x8019D358, 0, TITLE_OPTIONS_QUADS, 0x8001D598);
  EXPECT_EQ(t.front->calls_of("set_title_options_view"),
            (std::vector<std::string>{"set_title_options_view 13 5 0"}));
  EXPECT_EQ(err.take(),
            "[title] Options scroll 5 (row 13, frame 1000)\n"
            "[title] Options quads from the copy for scroll 5 (0x822FCB40)\n");

  // The list is lost at row 11: the game's eight rows, the last lit.
  t.front->list_painted = false;
  // Row 11 of 14 does not exist among the game's eight. The next cursor step has to bring the
  // count to 8 and the row to 7 before the game uses either.
  t.m.memory().u32(TITLE_ROW_COUNT, 14);
  t.select(11);
  StderrCapture lost;
  t.reach(0x8001B588, 1);
  EXPECT_EQ(t.m.memory().get32(TITLE_ROW_COUNT), 8u);
  EXPECT_EQ(t.selected(), 7);
  EXPECT_EQ(lost.take(), "[title] Options without the list: 8 rows again (frame 1000)\n");
  t.reach(0x8001D52C, 7);
  EXPECT_EQ(t.front->calls.back(), "set_title_options_view -1 0 0");
}

TEST(TitleOptions, TheListsRowsOpenTheProgramsPagesOverTheTitle) {
  const char* names[] = {"Display", "Sound", "Graphics", "Controls", "Mods", "Quit game"};
  // The page asked for is the row less 2: row 8 opens page 6, Display, and row 13 opens page 11,
  // Quit game.
  for (int32_t row = 8; row <= 13; ++row) {
    Title t;
    t.front->list_painted = true;
    t.page(14);
    t.select(row);
    StderrCapture err;
    EXPECT_FALSE(t.press_a());  // the game's handler runs, then the notify
    EXPECT_EQ(t.front->calls_of("request_page"),
              (std::vector<std::string>{"request_page " + std::to_string(row - 2) + " 0 1 -1"}));
    // This request is what gives the pad to the page, and the second log line below reports it.
    EXPECT_EQ(coop_state.game_menu_request, 1);
    EXPECT_EQ(err.take(), "[title] Options row " + std::to_string(row) + ", " + names[row - 8] +
                              " (frame 1000)\n[title] the pad is the page's (frame 1000)\n");
  }
}

TEST(TitleMainMenu, TheCursorPassesThroughChooseCharacterAfterLoadGame) {
  struct Case {
    uint8_t bits;
    int32_t from;
    int32_t step;
    int32_t lands;
  } cases[] = {
      {0x00, 1, 1, 5}, {0x00, 5, 1, 2}, {0x00, 0, -1, 2}, {0x00, 2, 1, 0},   // no bit: 0, 1, 5, 2
      {0x04, 2, 1, 4}, {0x04, 4, 1, 0},                                      // one bit: then 4
      {0x05, 2, 1, 3}, {0x05, 3, 1, 4}, {0x05, 0, -1, 4}, {0x05, 5, -1, 1},  // two bits: 3, 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " by " + std::to_string(c.step) + " with bits " +
                 std::to_string(c.bits));
    Title t;
    t.front->repainted = true;
    t.m.memory().u8(TITLE_MENU_BITS, c.bits);
    t.select(c.from);
    // The hook runs before the game adds its step, so it has to leave the row one step short of
    // the goal. To go from 1 to 5 with step 1 it leaves 4; to wrap from 2 to 0 it leaves -1.
    t.reach(0x8001B588, static_cast<uint32_t>(c.step));
    // The game's own step after the notify.
    t.select(t.selected() + c.step);
    EXPECT_EQ(t.selected(), c.lands);
    EXPECT_EQ(t.m.memory().get32(TITLE_ROW_COUNT), 6u);
  }
  // Without the repainted picture the game's cursor is its own.
  Title t;
  t.select(1);
  t.reach(0x8001B588, 1);
  EXPECT_EQ(t.selected(), 1);
  // The count word was never written in this fixture, so 0 shows that the hook left it alone.
  EXPECT_EQ(t.m.memory().get32(TITLE_ROW_COUNT), 0u);
}

TEST(TitlePick, AOnStartGameAsksSoloOrCoopAndASecondAIsSwallowed) {
  Title t;
  t.m.memory().u32(TITLE_LOOP_HANDLE, 0x55);
  StderrCapture err;
  EXPECT_TRUE(t.press_a());
  // A skipped routine has to look as if it had returned, so pc is at the caller's address.
  EXPECT_EQ(t.m.cpu().pc, LR);
  EXPECT_EQ(t.front->calls_of("request_page"), (std::vector<std::string>{"request_page 12 0 1 -1"}));
  ASSERT_EQ(t.a_call.calls().size(), 1u);
  ASSERT_EQ(t.stop.calls().size(), 1u);
  // The loop's handle goes to the stop routine before the word is cleared to 0xFFFFFFFF; clearing
  // it first would lose the sound to stop.
  EXPECT_EQ(t.stop.calls()[0].r[0], 0x55u);
  ASSERT_EQ(t.play.calls().size(), 1u);
  EXPECT_EQ(t.play.calls()[0].r[0], 633u);
  EXPECT_EQ(t.play.calls()[0].r[1], 100u);
  EXPECT_EQ(t.m.memory().get32(TITLE_LOOP_HANDLE), 0xFFFFFFFFu);
  // The order of the game's routines: the title's own call, the stop, the sound.
  const auto& record = test_support::routine_call_record();
  // Each double lists its own calls, which says nothing about their order. The record shared by
  // the doubles does.
  std::vector<uint32_t> order;
  for (const auto& call : record) order.push_back(call.address);
  EXPECT_EQ(order, (std::vector<uint32_t>{BUSY, A_CALL, STOP, PLAY}));
  EXPECT_EQ(coop_state.game_menu_request, 1);
  TitlePageRequest asked{};
  EXPECT_TRUE(title_page_request_get(&asked));
  EXPECT_EQ(asked.row, 0);
  EXPECT_EQ(err.take(),
            "[title] Start Game: Solo or Co-op? (frame 1000)\n[title] the pad is the page's (frame 1000)\n");

  // While the question is open the press is still skipped, but it asks for no second page and
  // plays no second sound.
  EXPECT_TRUE(t.press_a());
  EXPECT_EQ(t.front->calls_of("request_page").size(), 1u);
  EXPECT_EQ(t.play.calls().size(), 1u);
  // Until the answer comes back through the pad read, which ends the question.
  title_page_request_end();
  EXPECT_FALSE(title_page_request_get(&asked));
}

TEST(TitlePick, TheEnvironmentAnswersOrTheRunKeepsItsModeOrThePageAsks) {
  {
    Title t;
    t.m.env().set("KV_TITLE_PICK", "coop");
    StderrCapture err;
    // The answer is known without a page, so the mode is set and the game's handler goes on with
    // the same press.
    EXPECT_FALSE(t.press_a());
    EXPECT_TRUE(t.front->mod_coop);
    EXPECT_EQ(coop_state.mod_coop, 1);
    EXPECT_EQ(t.front->calls_of("request_page").size(), 0u);
    EXPECT_EQ(err.take(), "[title] Start Game: co-op (KV_TITLE_PICK, no page, frame 1000)\n");
  }
  {
    Title t;
    t.m.env().set("KV_TITLE_PICK", "coop");
    // The front end now reports that the mode cannot change within this run. The press still goes
    // on, but in solo, and set_mod_coop must not be called.
    t.front->need_restart = true;
    t.select(1);
    StderrCapture err;
    EXPECT_FALSE(t.press_a());
    EXPECT_FALSE(t.front->mod_coop);
    EXPECT_EQ(t.front->calls_of("set_mod_coop").size(), 0u);
    EXPECT_EQ(
        err.take(),
        "[title] Load Game: KV_TITLE_PICK=coop needs the game started again: this run's solo kept (frame "
        "1000)\n");
  }
  {
    Title t;
    t.m.env().set("KV_TITLE_PICK", "duo");
    StderrCapture err;
    EXPECT_TRUE(t.press_a());
    // The question has to be ended on both sides, the front end's page and the title's request, or
    // the next press would be swallowed and the page asked for once.
    t.front->close_count = 1;
    title_page_request_end();
    t.press_a();
    const std::string log = err.take();
    EXPECT_EQ(t.front->calls_of("request_page").size(), 2u);
    size_t warnings = 0;
    // The count starts at the warning and then takes any later mention of the value. Searching
    // from at + 1 keeps the loop from finding the same place again.
    for (size_t at = log.find("KV_TITLE_PICK=duo: not solo or coop, the page asks"); at != std::string::npos;
         at = log.find("KV_TITLE_PICK=duo", at + 1))
      ++warnings;
    EXPECT_EQ(warnings, 1u) << log;
  }
}

TEST(TitlePick, ARestartForARowLetsThePlayersOwnAGoOnAndTheOtherRowAsks) {
  for (int32_t row : {0, 1}) {
    Title t;
    t.m.env().set("KV_TITLE_RESUME", "start");
    t.select(row);
    StderrCapture err;
    const bool skipped = t.press_a();
    // The resume value names Start Game, so on row 0 the press reaches the game, while on row 1 it
    // is skipped and the page asks.
    EXPECT_EQ(skipped, row == 1);
    const std::string log = err.take();
    if (row == 0) {
      EXPECT_NE(log.find("[title] Start Game: the player's own A, started again for it: it goes on, no page "
                         "(frame 1000)\n"),
                std::string::npos)
          << log;
    } else {
      EXPECT_NE(
          log.find("[title] Load Game: the player's own A, started again for the other row: the page asks "
                   "(frame 1000)\n"),
          std::string::npos)
          << log;
      EXPECT_EQ(t.front->calls_of("request_page").size(), 1u);
    }
  }
}

TEST(TitlePick, ABusyTitleKeepsItsPressAndOtherRowsAreTheGames) {
  Title t;
  t.busy.set_result(1);
  // A busy title takes no pick: the press is left to the game's handler and no page is asked for,
  // even on Start Game.
  EXPECT_FALSE(t.press_a());
  t.busy.set_result(0);
  t.select(3);
  EXPECT_FALSE(t.press_a());
  t.page(14);
  t.select(0);
  // Row 0 means Start Game on the main menu alone. The page byte is 14 here, so the row number by
  // itself must not be enough.
  EXPECT_FALSE(t.press_a());
  EXPECT_EQ(t.front->calls_of("request_page").size(), 0u);
}

TEST(TitleChooseCharacter, AOnRowFiveOpensTheCharacterPageAndTheGameNeverSeesTheRow) {
  Title t;
  t.front->repainted = true;
  t.select(5);
  StderrCapture err;
  EXPECT_TRUE(t.press_a());
  EXPECT_EQ(t.front->calls_of("request_page"), (std::vector<std::string>{"request_page 5 0 1 -1"}));
  EXPECT_EQ(t.a_call.calls().size(), 1u);
  ASSERT_EQ(t.play.calls().size(), 1u);
  EXPECT_EQ(t.play.calls()[0].r[0], 633u);
  EXPECT_EQ(err.take(),
            "[title] Choose Character (frame 1000)\n[title] the pad is the page's (frame 1000)\n");
  // The game's row routine runs for its own rows, never for row 5.
  EXPECT_TRUE(t.reach(0x8019D3B4, 5, 0, 0x8001E430));
  // Skipping needs both row 5 and the return address 0x8001E430. Row 4 from that caller runs, and
  // so does row 5 from another one.
  EXPECT_FALSE(t.reach(0x8019D3B4, 4, 0, 0x8001E430));
  EXPECT_FALSE(t.reach(0x8019D3B4, 5, 0, 0x8001E000));
  // Without the repainted picture row 5 is the game's to handle.
  t.front->repainted = false;
  EXPECT_FALSE(t.press_a());
}

TEST(TitleFrame, ThePageTestOpensItsPageOnceAndTheIdleClockWaitsForItsClose) {
  Title t;
  // The value starts with the frame and the page: page 5 at frame 300. Frame 299 is still too
  // early, and frame 301 must not open it again.
  t.m.env().set("KV_TITLE_PAGE_TEST", "300:5:0");
  t.m.memory().u32(TITLE_FLAGS, 0x7);
  StderrCapture err;
  t.frame(299);
  EXPECT_EQ(t.front->calls_of("request_page").size(), 0u);
  EXPECT_EQ(t.m.memory().get32(TITLE_FLAGS), 0x7u);
  t.frame(300);
  t.frame(301);
  EXPECT_EQ(t.front->calls_of("request_page"), (std::vector<std::string>{"request_page 5 0 1 -1"}));
  // The game sets the bit again each frame; it is cleared while the page is open.
  t.m.memory().u32(TITLE_FLAGS, 0x7);
  t.frame(302);
  // 0x7 without bit 0x2 is 0x5. That bit lets the idle clock run, so the other two are left as
  // they were.
  EXPECT_EQ(t.m.memory().get32(TITLE_FLAGS), 0x5u);
  // The rise of this count is how the title learns that the page closed. Frame 303 notices it, and
  // by frame 304 the bit stays as the game sets it.
  t.front->close_count = 1;
  t.m.memory().u32(TITLE_FLAGS, 0x7);
  t.frame(303);
  t.m.memory().u32(TITLE_FLAGS, 0x7);
  t.frame(304);
  EXPECT_EQ(t.m.memory().get32(TITLE_FLAGS), 0x7u);
  const std::string log = err.take();
  EXPECT_NE(log.find("[title] test: page 5 opened (frame 300)\n[title] the pad is the page's (frame 300)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[title] the page closed: the idle clock starts again (frame 303)\n"), std::string::npos)
      << log;
}

TEST(TitleFrame, ChooseCharactersLoopIsTriedAgainAfterASecondAndTheQuadsFollowThePicture) {
  Title t;
  t.front->repainted = true;
  t.select(5);
  // No handle comes back, so the loop has not started. The hook must neither take this for a
  // playing sound nor try again on each frame.
  t.play.set_result(0xFFFFFFFF);
  // Quad 3 at the game's rectangle, quad 2 somewhere else, quad 4 repainted.
  quad(t.m, 0x8023C7C8, {367, 614, 348, 428});
  // This is not a rectangle the hook knows, so it has to leave the quad where it is and say so in
  // the log.
  quad(t.m, 0x8023C7B0, {1, 2, 3, 4});
  // Quad 4 is already 34 below the game's place (382 and 441 become 416 and 475). It has to be
  // recognised and not moved a second time.
  quad(t.m, 0x8023C7E0, {442, 564, 416, 475});
  StderrCapture err;
  t.frame(100);
  // The failed try was at frame 100. Frame 159 is 59 frames on and too early; frame 160 completes
  // the 60 frames that the log calls a second.
  t.frame(159);
  EXPECT_EQ(t.play.calls().size(), 1u);
  t.play.set_result(0x33);
  t.frame(160);
  ASSERT_EQ(t.play.calls().size(), 2u);
  EXPECT_EQ(t.play.calls()[1].r[0], 632u);
  EXPECT_EQ(t.m.memory().get32(TITLE_LOOP_HANDLE), 0x33u);
  t.frame(161);
  EXPECT_EQ(t.play.calls().size(), 2u);
  // Quad 3 moves by 10 across and 34 down: 367 to 377, and 348 to 382.
  EXPECT_TRUE(title_quad_matches(t.m.get(), 0x8023C7C8, {377, 624, 382, 462}));
  EXPECT_TRUE(title_quad_matches(t.m.get(), 0x8023C7E0, {442, 564, 416, 475}));
  EXPECT_TRUE(title_quad_matches(t.m.get(), 0x8023C7B0, {1, 2, 3, 4}));
  const std::string log = err.take();
  EXPECT_NE(
      log.find("[title] Choose Character's loop did not start (sound 632): tried again in a second (frame "
               "100)\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("[title] Choose Character's loop: sound 632, handle 0x00000033 (frame 160)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[title] the main menu's quad 2 is not as expected: left alone\n"), std::string::npos)
      << log;
  EXPECT_EQ(t.front->calls_of("set_title_menu_row").back(), "set_title_menu_row 0");
  // Without the repainted picture the quads go back to the game's.
  t.front->repainted = false;
  t.frame(162);
  EXPECT_TRUE(title_quad_matches(t.m.get(), 0x8023C7C8, {367, 614, 348, 428}));
}

TEST(TitleBank, TheOptionsPictureIsHandedOverFromTheBankWithEveryHeaderChecked) {
  constexpr uint32_t BANK = 0x80A00000;
  constexpr uint32_t DATA = 0x80B00000;
  // A picture is tried at place 2 first and then at place 0, and is taken if its size, its format
  // and its place in memory fit. The third case fails each in its own way: 205440 bytes from
  // 0x82FFF000, for example, would run past 0x83000000.
  struct Case {
    const char* what;
    std::vector<TplPicture> pictures;
    const char* line;
    size_t handed;
  } cases[] = {
      {"picture 2 first",
       {{480, 850, 14, DATA}, {480, 850, 14, DATA}, {480, 850, 14, DATA}},
       "[title] the Options picture handed over from the title bank (picture 2 of 3, frame 1000)\n",
       1},
      {"then 0",
       {{480, 850, 14, DATA}, {480, 850, 14, DATA}, {480, 640, 14, DATA}, {480, 850, 9, DATA}},
       "[title] the Options picture handed over from the title bank (picture 0 of 4, frame 1000)\n",
       1},
      {"a header past RAM, one of another size, the data past RAM",
       {{480, 850, 14, DATA, 0x82FFFFF0}, {480, 850, 14, 0x82FFF000}, {480, 851, 14, DATA}},
       "[title] the title bank's 3 pictures have no Options picture of this language: kept when Options is "
       "drawn\n",
       0},
      {"too few pictures",
       {{480, 850, 14, DATA}, {480, 850, 14, DATA}},
       "[title] the title bank has 2 pictures at 0x80A00000: no Options picture taken\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Title t;
    test_support::tpl_bank(t.m.memory(), BANK, c.pictures);
    // The marked first byte shows below that the picture handed over was read from the address in
    // its header.
    t.m.memory().u32(TITLE_BANK_WORD, BANK).u8(DATA, 0xAB);
    StderrCapture err;
    t.frame(1000);
    // The second frame must neither hand the picture over again nor repeat the line, so the look
    // ends whether it found a picture or not.
    t.frame(1001);
    EXPECT_EQ(err.take(), c.line);
    ASSERT_EQ(t.front->pictures.size(), c.handed);
    if (c.handed != 0) {
      // Format 14 is compressed at four bits a pixel in blocks of 8 by 8, so 850 is rounded up to
      // 856: 856 * 480 / 2 = 205440.
      EXPECT_EQ(t.front->pictures[0].size(), 205440u);
      EXPECT_EQ(t.front->pictures[0][0], 0xAB);
    }
  }
}

TEST(TitleBank, WithoutABankItGivesUpAfter120FramesAndAKeptPictureEndsTheLook) {
  {
    Title t;
    StderrCapture err;
    // The run goes five frames past the limit to show that giving up is logged once and not on
    // each later frame.
    for (uint64_t f = 1; f <= 125; ++f) t.frame(f);
    EXPECT_EQ(err.take(),
              "[title] no title bank at 0x80309134: the Options picture is kept when Options is drawn\n");
  }
  Title kept;
  kept.front->picture_loaded = true;
  // The bank is a good one that would be handed over, so the silence below comes from the picture
  // being loaded already.
  test_support::tpl_bank(kept.m.memory(), 0x80A00000, std::vector<TplPicture>(3, {480, 850, 14, 0x80B00000}));
  kept.m.memory().u32(TITLE_BANK_WORD, 0x80A00000);
  StderrCapture quiet;
  kept.frame(1);
  EXPECT_EQ(quiet.take(), "");
  EXPECT_EQ(kept.front->calls_of("keep_options_picture").size(), 0u);
}

TEST(TitleBank, RandomBanksAreLookedAtWithoutHarm) {
  std::vector<uint8_t> bank(4096);
  uint32_t seed = 82;
  for (int round = 0; round < 300; ++round) {
    // The shift comes after the addition and before the assignment, so the shifted value is what
    // seeds the next byte. The fixed start of 82 gives the same banks in each run, which lets a
    // failing round be repeated.
    for (uint8_t& b : bank) b = static_cast<uint8_t>(seed = seed * 1103515245 + 12345 >> 8);
    // A picture count and table that a bank could really have, some rounds.
    if (round % 3 == 0) {
      // The count is the big-endian word at +4, so with its upper bytes zero it runs from 3 to 22.
      // Random bytes would nearly always give a count too large to get as far as the pictures.
      bank[4] = bank[5] = bank[6] = 0;
      bank[7] = static_cast<uint8_t>(3 + round % 20);
      // The table's address becomes 0x80310010, 16 bytes into a bank at 0x80310000, so the entries
      // are read from the random bytes themselves.
      bank[8] = 0x80, bank[9] = 0x31, bank[10] = 0x00, bank[11] = 0x10;
    }
    StderrCapture err;
    EXPECT_EQ(title_bank_fuzz_one(bank.data(), bank.size()), 0);
  }
}

TEST(TitleBank, TheFuzzSeedsRunThroughTheFuzzEntry) {
  CoopMachine m;
  ScopedFakeFront front;
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  // The seeds are found from this folder, so the test fails here when the variable is not set
  // instead of passing without reading a seed.
  ASSERT_NE(source, nullptr);
  const std::filesystem::path folder =
      std::filesystem::path(source) / ".." / ".." / "fuzz" / "corpus" / "title_bank";
  std::string log;
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    StderrCapture err;
    EXPECT_EQ(title_bank_fuzz_one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    // The folder is listed in no fixed order, so the lines of all seeds are joined and the two
    // expected ones are looked for anywhere in them.
    log += err.take();
    ++count;
  }
  EXPECT_GE(count, 4u);
  EXPECT_NE(log.find("[title] the Options picture handed over from the title bank (picture 2 of 3, frame 1)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[title] the title bank has 600 pictures at 0x80310000"), std::string::npos) << log;
}

TEST(CoopArea, TheAreaIsPlayer2sOnlyFromItsCallerWithPlayer2There) {
  Title t;
  coop_state.mod_coop = 1;
  coop_state.p2_object = 0x80800000;
  EXPECT_TRUE(t.reach(0x801538A4, 0x1234, 0, 0x80110A30));
  // The hook answers in r3 itself and returns to the caller, so the game's routine never sees the
  // request of 0x1234.
  EXPECT_EQ(t.m.cpu().gpr[3], 0x82000000u);
  EXPECT_EQ(t.m.cpu().pc, 0x80110A30u);
  coop_state.p2_object = 0;
  EXPECT_FALSE(t.reach(0x801538A4, 0x1234, 0, 0x80110A30));
  EXPECT_EQ(t.m.cpu().gpr[3], 0x1234u);
  coop_state.p2_object = 0x80800000;
  // A return address 4 bytes further on is another call, so the game's routine runs for it even
  // with player 2 there.
  EXPECT_FALSE(t.reach(0x801538A4, 0x1234, 0, 0x80110A34));
}

}  // namespace
