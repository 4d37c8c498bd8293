// The frame's outputs from the split settings, the capture and the blend
// factors; the split settings' stores and queries; and the settings stored
// from one thread while another plans (run under ThreadSanitizer too).
#include "tests/views/capture/capture_fixture.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace capture_test;

// Plans frames and checks which outputs come back for given blend factors, and how the split
// settings are stored and read. A test opens a frame with begin(), records a draw through
// Plan::submit(), then calls plan_views() while that frame is still open. The capture and the
// split settings are shared by all of these calls, so results depend on what was stored before the
// plan. The last test runs the stores on a second thread against the planning.
std::vector<uint8_t> types(const std::vector<FrameOutput>& outputs) {
  std::vector<uint8_t> out;
  for (const FrameOutput& o : outputs) out.push_back(o.type);
  return out;
}

class PlanViewsTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    set_interp_capture(1);
  }
  // Two frames: the first at x 1, the second moved a little (`moves`) or
  // cut to other draws.
  void two_frames(bool moves) {
    // The second begin() makes the first frame the earlier one to pair with. The second frame
    // stays open, since planning after close_packet() gives nothing.
    begin();
    ASSERT_TRUE(Plan(4).at(1.0f, 0.0f).submit());
    begin();
    if (moves) {
      ASSERT_TRUE(Plan(4).at(1.1f, 0.0f).submit());
    } else {
      // Five vertices instead of four make this a different draw, so it has no partner in the
      // first frame.
      ASSERT_TRUE(Plan(5).at(3.0f, 0.0f).submit());
    }
  }
  std::vector<uint8_t> plan(std::vector<float> factors) { return types(plan_views(factors)); }
};

using Types = std::vector<uint8_t>;

TEST_F(PlanViewsTest, TheFactorsOfAnOrdinaryFrameGiveItsPictures) {
  struct Case {
    std::vector<float> factors;
    bool moves;
    Types expected;
  };
  // A factor below 0.98 on a paired frame gives an in-between picture (0), and one from 0.98 up
  // gives the live frame (1). If no factor reaches the live frame, a 2 is appended, so two factors
  // give three outputs. An unpaired frame gives live, then live again (1, 3), whatever the two
  // factors are.
  const Case cases[] = {
      {{}, true, {}},
      {{1.0f}, true, {1}},
      {{0.5f, 1.0f}, true, {0, 1}},
      {{0.5f, 1.0f}, false, {1, 3}},
      {{0.33f, 0.67f}, true, {0, 0, 2}},
      {{0.33f, 0.67f}, false, {1, 3}},
      {{0.49f, 0.98f}, true, {0, 1}},  // 0.98 is the live frame itself
      {{0.49f, 0.979f}, true, {0, 0, 2}},
  };
  for (const Case& c : cases) {
    // Each case starts from a reset capture with capturing switched on again, so none depends on
    // the draws left by the one before.
    draw_capture_reset();
    set_interp_capture(1);
    two_frames(c.moves);
    EXPECT_EQ(plan(c.factors), c.expected) << c.factors.size() << " factors, moves " << c.moves;
  }
}

TEST_F(PlanViewsTest, TheInBetweenPicturesCarryTheirCopiesInFactorOrder) {
  two_frames(true);
  const std::vector<FrameOutput> outputs = plan_views(std::vector<float>{0.25f, 0.75f});
  ASSERT_EQ(types(outputs), (Types{0, 0, 2}));
  // The current frame's offset finds the draw in each copy. Between x 1.0 and 1.1, factor 0.25
  // gives 1.025 and 0.75 gives 1.075.
  const uint32_t offset = draw_capture_current_slot().draws[0].vertex_offset;
  EXPECT_FLOAT_EQ(translation_x(*outputs[0].uniforms, offset), 1.025f);
  EXPECT_FLOAT_EQ(translation_x(*outputs[1].uniforms, offset), 1.075f);
  EXPECT_EQ(outputs[2].uniforms, nullptr);
  // 0xFF marks a whole-frame output, which belongs to no split view or layout.
  EXPECT_EQ(outputs[0].view, 0xFF);
  EXPECT_EQ(outputs[0].layout, 0xFF);
}

TEST_F(PlanViewsTest, NoFrameBeingRecordedPlansNothing) {
  two_frames(true);
  close_packet();
  EXPECT_TRUE(plan({0.5f, 1.0f}).empty());
}

TEST_F(PlanViewsTest, AFramePastItsStagingBufferShowsTheLivePictureAgain) {
  two_frames(true);
  packet_.slice(Slice::Storage).reserve(memory_[3].size() + 16);  // spills to ordinary memory
  // Confirms that the spill really happened; otherwise this would be an ordinary moving frame,
  // planned as 0, 1.
  ASSERT_TRUE(packet_.slice(Slice::Storage).owns());
  EXPECT_EQ(plan({0.5f, 1.0f}), (Types{1, 3}));
}

TEST_F(PlanViewsTest, BothHalvesHeldOnAnOrdinaryFrameKeepThePreviousPicture) {
  two_frames(true);
  split_store_held_view(2);
  EXPECT_EQ(plan({0.5f, 1.0f}), (Types{6, 1}));
  // Each factor short of the live frame repeats the previous picture (6), and the live frame still
  // ends the list: three factors, four outputs.
  EXPECT_EQ(plan({0.3f, 0.6f, 0.9f}), (Types{6, 6, 6, 1}));
  split_store_view_state(1);  // a Tome turn: paired against its held capture
  EXPECT_EQ(plan({0.5f, 1.0f}), (Types{1}));
}

TEST_F(PlanViewsTest, ATomeTurnPairsAgainstItsOwnHeldCaptureAndReplacesIt) {
  // View state 2 is index 1, hence held_valid[1] below.
  split_store_view_state(2);
  split_store_held_view(0);
  begin();
  ASSERT_TRUE(Plan(4).at(1.0f, 0.0f).submit());
  // With nothing to pair against, the plan shows just the live frame, but it also stores that
  // frame as the held capture for the next turn.
  EXPECT_EQ(plan({0.5f, 1.0f}), (Types{1}));  // nothing held yet
  EXPECT_EQ(draw_capture().held_valid[1], 1);
  begin();
  ASSERT_TRUE(Plan(4).at(1.2f, 0.0f).submit());
  const std::vector<FrameOutput> outputs = plan_views(std::vector<float>{0.5f, 1.0f});
  ASSERT_EQ(types(outputs), (Types{0, 1}));
  // Halfway between the held x 1.0 and this frame's 1.2.
  EXPECT_FLOAT_EQ(translation_x(*outputs[0].uniforms, draw_capture().slots[3].draws[0].vertex_offset), 1.1f);
}

TEST_F(PlanViewsTest, PlayerTwosViewNotSetAgainIsOffForThatPlan) {
  begin();
  const float position[3] = {1, 2, 3};
  split_store_player2_view(1, position, 10.0f, 20.0f, 2.0f, 77);
  // Without factors there are no outputs, yet the plan still takes over player two's stored view
  // for this frame.
  plan({});
  {
    const auto lock = split_settings_lock();
    const Player2View& v = split_settings().player2_this_frame;
    EXPECT_EQ(v.enabled, 1);
    EXPECT_EQ(v.position[2], 3.0f);
    EXPECT_EQ(v.band_b, 20.0f);
    EXPECT_EQ(v.frame, 77u);
  }
  plan({});
  {
    const auto lock = split_settings_lock();
    // The second plan had no new store, so its per-frame copy is off while the stored view itself
    // stays enabled.
    EXPECT_EQ(split_settings().player2_this_frame.enabled, 0);
    EXPECT_EQ(split_settings().player2.enabled, 1);
  }
}

TEST(SplitSettingsTest, StoresAndQueries) {
  split_settings_reset();
  draw_capture_reset();
  EXPECT_EQ(split_view_state_index(), -1);
  EXPECT_FALSE(split_has_view_state());
  EXPECT_FALSE(split_has_held_view());
  EXPECT_EQ(split_held_view(), -1);

  split_store_mode(0x101, 1);  // the low byte only
  {
    const auto lock = split_settings_lock();
    EXPECT_EQ(split_settings().split_on, 1);
    EXPECT_EQ(split_settings().layout, 1u);
  }
  EXPECT_TRUE(draw_capture_split_on());
  // Layout 5 is out of range and becomes 0; the 1 stored before shows that this is not a leftover.
  split_store_mode(1, 5);
  {
    const auto lock = split_settings_lock();
    EXPECT_EQ(split_settings().layout, 0u);
  }
  // The low byte of 0x100 is 0, so the split goes off.
  split_store_mode(0x100, 1);
  EXPECT_FALSE(draw_capture_split_on());

  split_store_view_state(2);
  EXPECT_TRUE(split_has_view_state());
  EXPECT_EQ(split_view_state_index(), 1);
  split_store_held_view(2);
  EXPECT_TRUE(split_held_view_is_both());
  EXPECT_TRUE(split_has_held_view());

  SplitViewParams params = default_split_view_params();
  params.position = {5, 6, 7};
  params.zoom = 2.0f;
  // Copied under the lock, so that the comparison below covers both views byte for byte.
  const auto before = [] {
    const auto lock = split_settings_lock();
    return split_settings().view_params;
  }();
  split_store_view_params(2, params);  // no third view: nothing changes
  {
    const auto lock = split_settings_lock();
    EXPECT_EQ(std::memcmp(&split_settings().view_params, &before, sizeof before), 0);
    EXPECT_EQ(before[1].zoom, 1.0f);
    EXPECT_EQ(before[1].flag, 1);
    EXPECT_EQ(before[1].basis[4], 1.0f);
  }
  split_store_view_params(1, params);
  {
    const auto lock = split_settings_lock();
    EXPECT_EQ(std::memcmp(&split_settings().view_params[1], &params, sizeof params), 0);
  }

  struct Player2Case {
    int32_t enabled;
    bool position;
    float scale;
    uint8_t expected;
  };
  // The lowest bit of the first value decides: 3 enables, 2 does not. A null position or a zero
  // scale disables the view as well.
  for (const Player2Case& c :
       {Player2Case{1, true, 1.0f, 1}, Player2Case{3, true, 1.0f, 1}, Player2Case{2, true, 1.0f, 0},
        Player2Case{1, false, 1.0f, 0}, Player2Case{1, true, 0.0f, 0}}) {
    const float where[3] = {4, 5, 6};
    split_store_player2_view(c.enabled, c.position ? where : nullptr, 1.0f, 2.0f, c.scale, 9);
    const auto lock = split_settings_lock();
    const Player2View& v = split_settings().player2;
    EXPECT_EQ(v.enabled, c.expected) << c.enabled << " " << c.position << " " << c.scale;
    // A store that ends up disabled still counts as fresh, and a null position is kept as zeros.
    EXPECT_EQ(v.fresh, 1);
    EXPECT_EQ(v.position[0], c.position ? 4.0f : 0.0f);
  }
  split_settings_reset();
}

// The game thread stores while the main thread plans: every field crosses
// under the settings' lock, the capture's flags as atomics.
TEST_F(PlanViewsTest, SettingsStoredFromAnotherThreadWhileFramesArePlanned) {
  std::atomic<bool> done{false};
  std::thread game([&] {
    const float position[3] = {1, 2, 3};
    SplitViewParams params = default_split_view_params();
    // The settings change at different periods (2, 3, 4, 5 and 8 steps), so the planner meets many
    // combinations of them.
    for (int i = 0; !done.load(); ++i) {
      split_store_mode(i & 1, i & 2 ? 1 : 0);
      split_store_view_state(i % 3 == 0 ? 1 : 0);
      split_store_held_view(i % 5 == 0 ? 0 : -1);
      params.zoom = float(i);
      split_store_view_params(uint32_t(i & 1), params);
      split_store_player2_view(1, position, 1.0f, 2.0f, 1.0f, i);
      set_interp_capture(i & 4 ? 1 : 0);
    }
  });
  for (int frame = 0; frame < 200; ++frame) {
    begin();
    ASSERT_TRUE(Plan(4).at(1.0f + 0.01f * float(frame % 7), 0.0f).submit());
    const std::vector<FrameOutput> outputs = plan_views(std::vector<float>{0.5f, 1.0f});
    // The types depend on thread timing, so the check is just that some picture is always planned.
    EXPECT_FALSE(outputs.empty());
    // The results are dropped; the calls are here to read the flags while the other thread writes
    // them.
    split_has_view_state();
    split_held_view_is_both();
  }
  // Must come before join(), as the game thread loops until it sees this.
  done.store(true);
  game.join();
}

}  // namespace
