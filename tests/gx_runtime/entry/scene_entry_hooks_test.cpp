// The room-light entries and the 2D edge switch reach the renderer's table
// with their arguments unchanged (the other room's switch as 0 or 1), and
// drop the call while the table is empty.
#include "gx_runtime/entry/scene_entry_hooks.h"

#include "gx_runtime/entry/renderer_settings.h"

#include <gtest/gtest.h>

namespace {

// Checks that calls made through the dol_vantor_ entries arrive at a table of fake functions,
// which write what they receive into one global record. Before each test the fixture clears that
// record and installs the fakes; afterwards it installs null, so no test leaves them behind. The
// tests call the entries and compare the recorded pointers by address, so an array copied on the
// way would fail even with equal contents. The starting values differ from what the entries
// deliver, so a call that never arrived shows.
struct Seen {
  int calls = 0;
  int32_t view = -1;
  uint32_t enabled = 99;
  const VantorRoomLamp* lamps = nullptr;
  int32_t count = 0;
  const float* origin = nullptr;
  const float* cell_size = nullptr;
  const int32_t* dimensions = nullptr;
  const uint8_t* cells = nullptr;
  int edge_calls = 0;
  bool edge = false;
  int per_view_calls = 0;
  bool per_view = false;
};
Seen seen;

SceneEntryHooks fake_hooks() {
  SceneEntryHooks h;
  h.set_edge_shift_enabled = [](bool on) {
    ++seen.edge_calls;
    seen.edge = on;
  };
  h.set_room_lights = [](const VantorRoomLamp* lamps, int32_t count, const float* origin,
                         const float* cell_size, const int32_t* dimensions, const uint8_t* cells) {
    // The right side is built before the assignment, so calls counts on from its old value.
    // Members past cells are not listed and go back to their defaults, which clears the edge and
    // per-view fields; a test must read those before the next lights call.
    seen = {seen.calls + 1, 0, 99, lamps, count, origin, cell_size, dimensions, cells};
  };
  h.set_room_lights_other = [](uint32_t enabled, const VantorRoomLamp* lamps, int32_t count,
                               const float* origin, const float* cell_size, const int32_t* dimensions,
                               const uint8_t* cells) {
    // The switch is kept as the raw number, so 1 can be told from some other non-zero value.
    seen = {seen.calls + 1, 1, enabled, lamps, count, origin, cell_size, dimensions, cells};
  };
  h.set_lights_per_view = [](bool on) {
    ++seen.per_view_calls;
    seen.per_view = on;
  };
  return h;
}

class SceneEntryHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = Seen{};
    const SceneEntryHooks hooks = fake_hooks();
    scene_entry_hooks_install(&hooks);
  }
  void TearDown() override { scene_entry_hooks_install(nullptr); }
};

TEST_F(SceneEntryHooksTest, RoomLightsForwardTheirArgumentsUnchanged) {
  const VantorRoomLamp lamps[2] = {{1, 2, 3, 0.5f, 0.5f, 0.5f, 100}, {4, 5, 6, 1, 1, 1, 50}};
  const float origin[3] = {-10, 0, -10}, cell[3] = {4, 4, 4};
  const int32_t dims[3] = {2, 1, 2};
  const uint8_t cells[12] = {};
  dol_vantor_set_room_lights(lamps, 2, origin, cell, dims, cells);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.view, 0);
  EXPECT_EQ(seen.lamps, lamps);
  EXPECT_EQ(seen.count, 2);
  EXPECT_EQ(seen.origin, origin);
  EXPECT_EQ(seen.cell_size, cell);
  EXPECT_EQ(seen.dimensions, dims);
  EXPECT_EQ(seen.cells, cells);

  dol_vantor_set_room_lights_other(true, lamps, 1, origin, cell, dims, cells);
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.view, 1);
  EXPECT_EQ(seen.enabled, 1u);
  EXPECT_EQ(seen.count, 1);
  // Null arrays with a table installed still go through: the call is recorded, with 0 for false.
  dol_vantor_set_room_lights_other(false, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(seen.enabled, 0u);
  EXPECT_EQ(seen.lamps, nullptr);

  dol_vantor_set_lights_per_view(true);
  EXPECT_EQ(seen.per_view_calls, 1);
  EXPECT_TRUE(seen.per_view);
}

TEST_F(SceneEntryHooksTest, DepthRemapSetsTheEdgeSwitchAndTheRecord) {
  // The edge field starts out false, so only the call count proves that this first call arrived.
  dol_vantor_set_depth_remap(false);
  EXPECT_EQ(seen.edge_calls, 1);
  EXPECT_FALSE(seen.edge);
  EXPECT_FALSE(renderer_settings().depth_remap);
  dol_vantor_set_depth_remap(true);
  EXPECT_EQ(seen.edge_calls, 2);
  EXPECT_TRUE(seen.edge);
  EXPECT_TRUE(renderer_settings().depth_remap);
}

TEST_F(SceneEntryHooksTest, AnEmptyTableDropsTheCalls) {
  // Takes out the fakes that SetUp put in; the record is still clear, so a zero count means no
  // fake ran.
  scene_entry_hooks_install(nullptr);
  dol_vantor_set_room_lights(nullptr, 0, nullptr, nullptr, nullptr, nullptr);
  dol_vantor_set_room_lights_other(true, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
  dol_vantor_set_lights_per_view(true);
  dol_vantor_set_depth_remap(true);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(seen.edge_calls, 0);
  EXPECT_EQ(seen.per_view_calls, 0);
}

}  // namespace
