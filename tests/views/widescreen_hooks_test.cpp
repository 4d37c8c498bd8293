// The options menu's toggle hook: it counts the menu's passes in state 3
// for the front end's frame tick, and only with a valid small-data base and
// the toggle found.
#include <gtest/gtest.h>

#include "machine/hle/feature_hooks.h"
#include "machine/hle/hle_services.h"
#include "tests/support/guest_memory_builder.h"
#include "views/widescreen_hooks.h"

namespace {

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
  for (const Case& c : cases) {
    feature_values = FeatureValues{};
    feature_values.menu_toggle_found = c.found;
    feature_values.menu_state_offset = kStateOffset;
    memory.u32(kR13 + uint32_t(int32_t(kStateOffset)), c.state);
    m->cpu.gpr[13] = c.r13;
    game_frame_words.options_event_counter.store(10);
    widescreen_toggle_notify(m.get());
    EXPECT_EQ(game_frame_words.options_event_counter.load(), 10 + c.counted) << c.name;
  }
  feature_values = FeatureValues{};
}

}  // namespace
