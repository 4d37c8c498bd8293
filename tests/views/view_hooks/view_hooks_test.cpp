// The views' hooks on the camera fixture: the frame sync runs only from the
// noted look-at call, the room's light grid read from guest memory and
// handed to a recording renderer entry once, grids the reader refuses, and
// the mesh pool's allocation past its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coop/coop_state.h"
#include "machine/hle/feature_hooks.h"
#include "machine/hle/hooks.h"
#include "tests/views/camera/camera_test.h"
#include "views/camera/camera_hooks.h"
#include "views/camera/split_screen.h"
#include "views/view_hooks/room_lights.h"

namespace {

using namespace camera_test;
using test_support::CoopMachine;

// Drives the look-at hook against hand-built guest memory and checks what reaches the camera
// state, the renderer entry and the mesh pool. The helpers write a grid, its cells and their
// lamps, then a sync plays one frame: it sets the frame number, the game's look-at and the return
// address, and calls the hook. A lambda installed as the renderer entry records the light grid in
// one shared object, which the checks read afterwards. Guest memory must be written before the
// sync that is to see it. The pool test skips the look-at and passes its size and result through
// the guest registers.
constexpr uint32_t GRID_WORD = 0x804F0784;
constexpr uint32_t GRID = 0x80740000;
constexpr uint32_t LAMPS = 0x80741000;

struct SentLights {
  int calls = 0;
  int32_t count = 0;
  std::vector<VantorRoomLamp> lamps;
  float origin[3] = {};
  float cell_size[3] = {};
  int32_t dimensions[3] = {};
  std::vector<uint8_t> cells;
};
// File-level because the recording lambda captures nothing and can only reach static storage.
// SetUp clears it before each test, so calls counts from 0.
SentLights sent;

class ViewHooksTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    view_hooks_reset();
    detail_pools_reset();
    sent = SentLights{};
    SceneEntryHooks hooks{};
    hooks.set_room_lights = [](const VantorRoomLamp* lamps, int32_t count, const float* origin,
                               const float* cell_size, const int32_t* dimensions, const uint8_t* cells) {
      ++sent.calls;
      sent.count = count;
      sent.lamps.assign(lamps, lamps + count);
      for (int i = 0; i < 3; ++i) {
        sent.origin[i] = origin[i];
        sent.cell_size[i] = cell_size[i];
        sent.dimensions[i] = dimensions[i];
      }
      // Three bytes a cell, one per lamp slot, so 2 x 1 x 1 cells give 6 bytes. The arrays are
      // copied here so that the checks don't depend on the pointers outliving the call.
      sent.cells.assign(cells, cells + 3 * dimensions[0] * dimensions[1] * dimensions[2]);
    };
    scene_entry_hooks_install(&hooks);
    feature_values.camera_call_return = CALL_RETURN;
  }
  void TearDown() override {
    scene_entry_hooks_install(nullptr);
    feature_values = FeatureValues{};
    view_hooks_reset();
    CameraTest::TearDown();
  }
  // The hook compares the link register with the noted return address, so passing another value
  // for back plays a look-at made from elsewhere in the game.
  void sync(uint64_t frame, uint32_t back = CALL_RETURN) {
    f_.set_frame(frame);
    f_.look_at(GAME_EYE, GAME_TARGET);
    f_.get()->cpu.lr = back;
    camera_lookat_notify(f_.get());
  }
  // One lamp is 20 bytes: the position in 12, the colour with red in the top byte, then the power.
  // Consecutive lamps of an array are therefore 20 apart.
  void lamp(uint32_t at, Point3 p, uint32_t rgba, float power) {
    f_.memory().floats(at, {p.x, p.y, p.z}).u32(at + 12, rgba).f32(at + 16, power);
  }
  // A grid of x * y * z cells at GRID with `cells` in its count word.
  void grid(uint32_t cells, uint8_t x, uint8_t y, uint8_t z) {
    GuestMemoryBuilder& g = f_.memory();
    g.u32(GRID + 4, cells).floats(GRID + 8, {-100.0f, -200.0f, 0.0f});
    g.u16(GRID + 20, 64).u16(GRID + 22, 32).u16(GRID + 24, 128);
    // The dimension bytes are stored z, x, y, not in the order of the arguments.
    g.u8(GRID + 27, z).u8(GRID + 28, x).u8(GRID + 29, y);
    g.u32(GRID + 32, GRID + 36);
    g.u32(GRID_WORD, GRID);
  }
  void cell(uint32_t i, uint32_t count, uint32_t array) {
    // Cells are 20 bytes each from GRID + 36, where the grid's pointer at +32 leads. Cell 1 has
    // its lamp count at GRID + 64 and its array address at GRID + 68.
    f_.memory().u32(GRID + 36 + 20 * i + 8, count).u32(GRID + 36 + 20 * i + 12, array);
  }

  static constexpr uint32_t CALL_RETURN = 0x801E4C40;
  using GuestMemoryBuilder = test_support::GuestMemoryBuilder;
};

TEST_F(ViewHooksTest, OnlyTheNotedLookAtCallRunsTheCameraAndSplitScreen) {
  coop_state.mod_coop = 1;
  sync(1000, 0x80001234);
  EXPECT_FALSE(camera_state.split_decided);
  EXPECT_FALSE(camera_state.game_captured);
  // The same frame number as the refused call, so a look-at from elsewhere must not use up the
  // frame's run.
  sync(1000);
  EXPECT_TRUE(camera_state.split_decided);
  EXPECT_TRUE(camera_state.game_captured);
  EXPECT_TRUE(camera_state.split_on);
}

TEST_F(ViewHooksTest, AGridInGuestMemoryGivesItsLampsAndCellsOnce) {
  // Two cells along x: the first with lamps A, B and A again at another
  // address (the same position), the second with four lamps: B's position,
  // a new lamp C, B's position again and a fourth that is left out.
  lamp(LAMPS, {1, 2, 3}, 0xFF800000, 2.0f);
  lamp(LAMPS + 20, {4, 5, 6}, 0x00FF00FF, 1.0f);
  lamp(LAMPS + 40, {1, 2, 3}, 0x0000FFFF, 9.0f);
  lamp(LAMPS + 100, {7, 8, 9}, 0x102030FF, 3.0f);
  lamp(LAMPS + 120, {4, 5, 6}, 0x00000000, 0.0f);
  lamp(LAMPS + 140, {10, 11, 12}, 0xFFFFFFFF, 1.0f);
  grid(2, 2, 1, 1);
  cell(0, 3, LAMPS);
  cell(1, 4, LAMPS + 80);
  // The second cell's first lamp, at LAMPS + 80, repeats B.
  f_.memory().floats(LAMPS + 80, {4, 5, 6}).u32(LAMPS + 92, 0x00FF00FF).f32(LAMPS + 96, 1.0f);
  test_support::StderrCapture err;
  sync(1000);
  sync(1001);
  EXPECT_EQ(sent.calls, 1);
  EXPECT_NE(err.take().find("[room-lights] grid 0x80740000: 3 lamps, 2 x 1 x 1 cells"), std::string::npos);
  ASSERT_EQ(sent.count, 3);
  // 0xFF800000 gives red 255/255 and green 128/255. The power stays 2 and not 9, as the first lamp
  // at a position wins over a later one there.
  EXPECT_FLOAT_EQ(sent.lamps[0].r, 1.0f);
  EXPECT_NEAR(sent.lamps[0].g, 128.0f / 255.0f, 1e-6f);
  EXPECT_FLOAT_EQ(sent.lamps[0].power, 2.0f);
  EXPECT_FLOAT_EQ(sent.lamps[1].g, 1.0f);
  EXPECT_FLOAT_EQ(sent.lamps[2].x, 7.0f);
  EXPECT_NEAR(sent.lamps[2].b, 48.0f / 255.0f, 1e-6f);
  // Lamps are numbered in the order first met: A is 0, B is 1, C is 2. Cell 0 holds A, B, A and
  // cell 1 holds B, C, B, its fourth lamp dropped even though its position is new.
  EXPECT_EQ(sent.cells, (std::vector<uint8_t>{0, 1, 0, 1, 2, 1}));
  EXPECT_FLOAT_EQ(sent.origin[1], -200.0f);
  EXPECT_FLOAT_EQ(sent.cell_size[0], 64.0f);
  EXPECT_FLOAT_EQ(sent.cell_size[1], 32.0f);
  EXPECT_FLOAT_EQ(sent.cell_size[2], 128.0f);
  EXPECT_EQ(sent.dimensions[0], 2);

  // The same address with other contents: the key differs, sent again.
  f_.memory().f32(LAMPS + 16, 5.0f);
  // -100.0f is 0xC2C80000, so the origin's x moves by its last bit only.
  f_.memory().u32(GRID + 8, 0xC2C80001);
  sync(1002);
  EXPECT_EQ(sent.calls, 2);
}

TEST_F(ViewHooksTest, GridsOfNoCellsTooManyOrAWrongProductAreIgnored) {
  struct Case {
    uint32_t cells;
    uint8_t x, y, z;
  };
  // In the last case 2 x 2 x 2 makes 8 cells, while the count word says 6.
  const Case cases[] = {{0, 0, 1, 1}, {20001, 201, 1, 99}, {6, 2, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cells);
    grid(c.cells, c.x, c.y, c.z);
    cell(0, 1, LAMPS);
    lamp(LAMPS, {1, 2, 3}, 0xFFFFFFFF, 1.0f);
    RoomLightGrid read;
    EXPECT_FALSE(room_lights_grid_read(f_.get(), GRID, &read));
    // Goes through the whole hook as well, to show that a refused grid never reaches the renderer
    // entry.
    sync(1000 + c.cells);
    EXPECT_EQ(sent.calls, 0);
  }
}

TEST_F(ViewHooksTest, AnAllocationPastThePoolsEndGives0AndLeavesThePoolAsItWas) {
  Machine* m = f_.get();
  detail_pools_init(m);
  EXPECT_EQ(hook_flags.run_guest, 0);
  const uint32_t pointer = CoopMachine::sdata(-23988), used = CoopMachine::sdata(-23996);
  EXPECT_EQ(f_.memory().get32(pointer), 0x82800000u);
  m->cpu.gpr[4] = 1000;  // 1024 a copy, 6 copies
  detail_pool_take(m);
  EXPECT_EQ(m->cpu.gpr[3], 0x82800000u);
  // The pointer moves past all six copies, 6144 bytes to 0x82801800, while the used word grows by
  // one copy's 1024. The caller gets the pointer from before the move.
  EXPECT_EQ(f_.memory().get32(pointer), 0x82800000u + 6 * 1024);
  EXPECT_EQ(f_.memory().get32(used), 1024u);
  m->cpu.gpr[4] = 200000;
  test_support::StderrCapture err;
  detail_pool_take(m);
  // Two refusals in the same frame, of which only the first may be logged.
  detail_pool_take(m);
  EXPECT_EQ(m->cpu.gpr[3], 0u);
  EXPECT_EQ(f_.memory().get32(pointer), 0x82800000u + 6 * 1024);
  EXPECT_EQ(f_.memory().get32(used), 1024u);
  const std::string text = err.take();
  EXPECT_NE(text.find("[detail] pool 0 full"), std::string::npos) << text;
  EXPECT_EQ(text.find("full", text.find("full") + 1), std::string::npos) << "once a frame: " << text;
}

}  // namespace
