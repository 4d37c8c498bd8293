// The stay settings: KV_ROOM_SLOTS as read once, and stay mode needing both
// KV_COOP_STAY and two room slots.
#include "coop/coop_stay.h"

#include <gtest/gtest.h>

#include "tests/support/hle_fixture.h"

namespace {

using test_support::ScopedEnv;

TEST(CoopStay, RoomSlotsAreOneUnlessADecimalOneOrTwo) {
  struct Case {
    const char* value;  // null: unset
    const char* stay;
    int32_t slots;
    bool stay_on;
  } cases[] = {
      {nullptr, "1", 1, false}, {"2", nullptr, 2, false}, {"2", "", 2, true},  {"1", "1", 1, false},
      {"3", "1", 1, false},     {"2x", "1", 1, false},    {"", "1", 1, false}, {" 2", "1", 2, true},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    if (c.value != nullptr) {
      env.set("KV_ROOM_SLOTS", c.value);
    } else {
      env.unset("KV_ROOM_SLOTS");
    }
    if (c.stay != nullptr) {
      env.set("KV_COOP_STAY", c.stay);
    } else {
      env.unset("KV_COOP_STAY");
    }
    coop_stay_reset();
    EXPECT_EQ(coop_room_slots(), c.slots) << (c.value != nullptr ? c.value : "unset");
    EXPECT_EQ(coop_stay_mode_on(), c.stay_on) << (c.value != nullptr ? c.value : "unset");
  }
  // Read once: a later change of the variable is not seen.
  ScopedEnv env;
  env.set("KV_ROOM_SLOTS", "2");
  coop_stay_reset();
  EXPECT_EQ(coop_room_slots(), 2);
  env.set("KV_ROOM_SLOTS", "1");
  EXPECT_EQ(coop_room_slots(), 2);
  coop_stay_reset();
}

}  // namespace
