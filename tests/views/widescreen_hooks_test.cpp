// The options menu's toggle hook: it counts the menu's passes in state 3
// for the front end's frame tick, and only with a valid small-data base and
// the toggle found.
#include <gtest/gtest.h>

#include <string>

#include "coop/coop_install.h"
#include "coop/install/stand_ins.h"
#include "machine/hle/feature_hooks.h"
#include "machine/hle/hle_services.h"
#include "machine/hle/hooks.h"
#include "tests/support/coop_fixture.h"
#include "tests/support/guest_memory_builder.h"
#include "views/widescreen_book.h"
#include "views/widescreen_hooks.h"

namespace {

// Covers two hooks of the options menu on small guest machines: the notify that counts passes in
// state 3, and the reload of the menu's book when the co-op hooks are installed too. The first
// test runs one notify per case and reads the shared counter. The second plants the instruction
// words the installers look for, installs both features, then enters the menu routine twice with
// the loader's return between. Both set the global feature values themselves and clear them at the
// end.
constexpr uint32_t kR13 = 0x80200000;
constexpr int16_t kStateOffset = -0x6000;

TEST(WidescreenToggle, CountsTheMenusPassesInState3) {
  test_support::TestMachine m(0x00400000);
  test_support::GuestMemoryBuilder memory(*m);
  struct Case {
    const char* name;
    bool found;
    uint32_t r13;
    uint32_t state;
    int32_t counted;
  };
  const Case cases[] = {
      {"state 3", true, kR13, 3, 1},
      {"another state", true, kR13, 2, 0},
      {"the toggle not found", false, kR13, 3, 0},
      {"r13 not set yet", true, 0x00000000, 3, 0},
      {"r13 outside RAM", true, 0x80400000, 3, 0},
  };
  // The state word stays at kR13 - 0x6000 = 0x801FA000 in every case, whatever r13 holds. For r13
  // = 0x80400000 the sum 0x803FA000 would still lie inside the 4 MB of RAM, so the base itself has
  // to be checked, not just the address made from it.
  for (const Case& c : cases) {
    feature_values = FeatureValues{};
    feature_values.menu_toggle_found = c.found;
    feature_values.menu_state_offset = kStateOffset;
    memory.u32(kR13 + uint32_t(int32_t(kStateOffset)), c.state);
    m->cpu.gpr[13] = c.r13;
    // Starting at 10 shows that the hook adds to the count: 11 after a counted pass, 10 otherwise.
    game_frame_words.options_event_counter.store(10);
    widescreen_toggle_notify(m.get());
    EXPECT_EQ(game_frame_words.options_event_counter.load(), 10 + c.counted) << c.name;
  }
  feature_values = FeatureValues{};
}

}  // namespace

namespace {

using test_support::CoopMachine;

constexpr uint32_t LOADER = 0x80112000, SECOND = 0x80112100, CALLER = 0x80112200;
constexpr uint32_t MENU_CLOSED = 0x80111078;
// A PowerPC branch-and-link holds the distance from its own address, cut to 26 bits. From
// 0x80116CF8 to LOADER that is -0x4CF8, which gives 0x4BFFB309.
uint32_t bl(uint32_t from, uint32_t to) { return 0x48000001u | ((to - from) & 0x03FFFFFCu); }

TEST(WidescreenBook, WithTheCoopInstalledTheBookIsReloadedBeforeTheTomesStart) {
  CoopMachine m(test_support::COOP_RAM_SLOTS);
  m.env().set("KV_ROOM_SLOTS", "2").set("KV_COOP_STAY", "1");
  test_support::plant_coop_install_words(m);
  test_support::GuestMemoryBuilder& g = m.memory();
  g.words(0x80116CEC, {0x806D1234});
  g.words(0x80116CF8, {bl(0x80116CF8, LOADER), 0x906D1238, bl(0x80116D00, SECOND)});
  g.u32(LOADER, 0x9421FFF0).u32(LOADER + 24, 0x800DA500).u32(SECOND, 0x9421FFF0);
  g.words(MENU_CLOSED, {0x9421FFF0, 0x7C0802A6}).words(0x80111234, {0x9421FFE0, 0x7C0802A6});
  g.u32(0x8011118C, 0x800DA510).u32(0x801111A0, 0x2C000003);
  g.u32(0x801111B8, bl(0x801111B8, CALLER)).u32(CALLER + 68, bl(CALLER + 68, SECOND));
  // The widescreen words as the feature installer found them (the co-op
  // words planted the player's).
  feature_values.widescreen_option_found = true;
  // The low half of the load planted at LOADER + 24, read as signed: -0x5B00 from r13. The menu
  // state's offset matches the load at 0x8011118C in the same way.
  feature_values.widescreen_option_offset = int16_t(0xA500);
  feature_values.menu_state_offset = int16_t(0xA510);
  book_reload = {};
  test_support::StderrCapture err;
  widescreen_book_install(m.get());
  coop_install(m.get());
  err.take();
  const HookFn tome_start = coop_hook_rows[20].fn;
  ASSERT_EQ(coop_state.installed, 1);
  coop_stand_in_calls_reset();

  Machine* machine = m.get();
  machine->cpu.gpr[13] = test_support::COOP_R13;
  g.u32(CoopMachine::sdata(int16_t(0xA500)), 1);  // 16:9, the book unknown
  auto enter = [&](uint32_t pc) {
    machine->cpu.pc = pc;
    return hle_dispatch(machine, pc);
  };
  machine->cpu.lr = 0x80004444;
  test_support::StderrCapture said;
  // The setting is 16:9 and the cleared reload state knows no book, so this entry is diverted to
  // the loader and the Tome's start must wait.
  EXPECT_TRUE(enter(MENU_CLOSED));
  EXPECT_EQ(machine->cpu.pc, LOADER);
  EXPECT_EQ(coop_stand_in_calls(tome_start), 0u);
  // The loader returns to the continuation, which program entry hands the
  // dispatcher.
  EXPECT_TRUE(book_reload_continue(machine));
  EXPECT_EQ(machine->cpu.pc, MENU_CLOSED);
  // The routine again: the book matches, the Tome's start runs.
  enter(MENU_CLOSED);
  EXPECT_EQ(coop_stand_in_calls(tome_start), 1u);
  EXPECT_NE(said.take().find("[widescreen] the menu's book reloaded at 16:9"), std::string::npos);
  book_reload = {};
  feature_values = FeatureValues{};
}

}  // namespace
