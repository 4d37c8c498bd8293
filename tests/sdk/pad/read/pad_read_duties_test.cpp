// PADRead's per-frame duties frame by frame on the guest-memory fixture, with
// fakes for the co-op world and the front end: the disc-name repair, the
// sanity tick, the room-change timing and change-hold traces, the title
// automation's row presses and the memory watch.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/boot/disc_image.h"
#include "machine/hle/host_hooks.h"
#include "sdk/pad/read/pad_both_table.h"
#include "sdk/pad/read/pad_frame_traces.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "sdk/pad/read/pad_title.h"
#include "sdk/upper_hooks.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/sdk_fixture.h"

namespace {

using test_support::ScopedEnv;
using test_support::SdkTestMachine;

// PADRead gets this guest address as its argument and writes the pad states there, so buttons()
// can read port 0 from its first two bytes.
constexpr uint32_t ARRAY = 0x80400000;
// This stack pointer lies outside the monitor's stack range, so a read made with it counts as the
// game's own.
constexpr uint32_t GAME_STACK = 0x80300000;
constexpr uint32_t R13 = 0x80680000;
// Both list hooks hand out this address, so words that a test lays out here become player 1's
// node.
constexpr uint32_t NODE = 0x80700000;

// State behind the fake hooks. The lambdas capture nothing, so they reach the running test's copy
// through the fakes pointer, which must be set before PADRead is called.
struct Fakes {
  PadCoopView view{};
  PadState host[4]{};
  int ticks = 0;
  PadChangeTiming timing{};
  std::vector<std::string> reports;
  uint64_t end_stamp = 0;
  PadChangeHold hold{};
  int hold_ends = 0;
  TitlePageRequest page{};
  uint32_t close_count = 0;
  int32_t answer = -1;
};
Fakes* fakes = nullptr;

const SdkUpperHooks fake_upper = [] {
  SdkUpperHooks t{};
  // The caller gets a copy of the view, and changes reach f_.view only when they come back through
  // pad_coop_put.
  t.pad_coop_get = [](Machine*, PadCoopView* v) {
    *v = fakes->view;
    return true;
  };
  t.pad_coop_put = [](const PadCoopView* v) { fakes->view = *v; };
  t.coop_player_list_node = [](Machine*) { return NODE; };
  t.coop_p1_object = [](Machine*) { return NODE; };
  t.sanity_effect_repeat_tick = [](Machine*) { ++fakes->ticks; };
  t.change_time_get = [](PadChangeTiming* timing) {
    *timing = fakes->timing;
    return true;
  };
  t.change_time_set_end = [](uint64_t stamp) { fakes->end_stamp = stamp; };
  // Clearing pending ends the measurement, so a later read does not report it a second time.
  t.change_time_report = [](const char* suffix) {
    fakes->reports.push_back(suffix);
    fakes->timing.pending = false;
  };
  t.change_hold_get = [](PadChangeHold* hold) {
    *hold = fakes->hold;
    return true;
  };
  // Closing the hold here is what lets the test expect exactly one end, however many frames
  // follow.
  t.change_hold_end = [] {
    ++fakes->hold_ends;
    fakes->hold.open = false;
  };
  t.title_page_request_get = [](TitlePageRequest* r) {
    *r = fakes->page;
    return true;
  };
  t.title_page_request_end = [] { fakes->page.pending = false; };
  t.page_close_count = [] { return fakes->close_count; };
  t.take_pick_answer = [] { return fakes->answer; };
  return t;
}();

class PadReadDuties : public ::testing::Test {
 protected:
  // The state kept between reads is reset first, so a test does not start with what the one before
  // it left. The owner is set to -1 by hand because a zero-filled view would name an owner.
  PadReadDuties() {
    fakes = &f_;
    pad_read_road_reset();
    sdk_upper_hooks_install(&fake_upper);
    HostHooks hooks{};
    hooks.pad_read = [](uint8_t* states) {
      std::memcpy(states, fakes->host, sizeof fakes->host);
      return 1u;
    };
    host_hooks_install(&hooks);
    f_.view.tome_owner = -1;
    m_.cpu().gpr[13] = R13;
  }
  // The fakes pointer goes last, because the hooks dereference it and must be uninstalled before
  // it becomes null.
  ~PadReadDuties() override {
    pad_read_road_reset();
    host_hooks_clear();
    sdk_upper_hooks_install(nullptr);
    fakes = nullptr;
  }

  // One frame's read. The time base moves on by one frame's ticks, so frame_number() grows by one,
  // and the stack pointer decides whether the read is the game's or the monitor's.
  void frame(uint32_t stack = GAME_STACK) {
    m_.cpu().tb += TB_TICKS_PER_FRAME;
    m_.cpu().gpr[1] = stack;
    m_.call("PADRead", {ARRAY});
  }
  uint64_t frame_number() { return m_.cpu().tb / TB_TICKS_PER_FRAME; }
  uint16_t buttons() { return m_.memory().get16(ARRAY); }
  // Frames run with the log captured.
  std::string frames(int count, uint32_t stack = GAME_STACK) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < count; ++i) frame(stack);
    return testing::internal::GetCapturedStderr();
  }

  Fakes f_;
  SdkTestMachine m_;
};

// The first normal read finds the name and takes a copy of it. After the wipe the monitor's read
// must leave the zeros alone, and the next normal read restores the bytes from that copy.
TEST_F(PadReadDuties, TheDiscNameIsPutBackFromItsCopyAndNeverOnTheMonitorsRead) {
  m_.memory().c_string(0x80000000, "GKVP01").u32(0x8000001C, 0xC2339F3D).u32(0x8000002C, 7);
  EXPECT_EQ(frames(1), "");
  // 48 bytes is 0x30, so the wipe reaches through 0x8000002F and takes the last word checked, at
  // 0x8000002C, with it.
  m_.memory().fill(0x80000000, 48, 0);
  EXPECT_EQ(frames(1, MONITOR_STACK_BEGIN + 0x40).find("[boot]"), std::string::npos);
  EXPECT_EQ(m_.memory().get32(0x80000000), 0u);
  const std::string log = frames(1);
  EXPECT_NE(
      log.find("[boot] the disc's name at 0x80000000 was lost (a pad read's wipe, or a state made with it): "
               "put back (frame"),
      std::string::npos)
      << log;
  EXPECT_EQ(m_.memory().get32(0x80000000), 0x474B5650u);  // "GKVP"
  EXPECT_EQ(m_.memory().get32(0x8000001C), 0xC2339F3Du);
  // The 7 shows that the copy was used: a repair from the disc writes 1 to this word, as the next
  // test expects.
  EXPECT_EQ(m_.memory().get32(0x8000002C), 7u);
}

TEST_F(PadReadDuties, WithoutACopyTheNameComesFromTheDiscWithTheBootWords) {
  // No disc and no copy: nothing to put back, and nothing said.
  EXPECT_EQ(frames(2), "");
  // The word is still zero, so the boot words are not written either when there is no source for
  // the name.
  EXPECT_EQ(m_.memory().get32(0x80000020), 0u);

  const std::string path = ::testing::TempDir() + "kv_pad_disc_name.iso";
  test_support::DiscImageBuilder().write(path);
  ASSERT_TRUE(disc_open(path.c_str()));
  // The repair has to happen while the disc is open. This one frame does it, and the disc can then
  // be closed before the checks.
  const std::string log = frames(1);
  disc_close();
  EXPECT_NE(log.find("put back from the disc (frame"), std::string::npos) << log;
  const uint8_t* name = m_.memory().host(0x80000000, 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name), 6), "GKVP01");
  // A repair from the disc fills the four words from 0x20 to 0x2F as well as the six characters of
  // the name.
  EXPECT_EQ(m_.memory().get32(0x80000020), 0x0D15EA5Eu);
  EXPECT_EQ(m_.memory().get32(0x80000024), 1u);
  EXPECT_EQ(m_.memory().get32(0x80000028), 0x01800000u);
  EXPECT_EQ(m_.memory().get32(0x8000002C), 1u);
  EXPECT_EQ(frames(1), "");  // the name is there again: its copy is taken
}

// Five reads in all, of which the two on the monitor's stack must not tick, so the count is 3.
TEST_F(PadReadDuties, TheSanityTickRunsOnNormalReadsAlone) {
  frames(3);
  frames(2, MONITOR_STACK_BEGIN + 0x40);
  EXPECT_EQ(f_.ticks, 3);
}

TEST_F(PadReadDuties, RoomChangeTimingEndsOnThePresentOrAfterSixHundredFrames) {
  ScopedEnv env;
  env.set("KV_CHANGE_TIME", "1");
  // A fixed start makes the frame numbers easy to follow: the next read is frame 1001, which is 11
  // frames after the tail at 990.
  m_.cpu().tb = 1000 * TB_TICKS_PER_FRAME;
  f_.timing = {true, true, 990};
  frames(1);
  // An empty suffix marks a measurement that ended normally, on the present.
  ASSERT_EQ(f_.reports, std::vector<std::string>{""});
  EXPECT_NE(f_.end_stamp, 0u);

  f_.reports.clear();
  frames(1);
  // The frame is now 1002, so the tail is set to 1003 - 600 = 403. Read 1003 is exactly 600 past
  // it and still waits; read 1004 is 601 past it and gives up.
  f_.timing = {true, false, frame_number() + 1 - 600};
  frames(1);  // 600 after the tail: still waiting
  EXPECT_TRUE(f_.reports.empty());
  frames(1);
  ASSERT_EQ(f_.reports,
            std::vector<std::string>{" (unfinished: no present after the tail within 600 frames)"});
  // A frame before the tail (a load went back) ends it too.
  f_.timing = {true, false, frame_number() + 50};
  // This is read 1005 against a tail at 1054. The reports were not cleared after the last check,
  // so the count goes from 1 to 2.
  frames(1);
  EXPECT_EQ(f_.reports.size(), 2u);
}

// Builds a list of three nodes, opens a hold that tracks room 9 and follows the trace from its
// first rows to its timeout.
TEST_F(PadReadDuties, ChangeHoldRowsNameThePlayersAndTheTrackedRoomsThenEnd) {
  ScopedEnv env;
  env.set("KV_CHANGE_HOLD", "1");
  // The list head sits at a signed offset from r13. The cast wraps modulo 2^32, so the sum is
  // 0x80680000 - 0x4E20 = 0x8067B1E0.
  constexpr int32_t LIST = -20000;
  constexpr uint32_t NODE2 = NODE + 0x100;
  constexpr uint32_t NODE3 = NODE + 0x200;
  constexpr uint32_t OBJECT = 0x80710000;
  f_.view.list_offset = LIST;
  f_.view.p2_object = NODE2;
  m_.memory().u32(R13 + static_cast<uint32_t>(LIST), NODE);
  const uint32_t nodes[3] = {NODE, NODE2, NODE3};
  const int32_t rooms[3] = {4, 9, 9};
  // A node links to the next at +4, with 0 at the end of the list, and points to its object at
  // +52. The object starts with its position and holds its room at +592.
  for (int i = 0; i < 3; ++i) {
    const uint32_t object = OBJECT + 0x1000 * i;
    m_.memory()
        .u32(nodes[i] + 4, i < 2 ? nodes[i + 1] : 0)
        .u32(nodes[i] + 16, 100 + i)
        .u32(nodes[i] + 52, object)
        .floats(object, {1.0f * i, 2.0f, 3.0f})
        .u32(object + 592, static_cast<uint32_t>(rooms[i]));
  }
  // Bit 0x8 of the word at +28 is printed as "hold 1" and the byte at +32 as "+32 5". The first
  // node leaves both zero and prints "hold 0 +32 0".
  m_.memory().u32(NODE3 + 28, 0x8).u8(NODE3 + 32, 5);
  // The ticket is dated to the coming read, so that read is frame 0 of the hold. Only room 9 is
  // tracked.
  f_.hold = {true, frame_number() + 1, 0, {9, -1, -1}};
  std::string log = frames(1);
  EXPECT_NE(log.find("[change-hold] frame "), std::string::npos) << log;
  // Player 1 gets a row although room 4 is not tracked. "step first" stands where there is no
  // earlier position to measure from.
  EXPECT_NE(
      log.find(
          "[change-hold]   P1 100 room 4 type 0 state 0 after - health - hold 0 +32 0 at 0 2 3 step first"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("[change-hold]   P2 101 room 9"), std::string::npos) << log;
  // Node 102 is neither player; it has a row because it is in the tracked room 9.
  EXPECT_NE(
      log.find("[change-hold]   102 room 9 type 0 state 0 after - health - hold 1 +32 5 at 2 2 3 step first"),
      std::string::npos)
      << log;
  // The third object moves from (2, 2, 3) to (5, 6, 3). The differences are 3, 4 and 0, so the
  // step printed is 5.0.
  m_.memory().floats(OBJECT + 0x2000, {5.0f, 6.0f, 3.0f});
  log = frames(1);
  EXPECT_NE(log.find("   102 room 9 type 0 state 0 after - health - hold 1 +32 5 at 5 6 3 step 5.0"),
            std::string::npos)
      << log;
  // Past the tenth frame only every third one has rows.
  frames(10);
  log = frames(1);
  // The reads so far were frames 0, 1 and 2 to 11 of the hold, so this one is frame 12. It divides
  // by three, and rows are expected.
  const bool third = (frame_number() - f_.hold.ticket_frame) % 3 == 0;
  EXPECT_EQ(log.find("[change-hold] frame") != std::string::npos, third) << log;
  // With no room change in 600 more frames the trace gives up on the ticket and closes the hold
  // once.
  log = frames(600);
  EXPECT_NE(log.find("(no change came of the ticket)"), std::string::npos);
  EXPECT_EQ(f_.hold_ends, 1);
}

TEST_F(PadReadDuties, TheTitleRowIsPressedAfterTwentyQuietReadsAndDroppedAfterASecond) {
  ScopedEnv env;
  env.set("KV_TITLE_RESUME", "start").unset("KV_TITLE_STATE");
  // The cursor starts on row 1, so the 0 found later must have been written by the automation.
  m_.memory().u32(TITLE_MENU_CURSOR, 1);
  std::string log = frames(5);  // no main menu yet
  EXPECT_NE(log.find("[title] started again by the Solo / Co-op page: Start Game once the title is up"),
            std::string::npos)
      << log;
  // State 7 is the title's main menu, and the quiet reads are counted from here: nineteen press
  // nothing and the twentieth presses A.
  m_.memory().u8(TITLE_MENU_STATE, 7);
  log = frames(19);
  EXPECT_EQ(buttons(), 0);
  log = frames(1);
  EXPECT_NE(log.find("[title] Start Game, solo (started again for it): A pressed for it"), std::string::npos)
      << log;
  EXPECT_EQ(m_.memory().get32(TITLE_MENU_CURSOR), 0u);
  EXPECT_EQ(buttons(), PAD_BUTTON_A);
  // A is held for three reads and released for three, then pressed again. The first read of the
  // cycle was the one above, so the list starts with its second.
  std::vector<uint16_t> seen;
  for (int i = 0; i < 6; ++i) {
    frames(1);
    seen.push_back(buttons());
  }
  EXPECT_EQ(seen, (std::vector<uint16_t>{PAD_BUTTON_A, PAD_BUTTON_A, 0, 0, 0, PAD_BUTTON_A}));
  // Counting the first press as read 0, these end on read 66. That would be the start of another
  // press, as 66 divides by six, so the 0 below proves that the press was dropped.
  log = frames(60);
  EXPECT_NE(log.find("[title] the A for Start Game dropped: a second went by"), std::string::npos) << log;
  EXPECT_EQ(buttons(), 0);
}

TEST_F(PadReadDuties, TheTitleRowWaitsWhileTheGamesMenuPageHoldsThePad) {
  ScopedEnv env;
  env.set("KV_TITLE_RESUME", "load");
  m_.memory().u8(TITLE_MENU_STATE, 7);
  f_.view.page_hold = true;
  f_.view.page_hold_current = true;
  // Forty reads are twice the quiet time needed, yet the cursor keeps its 0; a press for Load Game
  // would have set it to 1.
  frames(40);
  EXPECT_EQ(m_.memory().get32(TITLE_MENU_CURSOR), 0u);
  // Only the current flag is cleared. The twenty quiet reads count from this point, so the time
  // spent behind the page does not shorten them.
  f_.view.page_hold_current = false;  // the page closed
  std::string log = frames(20);
  EXPECT_NE(log.find("[title] the pad is the game's again"), std::string::npos);
  EXPECT_NE(log.find("[title] Load Game, solo (started again for it)"), std::string::npos) << log;
  EXPECT_EQ(m_.memory().get32(TITLE_MENU_CURSOR), 1u);
  // Leaving the main menu drops the press.
  m_.memory().u8(TITLE_MENU_STATE, 3);
  log = frames(1);
  EXPECT_NE(log.find("dropped: the title left its main menu"), std::string::npos) << log;
}

// The request names row 1 and the close count at its opening, 5. While the count is still 5 the
// page is open; at 6 it has closed, and the answer is then taken and the request ended.
TEST_F(PadReadDuties, TheSoloCoopPagesAnswerPressesItsRowOrSaysWhyNot) {
  struct Row {
    int32_t answer;
    const char* line;
    bool pressed;
  };
  // Answer 3 belongs to the requested row and is pressed at once. Answer -1 means no pick, and 0
  // belongs to a different row, so neither may press A.
  const Row rows[] = {
      {3, "[title] Load Game, co-op: A pressed for it", true},
      {-1, "[title] the Solo / Co-op page closed with no pick: the main menu, Load Game lit", false},
      {0, "[title] the Solo / Co-op answer was for another row (0): nothing pressed", false},
  };
  m_.memory().u8(TITLE_MENU_STATE, 7).u32(TITLE_MENU_CURSOR, 1);
  for (const Row& r : rows) {
    f_.page = {true, 1, 5};
    f_.close_count = 5;
    f_.answer = r.answer;
    EXPECT_EQ(frames(3), "");  // the page is still open
    f_.close_count = 6;
    const std::string log = frames(1);
    EXPECT_NE(log.find(r.line), std::string::npos) << log;
    EXPECT_FALSE(f_.page.pending);
    EXPECT_EQ(buttons(), r.pressed ? PAD_BUTTON_A : 0) << r.answer;
    // A press lasts up to a second. These reads let it run out, so the next case starts with no A
    // held and a quiet log.
    frames(70);
  }
}

TEST_F(PadReadDuties, TheMemoryWatchReportsWordsThatChangedDuringBAndWentBack) {
  ScopedEnv env;
  env.set("KV_COOP_WATCH", "1");
  f_.view.installer_found = true;
  constexpr uint32_t BACK = WATCH_GLOBAL_BASE + 0x100;
  constexpr uint32_t FOR_GOOD = WATCH_GLOBAL_BASE + 0x200;
  constexpr uint32_t OBJECT = 0x80710000;
  // Three watched words: a global that will go back, a global that will stay changed, and one in
  // player 1's object, reached through the pointer at +52.
  m_.memory().u32(NODE + 52, OBJECT).u32(BACK, 1).u32(FOR_GOOD, 5).u32(OBJECT + 8, 0x11);
  frames(45);  // history
  f_.host[0].buttons = PAD_BUTTON_B;
  EXPECT_EQ(frames(1), "[watch] B pressed\n");
  f_.host[0].buttons = 0;
  // All three words change after the press, so these are the values kept as "during".
  m_.memory().u32(BACK, 2).u32(FOR_GOOD, 6).u32(OBJECT + 8, 0x22);
  EXPECT_EQ(frames(134), "[watch] during kept; walk to finish\n");
  // FOR_GOOD keeps its 6 on purpose, so it must be missing from the report.
  m_.memory().u32(BACK, 1).u32(OBJECT + 8, 0x11);
  f_.host[0].stick_x = 40;  // 40 * 40 = 1600: still the centre
  EXPECT_EQ(frames(40), "");
  // 1600 + 1 = 1601 takes the stick past the centre. The report then comes on the thirtieth read
  // of walking, after 29 silent ones.
  f_.host[0].stick_y = 1;
  EXPECT_EQ(frames(29), "");
  EXPECT_EQ(frames(1),
            "[watch] global +0x100 (0x80500100): 00000001 -> 00000002 -> back\n"
            "[watch] object +0x8 (0x80710008): 00000011 -> 00000022 -> back\n"
            "[watch] 2 word(s); press B again for another\n");
}

TEST_F(PadReadDuties, TheBothPlayersTableWritesOneRowAFrame) {
  const std::string path = ::testing::TempDir() + "kv_pad_both.tsv";
  // A file left by an earlier run could upset the exact row count below.
  std::filesystem::remove(path);
  ScopedEnv env;
  env.set("KV_BOTH", path.c_str());
  constexpr uint32_t OBJECT = 0x80710000;
  m_.memory()
      .u32(NODE + 52, OBJECT)
      .u32(NODE + 24, 3)
      .floats(OBJECT, {1.5f, -2.0f, 3.25f})
      .u32(OBJECT + 592, 12);
  m_.memory().u32(ROOM_ENTRY_WORD, 0xABCD);
  f_.host[0].buttons = PAD_BUTTON_A;
  f_.host[0].stick_x = -5;
  frames(1);
  m_.cpu().gpr[1] = GAME_STACK;
  // The time base does not move here, so this read belongs to the frame already written and must
  // add no row.
  m_.call("PADRead", {ARRAY});  // a second read in the same frame
  frames(1);
  // The table has to be closed before it is read back, or rows could still be sitting in its
  // buffer.
  pad_read_road_reset();  // closes the table

  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream cells(line);
    // getline yields no cell after a trailing tab, so a row with an empty last column would come
    // out as 72 fields and fail the check.
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    rows.push_back(fields);
  }
  // A header and two rows from three reads. The sizes are asserted because the code below indexes
  // into them.
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(rows[0].size(), 73u);
  EXPECT_EQ(rows[0][0], "frame");
  EXPECT_EQ(rows[0][72], "p2room");
  for (size_t r = 1; r < rows.size(); ++r) ASSERT_EQ(rows[r].size(), 73u) << r;
  const auto& row = rows[1];
  // Looks a value up by its header name, so the checks do not depend on column order. An unknown
  // name gives "?", which matches none of the expected values.
  auto column = [&](const char* name) {
    for (size_t i = 0; i < rows[0].size(); ++i)
      if (rows[0][i] == name) return row[i];
    return std::string("?");
  };
  EXPECT_EQ(std::stoull(rows[2][0]), std::stoull(row[0]) + 1);
  EXPECT_EQ(column("entry"), "0x0000ABCD");
  EXPECT_EQ(column("p1x"), "1.5");
  // 3.25 is exact in binary, so printing one decimal is a tie, and it goes to the even digit: 3.2.
  EXPECT_EQ(column("p1z"), "3.2");
  EXPECT_EQ(column("p1st"), "3");
  EXPECT_EQ(column("p1hp"), "-1");
  EXPECT_EQ(column("p1room"), "12");
  // There is no player 2 object here, so its columns hold fill values: 0.0 for a coordinate, -1
  // for the state and 0 for the room.
  EXPECT_EQ(column("p2x"), "0.0");
  EXPECT_EQ(column("p2st"), "-1");
  EXPECT_EQ(column("p2room"), "0");
  EXPECT_EQ(column("p1b"), "0x100");
  EXPECT_EQ(column("p1sx"), "-5");
  EXPECT_EQ(column("owner"), "-1");
  std::filesystem::remove(path);
}

}  // namespace
