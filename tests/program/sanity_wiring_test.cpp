// The sanity effects as program entry wires them (the layers' tables filled
// as at start-up): the feature installer places this bodies, which
// the placed hook entries prove by what they do, and the menus' and the pad
// read's tables answer with the tester's.
#include <gtest/gtest.h>

#include <string>

#include "coop/coop_state.h"
#include "coop/sanity/sanity_doors.h"
#include "coop/sanity/sanity_hooks.h"
#include "coop/sanity/sanity_tester.h"
#include "frontend/menu/menu_hooks.h"
#include "machine/hle/feature_hooks.h"
#include "machine/hle/hle_services.h"
#include "machine/hle/hooks.h"
#include "tests/support/coop_fixture.h"

namespace {

using test_support::CoopMachine;

TEST(SanityWiring, TheEightSanitySlotsHoldTheTestersBodiesAndArePlaced) {
  const FeatureBodies& b = feature_bodies();
  EXPECT_EQ(b.sanity_test_answer, &sanity_test_answer);
  EXPECT_EQ(b.sanity_door_roll, &sanity_door_roll);
  EXPECT_EQ(b.sanity_mod_gate, &sanity_mod_gate);
  EXPECT_EQ(b.sanity_door_arrival, &sanity_door_arrival);
  EXPECT_EQ(b.sanity_wait_log, &sanity_wait_log);
  EXPECT_EQ(b.sanity_run_log, &sanity_run_log);
  EXPECT_EQ(b.sanity_sound_log, &sanity_sound_log);
  EXPECT_EQ(b.sanity_stream_log, &sanity_stream_log);

  CoopMachine m;
  m.memory().u32(0x8006EB6C, 0x9421FFE0).u32(0x8006A190, 0x9421FFF0).u32(0x80069A54, 0x9421FFF0);
  m.memory().u32(0x8004305C, 0x9421FFE0).u32(0x800697C0, 0x9421FFC0).u32(0x80043380, 0x9421FFC0);
  feature_install_sanity_effects(m.get());
  ASSERT_TRUE(feature_values.sanity_effects_found);
  // Walk the placed entries: each one does this work.
  coop_state.mod_coop = 0;
  sanity_tester_reset();
  m.set_frame(40);
  m.cpu().gpr[4] = 0x80750000;
  m.memory().u32(0x80750000, 14);
  hook_slot_of(0x8006A190)->notify(m.get());
  EXPECT_EQ(sanity_tester.effect_under_way, 14);
  m.set_frame(45);
  hook_slot_of(0x80069A54)->notify(m.get());
  EXPECT_EQ(sanity_test_last_effect(), "Running: Bug crawl");
  m.cpu().gpr[3] = 321;
  hook_slot_of(0x801A4884)->notify(m.get());
  hook_slot_of(0x801AD078)->notify(m.get());
  EXPECT_EQ(sanity_tester.stream_count, 1u);
  EXPECT_EQ(sanity_tester.sound_lines, 2u);
  sanity_tester.host_started = 14;
  sanity_tester.ignore_rules = 1;
  m.cpu().gpr[3] = 14;
  hook_slot_of(0x8006EB6C)->replace(m.get());
  EXPECT_EQ(m.cpu().gpr[3], 1u);
  EXPECT_EQ(hook_flags.run_guest, 0);
  hook_slot_of(0x800697C0)->replace(m.get());
  EXPECT_EQ(hook_flags.run_guest, 1);  // mod_insanity 0: the game's own effects
  sanity_tester.start_on_arriving = 0;
  m.cpu().gpr[3] = 0;
  hook_slot_of(0x80043380)->replace(m.get());
  EXPECT_EQ(hook_flags.run_guest, 1);
  // A door with the tester's door effects on, in a chapter without effects.
  sanity_tester.door_effects_on = 1;
  m.memory().u32(CoopMachine::sdata(-23276), 5).u32(CoopMachine::sdata(-29244), 1).u32(0x80307178, 13);
  m.cpu().gpr[3] = 6;
  test_support::StderrCapture err;
  hook_slot_of(0x8004305C)->notify(m.get());
  EXPECT_NE(err.take().find("door 5 to 6: no sanity effects in this chapter"), std::string::npos);
  sanity_tester_reset();
}

TEST(SanityWiring, TheMenusAskTheTester) {
  sanity_tester_reset();
  EXPECT_EQ(menu_sanity_test_count(), 35);
  EXPECT_EQ(menu_sanity_test_effect_id(0), 1);
  EXPECT_EQ(menu_sanity_test_effect_name(0), "Bleeding walls");
  EXPECT_EQ(menu_sanity_test_effect_text(34), "Not confirmed: footsteps that echo or follow.");
  EXPECT_EQ(menu_sanity_test_last_effect(), "None yet");
  EXPECT_FALSE(menu_sanity_effect_pending());
  menu_sanity_door_effects_set(true);
  EXPECT_TRUE(menu_sanity_door_effects_on());
  EXPECT_EQ(menu_sanity_door_level(), 1);
  menu_sanity_door_next_level();
  EXPECT_EQ(sanity_tester.cycle_request, 1);
  menu_sanity_test_end();
  EXPECT_EQ(sanity_tester.end_request, 1);
  sanity_tester_reset();
}

}  // namespace
