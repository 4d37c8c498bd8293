// The sanity-effect tester on the fixture: its list and names, the sanity
// meter set through the game's routines (an unforced set only lowers it),
// the door level the menus step, the replay of a door script, the hooks
// that follow an effect (silent with co-op on), the rule check and the
// effects-off switch, the log in both sinks, and a program that is not
// the game.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "coop/turn/sanity_driver.h"
#include "tests/coop/sanity_world.h"

namespace {

namespace fs = std::filesystem;
using namespace sanity_test;
using test_support::StderrCapture;

// A fresh working folder for one test's logs/.
class ScopedWorkFolder {
 public:
  ScopedWorkFolder() : before_(fs::current_path()) {
    // mkdtemp writes the unique name over the six X's in place, so this has to be a writable array
    // and not a pointer to a literal.
    char name[] = "/tmp/sanity-logs-XXXXXX";
    folder_ = mkdtemp(name);
    fs::current_path(folder_);
  }
  ~ScopedWorkFolder() {
    // The working folder belongs to the whole process, so it is put back before the temporary one
    // is removed. The error_code overload keeps a failed removal from throwing out of a
    // destructor.
    fs::current_path(before_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // A copy would remove the same folder and restore the working folder a second time.
  ScopedWorkFolder(const ScopedWorkFolder&) = delete;
  ScopedWorkFolder& operator=(const ScopedWorkFolder&) = delete;
  // A file that does not exist reads as an empty string, so a search in it fails as an ordinary
  // expectation.
  std::string file(const char* name) const {
    std::ifstream in(folder_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  const fs::path& folder() const { return folder_; }

 private:
  fs::path before_;
  fs::path folder_;
};

TEST(SanityTester, TheListAndTheNames) {
  // 35 fits the effect numbers 1 to 38 less 2, 3 and 37, which the next test plays as effects
  // without a row.
  ASSERT_EQ(sanity_test_count(), 35);
  int32_t last = 0;
  for (int32_t row = 0; row < sanity_test_count(); ++row) {
    const int32_t e = sanity_test_effect_id(row);
    // Starting from 0 and strictly rising: the numbers are positive, sorted and without
    // duplicates, and test_row_of must turn each back into its row.
    EXPECT_GT(e, last);
    EXPECT_EQ(sanity::test_row_of(e), row);
    EXPECT_EQ(sanity_effect_name(e), sanity_test_effect_name(row));
    EXPECT_FALSE(sanity_test_effect_text(row).empty());
    last = e;
  }
  struct Name {
    int32_t effect;
    const char* name;
  };
  for (const Name n : {Name{1, "Bleeding walls"}, Name{2, "(no name)"}, Name{3, "(no name)"},
                       Name{22, "Walk on ceiling"}, Name{37, "(no name)"}, Name{38, "Footstep trail"},
                       Name{0, "(no name)"}, Name{39, "(no name)"}, Name{-1, "(no name)"}}) {
    EXPECT_STREQ(sanity_effect_name(n.effect), n.name) << n.effect;
  }
  // One past the last row answers 0, which is no effect's number; a row below the list answers an
  // empty name.
  EXPECT_EQ(sanity_test_effect_id(35), 0);
  EXPECT_EQ(sanity_test_effect_name(-1), "");
}

TEST(SanityTester, EffectsWithoutARowAreLoggedWithoutAName) {
  for (int32_t effect : {2, 3, 37}) {
    SCOPED_TRACE(effect);
    // A new world for each effect: its constructor resets the tester, so no request or status
    // carries over from the pass before.
    SanityWorld w;
    sanity_test_play(effect, false);
    // Asking just stores the number. The game's event is sent by the driver's next frame, which
    // has the machine.
    EXPECT_EQ(sanity_tester.requested_effect, effect);
    StderrCapture err;
    // One frame gives both log lines: the driver sends event 83, and the world's event double
    // names the effect's record in the tracker and runs the waiting hook before it returns.
    sanity_driver_frame(w.get());
    const std::string log = err.take();
    const std::string asked = std::to_string(effect) + " (no name) asked for from the menu";
    EXPECT_NE(log.find(asked), std::string::npos) << log;
    // The double reaches the waiting hook with CALLER as the return address, which is logged as
    // "by other". The hook test below passes 0x8006A16C and gets "by a request (event 83)".
    EXPECT_NE(log.find(std::to_string(effect) + " (no name) waiting, by other"), std::string::npos) << log;
    EXPECT_EQ(sanity_test_last_effect(), "Waiting: (no name)");
    EXPECT_TRUE(sanity_effect_pending());
  }
}

// One effect asked for, followed by the turn's driver through the one
// tester state: waiting, running, then ended when the tracker lets it go.
TEST(SanityTester, AnEffectAskedForIsFollowedToItsEnd) {
  ScopedWorkFolder work;
  SanityWorld w;
  sanity_test_play(14, true);
  // The frame numbers make the logged times: waiting from 10, running from 20, gone at 90, so 10
  // frames of waiting and 70 of running.
  w.m.set_frame(10);
  StderrCapture err;
  sanity_driver_frame(w.get());
  EXPECT_EQ(sanity_tester.effect_under_way, 14);
  EXPECT_EQ(sanity_tester.host_started, 14);
  EXPECT_EQ(sanity_test_last_effect(), "Waiting: Bug crawl");
  EXPECT_TRUE(sanity_effect_pending());
  w.m.set_frame(20);
  // Taking the event left 5 in this half-word of the record; it becomes 4 before the running hook
  // is reached.
  w.memory().u16(effect_record(14) + 10, 4);
  ASSERT_TRUE(SanityWorld::notify(w.get(), RUNNING, {}));
  EXPECT_EQ(sanity_test_last_effect(), "Running: Bug crawl");
  sanity_driver_frame(w.get());  // still named by the tracker: followed
  EXPECT_TRUE(sanity_effect_pending());
  w.m.set_frame(90);
  // A zero here means the tracker names no record. No hook tells of the end, so it is noticed by
  // the driver's next frame, and frame 90 is the one logged.
  w.memory().u32(DATA + 4, 0);
  sanity_driver_frame(w.get());
  const std::string log = err.take();
  EXPECT_NE(
      log.find("frame 10 chapter 2 room 5: 14 Bug crawl asked for from the menu, ignoring the game's limits"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("14 Bug crawl running, after 10 frames waiting"), std::string::npos);
  EXPECT_NE(log.find("  as it came: sanity 1000 of 1000, level 0"), std::string::npos) << log;
  EXPECT_NE(log.find("frame 90 chapter 2 room 5: 14 Bug crawl ended after 70 frames"), std::string::npos)
      << log;
  EXPECT_FALSE(sanity_effect_pending());
  EXPECT_EQ(sanity_test_last_effect(), "Played: Bug crawl");
  // Every line is in the log file too.
  EXPECT_NE(work.file("logs/sanity-effects.log")
                .find("frame 90 chapter 2 room 5: 14 Bug crawl ended after 70 frames\n"),
            std::string::npos);
}

TEST(SanityTester, AnUnforcedLevelSetNeverRaisesTheSanity) {
  struct Case {
    int32_t level;
    uint32_t current;
    bool forced;
    uint32_t set_to;  // 0 no call
  };
  // Levels 1, 2 and 3 stand for 740, 490 and 240 of 1000. Unforced, 900 drops to 740 but 500
  // stays, since 740 would raise it; forced, 500 does go up to 740. A meter already at 740 gets no
  // call even when forced, and level 0 sets nothing.
  const Case cases[] = {
      {1, 900, false, 740}, {1, 500, false, 0}, {1, 500, true, 740}, {1, 740, true, 0},
      {2, 600, false, 490}, {3, 100, false, 0}, {3, 100, true, 240}, {0, 900, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.current << " " << c.forced);
    SanityWorld w;
    sanity_tester.level = c.level;
    w.current = c.current;
    StderrCapture err;
    sanity_set_level(w.get(), c.forced);
    const std::string log = err.take();
    // The double writes the value it is given into w.current, so an unchanged meter and an empty
    // call list together show that the routine was left alone.
    if (c.set_to == 0) {
      EXPECT_TRUE(w.sanity_set->calls().empty());
      EXPECT_EQ(w.current, c.current);
      continue;
    }
    ASSERT_EQ(w.sanity_set->calls().size(), 1u);
    const auto& r = w.sanity_set->calls()[0].r;
    EXPECT_EQ(r[0], OBJECT);
    EXPECT_EQ(r[1], 1u);
    EXPECT_EQ(r[2], c.set_to);
    EXPECT_EQ(r[3], 0u);
    const std::string line =
        "sanity set to " + std::to_string(c.set_to) + " of 1000, level " + std::to_string(c.level);
    // Comparing the two truth values tests both ways: a forced set must log this line and an
    // unforced one must not.
    EXPECT_EQ(log.find(line) != std::string::npos, c.forced) << log;
  }
  // The meter's routines are asked with the player object, stat 1 and a
  // half-word below the guest stack.
  SanityWorld w;
  uint32_t now = 0;
  uint32_t most = 0;
  w.current = 321;
  ASSERT_TRUE(sanity_get(w.get(), &now, &most));
  EXPECT_EQ(now, 321u);
  EXPECT_EQ(most, 1000u);
  EXPECT_EQ(w.sanity_most->calls()[0].r[0], OBJECT);
  // The stack address is already a multiple of 16, so the mask changes nothing here and the
  // half-word lies at 0x80EFFD00.
  EXPECT_EQ(w.sanity_most->calls()[0].r[2], ((0x80F00000u & ~15u) - 768));
  w.most = 0;
  // A maximum of 0 makes sanity_get answer false, so its result has to be looked at before the two
  // numbers are used.
  EXPECT_FALSE(sanity_get(w.get(), &now, &most));
}

TEST(SanityTester, TheNextLevelAskedIsTakenByTheTurnStep) {
  struct Case {
    int32_t from;
    int32_t to;
  };
  // After level 3 the step goes back to 1 and not to 0, the level that sets no sanity.
  for (const Case c : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{3, 1}}) {
    SCOPED_TRACE(c.from);
    SanityWorld w;
    sanity_tester.door_effects_on = 1;
    sanity_tester.doors_read = 1;
    sanity_tester.level = c.from;
    // A mark on an effect as played, there to show that a new level clears it.
    sanity_tester.played[5] = 1;
    sanity_door_next_level();
    EXPECT_EQ(sanity_door_level(), c.from);  // only asked
    sanity_driver_frame(w.get());
    EXPECT_EQ(sanity_door_level(), c.to);
    EXPECT_EQ(sanity_tester.played[5], 0);
    ASSERT_EQ(w.sanity_set->calls().size(), 1u);
    // The maximum is 1000, so ten times the percentage is the value: level 1 gives 740. The meter
    // starts at 1000, so each of these levels lowers it.
    EXPECT_EQ(w.sanity_set->calls()[0].r[2], static_cast<uint32_t>(10 * sanity::LEVEL_PERCENT[c.to]));
  }
  // Door effects off: the request waits.
  SanityWorld w;
  sanity_tester.doors_read = 1;
  sanity_tester.level = 2;
  sanity_door_next_level();
  sanity_driver_frame(w.get());
  EXPECT_EQ(sanity_door_level(), 2);
  // Switched on: level 1 and the sanity set at once.
  sanity_door_effects_set(true);
  EXPECT_TRUE(sanity_door_effects_on());
  // Switching on keeps the level already reached. The call is given no machine, so it leaves
  // set_sanity_now raised for a step that has one.
  EXPECT_EQ(sanity_door_level(), 2);
  EXPECT_EQ(sanity_tester.set_sanity_now, 1);
}

// Which door row the sweep and an effect's way take out of the room in
// play: the lowest score, the first of equals; chapter 0 also takes
// chapter 12's rows for the sweep and the door test.
TEST(SanityTester, TheDoorRowPickersAndTheDoorTest) {
  // The columns are chapter, room (-1 for any), flag, the room the door leads to, script, and
  // extra runs of the script. The array is static because the pickers answer with pointers into
  // it, which are compared below.
  static constexpr sanity::DoorRule ROWS[] = {
      {0, 5, 1, 64, 1413, 2},   // 0: flag 1
      {0, 5, 0, 70, 1414, 0},   // 1
      {0, 5, 0, 30, 1415, 1},   // 2: a room of effect 22
      {0, -1, 1, 69, 1920, 0},  // 3: any room
      {12, 7, 0, 80, 1500, 0},  // 4
      {0, 5, 0, 600, 1416, 0},  // 5: past the sent marks
      {1, 5, 0, 71, 103, 2},    // 6
  };
  SanityWorld w;
  sanity::door_rules_set(ROWS);
  w.chapter(0);
  w.room(5);
  // Rows 1, 2 and 5 fit this room without a flag; row 0 comes first in the table but its flag puts
  // it behind them.
  EXPECT_EQ(sanity_room_rule(w.get()), &ROWS[1]);
  // The marks are one bit per room in 64-bit words: room 70 is bit 6 of word 1, room 30 below is
  // bit 30 of word 0. The one being shifted must be 64 bits wide to reach the upper bits.
  sanity_tester.sent_rooms[70 / 64] |= uint64_t{1} << (70 % 64);
  EXPECT_EQ(sanity_room_rule(w.get()), &ROWS[2]);
  sanity_tester.sent_rooms[30 / 64] |= uint64_t{1} << (30 % 64);
  // Row 5 has no flag and room 600 was never marked, yet it does not win: a room the marks cannot
  // hold does not count as a fresh one.
  EXPECT_EQ(sanity_room_rule(w.get()), &ROWS[0]);  // flag 1 before a room already sent to
  // Room 30 is marked as sent to by now and is still picked: an effect's own room outweighs the
  // mark here.
  EXPECT_EQ(sanity_pick_room_row(w.get(), 22), &ROWS[2]);
  EXPECT_EQ(sanity_pick_room_row(w.get(), 13), &ROWS[1]);  // none of its rooms: the first without a flag
  EXPECT_EQ(sanity_pick_room_row(w.get(), 4), &ROWS[1]);   // room 70 has effects of its own
  w.room(7);
  EXPECT_EQ(sanity_room_rule(w.get()), &ROWS[4]);        // chapter 12's row
  EXPECT_EQ(sanity_pick_room_row(w.get(), 4), nullptr);  // exact chapter only
  w.room(9);
  EXPECT_EQ(sanity_room_rule(w.get()), nullptr);  // "any room" is the door test's alone
  EXPECT_TRUE(sanity_door_known(w.get(), 69));
  // Room 70 is reached from room 5 alone, and the room in play is 9.
  EXPECT_FALSE(sanity_door_known(w.get(), 70));
  w.room(7);
  EXPECT_TRUE(sanity_door_known(w.get(), 80));
  w.chapter(1);
  w.room(5);
  EXPECT_EQ(sanity_room_rule(w.get()), &ROWS[6]);
  // The any-room row belongs to chapter 0, so it does not open room 69 in chapter 1.
  EXPECT_FALSE(sanity_door_known(w.get(), 69));
}

TEST(SanityTester, ADoorRowsScriptRunsItsRunsThirtyFramesApartNeverWhileAScriptRuns) {
  for (int16_t extra = 0; extra <= 3; ++extra) {
    SCOPED_TRACE(extra);
    SanityWorld w;
    // The queue keeps a pointer to the row, so the row must outlive the call. Being static it is
    // initialised once, hence the separate assignment on each pass.
    static sanity::DoorRule row;
    row = {2, 5, 0, 6, 300, extra};
    std::vector<uint64_t> frames;
    // Notes the frame of each script start, which the recorded calls are not asked for below.
    w.script->set_check([&frames](Machine* mm) {
      frames.push_back(coop_frame(mm));
      return std::vector<uint32_t>{};
    });
    sanity_queue_door_row(&row);
    for (uint64_t f = 1; f <= 200; ++f) {
      w.m.set_frame(f);
      // A script of the game's runs in frames 31 to 40.
      w.memory().u32(sdata(g::SDATA_RUNNING_SCRIPT), f >= 31 && f <= 40 ? 1 : 0);
      sanity_effect_repeat_tick(w.get());
    }
    // The first run comes at once. The second is due at 31, waits out the game's script and starts
    // at 41, and the next thirty frames count from that real start: 71, then 101.
    const std::vector<uint64_t> all = {1, 41, 71, 101};
    // The row runs once plus its extra runs: extra 2 gives frames 1, 41 and 71.
    EXPECT_EQ(frames, std::vector<uint64_t>(all.begin(), all.begin() + extra + 1));
    for (const auto& call : w.script->calls()) {
      EXPECT_EQ(call.r[0], 300u);
      EXPECT_EQ(call.r[1], 0u);
      EXPECT_EQ(call.r[2], 0u);
    }
    // After the last run the queue lets go of the row, so the remaining frames up to 200 start
    // nothing more.
    EXPECT_EQ(sanity_tester.door_row, nullptr);
  }
  // With co-op on nothing runs.
  SanityWorld w;
  static const sanity::DoorRule row{2, 5, 0, 6, 300, 1};
  coop_state.mod_coop = 1;
  sanity_queue_door_row(&row);
  // In single play the first tick already starts the script, so one tick is enough to show that
  // co-op holds it back.
  sanity_effect_repeat_tick(w.get());
  EXPECT_TRUE(w.script->calls().empty());
}

TEST(SanityTester, WithCoopOnTheWaitingAndRunningHooksChangeAndLogNothing) {
  ScopedWorkFolder work;
  // Co-op goes first: the single-play pass writes the log file, and after it the missing logs
  // folder could no longer be checked.
  for (const bool coop : {true, false}) {
    SCOPED_TRACE(coop);
    SanityWorld w;
    // Set after the world is built, because its constructor turns co-op off.
    coop_state.mod_coop = coop ? 1 : 0;
    w.m.set_frame(50);
    StderrCapture err;
    // The hook must leave the routine to the game in both passes; co-op silences what it records,
    // not the game's own code.
    ASSERT_TRUE(SanityWorld::notify(w.get(), WAITING, {DATA, effect_record(5)}, 0x8006A16C));
    w.m.set_frame(80);
    ASSERT_TRUE(SanityWorld::notify(w.get(), RUNNING, {}));
    ASSERT_TRUE(SanityWorld::notify(w.get(), SOUND, {77}, 0x80123450));
    const std::string log = err.take();
    if (coop) {
      EXPECT_EQ(log, "");
      EXPECT_EQ(sanity_tester.effect_under_way, -1);
      EXPECT_EQ(sanity_tester.tracker_data, 0u);
      EXPECT_EQ(sanity_tester.stamp, 0u);
      EXPECT_EQ(sanity_test_last_effect(), "None yet");
      EXPECT_FALSE(fs::exists(work.folder() / "logs"));
      continue;
    }
    // The start address is the word the world puts at offset 32 of each record, 0x80060000 plus
    // the effect's number.
    EXPECT_NE(
        log.find("frame 50 chapter 2 room 5: 5 Blood pool, ceiling drip waiting, by a request (event 83) "
                 "(called from 0x8006A16C), its start 0x80060005"),
        std::string::npos)
        << log;
    EXPECT_NE(
        log.find("frame 80 chapter 2 room 5: 5 Blood pool, ceiling drip running, after 30 frames waiting"),
        std::string::npos);
    EXPECT_NE(log.find("room 5:   sound 77 (from 0x80123450)"), std::string::npos);
    EXPECT_EQ(sanity_tester.effect_under_way, 5);
    EXPECT_EQ(sanity_tester.tracker_data, DATA);
    EXPECT_EQ(sanity_test_last_effect(), "Running: Blood pool, ceiling drip");
  }
}

TEST(SanityTester, TheRuleCheckAndTheEffectsOffSwitch) {
  SanityWorld w;
  auto check = [&w](int32_t effect, uint32_t* r4_seen) {
    const uint32_t args[2] = {static_cast<uint32_t>(effect), 1};
    uint32_t r3 = 0;
    const size_t before = w.rule_check->calls().size();
    // The double stands behind the replace hook, so it counts a call just when the hook lets the
    // game's code run. 0xFFFFFFFF in r4_seen means that it did not.
    EXPECT_TRUE(guest_call(w.get(), g::RULE_CHECK, args, 2, 0.0, &r3));
    *r4_seen = w.rule_check->calls().size() > before ? w.rule_check->calls().back().r[1] : 0xFFFFFFFF;
    return r3;
  };
  // The game's check refuses everything here, so an answer of 1 can come from the hook alone.
  w.rule_check->set_result(0);
  uint32_t r4 = 0;
  sanity_tester.host_started = 8;
  sanity_tester.ignore_rules = 1;
  EXPECT_EQ(check(8, &r4), 1u);
  EXPECT_EQ(r4, 0xFFFFFFFFu);  // the game's check skipped
  sanity_tester.ignore_rules = 0;
  EXPECT_EQ(check(8, &r4), 0u);
  // The call passes 1 in r4 and the game's code sees 3: for the effect the tester started, the
  // hook changes the argument and still leaves the answer to the game.
  EXPECT_EQ(r4, 3u);  // the game's check, with the sanity as at its lowest
  EXPECT_EQ(check(9, &r4), 0u);
  EXPECT_EQ(r4, 1u);  // another effect: untouched
  for (const int32_t setting : {0, 1, 2}) {
    insanity_setting = setting;
    uint32_t r3 = 0;
    const size_t before = w.effects_off_code->calls().size();
    ASSERT_TRUE(guest_call(w.get(), EFFECTS_OFF, nullptr, 0, 0.0, &r3));
    // The game's code answers 7, so 0 shows the hook's own answer. Setting 2 alone keeps the call
    // from the game; 0 and 1 let it through.
    EXPECT_EQ(r3, setting == 2 ? 0u : 7u) << setting;
    EXPECT_EQ(w.effects_off_code->calls().size() - before, setting == 2 ? 0u : 1u);
  }
}

TEST(SanityTester, TheStreamRingKeepsTheLastSixteenAndAnEffectLogsAtMost64Lines) {
  SanityWorld w;
  // The 64 lines are counted for an effect under way, so one is named before the streams begin.
  sanity_tester.effect_under_way = 4;
  StderrCapture err;
  for (uint32_t i = 0; i < 70; ++i) {
    w.room(static_cast<int32_t>(i % 3));
    ASSERT_TRUE(SanityWorld::notify(w.get(), STREAM, {1000 + i}));
  }
  // Streams 1064 to 1069 come after the limit; they are missing from the log but still enter the
  // ring, as the checks below show.
  EXPECT_EQ(lines_with(err.take(), "  stream ").size(), 64u);
  uint32_t streams[20][2] = {};
  // Room for 20 is offered and 16 are filled, so the answer is the number held and not the size
  // asked for.
  ASSERT_EQ(sanity_recent_streams(streams, 20), 16u);
  for (uint32_t n = 0; n < 16; ++n) {
    // Newest first: entry 0 is stream 1069 from room 0, entry 15 is stream 1054, also from room 0.
    // The room is the one in play when the stream began.
    EXPECT_EQ(streams[n][0], 1069 - n);
    EXPECT_EQ(streams[n][1], (69 - n) % 3);
  }
}

TEST(SanityTester, ALongMessageIsCutToItsBufferInBothSinks) {
  ScopedWorkFolder work;
  SanityWorld w;
  w.m.set_frame(1234);
  StderrCapture err;
  sanity_log(w.get(), "%s", std::string(300, 'x').c_str());
  sanity_log(w.get(), "second");
  // The limit is on the message alone: the frame, chapter and room before it are not counted, and
  // the line break after it survives the cut.
  const std::string cut(239, 'x');
  EXPECT_EQ(err.take(), "[sanity] frame 1234 chapter 2 room 5: " + cut + "\n" +
                            "[sanity] frame 1234 chapter 2 room 5: second\n");
  EXPECT_EQ(work.file("logs/sanity-effects.log"),
            "frame 1234 chapter 2 room 5: " + cut + "\nframe 1234 chapter 2 room 5: second\n");
}

TEST(SanityTester, AnUnwritableLogFolderLeavesTheStandardErrorLineAndSaysSoOnce) {
  ScopedWorkFolder work;
  {
    // A plain file by this name keeps the folder from being made. The temporary stream closes at
    // the end of the statement, so the file is there before the first log line.
    std::ofstream(work.folder() / "logs") << "a file where the folder would be";
  }
  SanityWorld w;
  StderrCapture err;
  sanity_log(w.get(), "one");
  sanity_log(w.get(), "two");
  const std::string log = err.take();
  // Searching for "frame" leaves out the notice about the file, which starts with the same tag.
  EXPECT_EQ(lines_with(log, "[sanity] frame ").size(), 2u);
  EXPECT_EQ(lines_with(log, "cannot be written").size(), 1u) << log;
  EXPECT_NE(
      log.find("[sanity] logs/sanity-effects.log cannot be written: the sanity lines go to the standard "
               "error stream only\n"),
      std::string::npos);
}

TEST(SanityTester, OnAProgramThatIsNotTheGameNothingIsPlacedAndPlayStartsNothing) {
  // Without the planted code words the installer finds no game. The doubles behind the replace
  // hooks are not made either, so rule_check, arrival_code and effects_off_code are null in this
  // test.
  SanityWorld w(false);
  w.m.env().set("KV_DEBUG_LOG", "1");
  StderrCapture err;
  // The constructor has already run the installer, but before the debug log was switched on and
  // the capture began; it is run again for its message.
  feature_install_sanity_effects(w.get());
  EXPECT_EQ(err.take(), "[sanity] the game's effects not found: Sanity Effects stays off\n");
  for (uint32_t a : {g::RULE_CHECK, DOOR, EFFECTS_OFF, ARRIVAL, WAITING, RUNNING, SOUND, STREAM}) {
    EXPECT_EQ(hook_slot_of(a)->replace, nullptr) << std::hex << a;
    EXPECT_EQ(hook_slot_of(a)->notify, nullptr) << std::hex << a;
  }
  sanity_test_play(5, false);
  // The refusal comes at once, without a driver frame, and no request is left behind for a later
  // one.
  EXPECT_EQ(sanity_tester.requested_effect, -1);
  EXPECT_EQ(sanity_test_last_effect(), "Refused: Blood pool, ceiling drip (the game's effects not found)");
  // Asked by the switch, door effects on, a door row queued: no call of
  // the game's sanity routines.
  w.m.env().set("KV_SANITY_TEST", "5,0");
  w.m.env().set("KV_SANITY_DOORS", "1");
  static const sanity::DoorRule row{2, 5, 0, 6, 300, 1};
  sanity_queue_door_row(&row);
  insanity_setting = 1;
  for (uint64_t f = 1; f <= 3; ++f) {
    w.m.set_frame(f);
    sanity_driver_frame(w.get());
    sanity_effect_repeat_tick(w.get());
    // The door hook finds the room the door leads to in r3; 6 is the queued row's room. No hook
    // was placed, so the body is called directly.
    w.m.cpu().gpr[3] = 6;
    sanity_door_roll(w.get());
  }
  EXPECT_EQ(sanity_tester.requested_effect, -1);
  EXPECT_EQ(sanity_tester.host_started, -1);
  // These doubles stand in the world with or without the planted words, so an empty call list does
  // prove that the routine was not called.
  EXPECT_TRUE(w.sanity_most->calls().empty());
  EXPECT_TRUE(w.sanity_now->calls().empty());
  EXPECT_TRUE(w.sanity_set->calls().empty());
  EXPECT_TRUE(w.event->calls().empty());
  EXPECT_TRUE(w.script->calls().empty());
  EXPECT_TRUE(w.object->calls().empty());
  EXPECT_EQ(sanity_test_last_effect(), "Refused: Blood pool, ceiling drip (the game's effects not found)");
}

}  // namespace
