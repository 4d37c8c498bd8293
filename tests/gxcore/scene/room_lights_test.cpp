// Room lamps and light grids per view, and the grid's refusal of dimensions
// that cannot describe its bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scene_fixture.h"

namespace vantor::gfx::gxcore::test {
namespace {

using RoomLightsTest = SceneTest;

TEST_F(RoomLightsTest, StoresAtMostNinetySixLampsWithTheirRadii) {
  std::vector<RoomLamp> lamps(120, RoomLamp{1, 2, 3, 0.5f, 0.5f, 0.5f, 16.0f});
  const float origin[3] = {0, 0, 0}, cell[3] = {0.25f, 10, 10};
  const int32_t dims[3] = {2, 1, 1};
  // Two cells with three lamp indices each: cell 0 lists lamps 0 and 1, cell 1 lists lamp 2, and
  // 255 fills the unused slots.
  const uint8_t cells[6] = {0, 1, 255, 2, 255, 255};
  // The variable makes the store log one line per lamp, so the line count shows that 96 of the 120
  // lamps were kept. It is removed again afterwards so that later tests in the process do not log.
  setenv("VANTOR_SHADOW_LOG", "1", 1);
  testing::internal::CaptureStderr();
  gxcore_set_room_lights(lamps.data(), 120, origin, cell, dims, cells);
  const std::string log = testing::internal::GetCapturedStderr();
  unsetenv("VANTOR_SHADOW_LOG");
  size_t lines = 0;
  for (char c : log) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, 96u);
  // The last kept lamp has index 95. Its colour of 0.5 is printed on a scale of 255, where 127.5
  // rounds up to 128.
  EXPECT_NE(log.find("[shadow-lamp] 95 at 1 2 3 colour 128 128 128 power 16 reach 100\n"), std::string::npos)
      << log;
  const RoomLights& view0 = gxcore_room_lights(0);
  EXPECT_EQ(view0.lamp_count, 96u);
  EXPECT_FLOAT_EQ(view0.lamps[95].reach, 100.0f);
  EXPECT_FLOAT_EQ(view0.lamps[95].air_radius, std::sqrt(30.0f) * 1.75f);
  EXPECT_FLOAT_EQ(view0.grid.cell_size[0], 1.0f) << "cells are at least one unit";
  EXPECT_TRUE(view0.just_stored);
  uint8_t got[3];
  // With the cell width raised from 0.25 to 1, x = 1.5 lies in cell 1, whose first index is 2.
  const float p[3] = {1.5f, 0, 0};
  gxcore_light_grid_lookup(view0.grid, p, got);
  EXPECT_EQ(got[0], 2);
  const float outside[3] = {-50, 90, 90};  // clamps to cell 0
  gxcore_light_grid_lookup(view0.grid, outside, got);
  EXPECT_EQ(got[1], 1);
}

TEST_F(RoomLightsTest, GridDimensionsAreCheckedBeforeTheCellsAreCopied) {
  const RoomLamp lamp{0, 0, 0, 1, 1, 1, 4};
  const float origin[3] = {}, cell[3] = {1, 1, 1};
  const uint8_t cells[3] = {0, 0, 0};
  struct Row {
    int32_t dims[3];
  };
  // Each row defeats a simple check. Zero gives no cells; -2 * -2 gives a positive product of 4;
  // 2^33 and 2^32 cells both wrap to 0 in 32 bits. The array holds just three bytes, so a wrong
  // size would read past its end.
  const Row rows[] = {{{0, 1, 1}}, {{-2, -2, 1}}, {{1 << 11, 1 << 11, 1 << 11}}, {{1 << 16, 1 << 16, 1}}};
  for (const Row& row : rows) {
    gxcore_set_room_lights(&lamp, 1, origin, cell, row.dims, cells);
    const RoomLights& view0 = gxcore_room_lights(0);
    EXPECT_TRUE(view0.grid.cells.empty());
    EXPECT_EQ(view0.lamp_count, 1u) << "the lamps are kept";
    uint8_t got[3];
    gxcore_light_grid_lookup(view0.grid, origin, got);
    // An empty grid answers 255, no lamp, instead of indexing into cells it does not have.
    EXPECT_EQ(got[0], 255);
  }
}

TEST_F(RoomLightsTest, SecondViewNeedsBitZeroAndClearsItsOwnCacheOnly) {
  const RoomLamp lamp{0, 0, 0, 1, 1, 1, 4};
  const float origin[3] = {}, cell[3] = {1, 1, 1};
  const int32_t dims[3] = {1, 1, 1};
  const uint8_t cells[3] = {0, 255, 255};
  gxcore_set_room_lights_other(1, &lamp, 1, origin, cell, dims, cells);
  EXPECT_TRUE(gxcore_view1_lights_on());
  EXPECT_EQ(gxcore_room_lights(1).lamp_count, 1u);
  // Flag value 2 has bit 0 clear, which switches view 1 off and drops its lamps and grid even
  // though valid data is passed along.
  gxcore_set_room_lights_other(2, &lamp, 1, origin, cell, dims, cells);
  EXPECT_FALSE(gxcore_view1_lights_on());
  EXPECT_EQ(gxcore_room_lights(1).lamp_count, 0u);
  EXPECT_TRUE(gxcore_room_lights(1).grid.cells.empty());
  // A null cell array switches the view off as well, although bit 0 is set.
  gxcore_set_room_lights_other(1, &lamp, 1, origin, cell, dims, nullptr);
  EXPECT_FALSE(gxcore_view1_lights_on());
}

TEST_F(RoomLightsTest, FuzzSeedsRunThroughTheStore) {
  // The test needs this variable to find the seed folder relative to the source directory, and
  // stops here if it is not set.
  const char* root = std::getenv("KV_TEST_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  const auto folder = std::filesystem::path(root) / ".." / ".." / "fuzz" / "corpus" / "room_lights";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(gxcore_room_lights_fuzz_one(bytes.data(), bytes.size()), 0) << entry.path();
    ++seeds;
  }
  // Guards against a nearly empty folder, where the loop would otherwise pass without having
  // tested much. The call after it covers empty input with a null pointer.
  EXPECT_GE(seeds, 4);
  EXPECT_EQ(gxcore_room_lights_fuzz_one(nullptr, 0), 0);
}

}  // namespace
}  // namespace vantor::gfx::gxcore::test
