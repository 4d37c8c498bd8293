// The camera's small operations: the mode names, the pad mapper's inputs,
// the face-the-view button, pad recordings' CameraRecord, the held things
// and split screen's queries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "coop/coop_state.h"
#include "sdk/pad/read/pad_replay.h"
#include "sdk/upper_hooks.h"
#include "tests/views/camera/camera_test.h"

namespace {

using namespace camera_test;
using test_support::StderrCapture;
using testing::HasSubstr;

constexpr CameraVec3 UP{0, 0, 1};

TEST(CameraModes, NamesOfTheSettingsValues) {
  EXPECT_STREQ(camera_mode_name(0), "Original");
  EXPECT_STREQ(camera_mode_name(1), "Original");
  EXPECT_STREQ(camera_mode_name(2), "Third person (beta)");
  EXPECT_STREQ(camera_mode_name(3), "First person (beta)");
  EXPECT_STREQ(camera_mode_name(4), "");
  EXPECT_STREQ(camera_mode_name(0xFFFFFFFF), "");
}

TEST_F(CameraTest, TheInputsAreKeptAndAimingChangesAreLogged) {
  f_.env().set("KV_CAM_LOG", "1");
  camera_switches_reset();
  StderrCapture err;
  camera_set_look_input(0.5f, -0.25f, true, true);
  camera_set_look_input(0.5f, -0.25f, true, true);
  camera_set_look_input(0.0f, 0.0f, false, false);
  EXPECT_EQ(err.take(), "[camera] aiming\n[camera] not aiming (cutscene)\n");
  camera_set_move_stick(0.3f, -1.0f);
  EXPECT_EQ(camera_state.move_y, -1.0f);
  // The Tome copy up as player 1's is not the game's Tome.
  camera_set_tome_open(true);
  EXPECT_TRUE(camera_state.tome_open);
  coop_state.tome_copy_up = 1;
  coop_state.tome_copy_is_p1s = 1;
  camera_set_tome_open(true);
  EXPECT_FALSE(camera_state.tome_open);
  coop_state.tome_copy_up = 0;
}

// First person, the player on heading 0 and the view turned away from it.
class FaceTheView : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    camera_setting = 3;
    update(1000);
    camera_state.view_target = camera_state.view_eye + CameraVec3{0.0f, 300.0f, 0.0f};
  }
};

TEST_F(FaceTheView, APressTurnsThePlayerAndASecondOneWithin20ReadsIsSwallowed) {
  EXPECT_NEAR(f_.player_heading(), 0.0f, 1e-5f);
  EXPECT_TRUE(camera_face_view_action(f_.get(), 0x0200));
  EXPECT_NEAR(f_.player_heading(), CAMERA_PI / 2, 1e-5f);
  // Put the player back: a second press inside the hold does not turn again.
  f_.player(PLAYER_AT, 0.0f);
  int swallowed = 1;
  for (int read = 1; read < 40; ++read) {
    const uint16_t buttons = read == 5 || read == 6 ? 0x0200 : 0;
    if (camera_face_view_action(f_.get(), buttons)) ++swallowed;
  }
  EXPECT_EQ(swallowed, 20);
  EXPECT_NEAR(f_.player_heading(), 0.0f, 1e-5f);
  // After the hold a new press turns again.
  EXPECT_TRUE(camera_face_view_action(f_.get(), 0x0200));
  EXPECT_NEAR(f_.player_heading(), CAMERA_PI / 2, 1e-5f);
}

TEST_F(FaceTheView, NotWhileAimingInTheTomeOrInAnotherMode) {
  struct Case {
    const char* name;
    bool aiming;
    bool tome;
    int32_t mode;
  };
  const Case cases[] = {
      {"aiming", true, false, 3}, {"the Tome", false, true, 3}, {"third person", false, false, 2}};
  for (const Case& c : cases) {
    camera_face_reset();
    camera_state.aiming = c.aiming;
    camera_state.tome_open = c.tome;
    camera_state.mode = c.mode;
    EXPECT_FALSE(camera_face_view_action(f_.get(), 0x0200)) << c.name;
    EXPECT_NEAR(f_.player_heading(), 0.0f, 1e-5f) << c.name;
  }
  // A player turned about another axis is left as the game has it.
  camera_face_reset();
  camera_state = CameraState{camera_state};
  camera_state.aiming = false;
  camera_state.tome_open = false;
  camera_state.mode = 3;
  f_.memory().floats(CameraFixture::PLAYER + 44, {0.3f, 0.0f, 0.0f, 0.95f});
  EXPECT_TRUE(camera_face_view_action(f_.get(), 0x0200));
  EXPECT_EQ(f_.memory().get32(CameraFixture::PLAYER + 52), 0u);
}

TEST_F(CameraTest, ARecordSavedIsRestoredByTheNextUpdate) {
  camera_setting = 2;
  camera_set_look_input(1.0f, -0.5f, false, true);
  uint64_t frame = frames(1000, 10);
  float saved[8];
  camera_save_record(saved);
  EXPECT_EQ(saved[7], 0.0f);
  EXPECT_EQ(saved[5], camera_state.distance);
  EXPECT_GT(saved[5], 320.0f);
  // The orbit goes elsewhere, then the record comes back.
  frame = frames(frame, 10);
  camera_set_look_input(0.0f, 0.0f, false, true);
  camera_restore_record(saved);
  EXPECT_TRUE(camera_state.restore_pending);
  update(frame++);
  EXPECT_FALSE(camera_state.restore_pending);
  float now[8];
  camera_save_record(now);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(now[i], saved[i], 1e-5f) << i;
  // The springs start again from the record.
  EXPECT_NEAR(camera_update_state.cam_yaw, camera_yaw_of(vec_from(saved)), 1e-5f);
  EXPECT_EQ(camera_update_state.cam_yaw_vel, 0.0f);
}

TEST_F(CameraTest, ARecordOutOfBoundsIsBroughtWithinTheOrbitsLimits) {
  camera_setting = 2;
  update(1000);
  const float record[8] = {3e30f, 0.0f, 5.0f, 7.0f, -2.0f, 1e20f, -1e9f, 1.0f};
  camera_restore_record(record);
  update(1001);
  EXPECT_NEAR(camera_state.orbit_dir.x, 1.0f, 1e-6f);
  EXPECT_EQ(camera_state.orbit_dir.z, 0.0f);
  EXPECT_LE(camera_state.pitch, 1.35f);
  EXPECT_EQ(camera_state.distance, 800.0f);
  EXPECT_TRUE(finite(vec(f_.call_eye())));
}

// A replay's first line reaches the camera through the pad read's table;
// one with seven numbers or with a value that is not finite changes nothing.
TEST_F(CameraTest, AReplaysCameraLineWithSevenNumbersOrANanLeavesTheOrbit) {
  camera_setting = 2;
  uint64_t frame = frames(1000, 3);
  const CameraVec3 orbit = camera_state.orbit_dir;
  const float distance = camera_state.distance;
  SdkUpperHooks hooks{};
  hooks.camera_restore_record = camera_restore_record;
  sdk_upper_hooks_install(&hooks);
  const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "camera_replay.pad";
  const char* lines[] = {
      "camera 0.000000 1.000000 0.000000 0.300000 0.000000 500.000000 200.000000\n",
      "camera 0.000000 1.000000 0.000000 nan 0.000000 500.000000 200.000000 0.000000\n",
      "camera 0.000000 1.000000 0.000000 0.300000 inf 500.000000 200.000000 0.000000\n",
      "camera 0.000000 1.000000 0.000000 0.300000 0.000000 1e39 200.000000 0.000000\n",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    std::ofstream(path) << line << "100 0 0 0 0 0 0 0 0 0 0 0.0 0.0 0 1\n";
    f_.env().set("KV_PAD_REPLAY", path.string().c_str());
    pad_replay_reset();
    StderrCapture err;
    pad_replay_load();
    err.take();
    EXPECT_FALSE(camera_state.restore_pending);
    update(frame++);
    expect_near(camera_state.orbit_dir, orbit, 1e-6f, "orbit");
    EXPECT_EQ(camera_state.distance, distance);
  }
  // The same line with its eighth value reaches the orbit.
  std::ofstream(path)
      << "camera 0.000000 1.000000 0.000000 0.300000 0.000000 500.000000 200.000000 0.000000\n";
  pad_replay_reset();
  StderrCapture err;
  pad_replay_load();
  err.take();
  update(frame++);
  expect_near(camera_state.orbit_dir, {0, 1, 0}, 1e-6f, "restored");
  EXPECT_EQ(camera_state.distance, 500.0f);
  pad_replay_reset();
  sdk_upper_hooks_install(nullptr);
  std::filesystem::remove(path);
}

// The player's held-things list beside the player object.
class HeldThings : public CameraTest {
 protected:
  static constexpr uint32_t LIST = CameraFixture::PLAYER + 0x4000;
  void SetUp() override {
    CameraTest::SetUp();
    f_.memory().u32(LIST, CameraFixture::PLAYER).u32(LIST + 4, 0);
    entry(0, 0x80400000, 0x50000);  // shown
    entry(1, 0x80400100, 0x20000);  // not shown
    entry(2, 0, 0x10000);           // no thing
  }
  void entry(int i, uint32_t thing, uint32_t flags) {
    f_.memory().u32(LIST + 8 + 8 * i, thing).u32(LIST + 12 + 8 * i, flags);
  }
  uint32_t flags(int i) { return f_.memory().get32(LIST + 12 + 8 * i); }
};

TEST_F(HeldThings, FirstPersonHidesThemForTheFrameAndTheDrawDonePutsThemBack) {
  camera_setting = 3;
  update(1000);
  EXPECT_EQ(camera_state.held_list, LIST);
  EXPECT_TRUE(camera_state.held_applied);
  EXPECT_EQ(flags(0), 0u);
  EXPECT_EQ(flags(1), 0u);
  EXPECT_EQ(flags(2), 0x10000u);
  camera_restore_held_list(f_.get());
  EXPECT_FALSE(camera_state.held_applied);
  // Shown and not yet marked: back with 0x40000 set. Not shown: as it was.
  EXPECT_EQ(flags(0), 0x50000u);
  EXPECT_EQ(flags(1), 0x20000u);

  // A thing the game changed in between stays as the game set it.
  update(1001);
  entry(1, 0x80400100, 0x30000);
  camera_restore_held_list(f_.get());
  EXPECT_EQ(flags(1), 0x30000u);
  EXPECT_EQ(flags(0), 0x50000u);
}

TEST_F(HeldThings, WhileTheGameHidesThePlayerAShownBodyShowsWhatItShowedLast) {
  entry(0, 0x80400000, 0x10000);
  camera_setting = 2;  // third person shows the body
  update(1000);
  EXPECT_EQ(flags(0), 0x10000u);
  camera_restore_held_list(f_.get());
  EXPECT_EQ(flags(0), 0x10000u);
  // The game hides the player and clears the flags: the thing shows again
  // with its last shown flags, which the restore leaves (it puts back only
  // what it hid).
  camera_set_player_flags(true, -1);
  entry(0, 0x80400000, 0x0);
  entry(1, 0x80400100, 0x0);
  update(1001);
  EXPECT_EQ(flags(0), 0x10000u);
  EXPECT_EQ(flags(1), 0x0u);  // never shown: stays as the game has it
  camera_restore_held_list(f_.get());
  EXPECT_EQ(flags(0), 0x10000u);
}

TEST_F(HeldThings, AListThatFailsItsTestIsSearchedAgain) {
  camera_setting = 3;
  update(1000);
  camera_restore_held_list(f_.get());
  entry(3, 0x80400200, 0x12345);  // low bits set: no longer a list
  update(1001);
  EXPECT_EQ(camera_state.held_list, 0u);
  EXPECT_FALSE(camera_state.held_applied);
}

TEST(SplitQueries, PlayerTwosViewOnlyWhileSplitAndValid) {
  camera_reset();
  float eye[3], target[3], matrix[3][4];
  EXPECT_FALSE(split_screen_on());
  camera_state.p2_view_valid = true;
  camera_state.p2_eye = {0, -100, 50};
  camera_state.p2_target = {0, 0, 50};
  camera_state.p2_up = {0, 0, 1};
  EXPECT_FALSE(split_p2_eye_target(eye, target));
  EXPECT_FALSE(split_p2_view_matrix(matrix));
  camera_state.split_on = true;
  ASSERT_TRUE(split_p2_eye_target(eye, target));
  EXPECT_EQ(eye[1], -100.0f);
  EXPECT_EQ(target[1], 0.0f);
  ASSERT_TRUE(split_p2_view_matrix(matrix));
  // Looking along +y with z up: x is the right axis, z the up, -y the back.
  const float expected[3][4] = {{1, 0, 0, 0}, {0, 0, 1, -50}, {0, -1, 0, -100}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(matrix[r][c], expected[r][c], 1e-5f) << r << "," << c;
  }
  camera_state.p2_up = {};
  EXPECT_FALSE(split_p2_view_matrix(matrix));
  camera_state.p2_up = {0, 0, 1};
  camera_state.p2_eye = {0, -100, std::numeric_limits<float>::infinity()};
  EXPECT_FALSE(split_p2_view_matrix(matrix));
  camera_state.p2_view_valid = false;
  EXPECT_FALSE(split_p2_eye_target(eye, target));
  camera_reset();
}

}  // namespace
