// The camera tests' shared set-up: the camera state and its switches back
// at their start around each test, the views' `camera` setting read from a
// value the test sets, the player slot found, the player in control, and
// helpers that run the main update as the frame-sync hook runs it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/camera_fixture.h"
#include "views/camera/camera.h"
#include "views/camera/camera_collision.h"
#include "views/camera/camera_internal.h"
#include "views/camera/view_settings.h"

namespace camera_test {

using test_support::CameraFixture;
using test_support::Point3;

inline int32_t camera_setting = 0;

inline CameraVec3 vec(Point3 p) { return {p.x, p.y, p.z}; }
inline Point3 point(CameraVec3 v) { return {v.x, v.y, v.z}; }

inline void expect_near(CameraVec3 a, CameraVec3 b, float tolerance, const char* what = "") {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

class CameraTest : public testing::Test {
 protected:
  static constexpr Point3 PLAYER_AT{100.0f, 200.0f, 0.0f};
  // The game's camera stands 500 away, 0.8 along x and -0.6 along y, looking
  // at the player's chest.
  static constexpr Point3 GAME_EYE{500.0f, -100.0f, 250.0f};
  static constexpr Point3 GAME_TARGET{100.0f, 200.0f, 150.0f};

  void SetUp() override {
    camera_reset();
    camera_setting = 0;
    static const ViewSettings settings{[] { return camera_setting; }, nullptr, nullptr};
    view_settings_install(&settings);
    camera_set_player_slot(CameraFixture::PLAYER_SLOT);
    camera_set_look_input(0.0f, 0.0f, false, true);
    f_.player(PLAYER_AT);
  }
  void TearDown() override {
    camera_reset();
    view_settings_install(nullptr);
  }

  // One look-at call of the game's main camera in game frame `frame`.
  void update(uint64_t frame, Point3 eye = GAME_EYE, Point3 target = GAME_TARGET, float fov = 60.0f) {
    f_.set_frame(frame);
    f_.look_at(eye, target, {0, 0, 1}, fov);
    camera_update(f_.get());
  }
  // `count` frames from `first`; the next frame.
  uint64_t frames(uint64_t first, int count) {
    for (int i = 0; i < count; ++i) update(first + static_cast<uint64_t>(i));
    return first + static_cast<uint64_t>(count);
  }
  void use_collision() {
    f_.place_collision_doubles();
    camera_set_collision_test(camera_collision_wrapper);
  }

  CameraFixture f_;
};

// A vertical wall facing the player at `distance` along horizontal `normal`.
inline test_support::CollisionPlane wall(Point3 from, CameraVec3 normal, float distance) {
  return {{normal.x, normal.y, normal.z}, normal.x * from.x + normal.y * from.y + distance};
}

}  // namespace camera_test
