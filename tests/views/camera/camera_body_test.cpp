// The first-person body: the player's bone matrices recorded and the head
// measured from them, the bone records counted, the hands found and the
// other bones collapsed for one skinned draw, and the five hooks on the
// fixture's routines (the game's draw as a scripted guest routine).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "machine/hle/feature_hooks.h"
#include "machine/hle/hooks.h"
#include "tests/support/guest_script.h"
#include "tests/views/camera/camera_test.h"
#include "views/camera/camera_body.h"
#include "views/camera/camera_hooks.h"

namespace {

using namespace camera_test;
using test_support::GuestScript;
using test_support::StderrCapture;
using testing::HasSubstr;

// Root, spine, shoulder, upper arm, forearm, hand and three fingers of three
// bones each, then a head on the spine.
const std::vector<int> ONE_ARM = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 5, 9, 10, 5, 12, 13, 1};
// The same with the third finger four single-child bones long (and a tip).
const std::vector<int> LONG_FINGER = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 5, 9, 10, 5, 12, 13, 14, 15, 1};

uint32_t scale_word(CameraFixture& f, int bone) { return f.memory().get32(CameraFixture::BONES + 80 * bone); }

TEST_F(CameraTest, ThePlayersBoneMatricesGiveTheHeadHeight) {
  // Eight bones, the highest at 180 above the feet.
  for (int i = 0; i < 8; ++i) f_.bone_matrix(i, {0.0f, 0.0f, 20.0f * static_cast<float>(i) + 40.0f});
  const uint32_t sp = f_.get()->cpu.gpr[1];
  for (int i = 0; i < 8; ++i) {
    camera_bones_seen(f_.get(), CameraFixture::PLAYER, i, CameraFixture::MATRICES + 48 * i);
  }
  // A copy near the stack pointer and another character's bones are not the player's.
  camera_bones_seen(f_.get(), CameraFixture::PLAYER, 9, sp + 0x100);
  EXPECT_EQ(camera_body_state.bones_count, 8);
  camera_bones_seen(f_.get(), CameraFixture::PLAYER, 0, sp - 0x3F00);
  EXPECT_EQ(camera_body_state.bones_base, CameraFixture::MATRICES);
  // The next character's first bone measures the player's head.
  camera_bones_seen(f_.get(), 0x80600000, 0, CameraFixture::MATRICES);
  EXPECT_TRUE(camera_update_state.head_measured);
  EXPECT_FLOAT_EQ(camera_update_state.head_height, 180.0f - 25.0f);
  EXPECT_EQ(camera_body_state.bones_base, 0u);

  // A short skeleton measures from its first bone.
  camera_reset();
  camera_set_player_slot(CameraFixture::PLAYER_SLOT);
  camera_set_look_input(0.0f, 0.0f, false, true);
  f_.bone_matrix(0, {0.0f, 0.0f, 100.0f});
  f_.bone_matrix(1, {0.0f, 0.0f, 150.0f});
  f_.bone_matrix(2, {300.0f, 0.0f, 400.0f});  // too far out to be the head
  for (int i = 0; i < 3; ++i)
    camera_bones_seen(f_.get(), CameraFixture::PLAYER, i, CameraFixture::MATRICES + 48 * i);
  camera_measure_head(f_.get());
  EXPECT_FLOAT_EQ(camera_update_state.head_height, 172.0f);
  // First person's eyes follow it, at least 180 above the feet.
  camera_setting = 3;
  update(1000);
  EXPECT_NEAR(camera_state.head_point.z, 180.0f, 1e-4f);
}

TEST_F(CameraTest, BoneRecordsCountWhileTheirScalesAndParentsAreSound) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    int bone;
    int word;
    uint32_t value;
    int32_t count;
  };
  const auto bits = [](float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  };
  const Case cases[] = {
      {"all sound", 0, 0, bits(1.0f), 6},
      {"-0 passes", 3, 1, bits(-0.0f), 6},
      {"a denormal passes", 3, 1, 1u, 6},
      {"a NaN scale", 3, 2, bits(nan), 3},
      {"a negative scale", 2, 0, bits(-0.5f), 2},
      {"a scale of 4", 4, 1, bits(4.0f), 4},
      {"a later parent", 1, 15, CameraFixture::BONES + 80 * 2, 1},
      {"a parent between records", 2, 15, CameraFixture::BONES + 40, 2},
      {"a parent outside the array", 5, 15, 0x80400000, 5},
  };
  for (const Case& c : cases) {
    f_.skeleton({-1, 0, 1, 2, 3, 4});
    f_.memory().u32(CameraFixture::BONES + 80 * c.bone + 4 * c.word, c.value);
    EXPECT_EQ(camera_count_bones(f_.get(), CameraFixture::BONES), c.count) << c.name;
  }
  EXPECT_EQ(camera_count_bones(f_.get(), 0x83000000), 0);
}

class Arms : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    f_.env().set("KV_CAM_ARMS_ONLY", "1").set("KV_CAM_LOG", "1");
    camera_switches_reset();
  }
};

TEST_F(Arms, AHandOfThreeFingersKeepsItsArmAndCollapsesTheRest) {
  f_.skeleton(ONE_ARM);
  {
    StderrCapture err;
    camera_arms_collapse(f_.get(), CameraFixture::PLAYER);
    EXPECT_EQ(err.take(), "[camera] first person aiming: 1 arms in 16 bones\n");
  }
  EXPECT_TRUE(camera_body_state.arms_found);
  // Two bones above the hand are the arm: the upper arm down.
  for (int bone = 0; bone < 16; ++bone) {
    const bool arm = bone >= 3 && bone <= 14;
    EXPECT_EQ(scale_word(f_, bone), arm ? 0x3F800000u : 0u) << bone;
  }
  camera_arms_restore(f_.get());
  for (int bone = 0; bone < 16; ++bone) EXPECT_EQ(scale_word(f_, bone), 0x3F800000u) << bone;
  // The analysis is kept for the same skeleton.
  StderrCapture err;
  camera_arms_collapse(f_.get(), CameraFixture::PLAYER);
  EXPECT_EQ(err.take(), "");
  EXPECT_EQ(scale_word(f_, 0), 0u);
  camera_arms_restore(f_.get());
  // Another character's skinning is left alone.
  camera_arms_collapse(f_.get(), 0x80600000);
  EXPECT_EQ(scale_word(f_, 0), 0x3F800000u);
}

TEST_F(Arms, AFingerOfFourSingleChildBonesIsNoHand) {
  f_.skeleton(LONG_FINGER);
  StderrCapture err;
  camera_arms_collapse(f_.get(), CameraFixture::PLAYER);
  EXPECT_EQ(err.take(), "");
  EXPECT_FALSE(camera_body_state.arms_found);
  EXPECT_FALSE(camera_body_state.collapsed);
  EXPECT_EQ(scale_word(f_, 0), 0x3F800000u);
}

TEST_F(CameraTest, TheNearPlaneWhileAimingIs35WithArmsAnd45Without) {
  for (bool arms : {true, false}) {
    SCOPED_TRACE(arms);
    TearDown();
    SetUp();
    f_.skeleton(arms ? ONE_ARM : LONG_FINGER);
    camera_setting = 3;
    camera_set_look_input(0.0f, 0.0f, true, true);
    const uint64_t frame = frames(1000, 6);
    camera_arms_collapse(f_.get(), CameraFixture::PLAYER);
    EXPECT_EQ(camera_body_state.collapsed, arms);
    camera_arms_restore(f_.get());
    EXPECT_EQ(camera_projection_near(5.0f, frame), arms ? 35.0f : 45.0f);
  }
}

constexpr uint32_t DRAW = 0x80060000;
constexpr uint32_t SKIN = 0x800A0000;
constexpr int16_t DRAW_FLAG = -0x5100;
constexpr int16_t COMPANION = -0x50FC;

class CameraHooks : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    feature_values = FeatureValues{};
    feature_values.projection_call_returns[0] = 0x801E4C44;
    feature_values.projection_call_returns[1] = 0x801E4C84;
    feature_values.draw_flags_found = true;
    feature_values.draw_flag_offsets[0] = DRAW_FLAG;
    feature_values.draw_flag_offsets[1] = COMPANION;
    hook_slot_of(DRAW)->replace = camera_characters_draw_hook;
    hook_slot_of(SKIN)->replace = camera_skinning_hook;
  }
  void TearDown() override {
    hook_slot_of(DRAW)->replace = nullptr;
    hook_slot_of(SKIN)->replace = nullptr;
    feature_values = FeatureValues{};
    CameraTest::TearDown();
  }
  // The dispatcher's entry into a replace hook at `routine`.
  void enter(uint32_t routine, void (*hook)(Machine*)) {
    f_.get()->cpu.pc = routine;
    f_.get()->cpu.lr = 0x80012340;
    hook_flags = {};
    hook(f_.get());
  }
  uint32_t sdata(int16_t offset) { return test_support::COOP_R13 + static_cast<uint32_t>(int32_t{offset}); }
};

TEST_F(CameraHooks, TheProjectionTakesTheModesFieldOfViewOnlyFromTheCameraCalls) {
  camera_setting = 2;
  update(1000);
  CpuState& c = f_.get()->cpu;
  for (uint32_t back : {0x801E4C44u, 0x801E4C84u, 0x80100000u}) {
    c.lr = back;
    c.ps0[1] = 70.0;
    c.ps1[1] = 70.0;
    c.ps0[3] = 10.0;
    camera_projection_hook(f_.get());
    const double fov = back == 0x80100000u ? 70.0 : 50.0;
    EXPECT_EQ(c.ps0[1], fov) << std::hex << back;
    EXPECT_EQ(c.ps1[1], fov) << std::hex << back;
    EXPECT_EQ(c.ps0[3], 10.0) << std::hex << back;
  }
}

TEST_F(CameraHooks, TheCharactersAreDrawnWithTheBodyDecisionInBothWords) {
  f_.memory().u32(sdata(DRAW_FLAG), 0x11).u32(sdata(COMPANION), 0x22);
  uint32_t seen[2] = {};
  GuestScript script;
  script.at(DRAW, [&](Machine* m) {
    seen[0] = mem_read32(m, sdata(DRAW_FLAG));
    seen[1] = mem_read32(m, sdata(COMPANION));
    m->cpu.gpr[3] = 77;
    m->cpu.pc = m->cpu.lr;
  });
  // No view: the game's own draw runs.
  enter(DRAW, camera_characters_draw_hook);
  EXPECT_EQ(hook_flags.run_guest, 1);
  EXPECT_EQ(script.runs_of(DRAW), 0);
  // First person, not aiming: the body hidden for the draw.
  camera_setting = 3;
  update(1000);
  f_.get()->cpu.gpr[3] = 5;
  enter(DRAW, camera_characters_draw_hook);
  EXPECT_EQ(hook_flags.run_guest, 0);
  EXPECT_EQ(script.runs_of(DRAW), 1);
  EXPECT_EQ(seen[0], 0u);
  EXPECT_EQ(seen[1], 0u);
  EXPECT_EQ(f_.get()->cpu.gpr[3], 77u);
  EXPECT_EQ(f_.memory().get32(sdata(DRAW_FLAG)), 0x11u);
  EXPECT_EQ(f_.memory().get32(sdata(COMPANION)), 0x22u);
  // Third person shows it.
  camera_setting = 2;
  update(1001);
  enter(DRAW, camera_characters_draw_hook);
  EXPECT_EQ(seen[0], 1u);
  EXPECT_EQ(seen[1], 1u);
  // A draw that does not return is said, and the words are still put back.
  script.at(DRAW, [](Machine* m) { m->cpu.pc = DRAW; });
  StderrCapture err;
  enter(DRAW, camera_characters_draw_hook);
  EXPECT_EQ(err.take(), "[camera] the characters' draw did not return\n");
  EXPECT_EQ(f_.memory().get32(sdata(DRAW_FLAG)), 0x11u);
}

TEST_F(CameraHooks, TheSkinnedDrawSeesOnlyTheArmsAndTheBonesComeBack) {
  f_.env().set("KV_CAM_ARMS_ONLY", "1");
  camera_switches_reset();
  f_.skeleton(ONE_ARM);
  uint32_t during[2] = {};
  GuestScript script;
  script.at(SKIN, [&](Machine* m) {
    during[0] = mem_read32(m, CameraFixture::BONES);
    during[1] = mem_read32(m, CameraFixture::BONES + 80 * 5);
    m->cpu.pc = m->cpu.lr;
  });
  f_.get()->cpu.gpr[3] = CameraFixture::PLAYER;
  camera_skinning_start_hook(f_.get());
  enter(SKIN, camera_skinning_hook);
  EXPECT_EQ(hook_flags.run_guest, 0);
  EXPECT_EQ(during[0], 0u);
  EXPECT_EQ(during[1], 0x3F800000u);
  EXPECT_EQ(scale_word(f_, 0), 0x3F800000u);
  EXPECT_FALSE(camera_body_state.collapsed);
  // A skinning that runs on still gets its bones back.
  script.at(SKIN, [](Machine* m) { m->cpu.pc = SKIN; });
  camera_skinning_start_hook(f_.get());
  StderrCapture err;
  enter(SKIN, camera_skinning_hook);
  EXPECT_EQ(err.take(), "[camera] the characters' skinning did not return\n");
  EXPECT_EQ(scale_word(f_, 0), 0x3F800000u);
}

TEST_F(CameraHooks, TheBonesHookRecordsThePlayersMatrices) {
  CpuState& c = f_.get()->cpu;
  c.gpr[3] = CameraFixture::PLAYER;
  c.gpr[4] = 0;
  c.gpr[5] = CameraFixture::MATRICES;
  camera_bones_hook(f_.get());
  EXPECT_EQ(camera_body_state.bones_base, CameraFixture::MATRICES);
  EXPECT_EQ(camera_body_state.bones_count, 1);
  c.gpr[4] = 128;
  c.gpr[5] = CameraFixture::MATRICES + 48 * 128;
  camera_bones_hook(f_.get());
  EXPECT_EQ(camera_body_state.bones_count, 1);
}

TEST(CameraHookStandIns, EveryCameraHookIsItsBody) {
  for (HookFn hook :
       {camera_projection_hook, camera_characters_draw_hook, camera_bones_hook, camera_skinning_start_hook,
        camera_skinning_hook, camera_lookat_notify, camera_fade_replace, camstack_watch, detail_pools_init,
        detail_pool_take, detail_pool_fits, detail_share_totals, detail_totals_watch, detail_draw_watch,
        detail_frame_watch}) {
    EXPECT_FALSE(camera_hook_is_stand_in(hook));
  }
}

}  // namespace
