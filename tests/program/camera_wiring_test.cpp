// The host camera as program entry wires it (the layers' tables filled as at
// start-up): the `camera` setting read live through the views' table, the
// held things put back through both tables that call it (GXSetDrawDone's and
// the quick save's), and the pad read with the orbit on: the main stick
// turned by the view's yaw, and a recording's first line restoring the
// orbit it saved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "frontend/settings.h"
#include "machine/state/quick_state.h"
#include "sdk/pad/pad_record.h"
#include "sdk/pad/read/pad_filter.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "sdk/pad/read/pad_replay.h"
#include "sdk/upper_hooks.h"
#include "tests/sdk/pad/virtual_pad.h"
#include "tests/support/camera_fixture.h"
#include "views/camera/camera.h"
#include "views/camera/camera_internal.h"

namespace {

namespace fs = std::filesystem;
using pad_test::FakeInput;
using test_support::CameraFixture;
using test_support::Point3;
using test_support::StderrCapture;

constexpr Point3 PLAYER_AT{100.0f, 200.0f, 0.0f};
constexpr Point3 GAME_EYE{500.0f, -100.0f, 250.0f};
constexpr Point3 GAME_TARGET{100.0f, 200.0f, 150.0f};
constexpr uint32_t HELD_LIST = CameraFixture::PLAYER + 0x2000;

class CameraWiring : public pad_test::PadTest {
 protected:
  void SetUp() override {
    PadTest::SetUp();
    camera_reset();
    pad_filter_reset();
    pad_replay_reset();
    pad_set_menu_mapping(-1);
    kept_camera_ = settings.camera;
    camera_set_player_slot(CameraFixture::PLAYER_SLOT);
    f_.player(PLAYER_AT);
  }
  void TearDown() override {
    settings.camera = kept_camera_;
    pad_replay_reset();
    pad_filter_reset();
    camera_reset();
    PadTest::TearDown();
  }
  PadState read_pad(uint64_t n) {
    pad_set_frame(n);
    PadState states[4] = {};
    EXPECT_TRUE(pad_filter(states));
    return states[0];
  }
  // One game frame: the pad read, then the camera on the look-at call.
  PadState frame(uint64_t n) {
    const PadState state = read_pad(n);
    f_.set_frame(n);
    f_.look_at(GAME_EYE, GAME_TARGET);
    camera_update(f_.get());
    return state;
  }
  static int32_t key(int direction) { return controls_player(0).directions[direction].get(); }

  CameraFixture f_;
  int32_t kept_camera_ = 0;
};

TEST_F(CameraWiring, TheSettingIsReadLiveAndBothTablesPutTheHeldThingsBack) {
  f_.memory().u32(HELD_LIST, CameraFixture::PLAYER).u32(HELD_LIST + 4, 0);
  f_.memory().u32(HELD_LIST + 8, 0x80400000).u32(HELD_LIST + 12, 0x50000);
  settings.camera = 0;
  frame(100);
  EXPECT_FALSE(camera_state.view_valid);
  // First person hides what the player holds for the frame.
  settings.camera = 3;
  frame(101);
  EXPECT_TRUE(camera_state.view_valid);
  EXPECT_EQ(f_.memory().get32(HELD_LIST + 12), 0u);
  sdk_camera_restore_held_list(f_.get());
  EXPECT_EQ(f_.memory().get32(HELD_LIST + 12), 0x50000u);

  frame(102);
  EXPECT_EQ(f_.memory().get32(HELD_LIST + 12), 0u);
  const fs::path path = folder_ / "held.state";
  ASSERT_TRUE(quick_state_request_save(path.string().c_str()));
  {
    StderrCapture err;
    quick_state_service(f_.get());
    err.take();
  }
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(f_.memory().get32(HELD_LIST + 12), 0x50000u);
}

TEST_F(CameraWiring, ThePadReadTurnsTheStickByTheOrbitAndARecordingRestoresIt) {
  settings.camera = 2;
  // The look stick (the camera-right key) turns the orbit away from the
  // game's view.
  FakeInput::keys[key(7)] = true;
  uint64_t n = 100;
  for (; n < 130; ++n) frame(n);
  FakeInput::keys[key(7)] = false;
  frame(n++);
  const float yaw = camera_view_yaw();
  ASSERT_GT(std::fabs(yaw), 0.5f);
  // Forward on the main stick goes along the camera's view.
  FakeInput::keys[key(0)] = true;
  const PadState p = frame(n++);
  FakeInput::keys[key(0)] = false;
  EXPECT_EQ(p.stick_x, static_cast<int8_t>(std::lround(-127.0 * std::sin(yaw))));
  EXPECT_EQ(p.stick_y, static_cast<int8_t>(std::lround(127.0 * std::cos(yaw))));
  EXPECT_EQ(p.substick_x, 0);

  // A recording starts with the orbit; after more turning, its replay puts
  // the orbit back.
  const fs::path path = folder_ / "orbit.pad";
  float saved[8];
  camera_save_record(saved);
  {
    StderrCapture err;
    pad_record_start(path.string().c_str());
    frame(n++);
    pad_record_stop();
    err.take();
  }
  FakeInput::keys[key(7)] = true;
  for (int i = 0; i < 20; ++i) frame(n++);
  FakeInput::keys[key(7)] = false;
  float turned[8];
  camera_save_record(turned);
  ASSERT_GT(std::fabs(turned[0] - saved[0]) + std::fabs(turned[1] - saved[1]), 0.1f);

  test_support::ScopedEnv env;
  env.set("KV_PAD_REPLAY", path.string().c_str());
  pad_replay_reset();
  {
    StderrCapture err;
    pad_replay_load();
    err.take();
  }
  EXPECT_TRUE(camera_state.restore_pending);
  // The stick at rest, the next frame applies the record as it stands.
  read_pad(n);
  f_.set_frame(n);
  f_.look_at(GAME_EYE, GAME_TARGET);
  camera_update(f_.get());
  float now[8];
  camera_save_record(now);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(now[i], saved[i], 2e-6f) << i;
}

}  // namespace
