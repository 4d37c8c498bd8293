// The photo camera: its level basis and starting rotation, the limits and
// speeds of its motion, the sticks' dead zone, and the reset, roll and Back
// controls as the camera loop reads them turn by turn.
#include <gtest/gtest.h>

#include <cmath>

#include "post/photo/photo_camera.h"
#include "post/photo/photo_mode.h"
#include "tests/frontend/overlay/imgui_fixture.h"
#include "tests/post/photo/photo_fake.h"

namespace {

using namespace vantor::photo;
using photo_test::fake;

constexpr int kKeyR = 21, kKeyLeft = 80, kKeyRight = 79, kKeyP = 19;
constexpr int kBack = 4;

class PhotoCamera : public frontend_test::ImGuiTest {
 protected:
  void SetUp() override {
    ImGuiTest::SetUp();
    photo_test::install_fake();
  }
  void TearDown() override {
    photo_services_install(nullptr);
    ImGuiTest::TearDown();
  }
  // Enters photo mode and runs the camera loop until it returns.
  static PhotoLoopResult run_loop() {
    photo_mode_enter();
    photo_state().state.store(PhotoState::Running);
    return run_photo_camera();
  }
};

void expect_identity(const float r[9]) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-5f) << i;
}

TEST_F(PhotoCamera, TheCameraStartsLookingAsTheGameCameraDoes) {
  const LevelBasis level = photo_level_basis({0.0f, 1.0f, 0.0f});
  EXPECT_EQ(level.t, (Vec3{0.0f, 0.0f, -1.0f}));
  EXPECT_EQ(level.s, (Vec3{1.0f, 0.0f, 0.0f}));
  for (const Vec3 up :
       {Vec3{0.0f, 1.0f, 0.0f}, Vec3{0.0f, 0.8f, 0.6f}, Vec3{0.3f, 2.0f, -0.5f}, Vec3{0.0f, 0.0f, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << up[0] << " " << up[1] << " " << up[2]);
    photo_test::install_fake();
    fake().up = up;
    photo_mode_enter();
    float rotation[9];
    photo_move_camera(photo_state(), {}, false, 0.016, rotation);
    // It looks where the game camera looks; tilted sideways, it is rolled
    // level.
    EXPECT_NEAR(rotation[2], 0.0f, 1e-5f);
    EXPECT_NEAR(rotation[5], 0.0f, 1e-5f);
    EXPECT_NEAR(rotation[8], 1.0f, 1e-5f);
    if (up[0] == 0.0f) expect_identity(rotation);
    if (up[1] == 0.0f) {
      EXPECT_EQ(photo_state().up, (Vec3{0.0f, 1.0f, 0.0f}));
      EXPECT_EQ(photo_state().pitch, 0.0f);
    }
  }
}

TEST_F(PhotoCamera, PitchAndZoomStayInTheirRangesAndAStallMovesATenthOfASecond) {
  photo_mode_enter();
  PhotoModeState& s = photo_state();
  float rotation[9];
  for (const float sign : {1.0f, -1.0f}) {
    for (int i = 0; i < 2000; ++i) photo_move_camera(s, {.look = sign, .zoom = sign}, false, 0.05, rotation);
    EXPECT_FLOAT_EQ(s.pitch, 1.5f * sign);
    EXPECT_FLOAT_EQ(s.zoom, sign > 0 ? 4.0f : 0.3f);
  }
  s.zoom = 1.0f;
  s.pitch = 0.0f;
  s.offset = {};
  photo_move_camera(s, {.forward = 1.0f}, false, 5.0, rotation);
  EXPECT_NEAR(s.offset[2], -18.0f, 1e-4f);
}

TEST_F(PhotoCamera, SpeedsFollowTheStickAndTheZoom) {
  struct Case {
    const char* name;
    int16_t stick;  // left stick Y, pushed up
    float zoom;
    float units_a_second;
  };
  const auto raw = [](float v) { return int16_t(std::lround(v * 32767.0f)); };
  for (const Case& c : {Case{"inside the dead zone", raw(-0.14f), 1.0f, 0.0f},
                        Case{"just outside", raw(-0.16f), 1.0f, 180.0f * raw(0.16f) / 32767.0f},
                        Case{"full at zoom 4", raw(-1.0f), 4.0f, 45.0f}}) {
    SCOPED_TRACE(c.name);
    photo_test::install_fake();
    fake().pad.connected = true;
    fake().pad.axes[1] = c.stick;
    // P on the 61st present: 60 turns of 16 ms moved the camera.
    fake().turn = [](int present) { fake().keys[kKeyP] = present == 60; };
    photo_mode_enter();
    photo_state().zoom = c.zoom;
    photo_state().state.store(PhotoState::Running);
    EXPECT_EQ(run_photo_camera(), PhotoLoopResult::Leave);
    const float moved = -photo_state().offset[2];
    EXPECT_NEAR(moved, c.units_a_second * 61 * 0.016f, 1e-2f);
    EXPECT_EQ(fake().zoom, c.zoom);
  }
  EXPECT_EQ(photo_axis(raw(0.14f)), 0.0f);
  EXPECT_NEAR(photo_axis(raw(0.16f)), 0.16f, 1e-4f);
}

TEST_F(PhotoCamera, TheResetControlResetsOnReleaseUnlessItRolled) {
  struct Case {
    const char* name;
    bool with_left;
    bool resets;
  };
  for (const Case& c : {Case{"tapped", false, true}, Case{"held with Left", true, false}}) {
    SCOPED_TRACE(c.name);
    photo_test::install_fake();
    // Turn right for a while, then R from present 10 to 20 (Left within
    // it), then P.
    fake().turn = [c](int present) {
      fake().keys[kKeyRight] = present < 5;
      fake().keys[kKeyR] = present >= 10 && present < 20;
      fake().keys[kKeyLeft] = c.with_left && present >= 12 && present < 16;
      fake().keys[kKeyP] = present == 25;
    };
    run_loop();
    const PhotoModeState& s = photo_state();
    if (c.resets) {
      EXPECT_EQ(s.yaw, 0.0f);
      EXPECT_EQ(s.roll, 0.0f);
      EXPECT_EQ(s.notice_text, "Camera back to the game's");
    } else {
      EXPECT_NEAR(s.yaw, -1.8f * 5 * 0.016f, 1e-4f);  // frozen while R was held
      EXPECT_NEAR(s.roll, 1.2f * 4 * 0.016f, 1e-4f);
      EXPECT_EQ(s.notice_text, "");
    }
  }
}

TEST_F(PhotoCamera, BackTappedTogglesThePanelAndHeldLeaves) {
  struct Case {
    const char* name;
    int from, to;  // presents with Back down
    bool held_at_entry;
    bool leaves_by_back;
    bool panel_visible;
  };
  for (const Case& c :
       {Case{"tapped 100 ms", 3, 9, false, false, false}, Case{"held 600 ms", 3, 41, false, true, true},
        Case{"held since entry", 0, 41, true, false, true},
        Case{"held 600 ms between two slow turns", -1, -1, false, true, true}}) {
    SCOPED_TRACE(c.name);
    photo_test::install_fake();
    fake().pad.connected = true;
    fake().pad.buttons[kBack] = c.held_at_entry;
    fake().turn = [c](int present) {
      fake().pad.buttons[kBack] = present >= c.from && present < c.to;
      fake().keys[kKeyP] = present == 60;
      if (c.from < 0) {
        // Down on one turn, up on the next, 600 ms later.
        fake().pad.buttons[kBack] = present == 3;
        if (present == 4) fake().now_ms += 600;
      }
    };
    EXPECT_EQ(run_loop(), PhotoLoopResult::Leave);
    EXPECT_EQ(fake().pumps < 60, c.leaves_by_back);
    EXPECT_EQ(photo_state().panel_visible, c.panel_visible);
  }
}

}  // namespace
