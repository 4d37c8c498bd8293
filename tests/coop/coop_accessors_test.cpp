// The co-op accessors on a 48 MB fixture: player 2's position and cameras,
// the stand-on offset and its fading, the cheat switches and the menu test.
#include "coop/coop_accessors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "coop/coop_install.h"
#include "coop/coop_state.h"
#include "tests/support/coop_fixture.h"

namespace {

using test_support::CoopMachine;
using test_support::StderrCapture;

// Each test plants player records, camera pointers and r13-relative words in a CoopMachine's guest
// memory, sets fields of the global coop_state, then calls one accessor and checks its answer.
// Many accessors also change coop_state, so the checks cover the state left behind as well as the
// outputs, and later steps of a test build on it. The helper scene() writes a complete valid setup
// and can be called again to undo a single spoiled word. The last test watches the calls made to a
// fake front end instead of guest memory.
constexpr uint32_t P2 = 0x80800000;
constexpr uint32_t P2_CONTROL = 0x80810000;
constexpr uint32_t P1_CONTROL = 0x80820000;
constexpr uint32_t SCENE_CAMERA = 0x80830000;

// A scene whose camera follows what player 1 stands on, with both players
// known: the offset is player 2 minus player 1.
void scene(CoopMachine& m) {
  coop_state.mod_coop = 1;
  coop_state.p2_object = P2;
  m.character(P2, 2, P2_CONTROL, 3);
  m.position(P2_CONTROL, 10.0f, 20.0f, 30.0f);
  // With player 2 at (10, 20, 30), this gives an expected offset of (9, 18, 27), different on each
  // axis so that swapped components would show.
  m.position(P1_CONTROL, 1.0f, 2.0f, 3.0f);
  m.memory().u32(0x80307178, 16);
  m.memory().u32(CoopMachine::sdata(-23344), 1);
  m.memory().u32(CoopMachine::sdata(-26864), 2);
  // The index 2 written just above picks the table entry: 0x806031F4 + 2 * 136 = 0x80603304 holds
  // the camera's address. The word at camera + 52 must keep this value, or the offset is refused.
  m.memory().u32(0x806031F4 + 2 * 136, SCENE_CAMERA).u32(SCENE_CAMERA + 52, 0x1FCFEFFE);
  m.memory().u32(CoopMachine::sdata(-26524), P1_CONTROL);
}

TEST(CoopAccessors, WithoutPlayer2ThereIsNoPositionAndNoOffset) {
  CoopMachine m;
  scene(m);
  coop_state.p2_object = 0;
  // A strength left from an earlier offset must be cleared by the failing call, so that no old
  // offset goes on fading once player 2 is gone.
  coop_state.stand_on_strength = 0.5f;
  float x, y, z, offset[3];
  EXPECT_FALSE(coop_p2_position(m.get(), &x, &y, &z));
  EXPECT_FALSE(coop_p2_camera_offset(m.get(), offset));
  EXPECT_EQ(coop_state.stand_on_strength, 0.0f);
}

TEST(CoopAccessors, Player2PositionNeedsAFiniteXAndY) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, y, z;
    bool expected;
  } cases[] = {{1, 2, 3, true}, {nan, 2, 3, false}, {1, INFINITY, 3, false}, {1, 2, nan, false}};
  for (const Case& c : cases) {
    CoopMachine m;
    coop_state.p2_object = P2;
    m.character(P2, 2, P2_CONTROL, 3);
    m.position(P2_CONTROL, c.x, c.y, c.z);
    float x, y, z;
    EXPECT_EQ(coop_p2_position(m.get(), &x, &y, &z), c.expected) << c.x << " " << c.y << " " << c.z;
  }
  CoopMachine m;
  coop_state.p2_object = P2;
  // The 48 MB of RAM end at 0x83000000, so this pointer leaves 8 bytes: the address itself is
  // valid, but a position read from it would run past the end.
  m.memory().u32(P2 + 52, 0x82FFFFF8);  // fewer than 16 bytes of RAM behind it
  float x, y, z;
  EXPECT_FALSE(coop_p2_position(m.get(), &x, &y, &z));
}

TEST(CoopAccessors, ACameraWithANonFiniteEyeIsAbsentEvenWithItsStamp) {
  CoopMachine m;
  float eye[3], target[3], up[3], fov;
  EXPECT_FALSE(coop_p2_game_camera(eye, target, &fov));
  // The values are the stamp, eye, target, up and field of view. The call just before found no
  // camera while nothing was stored here.
  coop_state.p2_game_camera = {5, {1, 2, 3}, {4, 5, 6}, {}, 0.5f};
  EXPECT_TRUE(coop_p2_game_camera(eye, target, &fov));
  EXPECT_EQ(eye[2], 3.0f);
  EXPECT_EQ(target[0], 4.0f);
  EXPECT_EQ(fov, 0.5f);
  coop_state.p2_game_camera.eye[0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(coop_p2_game_camera(eye, target, &fov));
  // The stamp and eye are good here, so the refusal comes from the target alone; mending that one
  // value below makes the camera present again.
  coop_state.p2_closeup_camera = {9, {1, 2, 3}, {INFINITY, 5, 6}, {0, 1, 0}, 1.0f};
  EXPECT_FALSE(coop_p2_closeup_camera(eye, target, up, &fov));
  coop_state.p2_closeup_camera.target[0] = 4;
  EXPECT_TRUE(coop_p2_closeup_camera(eye, target, up, &fov));
  EXPECT_EQ(up[1], 1.0f);
}

TEST(CoopAccessors, TheStandOnOffsetFadesAtMostSixtyFramesAtOnce) {
  CoopMachine m;
  scene(m);
  m.set_frame(10);
  float offset[3];
  ASSERT_TRUE(coop_p2_camera_offset(m.get(), offset));
  EXPECT_EQ(offset[0], 9.0f);
  EXPECT_EQ(offset[2], 27.0f);
  EXPECT_EQ(coop_state.stand_on_strength, 1.0f);

  m.memory().u32(CoopMachine::sdata(-23344), 0);  // the scene is over
  // A hundred frames pass but only 60 count: the strength becomes 0.95^60, about 0.046, and the x
  // offset 9 * 0.046, about 0.41.
  m.set_frame(110);
  ASSERT_TRUE(coop_p2_camera_offset(m.get(), offset));
  const float fade = std::pow(0.95f, 60.0f);
  EXPECT_NEAR(coop_state.stand_on_strength, fade, 1e-6);
  EXPECT_NEAR(offset[0], 9.0f * fade, 1e-5);
  // The call stores the frame it faded to, which is why a second call in the same frame finds no
  // time elapsed and leaves the strength alone.
  EXPECT_EQ(coop_state.stand_on_frame, 110u);

  // The same frame again does not fade; a weak offset ends.
  ASSERT_TRUE(coop_p2_camera_offset(m.get(), offset));
  EXPECT_NEAR(coop_state.stand_on_strength, fade, 1e-6);
  // At this strength the call reports no offset and sets the strength to exactly 0 instead of
  // fading on.
  coop_state.stand_on_strength = 0.005f;
  EXPECT_FALSE(coop_p2_camera_offset(m.get(), offset));
  EXPECT_EQ(coop_state.stand_on_strength, 0.0f);
}

TEST(CoopAccessors, NoNewOffsetWhenEitherPositionIsUnknownOrTheyAreTheSame) {
  CoopMachine m;
  scene(m);
  float offset[3];
  m.memory().u32(CoopMachine::sdata(-26524), P2_CONTROL);  // the current player is player 2
  EXPECT_FALSE(coop_p2_camera_offset(m.get(), offset));
  // Puts back the word spoiled above, so that each refusal has a single cause.
  scene(m);
  m.memory().u32(SCENE_CAMERA + 52, 0x12345678);
  EXPECT_FALSE(coop_p2_camera_offset(m.get(), offset));
  scene(m);
  m.memory().u32(CoopMachine::sdata(-26864), 12);
  EXPECT_FALSE(coop_p2_camera_offset(m.get(), offset));
  // The accepted case comes last because a success sets the strength to 1, after which a refused
  // setup could still answer true from the fading offset.
  scene(m);
  EXPECT_TRUE(coop_p2_camera_offset(m.get(), offset));
}

TEST(CoopAccessors, CheatsTakeOnlyTheirTwoSwitches) {
  CoopMachine m;
  // Valid switches are 1 and 2. Numbers on both sides of that range must be ignored without
  // writing to the array, whose element 0 belongs to no switch.
  for (int which : {0, 3, -1}) coop_cheat_set(which, 1);
  EXPECT_EQ(coop_state.cheats[0], 0);
  EXPECT_FALSE(coop_cheat_on(0));
  coop_cheat_set(1, 1);
  coop_cheat_set(2, 2);  // bit 0 only counts
  EXPECT_TRUE(coop_cheat_on(1));
  EXPECT_FALSE(coop_cheat_on(2));
  EXPECT_FALSE(coop_cheat_on(3));
}

TEST(CoopAccessors, TheMenuIsOpenByTheGameWordsOrTheTomeSharing) {
  CoopMachine m;
  EXPECT_FALSE(coop_menu_open(m.get()));  // offsets not found
  coop_state.menu_flag_offset = -100;
  coop_state.menu_depth_offset = -104;
  // The flag alone is not enough: the depth word is read as signed, and 0xFFFFFFFF is -1, which
  // counts as closed.
  m.memory().u32(CoopMachine::sdata(-100), 1).u32(CoopMachine::sdata(-104), 0xFFFFFFFF);
  EXPECT_FALSE(coop_menu_open(m.get()));  // depth -1
  m.memory().u32(CoopMachine::sdata(-104), 2);
  EXPECT_TRUE(coop_menu_open(m.get()));
  // Moving r13 takes the planted words away from the offsets, so the next expectation rests on the
  // Tome state alone.
  m.cpu().gpr[13] = 0x80004000;
  EXPECT_FALSE(coop_menu_open(m.get()));
  coop_state.tome_world_behind = 1;
  EXPECT_TRUE(coop_menu_open(m.get()));
  // A running world tick overrides the Tome sharing, even though tome_world_behind is still set.
  coop_state.world_tick = 1;
  EXPECT_FALSE(coop_menu_open(m.get()));
}

TEST(CoopAccessors, ACoopHookStandsAsideInEveryTomeCopyTurnAndIsNamedOnce) {
  CoopMachine m;
  coop_stand_aside_reset();
  // The row number is tied to the name in the expected log line; reordering the hook table would
  // need both changed together.
  const CoopHookRow& row = coop_hook_rows[20];
  StderrCapture err;
  EXPECT_TRUE(coop_tome_copy_stand_aside(row.fn));
  EXPECT_TRUE(coop_tome_copy_stand_aside(row.fn));
  // A function that is not in the table and a null one are both refused, and neither adds to the
  // log.
  EXPECT_FALSE(coop_tome_copy_stand_aside([](Machine*) {}));
  EXPECT_FALSE(coop_tome_copy_stand_aside(nullptr));
  EXPECT_EQ(err.take(), "[tome-copy] stood aside in its turn: tw_tome_start\n");
}

TEST(CoopAccessors, ATomePageTakesAPlayersHalfAndItsCloseGivesTheSharedViewBack) {
  CoopMachine m;
  test_support::ScopedFakeFront front;
  front->split_layout = 1;
  // Nothing shared, copied or owned: the page is not put anywhere.
  EXPECT_FALSE(coop_tome_page_in_half(true, 0));
  EXPECT_FALSE(coop_tome_page_in_half(false, 0));
  EXPECT_TRUE(front->calls.empty());

  coop_state.tome_owner = 1;
  coop_state.split_view_state = 2;
  StderrCapture err;
  EXPECT_TRUE(coop_tome_page_in_half(true, 0));
  EXPECT_EQ(coop_state.split_view_state, 0u);
  EXPECT_EQ(front->calls, (std::vector<std::string>{"set_split_page_half 0 1", "set_split_menu_half -1 0",
                                                    "set_split_held_view -1", "set_split_view_state 0"}));
  EXPECT_EQ(err.take(), "[coop] a Tome page in player 1's half (sharing 0, copy 0, owner 1)\n");
  front->calls.clear();
  // Closing returns false even when it gives the view back, so the recorded calls, not the result,
  // show that it worked.
  EXPECT_FALSE(coop_tome_page_in_half(false, -1));
  EXPECT_EQ(front->calls, (std::vector<std::string>{"set_split_page_half -1 0", "set_split_menu_half 1 1",
                                                    "set_split_held_view 0"}));
  // Closed once: a second close changes nothing.
  front->calls.clear();
  EXPECT_FALSE(coop_tome_page_in_half(false, -1));
  EXPECT_TRUE(front->calls.empty());

  // The copy up and player 1's: its view comes back to half 0, holding view 1.
  coop_state.tome_copy_up = 1;
  coop_state.tome_copy_is_p1s = 1;
  // The opening returns false here, yet the close after it still hands the view back, so a caller
  // can't take false to mean that there is nothing to close.
  EXPECT_FALSE(coop_tome_page_in_half(true, -1));
  front->calls.clear();
  coop_tome_page_in_half(false, -1);
  EXPECT_EQ(front->calls, (std::vector<std::string>{"set_split_page_half -1 0", "set_split_menu_half 0 1",
                                                    "set_split_held_view 1"}));
}

}  // namespace
