// The random sanity effects at doors on the fixture, the hooks reached
// through the real installer and dispatcher: the chance a door rolls
// against the sanity, what each band may pick, the tester's door effects
// that bring one at every known door and step their level, the door that
// started an effect passed again, the same seed giving the same effects,
// and the arrival that starts or forces an effect.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "coop/turn/sanity_driver.h"
#include "tests/coop/sanity_world.h"

namespace {

using namespace sanity_test;
using test_support::StderrCapture;

// Chapter 2's doors out of room 5 (to 6, 7, 8), one from any room (to 9),
// and another chapter's door.
constexpr sanity::DoorRule DOORS[] = {
    {1, 5, 0, 12, 100, 0}, {2, 5, 0, 6, 101, 0},  {2, 5, 1, 7, 102, 1},
    {2, 5, 0, 8, 103, 2},  {2, -1, 1, 9, 104, 0}, {3, 5, 0, 11, 105, 0},
};

struct Roll {
  int32_t chance;
  int32_t rolled;
  bool effect;
};

// The rolls the log's door lines give.
std::vector<Roll> rolls_of(const std::string& log) {
  std::vector<Roll> rolls;
  for (const std::string& line : lines_with(log, "chance ")) {
    Roll r{};
    const size_t at = line.find("chance ");
    EXPECT_EQ(std::sscanf(line.c_str() + at, "chance %d%%, rolled %d", &r.chance, &r.rolled), 2) << line;
    r.effect = line.find(", no effect") == std::string::npos;
    rolls.push_back(r);
  }
  return rolls;
}

TEST(SanityDoors, TheChanceOfADoorFollowsTheSanity) {
  struct Case {
    uint32_t percent;
    int32_t chance;
  };
  constexpr int DOORS_PASSED = 1000;
  for (const Case c : {Case{100, 0}, Case{96, 0}, Case{95, 25}, Case{50, 70}, Case{10, 90}}) {
    SCOPED_TRACE(c.percent);
    SanityWorld w;
    sanity::door_rules_set(DOORS);
    insanity_setting = 1;
    w.sanity_percent(c.percent);
    StderrCapture err;
    for (int i = 0; i < DOORS_PASSED; ++i) ASSERT_TRUE(w.door(6));
    const std::string log = err.take();
    const std::vector<Roll> rolls = rolls_of(log);
    ASSERT_EQ(rolls.size(), static_cast<size_t>(DOORS_PASSED)) << log.substr(0, 2000);
    int effects = 0;
    for (const Roll& r : rolls) {
      ASSERT_EQ(r.chance, c.chance);
      ASSERT_EQ(r.effect, r.rolled < c.chance) << r.rolled;
      effects += r.effect ? 1 : 0;
    }
    EXPECT_EQ(lines_with(log, "DOOR 5 to 6").size(), static_cast<size_t>(effects));
    // The rolls spread evenly: within 4 points of the chance.
    EXPECT_NEAR(effects * 100.0 / DOORS_PASSED, c.chance, 4.0);
    if (c.chance == 0) {
      EXPECT_EQ(effects, 0);
    }
  }
}

TEST(SanityDoors, TheBandDecidesWhatADoorMayPick) {
  struct Case {
    const char* name;
    uint32_t chapter;
    int32_t band;
    int32_t to;
    uint32_t rule_answer;  // the game's check for effect 7
    std::set<int32_t> must;
    std::set<int32_t> never;
  };
  const Case cases[] = {
      {"band 0", 2, 0, 30, 0, {1, 5, 8, 14, 38}, {}},
      {"band 2, a room of 22", 2, 2, 30, 0, {4, 6, 9, 38}, {22, 10, 7}},
      {"band 3, a room of 22", 2, 3, 30, 0, {22, 4}, {10, 7}},
      {"band 3, no room of 22 or 10", 2, 3, 31, 0, {4, 6}, {22, 10, 7}},
      {"band 3, a room of 10", 2, 3, 4, 1, {10, 7}, {22}},
      {"chapter 1", 1, 3, 31, 0, {4}, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SanityWorld w;
    w.chapter(c.chapter);
    w.rule_check->set_result(c.rule_answer);
    std::set<int32_t> picked;
    for (int i = 0; i < 600; ++i) {
      const int32_t e = sanity_door_pick(w.get(), c.to, c.band);
      ASSERT_NE(e, 0);
      picked.insert(e);
    }
    if (c.band == 0) {
      EXPECT_EQ(picked, c.must);
    }
    for (int32_t e : c.must) EXPECT_EQ(picked.count(e), 1u) << e;
    for (int32_t e : c.never) EXPECT_EQ(picked.count(e), 0u) << e;
    // Effect 7 asks the game's check with the tracker's asked word.
    if (c.rule_answer != 0) {
      ASSERT_FALSE(w.rule_check->calls().empty());
      EXPECT_EQ(w.rule_check->calls()[0].r[0], 7u);
      EXPECT_EQ(w.rule_check->calls()[0].r[1], 3u);
    }
  }
  // Played effects are not picked again; none left at band 0 answers 0.
  SanityWorld w;
  for (int32_t e : sanity::ANY_BAND_EFFECTS) sanity_tester.played[e] = 1;
  EXPECT_EQ(sanity_door_pick(w.get(), 30, 0), 0);
}

TEST(SanityDoors, DoorEffectsOnBringOneAtEveryKnownDoorAndStepTheLevel) {
  SanityWorld w;
  sanity::door_rules_set(DOORS);
  // Two effects of each band besides the five of any band; one of each
  // pair is started by the door.
  for (int32_t e = 0; e < 41; ++e) w.effect(e, 0, 0);
  w.effect(4, 1, 2);
  w.effect(6, 1, 0);
  w.effect(11, 2, 2);
  w.effect(16, 2, 0);
  w.effect(21, 3, 2);
  w.effect(23, 3, 0);
  sanity_door_effects_set(true);
  EXPECT_EQ(sanity_door_level(), 1);
  StderrCapture err;
  const int32_t to[] = {6, 7, 8, 9};
  constexpr int DOORS_PASSED = 40;
  for (int i = 0; i < DOORS_PASSED; ++i) {
    ASSERT_TRUE(w.door(to[i % 4], 100 + i));
    if (sanity_tester.start_on_arriving != 0) {
      EXPECT_EQ(w.arrival(0, 6), 0u);
    }
  }
  const std::string log = err.take();
  EXPECT_EQ(lines_with(log, "DOOR 5 to ").size(), static_cast<size_t>(DOORS_PASSED)) << log;
  EXPECT_TRUE(lines_with(log, "chance").empty());
  // Level 1 has 7 effects, 2 has 9, 3 has 11: the sanity is set to each
  // level in turn, then the round starts again at level 1.
  std::vector<uint32_t> targets;
  for (const auto& call : w.sanity_set->calls()) targets.push_back(call.r[2]);
  ASSERT_GE(targets.size(), 4u);
  EXPECT_EQ(std::vector<uint32_t>(targets.begin(), targets.begin() + 4),
            (std::vector<uint32_t>{490, 240, 740, 490}));
  EXPECT_FALSE(lines_with(log, "each has played: round again").empty());
  EXPECT_FALSE(lines_with(log, "ended by the door").empty());
  // Doors that bring none.
  struct Quiet {
    uint32_t chapter;
    int32_t to;
    const char* line;
  };
  for (const Quiet q : {Quiet{2, 12, "door 5 to 12: not on the kit's list, no effect"},
                        Quiet{13, 6, "door 5 to 6: no sanity effects in this chapter"},
                        Quiet{16, 6, "door 5 to 6: no sanity effects in this chapter"}}) {
    w.effect_over();
    w.chapter(q.chapter);
    StderrCapture quiet;
    ASSERT_TRUE(w.door(q.to, 500));
    const std::string said = quiet.take();
    EXPECT_NE(said.find(q.line), std::string::npos) << said;
    EXPECT_EQ(said.find("DOOR"), std::string::npos);
  }
  w.chapter(2);
  w.list_find->set_result(3);
  StderrCapture kept_out;
  ASSERT_TRUE(w.door(6, 600));
  EXPECT_NE(kept_out.take().find("door 5 to 6: the game keeps effects out of it (list 4), no effect"),
            std::string::npos);
}

TEST(SanityDoors, TheDoorThatStartedAnEffectIsFreeOnce) {
  SanityWorld w;
  sanity::door_rules_set(DOORS);
  insanity_setting = 1;
  w.sanity_percent(10);
  for (int32_t e = 0; e < 41; ++e) w.effect(e, 1, 2);  // all started by the door
  StderrCapture err;
  int tries = 0;
  while (sanity_tester.host_started < 0 && tries++ < 30) ASSERT_TRUE(w.door(6));
  ASSERT_GE(sanity_tester.host_started, 1);
  std::string log = err.take();
  EXPECT_EQ(lines_with(log, "DOOR 5 to 6").size(), 1u);
  EXPECT_NE(log.find("(started by the door)"), std::string::npos);
  EXPECT_EQ(sanity_tester.effect_under_way, sanity_tester.host_started);
  w.effect_over();
  StderrCapture again;
  ASSERT_TRUE(w.door(6));
  log = again.take();
  EXPECT_NE(log.find("door 5 to 6: the same door again, so it's free"), std::string::npos) << log;
  EXPECT_TRUE(lines_with(log, "chance").empty());
  StderrCapture third;
  ASSERT_TRUE(w.door(6));
  EXPECT_EQ(rolls_of(third.take()).size(), 1u);  // rolled again
}

TEST(SanityDoors, TheSameSeedPicksTheSameEffectsAtTheSameDoors) {
  auto run = [](uint32_t seed) {
    SanityWorld w;
    sanity::door_rules_set(DOORS);
    insanity_setting = 1;
    w.sanity_percent(30);
    feature_random_seed(seed);
    StderrCapture err;
    const int32_t to[] = {6, 7, 8, 9, 9, 6};
    for (int i = 0; i < 60; ++i) {
      EXPECT_TRUE(w.door(to[i % 6], 100 + i));
      w.effect_over();
    }
    return lines_with(err.take(), "DOOR");
  };
  const std::vector<std::string> first = run(99);
  EXPECT_GT(first.size(), 20u);
  EXPECT_EQ(run(99), first);
  EXPECT_NE(run(100), first);
}

TEST(SanityDoors, TheArrivalStartsAnEffectOrForcesTheOneWaiting) {
  SanityWorld w;
  sanity::door_rules_set(DOORS);
  sanity_door_effects_set(true);
  for (int32_t e = 0; e < 41; ++e) w.effect(e, 0, 0);  // start on arriving
  ASSERT_TRUE(w.door(6));
  const int32_t noted = sanity_tester.start_on_arriving;
  ASSERT_NE(noted, 0);
  EXPECT_TRUE(w.event->calls().empty());
  // The next arrival starts it, ignoring the game's rules; the game's
  // arrival runs as well.
  EXPECT_EQ(w.arrival(0, 6), 0u);
  EXPECT_EQ(sanity_tester.start_on_arriving, 0);
  ASSERT_EQ(w.event->calls().size(), 1u);
  EXPECT_EQ(w.event->calls()[0].r[0], 83u);
  EXPECT_EQ(w.event->calls()[0].r[2], ASKED_LIST + 56);
  EXPECT_EQ(sanity_tester.host_started, noted);
  EXPECT_EQ(sanity_tester.ignore_rules, 1);
  EXPECT_EQ(w.arrival_code->calls().size(), 1u);
  // Looked at while it waits: forced through the game's start, event 84.
  StderrCapture err;
  EXPECT_EQ(w.arrival(noted, 7), 1u);
  EXPECT_NE(err.take().find("  door to room 7 looks at " + std::to_string(noted)), std::string::npos);
  EXPECT_EQ(sanity_tester.door_looked, 1);
  ASSERT_EQ(w.arrival_start->calls().size(), 1u);
  EXPECT_EQ(w.arrival_start->calls()[0].r[0], DATA);
  EXPECT_EQ(w.arrival_start->calls()[0].r[1], 7u);
  EXPECT_EQ(w.arrival_start->calls()[0].r[2], 0x55u);
  EXPECT_EQ(w.arrival_start->calls()[0].r[3], 0x66u);
  EXPECT_EQ(w.event->calls().back().r[0], 84u);
  EXPECT_EQ(w.arrival_code->calls().size(), 1u);  // the game's arrival skipped
  // A refused start says so and lets the arrival run.
  w.effect_over();
  w.tracker_takes = false;
  sanity_tester.start_on_arriving = 5;
  StderrCapture refused;
  w.arrival(0, 6);
  EXPECT_NE(refused.take().find("  5 Blood pool, ceiling drip refused on arriving"), std::string::npos);
  EXPECT_EQ(sanity_tester.host_started, -1);
  EXPECT_EQ(w.arrival_code->calls().size(), 2u);
}

}  // namespace
