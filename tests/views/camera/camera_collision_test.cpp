// The camera's collision test through the game's three routines, as doubles
// answering hits against planes: the hit in the camera's frame, the
// refusals that call no routine, the back-off after a routine runs on, and
// the first eight hits logged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/views/camera/camera_test.h"

namespace {

using namespace camera_test;
using test_support::StderrCapture;
using testing::HasSubstr;

class CameraCollision : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    f_.place_collision_doubles();
    // A wall at x = 300.
    f_.planes({{{1, 0, 0}, 300.0f}});
  }
  bool test(Point3 from, Point3 to, float radius, float hit[3]) {
    const float a[3] = {from.x, from.y, from.z};
    const float b[3] = {to.x, to.y, to.z};
    return camera_collision_test(f_.get(), CameraFixture::PLAYER, a, b, radius, hit);
  }
};

TEST_F(CameraCollision, AHitComesBackInTheCamerasFrame) {
  float hit[3];
  ASSERT_TRUE(test({0, 0, 100}, {400, 0, 100}, 12.0f, hit));
  EXPECT_NEAR(hit[0], 300.0f, 1e-3f);
  EXPECT_NEAR(hit[2], 100.0f, 1e-3f);
  EXPECT_FALSE(test({0, 0, 100}, {200, 0, 100}, 12.0f, hit));
  // The game's segment lies in the character's frame, offset from ours (the
  // doubles take the offset off again to find the wall).
  f_.collision_offset({1000.0f, 0.0f, 0.0f});
  ASSERT_TRUE(test({0, 0, 100}, {400, 0, 100}, 12.0f, hit));
  EXPECT_NEAR(hit[0], 300.0f, 1e-3f);
  // A context of 0: no test.
  f_.context_result(0);
  EXPECT_FALSE(test({0, 0, 100}, {400, 0, 100}, 12.0f, hit));
  // The player's form passes the player object.
  f_.context_result(CameraFixture::CONTEXT);
  f_.collision_offset({0, 0, 0});
  const float a[3] = {0, 0, 100};
  const float b[3] = {400, 0, 100};
  EXPECT_TRUE(camera_collision_wrapper(f_.get(), a, b, 12.0f, hit));
  camera_set_player_slot(0);
  EXPECT_FALSE(camera_collision_wrapper(f_.get(), a, b, 12.0f, hit));
}

TEST_F(CameraCollision, RefusalsCallNoRoutine) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Point3 from;
    Point3 to;
    float radius;
  };
  const Case cases[] = {
      {"a segment 20001 long", {0, 0, 0}, {20001, 0, 0}, 12.0f},
      {"a NaN coordinate", {0, nan, 0}, {400, 0, 0}, 12.0f},
      {"an infinite coordinate", {0, 0, 0}, {inf, 0, 0}, 12.0f},
      {"a coordinate past 1000000", {1000001, 0, 0}, {1000100, 0, 0}, 12.0f},
      {"a radius of 1000", {0, 0, 0}, {400, 0, 0}, 1000.0f},
      {"a negative radius", {0, 0, 0}, {400, 0, 0}, -1.0f},
      {"a NaN radius", {0, 0, 0}, {400, 0, 0}, nan},
  };
  float hit[3];
  for (const Case& c : cases) {
    f_.clear_routine_calls();
    EXPECT_FALSE(test(c.from, c.to, c.radius, hit)) << c.name;
    EXPECT_EQ(f_.routine_calls(0) + f_.routine_calls(1) + f_.routine_calls(2), 0) << c.name;
  }
  // 20000 on an axis is still a segment the game is asked about.
  EXPECT_TRUE(test({-10000, 0, 0}, {10000, 0, 0}, 12.0f, hit));
  EXPECT_EQ(f_.routine_calls(2), 1);
  // An object outside RAM.
  const float a[3] = {0, 0, 0};
  const float b[3] = {400, 0, 0};
  EXPECT_FALSE(camera_collision_test(f_.get(), 0x00001000, a, b, 12.0f, hit));
}

TEST_F(CameraCollision, ARoutineThatRunsOnStandsTheTestDownFor300Frames) {
  for (int routine = 0; routine < 3; ++routine) {
    SCOPED_TRACE(routine);
    camera_collision_reset();
    f_.set_frame(1000);
    f_.fail_routine(routine, true);
    float hit[3];
    StderrCapture err;
    EXPECT_FALSE(test({0, 0, 100}, {400, 0, 100}, 12.0f, hit));
    static constexpr uint32_t ROUTINES[3] = {0x80123F70, 0x801388CC, 0x80130684};
    const std::string line = "[camera] the game's collision test 0x" +
                             std::string(routine == 0   ? "80123F70"
                                         : routine == 1 ? "801388CC"
                                                        : "80130684") +
                             " ran on: none for 300 frames\n";
    EXPECT_EQ(err.take(), line) << ROUTINES[routine];
    f_.fail_routine(routine, false);
    f_.clear_routine_calls();
    f_.set_frame(1299);
    EXPECT_FALSE(test({0, 0, 100}, {400, 0, 100}, 12.0f, hit));
    EXPECT_EQ(f_.routine_calls(0), 0);
    f_.set_frame(1300);
    EXPECT_TRUE(test({0, 0, 100}, {400, 0, 100}, 12.0f, hit));
  }
}

TEST_F(CameraCollision, OnlyTheFirstEightHitsAreLogged) {
  f_.env().set("KV_CAM_LOG", "1");
  camera_switches_reset();
  StderrCapture err;
  float hit[3];
  for (int i = 0; i < 10; ++i) test({0, 0, 100}, {400, 0, 100}, 12.0f, hit);
  const std::string log = err.take();
  size_t lines = 0;
  for (size_t at = 0;
       (at = log.find("[camera] hit 0x00000001: 300.0 0.0 100.0 / 1.0 0.0 0.0", at)) != std::string::npos;
       ++at)
    ++lines;
  EXPECT_EQ(lines, 8u);
  EXPECT_THAT(log, HasSubstr("(from 0.0 0.0 100.0 to 400.0 0.0 100.0, offset 0.0 0.0 0.0)"));
}

// Through the main update: the orbit's clear distance uses the test, 12
// wide, and a routine that runs on leaves the orbit as without a wall.
TEST_F(CameraCollision, TheOrbitAsksWithRadius12AndGoesOnWithoutTheTest) {
  camera_set_collision_test(camera_collision_wrapper);
  camera_setting = 2;
  update(1000);
  EXPECT_GT(f_.routine_calls(1), 0);
  f_.fail_routine(0, true);
  StderrCapture err;
  update(1001);
  EXPECT_THAT(err.take(), HasSubstr("ran on: none for 300 frames"));
  f_.fail_routine(0, false);
  f_.clear_routine_calls();
  for (uint64_t frame = 1002; frame < 1010; ++frame) update(frame);
  EXPECT_EQ(f_.routine_calls(0), 0);
  EXPECT_TRUE(camera_state.view_valid);
}

}  // namespace
