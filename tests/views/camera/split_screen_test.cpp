// Split screen on the game thread, on the camera fixture after the main
// update as the frame-sync hook runs it: its off reasons, player 2's camera
// reset after a frame without a player, the halves' view records for known
// cameras through the stream-ordered entry point, the lent camera of player
// 2's close-up and the orbit's pitch probes under a ceiling.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "coop/coop_state.h"
#include "gfx/frame/entry_points.h"
#include "gfx/frame/hooks.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "tests/views/camera/camera_test.h"
#include "views/camera/split_screen.h"

namespace {

using namespace camera_test;

constexpr uint32_t P2_NODE = 0x80730000;
constexpr uint32_t P2_BLOCK = 0x80731000;

struct Recorded {
  std::vector<SplitViewRecord> params;  // through the stream-ordered entry
  int immediate_params = 0;             // through the renderer's own, which must stay unused
  std::vector<int32_t> modes;           // on * 10 + layout
};
Recorded recorded;

int32_t split_setting = 0;
int32_t p2_camera_setting = 0;

class SplitTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    recorded = Recorded{};
    split_setting = 1;
    p2_camera_setting = 0;
    static const ViewSettings settings{[] { return camera_setting; }, [] { return split_setting; },
                                       [] { return p2_camera_setting; }};
    view_settings_install(&settings);
    static const SplitViewHooks hooks{
        nullptr, [](const uint8_t record[60]) { recorded.params.push_back(unpack_split_view(record)); },
        nullptr, nullptr};
    split_view_hooks_install(&hooks);
    vantor::gfx::view_hooks().split_store_mode = [](int32_t on, int32_t layout) {
      recorded.modes.push_back(on * 10 + layout);
    };
    vantor::gfx::view_hooks().split_store_view_params = [](uint32_t, const vantor::gfx::SplitViewParams&) {
      ++recorded.immediate_params;
    };
    vantor::reset_split_present_state();
    coop_state.mod_coop = 1;
    coop_state.p2_object = P2_NODE;
    f_.memory().u32(P2_NODE + 52, P2_BLOCK);
    p2_at({0.0f, 0.0f, 0.0f});
  }
  void TearDown() override {
    split_view_hooks_install(nullptr);
    vantor::gfx::view_hooks().split_store_mode = nullptr;
    vantor::gfx::view_hooks().split_store_view_params = nullptr;
    CameraTest::TearDown();
  }
  void p2_at(Point3 p) {
    f_.memory().f32(P2_BLOCK, p.x);
    f_.memory().f32(P2_BLOCK + 4, p.y);
    f_.memory().f32(P2_BLOCK + 8, p.z);
  }
  // One frame: the main update, then split screen, as the frame sync runs them.
  void frame(uint64_t n, Point3 eye = FRAME_EYE, Point3 target = FRAME_TARGET) {
    update(n, eye, target);
    recorded.params.clear();
    split_update(f_.get());
  }
  const SplitViewRecord& half(int view) {
    for (const SplitViewRecord& r : recorded.params) {
      if (r.view == view) return r;
    }
    ADD_FAILURE() << "no record of half " << view;
    static SplitViewRecord none{};
    return none;
  }

  // The frame camera looks along +y from 400 before player 2: its right is
  // x, its up z and its back -y.
  static constexpr Point3 FRAME_EYE{0.0f, -400.0f, 180.0f};
  static constexpr Point3 FRAME_TARGET{0.0f, 0.0f, 180.0f};
};

void expect_identity(const SplitViewRecord& r, uint8_t flag) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(r.basis[i], identity[i]) << i;
  EXPECT_FLOAT_EQ(r.a, 0.0f);
  EXPECT_FLOAT_EQ(r.b, 0.0f);
  EXPECT_FLOAT_EQ(r.c, 0.0f);
  EXPECT_FLOAT_EQ(r.d, 1.0f);
  EXPECT_EQ(r.flag, flag);
}

TEST_F(SplitTest, OffReasonsTurnSplitScreenOffAndTheTomeCopyAsPlayer1sKeepsItOn) {
  struct Case {
    const char* what;
    void (*set)();
    const char* line;  // null: stays on
  };
  const Case cases[] = {
      {"co-op off", [] { coop_state.mod_coop = 0; }, "[split] off at frame 1001 (co-op off)"},
      {"Tome open", [] { camera_set_tome_open(true); }, "[split] off at frame 1001 (the Tome)"},
      {"cutscene", [] { camera_set_look_input(0, 0, false, false); },
       "[split] off at frame 1001 (a cutscene)"},
      {"Tome copy up as player 1's",
       [] {
         camera_set_tome_open(true);
         coop_state.tome_copy_up = 1;
         coop_state.tome_copy_is_p1s = 1;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera_reset();
    camera_set_player_slot(CameraFixture::PLAYER_SLOT);
    camera_set_look_input(0.0f, 0.0f, false, true);
    coop_state.mod_coop = 1;
    coop_state.tome_copy_up = 0;
    coop_state.tome_copy_is_p1s = 0;
    test_support::StderrCapture err;
    frame(1000);
    EXPECT_TRUE(camera_state.split_on);
    c.set();
    frame(1001);
    const std::string text = err.take();
    EXPECT_NE(text.find("[split] on at frame 1000 (above and below)"), std::string::npos) << text;
    if (c.line != nullptr) {
      EXPECT_NE(text.find(c.line), std::string::npos) << text;
      EXPECT_FALSE(camera_state.split_on);
      EXPECT_EQ(recorded.modes.back(), 0);
    } else {
      EXPECT_EQ(text.find("off at"), std::string::npos) << text;
      EXPECT_TRUE(camera_state.split_on);
    }
  }
}

TEST_F(SplitTest, AFrameWithoutAPlayerTurnsItOffAndTheNextResetsPlayer2sCamera) {
  frame(1000);
  const float yaw = camera_state.p2_yaw;
  EXPECT_NEAR(yaw, -CAMERA_PI / 2.0f, 1e-5f);  // towards the frame's eye
  camera_state.p2_yaw = 0.7f;
  camera_state.p2_pitch = 1.1f;
  camera_state.p2_dist = 200.0f;
  test_support::StderrCapture err;
  f_.memory().u32(test_support::CoopMachine::sdata(CameraFixture::PLAYER_SLOT), 0);
  frame(1001);
  EXPECT_NE(err.take().find("[split] off at frame 1001 (no player)"), std::string::npos);
  EXPECT_FALSE(camera_state.split_on);
  f_.player(PLAYER_AT);
  frame(1002);
  EXPECT_TRUE(camera_state.split_on);
  EXPECT_NEAR(camera_state.p2_yaw, yaw, 1e-5f);
  EXPECT_FLOAT_EQ(camera_state.p2_pitch, 0.3f);
  EXPECT_FLOAT_EQ(camera_state.p2_dist, 320.0f);
}

TEST_F(SplitTest, KnownCamerasGiveEachHalfTheHandComputedRotationAndEye) {
  test_support::StderrCapture err;
  frame(1000);
  EXPECT_NE(err.take().find("[split] on at frame 1000 (above and below)"), std::string::npos);
  EXPECT_EQ(recorded.modes.back(), 11);
  EXPECT_EQ(recorded.immediate_params, 0);
  ASSERT_EQ(recorded.params.size(), 2u);
  expect_identity(half(0), 0);
  // Player 2's orbit: 320 from their chest at pitch 0.3 on the frame's side,
  // so its right is the frame's, its up (0, sin, cos) and its back
  // (0, -cos, sin) in the world: by rows in the frame's right, up and back.
  const float c = std::cos(0.3f), s = std::sin(0.3f);
  const float rotation[9] = {1, 0, 0, 0, c, s, 0, -s, c};
  const SplitViewRecord& p2 = half(1);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(p2.basis[i], rotation[i], 1e-5f) << i;
  EXPECT_NEAR(p2.a, 0.0f, 1e-3f);
  EXPECT_NEAR(p2.b, 320.0f * s, 1e-3f);
  EXPECT_NEAR(p2.c, 320.0f * c - 400.0f, 1e-3f);
  EXPECT_FLOAT_EQ(p2.d, 1.0f);
  EXPECT_EQ(p2.flag, 1);
  expect_near(camera_state.p2_eye, {0.0f, -320.0f * c, 180.0f + 320.0f * s}, 1e-3f, "eye");

  // First person: 221 up and 25 ahead, looking away from the frame's eye.
  p2_camera_setting = 1;
  frame(1001);
  expect_near(camera_state.p2_eye, {0.0f, 25.0f, 221.0f}, 1e-3f, "first person's eye");
  expect_near(camera_state.p2_target, {0.0f, 125.0f, 221.0f}, 1e-3f, "first person's target");
  // It looks the frame camera's way: the same axes.
  const SplitViewRecord& fp = half(1);
  EXPECT_NEAR(fp.basis[0], 1.0f, 1e-5f);
  EXPECT_NEAR(fp.basis[4], 1.0f, 1e-5f);
  EXPECT_NEAR(fp.basis[8], 1.0f, 1e-5f);
  EXPECT_NEAR(fp.a, 0.0f, 1e-3f);
  EXPECT_NEAR(fp.c, -425.0f, 1e-3f);
  EXPECT_NEAR(fp.b, 41.0f, 1e-3f);
}

TEST_F(SplitTest, ALentCameraShowsPlayer1sKeptViewMovedByTheirMotionInHalf0) {
  frame(1000);
  const CameraVec3 kept_eye = vec(FRAME_EYE), kept_target = vec(FRAME_TARGET);
  coop_state.lent = 1;
  const Point3 moved{PLAYER_AT.x + 50.0f, PLAYER_AT.y, PLAYER_AT.z};
  f_.move_player(moved);
  // The frame is now drawn with player 2's camera.
  const Point3 p2_eye{300.0f, 300.0f, 200.0f}, p2_target{0.0f, 0.0f, 100.0f};
  frame(1001, p2_eye, p2_target);
  SplitHalfView expected{};
  ASSERT_TRUE(split_half_relative(vec(f_.call_eye()), vec(f_.call_target()), {0, 0, 1},
                                  kept_eye + CameraVec3{50, 0, 0}, kept_target + CameraVec3{50, 0, 0},
                                  {0, 0, 1}, &expected));
  const SplitViewRecord& shown = half(0);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(shown.basis[i], expected.rotation[i], 1e-5f) << i;
  EXPECT_NEAR(shown.a, expected.offset[0], 1e-3f);
  EXPECT_NEAR(shown.b, expected.offset[1], 1e-3f);
  EXPECT_NEAR(shown.c, expected.offset[2], 1e-3f);
  EXPECT_EQ(shown.flag, 1);
  expect_identity(half(1), 0);
  EXPECT_EQ(vantor::split_present_state().closeup_view, -1);
  EXPECT_FALSE(camera_state.p2_view_valid);
}

TEST_F(SplitTest, ACeilingOverPlayer2LowersTheOrbitsPitchInStepsAndKeepsTheClearest) {
  use_collision();
  struct Case {
    float ceiling;  // above player 2's chest
    float pitch;
    float distance;
  };
  // 60 above: 0.3 is blocked at 203, 0.15 reaches the whole 320.
  // 20 above: 0.3 and 0.15 give only 120; the last probe, level, is clear.
  const Case cases[] = {{60.0f, 0.15f, 320.0f}, {20.0f, 0.0f, 320.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ceiling);
    camera_reset();
    camera_set_player_slot(CameraFixture::PLAYER_SLOT);
    camera_set_look_input(0.0f, 0.0f, false, true);
    camera_set_collision_test(camera_collision_wrapper);
    f_.planes({{{0, 0, 1}, 180.0f + c.ceiling}});
    frame(1000);
    const CameraVec3 centre{0.0f, 0.0f, 180.0f};
    const CameraVec3 expected = centre + CameraVec3{0.0f, -std::cos(c.pitch), std::sin(c.pitch)} * c.distance;
    expect_near(camera_state.p2_eye, expected, 0.05f, "eye");
    expect_near(camera_state.p2_target, centre, 1e-3f, "target");
  }
}

}  // namespace
