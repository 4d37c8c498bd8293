// The main camera update on the guest-memory fixture, called on the game
// camera's look-at call as the frame-sync hook calls it: the orbit's first
// frame, the look stick, first person's start, a teleport, the wall swing,
// the lift, the settings table and KV_CAM, the hand-overs, and the
// substitution in the game's call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/views/camera/camera_test.h"
#include "views/camera/camera_body.h"

namespace {

using namespace camera_test;

constexpr CameraVec3 UP{0, 0, 1};
const CameraVec3 TOWARDS_GAME = normalised(CameraVec3{400.0f, -300.0f, 0.0f});

CameraVec3 centre_of(Point3 player) { return vec(player) + UP * 180.0f; }

TEST_F(CameraTest, TheFirstThirdPersonFrameOrbitsBehindTheGamesEye) {
  camera_setting = 2;
  update(1000);
  const CameraVec3 centre = centre_of(PLAYER_AT);
  expect_near(vec(f_.call_target()), centre, 0.01f, "target");
  const CameraVec3 eye = centre + 320.0f * (TOWARDS_GAME * std::cos(0.3f) + UP * std::sin(0.3f));
  expect_near(vec(f_.call_eye()), eye, 0.02f, "eye");
  // The call now reads the caller's frame, where the game's camera was.
  EXPECT_EQ(f_.get()->cpu.gpr[4], 0x80F00000u + 40);
  EXPECT_EQ(f_.get()->cpu.gpr[6], 0x80F00000u + 52);
  EXPECT_TRUE(camera_state.view_valid);
  EXPECT_EQ(camera_state.mode, 2);
  // A second call of the same frame changes nothing.
  const CameraVec3 orbit = camera_state.orbit_dir;
  camera_set_look_input(1.0f, 0.0f, false, true);
  update(1000);
  expect_near(camera_state.orbit_dir, orbit, 0.0f, "same frame");
  expect_near(vec(f_.call_eye()), eye, 0.02f, "same frame's eye");
}

TEST_F(CameraTest, TheLookStickTurnsTheOrbitAndFirstPersonStartsOnTheHeading) {
  camera_setting = 2;
  update(1000);
  const CameraVec3 before = camera_state.orbit_dir;
  camera_set_look_input(1.0f, 0.0f, false, true);
  update(1001);
  EXPECT_NEAR(signed_angle(before, camera_state.orbit_dir, UP), -2.5132742f / 60.0f, 1e-5f);

  camera_set_look_input(0.0f, 0.0f, false, true);
  f_.player(PLAYER_AT, 1.0f);
  camera_setting = 3;
  update(1002);
  EXPECT_EQ(camera_state.mode, 3);
  EXPECT_NEAR(camera_update_state.fp_yaw, 1.0f, 1e-4f);
  const CameraVec3 head = vec(PLAYER_AT) + UP * 221.0f;
  expect_near(vec(f_.call_eye()), head + CameraVec3{std::cos(1.0f), std::sin(1.0f), 0.0f} * 12.0f, 0.01f,
              "eye");
  // Level, 300 ahead.
  expect_near(vec(f_.call_target()) - vec(f_.call_eye()),
              CameraVec3{std::cos(1.0f), std::sin(1.0f), 0.0f} * 300.0f, 0.05f, "view");
}

TEST_F(CameraTest, APlayerMovedMoreThan300IsOrbitedAfreshBehindTheGamesView) {
  camera_setting = 2;
  camera_set_look_input(1.0f, 0.0f, false, true);
  uint64_t frame = frames(1000, 30);
  camera_set_look_input(0.0f, 0.0f, false, true);
  EXPECT_GT(std::fabs(signed_angle(TOWARDS_GAME, camera_state.orbit_dir, UP)), 0.5f);
  const Point3 far{PLAYER_AT.x + 250.0f, PLAYER_AT.y - 250.0f, 0.0f};
  f_.move_player(far);
  update(frame);
  const CameraVec3 centre = centre_of(far);
  const CameraVec3 behind = normalised(horizontal(vec(GAME_EYE) - centre, UP));
  expect_near(camera_state.orbit_dir, behind, 1e-4f, "orbit");
  EXPECT_FLOAT_EQ(camera_state.pitch, 0.3f);
  const CameraUpdateState& u = camera_update_state;
  EXPECT_NEAR(u.cam_yaw, camera_yaw_of(behind), 1e-5f);
  EXPECT_EQ(u.cam_yaw_vel, 0.0f);
  EXPECT_EQ(u.cam_pitch_vel, 0.0f);
  EXPECT_EQ(u.cam_dist_vel, 0.0f);
  expect_near(camera_state.smoothed_point, centre, 1e-3f, "springs");
}

// A wall 100 behind the orbit centre blocks the view; after more than three
// blocked frames the orbit swings to the first clear side.
TEST_F(CameraTest, AWallAcrossTheOrbitSwingsItTheCurrentSideFirst) {
  struct Case {
    const char* name;
    float speed;
    float side;
  };
  const Case cases[] = {{"at rest: the positive side", 0.0f, 1.0f},
                        {"swinging negative", -0.3f, -1.0f},
                        {"swinging positive", 0.3f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    use_collision();
    f_.planes({wall(PLAYER_AT, TOWARDS_GAME, 100.0f)});
    camera_setting = 2;
    const uint64_t frame = frames(1000, 3);
    EXPECT_EQ(camera_update_state.blocked_frames, 3);
    EXPECT_FALSE(camera_update_state.swing_active);
    camera_update_state.swing_speed = c.speed;
    update(frame);
    ASSERT_TRUE(camera_update_state.swing_active);
    const float target = signed_angle(camera_state.orbit_dir, camera_update_state.swing_target, UP);
    EXPECT_EQ(target > 0.0f ? 1.0f : -1.0f, c.side);
    // The first clear candidate, 45 degrees round, then 0.17 further.
    EXPECT_NEAR(std::fabs(signed_angle(TOWARDS_GAME, camera_update_state.swing_target, UP)),
                45.0f * CAMERA_PI / 180.0f + 0.17f, 0.02f);
  }
}

TEST_F(CameraTest, TheLiftRisesAtOnceAndFallsOnlyAfter45Frames) {
  use_collision();
  camera_setting = 2;
  uint64_t frame = frames(1000, 2);
  EXPECT_EQ(camera_state.lift, 0.0f);
  f_.planes({wall(PLAYER_AT, TOWARDS_GAME, 100.0f)});
  update(frame++);
  EXPECT_NEAR(camera_state.lift, 0.6f, 1e-5f);
  f_.planes({});
  for (int i = 0; i < 45; ++i) {
    update(frame++);
    EXPECT_NEAR(camera_state.lift, 0.6f, 1e-5f) << "frame " << i;
  }
  update(frame);
  EXPECT_EQ(camera_state.lift, 0.0f);
}

TEST_F(CameraTest, TheLookStickSidewaysStopsTheSwingsAndStiffensTheYaw) {
  use_collision();
  f_.planes({wall(PLAYER_AT, TOWARDS_GAME, 100.0f)});
  camera_setting = 2;
  uint64_t frame = frames(1000, 2);
  camera_set_look_input(0.5f, 0.0f, false, true);
  // The player runs across the orbit: no run-behind swing either.
  Point3 at = PLAYER_AT;
  for (int i = 0; i < 6; ++i) {
    const CameraVec3 before = camera_state.orbit_dir;
    const float yaw = camera_update_state.cam_yaw;
    const float speed = camera_update_state.cam_yaw_vel;
    at.x += 5.0f;
    at.y += 5.0f;
    f_.move_player(at);
    update(frame++);
    EXPECT_FALSE(camera_update_state.swing_active);
    EXPECT_EQ(camera_update_state.blocked_frames, 0);
    // Only the trail and the stick turn the orbit.
    const CameraVec3 centre = centre_of(at);
    const CameraVec3 last = centre_of({at.x - 5.0f, at.y - 5.0f, 0.0f}) +
                            before * (std::cos(camera_state.pitch) * camera_state.distance);
    const CameraVec3 trail = normalised(horizontal(last - centre, UP));
    EXPECT_NEAR(signed_angle(trail, camera_state.orbit_dir, UP), -0.5f * 2.5132742f / 60.0f, 1e-4f);
    // The yaw spring with omega 14 (limit 4).
    const float e = std::remainder(camera_yaw_of(camera_state.orbit_dir) - yaw, 2.0f * CAMERA_PI);
    const float expected = std::clamp(speed + (e * 196.0f - 28.0f * speed) / 60.0f, -4.0f, 4.0f);
    EXPECT_NEAR(camera_update_state.cam_yaw_vel, expected, 1e-4f);
  }
}

TEST_F(CameraTest, TheSettingTableAndKvCamChooseTheCamera) {
  camera_setting = 2;
  uint64_t frame = frames(1000, 10);
  EXPECT_TRUE(camera_state.view_valid);
  // Back to the game's camera in the same frame, without a hand-over.
  camera_setting = 0;
  update(frame++);
  EXPECT_EQ(f_.get()->cpu.gpr[4], CameraFixture::CAMERA);
  EXPECT_EQ(f_.get()->cpu.gpr[6], CameraFixture::TARGET);
  EXPECT_FALSE(camera_state.view_valid);
  EXPECT_EQ(camera_state.blend, 0.0f);
  EXPECT_EQ(camera_view_yaw(), 0.0f);
  EXPECT_FALSE(camera_host_mode_on());

  // KV_CAM=1 is "Original": it holds over the setting 2.
  f_.env().set("KV_CAM", "1");
  camera_switches_reset();
  camera_setting = 2;
  update(frame++);
  EXPECT_FALSE(camera_state.view_valid);
  EXPECT_FALSE(camera_host_mode_on());
  EXPECT_EQ(camera_mode_in_force(), 1);
  // A negative KV_CAM leaves the setting in force.
  f_.env().set("KV_CAM", "-1");
  camera_switches_reset();
  update(frame++);
  EXPECT_TRUE(camera_state.view_valid);
  EXPECT_TRUE(camera_host_mode_on());
  // No player slot: no mode.
  camera_set_player_slot(0);
  EXPECT_FALSE(camera_host_mode_on());
  update(frame++);
  EXPECT_FALSE(camera_state.view_valid);
}

TEST_F(CameraTest, TheHandOverToTheGamesCameraTakes48FramesOr84InFirstPerson) {
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    TearDown();
    SetUp();
    camera_setting = mode;
    uint64_t frame = frames(1000, 5);
    // The game hides the player (looking closely): its own camera comes back.
    camera_set_player_flags(true, -1);
    const int steps = mode == 3 ? 84 : 48;
    for (int i = 1; i <= steps; ++i) {
      update(frame++);
      EXPECT_NEAR(camera_state.blend, static_cast<float>(i) / static_cast<float>(steps), 1e-4f);
    }
    EXPECT_EQ(camera_state.blend, 1.0f);
    EXPECT_EQ(camera_state.power, 1.0f);
    expect_near(vec(f_.call_eye()), vec(GAME_EYE), 0.01f, "eye");
    expect_near(vec(f_.call_target()), vec(GAME_TARGET), 0.01f, "target");
    // And back to the mode's camera at the same pace.
    camera_set_player_flags(false, -1);
    update(frame++);
    EXPECT_NEAR(camera_state.blend, 1.0f - 1.0f / static_cast<float>(steps), 1e-4f);
  }
}

TEST_F(CameraTest, TheViewYawTurnsTheStickOnlyWhileNotAiming) {
  camera_setting = 2;
  camera_set_look_input(1.0f, 0.0f, false, true);
  frames(1000, 20);
  const float turned =
      signed_angle(normalised(horizontal(vec(GAME_TARGET) - vec(GAME_EYE), UP)),
                   normalised(horizontal(camera_state.view_target - camera_state.view_eye, UP)), UP);
  EXPECT_NEAR(camera_view_yaw(), turned, 1e-5f);
  EXPECT_GT(std::fabs(camera_view_yaw()), 0.2f);
  camera_set_look_input(0.0f, 0.0f, true, true);
  EXPECT_EQ(camera_view_yaw(), 0.0f);
}

TEST_F(CameraTest, TheGameCameraIsCapturedWithItsUpInItsOwnBasis) {
  float up[3];
  camera_game_up_local(up);
  EXPECT_EQ(up[1], 1.0f);
  float eye[3], target[3];
  EXPECT_FALSE(camera_game_eye_target(eye, target));
  // The game's own camera looking along x with its up leaning forward:
  // 0.8 of it is the camera's up, 0.6 its front (the back axis's -0.6).
  f_.set_frame(1000);
  f_.look_at({0, 0, 0}, {10, 0, 0}, {0.6f, 0, 0.8f});
  camera_update(f_.get());
  ASSERT_TRUE(camera_game_eye_target(eye, target));
  EXPECT_EQ(target[0], 10.0f);
  camera_game_up_local(up);
  EXPECT_NEAR(up[0], 0.0f, 1e-6f);
  EXPECT_NEAR(up[1], 0.8f, 1e-6f);
  EXPECT_NEAR(up[2], -0.6f, 1e-6f);
  // Up along the view leaves it as it was.
  f_.look_at({0, 0, 0}, {0, 0, 10}, {0, 0, 1});
  camera_update(f_.get());
  camera_game_up_local(up);
  EXPECT_NEAR(up[1], 0.8f, 1e-6f);
}

TEST_F(CameraTest, AimingFiveFramesRaisesTheNearPlaneAndSixShowTheBody) {
  camera_setting = 3;
  uint64_t frame = frames(1000, 3);
  EXPECT_EQ(camera_body_shown(), 0);
  camera_set_look_input(0.0f, 0.0f, true, true);
  frame = frames(frame, 5);
  EXPECT_EQ(camera_state.aim_frames, 5);
  EXPECT_EQ(camera_projection_near(10.0f, frame), 45.0f);  // no arms found
  EXPECT_EQ(camera_projection_near(NAN, frame), 45.0f);
  EXPECT_EQ(camera_projection_near(50.0f, frame), 50.0f);
  EXPECT_EQ(camera_body_shown(), 0);
  update(frame);
  EXPECT_EQ(camera_state.aim_frames, 6);
  EXPECT_EQ(camera_body_shown(), 1);
  // One decision a frame: both projections of a frame agree.
  camera_set_look_input(0.0f, 0.0f, false, true);
  EXPECT_EQ(camera_projection_near(10.0f, frame), 45.0f);
  EXPECT_EQ(camera_projection_near(10.0f, frame + 1), 10.0f);
  EXPECT_TRUE(std::isnan(camera_projection_near(NAN, frame + 1)));
}

TEST_F(CameraTest, FieldsOfViewOfTheModes) {
  // No view: the game's.
  EXPECT_EQ(camera_projection_fov(70.0f), 70.0f);
  camera_setting = 2;
  update(1000, GAME_EYE, GAME_TARGET, 40.0f);
  EXPECT_EQ(camera_projection_fov(70.0f), 50.0f);
  // Handed over to the game's camera: the game's own field of view.
  camera_set_player_flags(true, -1);
  for (uint64_t frame = 1001; frame < 1001 + 48; ++frame) update(frame, GAME_EYE, GAME_TARGET, 40.0f);
  EXPECT_EQ(camera_projection_fov(70.0f), 40.0f);
}

TEST_F(CameraTest, TheTomeStandsTheCameraDownAndAnInvalidPlayerTurnsItOff) {
  camera_setting = 2;
  uint64_t frame = frames(1000, 3);
  camera_set_tome_open(true);
  update(frame++);
  EXPECT_FALSE(camera_state.view_valid);
  EXPECT_EQ(f_.get()->cpu.gpr[4], CameraFixture::CAMERA);
  camera_set_tome_open(false);
  update(frame++);
  EXPECT_TRUE(camera_state.view_valid);
  f_.move_player({NAN, 0.0f, 0.0f});
  update(frame++);
  EXPECT_FALSE(camera_state.view_valid);
  EXPECT_EQ(camera_state.mode, 0);
}

// At a distance of 200 or less the walls can come no closer than 0.6 of it:
// nothing presses in, and the swing's spring stays finite.
TEST_F(CameraTest, AtTheShortestDistancesNothingPressesIn) {
  use_collision();
  camera_setting = 2;
  update(1000);
  for (float distance : {180.0f, 200.0f}) {
    const float record[8] = {TOWARDS_GAME.x, TOWARDS_GAME.y, 0.0f, 0.3f, 0.0f, distance, distance, 0.0f};
    camera_restore_record(record);
    frames(1001, 10);
    EXPECT_EQ(camera_update_state.closeness, 0.0f) << distance;
    EXPECT_TRUE(finite(vec(f_.call_eye()))) << distance;
  }
}

}  // namespace
