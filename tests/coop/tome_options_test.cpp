// The Tome's Options page on the guest-memory fixture: its twelve game
// routines are recording doubles, and the page is drawn through the real
// dispatcher at the address the installer places the hook.
#include "coop/menus/tome_options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "coop/coop_front_services.h"
#include "coop/coop_install.h"
#include "coop/coop_state.h"
#include "coop/menus/title_hooks.h"
#include "machine/hle/hooks.h"
#include "tests/support/coop_fixture.h"

namespace {

using test_support::CoopMachine;
using test_support::RecordedCall;
using test_support::RoutineDouble;
using test_support::ScopedFakeFront;
using test_support::StderrCapture;
using test_support::TplPicture;

constexpr uint32_t SELECT_ROW = 0x801DD354, DRAW_GAME = 0x801117F4, SET_BANK = 0x801E1B74;
constexpr uint32_t BEGIN = 0x8019D178, TAKE = 0x8019C7C8, DRAW = 0x8019D1A4, SHAPE = 0x8019C9C8;
constexpr uint32_t MARK = 0x8019CC10, CREATE = 0x801DB374, SET_TEXT = 0x801DA8CC, PLACE = 0x801DA9CC;
constexpr uint32_t DELETE = 0x801DA4D8;
constexpr uint32_t ROUTINES[] = {SELECT_ROW, DRAW_GAME, SET_BANK, BEGIN,    TAKE,  DRAW,
                                 SHAPE,      MARK,      CREATE,   SET_TEXT, PLACE, DELETE};
constexpr uint32_t RECORD = 0x80900000;     // the page record (r3)
constexpr uint32_t SELECTION = 0x80901000;  // the record the selected row is read from
constexpr uint32_t BANK = 0x80A00000;       // the Tome's picture bank
constexpr uint32_t PAGE_DATA = 0x80B00000;
constexpr uint32_t KEPT_BANK = 0x80C00000;  // the bank current before the plaques
constexpr uint32_t LR = 0x80101000;
constexpr uint32_t NONE = 0xFFFFFFFF;

struct Tome {
  CoopMachine m;
  ScopedFakeFront front;
  std::vector<std::unique_ptr<RoutineDouble>> routines;

  // The page as the game has it: the Options page current, row `selected`
  // lit, the Tome's bank with picture 27 as `page_picture`.
  explicit Tome(int32_t selected = 6, TplPicture page_picture = {480, 432, 14, PAGE_DATA}) {
    for (uint32_t address : ROUTINES) routines.push_back(std::make_unique<RoutineDouble>(m.get(), address));
    routine(SET_BANK).set_result(KEPT_BANK);
    routine(CREATE).set_result(0x80D00000);
    hook_place_replace(0x80101980, tome_options_draw_hook);
    hook_place_notify(0x801016D8, tome_options_leave_hook);
    m.memory().u32(CoopMachine::sdata(-24304), 0x80101980).u32(CoopMachine::sdata(-24544), SELECTION);
    m.memory().u32(SELECTION + 12, static_cast<uint32_t>(selected)).u32(CoopMachine::sdata(-24316), BANK);
    std::vector<TplPicture> pictures(28, {64, 64, 14, PAGE_DATA});
    pictures[27] = page_picture;
    test_support::tpl_bank(m.memory(), BANK, pictures);
    for (int r = 0; r < 4; ++r)
      m.memory().words(0x8023A130 + 8 * r, {uint32_t(100 + r) << 16 | uint32_t(40 * r), 50 << 16 | 30});
  }
  RoutineDouble& routine(uint32_t address) {
    for (auto& r : routines) {
      if (r->address() == address) return *r;
    }
    throw std::logic_error("no such routine");
  }
  bool draw() {
    test_support::routine_call_record_clear();
    m.cpu().pc = 0x80101980;
    m.cpu().lr = LR;
    m.cpu().gpr[3] = RECORD;
    return hle_dispatch(m.get(), 0x80101980);
  }
  void leave() {
    m.cpu().pc = 0x801016D8;
    hle_dispatch(m.get(), 0x801016D8);
  }
  // The calls of the last draw as {routine, arguments...} rows.
  std::vector<std::vector<uint32_t>> calls(size_t arguments = 7) {
    std::vector<std::vector<uint32_t>> rows;
    for (const RecordedCall& c : test_support::routine_call_record()) {
      std::vector<uint32_t> row = {c.address};
      row.insert(row.end(), c.call.r.begin(), c.call.r.begin() + static_cast<long>(arguments));
      rows.push_back(row);
    }
    return rows;
  }
};

uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

TEST(TomeOptions, Player1sPageDrawsFivePlaquesFromTheMarkerBankAsTabled) {
  Tome t;
  StderrCapture err;
  EXPECT_TRUE(t.draw());  // the game's own page routine does not run
  EXPECT_EQ(t.m.cpu().pc, LR);
  EXPECT_EQ(err.take(), "");
  // The marker bank in guest memory, as the texture hook will find it.
  auto& mem = t.m.memory();
  EXPECT_EQ(mem.get32(0x822F1000), TPL_MAGIC);
  EXPECT_EQ(mem.get32(0x822F1004), 5u);
  EXPECT_EQ(mem.get32(0x822F1008), 0x822F100Cu);
  for (uint32_t i = 0; i < 5; ++i) {
    const uint32_t header = 0x822F1034 + 36 * i;
    EXPECT_EQ(mem.get32(0x822F100C + 8 * i), header);
    EXPECT_EQ(mem.get32(0x822F1010 + 8 * i), 0u);
    EXPECT_EQ(mem.get16(header), 64);
    EXPECT_EQ(mem.get16(header + 2), 280);
    EXPECT_EQ(mem.get32(header + 4), 14u);
    EXPECT_EQ(mem.get32(header + 8), 0x822F1100 + 8960 * i);
    EXPECT_EQ(mem.get32(header + 20), 1u);
    EXPECT_EQ(mem.get32(header + 24), 1u);
    EXPECT_EQ(mem.get8(header + 35), 1);
    EXPECT_EQ(mem.get8(0x822F1100 + 8960 * i), 0x40 + i);
    EXPECT_EQ(mem.get8(0x822F1100 + 8960 * i + 8959), 0x40 + i);
  }
  EXPECT_EQ(mem.get32(0x822F10F0), (2u << 8) ^ TOME_SIGNATURE_KEY);
  EXPECT_EQ(mem.get32(0x822F0408), NONE);
  EXPECT_EQ(t.front->calls_of("keep_options_page_picture"),
            (std::vector<std::string>{"keep_options_page_picture 432x480"}));
  ASSERT_EQ(t.front->pictures.size(), 1u);
  EXPECT_EQ(t.front->pictures[0].size(), 103680u);

  // The game's part, the plaques between the bank's change and its return,
  // then the mark on row 6.
  std::vector<std::vector<uint32_t>> expected = {
      {DRAW_GAME, 0, RECORD, 0, 0, 0, 0, 0},
      {SET_BANK, 0x822F1000, 0, 0, 0, 0, 0, 0},
      {BEGIN, 0x80254D10, 0, 0, 0, 0, 0, 0},
  };
  uint32_t k = 0;
  for (const TomeOptionRow& r : tome_option_rows()) {
    expected.push_back({TAKE, 0x822F0408, 0, k++, 0x80000000, 0, 0, 0});
    expected.push_back({DRAW, u(r.x - 8), u(r.y - 3), u(r.x + 132), u(r.y + 37), NONE, 0, 5});
  }
  expected.push_back({SET_BANK, KEPT_BANK, 0, 0, 0, 0, 0, 0});
  expected.push_back({MARK, 226, 173, 122, 32, NONE, 3, 0});
  auto calls = t.calls();
  for (auto& row : calls) {
    // Arguments past each routine's own are whatever the registers held.
    const size_t used = row[0] == DRAW        ? 7
                        : row[0] == MARK      ? 6
                        : row[0] == TAKE      ? 4
                        : row[0] == DRAW_GAME ? 2
                                              : 1;
    for (size_t i = 1 + used; i < row.size(); ++i) row[i] = 0;
  }
  EXPECT_EQ(calls, expected);
  // The plaques' first draw: the first row's rectangle.
  EXPECT_EQ(tome_option_rows()[0].x, 226);

  // The bank is this version's now: the next draw leaves it as it is.
  mem.u8(0x822F1100, 0x99);
  t.draw();
  EXPECT_EQ(mem.get8(0x822F1100), 0x99);
  EXPECT_EQ(t.front->calls_of("make_plaque_marker").size(), 5u);
}

TEST(TomeOptions, Player2sPageShowsOnlyCharactersAtTheMiddleAndKeepsTheCursorThere) {
  Tome t(6);
  coop_state.p2_equipment_swapped = 1;
  EXPECT_TRUE(t.draw());
  const auto calls = t.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<uint32_t>{SELECT_ROW, RECORD, 4, 0, 0, 0, 0, 0}));
  std::vector<std::vector<uint32_t>> draws;
  for (const auto& c : calls) {
    if (c[0] == DRAW || c[0] == TAKE || c[0] == MARK) draws.push_back(c);
  }
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0][3], 0u);  // marker 0
  EXPECT_EQ(std::vector<uint32_t>(draws[1].begin(), draws[1].begin() + 5),
            (std::vector<uint32_t>{DRAW, 284, 128, 424, 168}));
  EXPECT_EQ(std::vector<uint32_t>(draws[2].begin(), draws[2].begin() + 5),
            (std::vector<uint32_t>{MARK, 292, 131, 122, 32}));
}

TEST(TomeOptions, AMarkerBankOfAnotherPlaquesVersionIsWrittenAgainBeforeTheFirstDraw) {
  Tome t;
  auto& mem = t.m.memory();
  mem.u32(0x822F1000, TPL_MAGIC).u32(0x822F10F0, (1u << 8) ^ TOME_SIGNATURE_KEY).u8(0x822F1100, 0x99);
  t.draw();
  EXPECT_EQ(mem.get32(0x822F10F0), (2u << 8) ^ TOME_SIGNATURE_KEY);
  EXPECT_EQ(mem.get8(0x822F1100), 0x40);
  // Written before the bank is handed to the game.
  const auto& record = test_support::routine_call_record();
  ASSERT_GE(record.size(), 2u);
  EXPECT_EQ(record[1].address, SET_BANK);
  EXPECT_EQ(t.front->calls_of("make_plaque_marker").size(), 5u);
}

TEST(TomeOptions, APagePictureOfAnotherShapeGivesTheWordsWhoseTextsFollowTheCursor) {
  Tome t(5, {480, 400, 14, PAGE_DATA});
  t.m.memory().u32(CoopMachine::sdata(-24308), 0x801016D8);
  StderrCapture err;
  t.draw();
  EXPECT_EQ(err.take(),
            "[plaques] the Options page picture isn't 432x480 CMPR here (400x480, format 14): the words "
            "instead\n");
  StderrCapture later;
  EXPECT_EQ(t.m.memory().get32(0x822F0400), 0xF0DDB040u);
  EXPECT_EQ(t.m.memory().get32(0x822F0404), 0x2E1A0CE0u);
  size_t shapes = 0;
  for (const auto& c : t.calls()) shapes += c[0] == SHAPE;
  EXPECT_EQ(shapes, 10u);
  EXPECT_EQ(t.routine(CREATE).calls().size(), 5u);
  auto strengths = [&] {
    std::vector<uint32_t> s;
    for (const auto& c : t.calls()) {
      if (c[0] == SET_TEXT) s.push_back(c[6]);
    }
    return s;
  };
  EXPECT_EQ(strengths(), (std::vector<uint32_t>{170, 255, 170, 170, 170}));
  const uint32_t text = 0x822F0000 + 64;  // row 5's
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.m.memory().host(text, 64)) + 12), "Save States");
  // The same row again: no text is set again; another row: all once more.
  t.draw();
  EXPECT_TRUE(strengths().empty());
  t.m.memory().u32(SELECTION + 12, 8);
  t.draw();
  EXPECT_EQ(strengths(), (std::vector<uint32_t>{170, 170, 170, 170, 255}));
  EXPECT_EQ(t.routine(CREATE).calls().size(), 5u);
  // The page's leave frees them; the next draw makes them again.
  t.leave();
  EXPECT_EQ(t.routine(DELETE).calls().size(), 5u);
  t.draw();
  EXPECT_EQ(t.routine(CREATE).calls().size(), 10u);
  // The state is kept for the run: the message came once.
  EXPECT_EQ(later.take(), "");
}

TEST(TomeOptions, ABankPictureHeaderPastRamGivesTheWordsWithoutAWord) {
  Tome t(2, {480, 432, 14, PAGE_DATA, 0x82FFFFF0});
  StderrCapture err;
  t.draw();
  EXPECT_EQ(err.take(), "");
  EXPECT_TRUE(t.front->calls_of("keep_options_page_picture").empty());
  // The game's own row 2 is marked with the game's rectangle.
  const auto calls = t.calls();
  EXPECT_EQ(std::vector<uint32_t>(calls.back().begin(), calls.back().begin() + 5),
            (std::vector<uint32_t>{MARK, 102, 80, 50, 30}));
}

TEST(TomeOptions, WithoutThePictureArtsMarkersThePageShowsTheWords) {
  Tome t;
  coop_front_services_reset();
  StderrCapture err;
  EXPECT_TRUE(t.draw());
  EXPECT_EQ(err.take(), "[plaques] no plaque pictures in this build: the words instead\n");
  size_t shapes = 0, plaques = 0;
  for (const auto& c : t.calls()) {
    shapes += c[0] == SHAPE;
    plaques += c[0] == DRAW;
  }
  EXPECT_EQ(shapes, 10u);
  EXPECT_EQ(plaques, 0u);
  EXPECT_EQ(t.m.memory().get32(0x822F1000), 0u);
}

TEST(TomeOptions, ThePageIsTheGamesOwnInPlayer2sCopyTurnAndOffTheOptionsPage) {
  Tome t;
  coop_tome_copy_turn = 1;
  coop_state.p2_tome_open = 1;
  EXPECT_FALSE(t.draw());
  coop_tome_copy_turn = 0;
  t.m.memory().u32(CoopMachine::sdata(-24304), 0x80101000);
  EXPECT_FALSE(t.draw());
  EXPECT_TRUE(t.calls().empty());
}

}  // namespace
