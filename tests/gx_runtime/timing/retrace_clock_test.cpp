// Frame timing on an injected clock: the retrace prediction, pacing against
// the worst recent latency, and the interpolation control's factor lists and
// back-off.
#include "gx_runtime/timing/retrace_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint64_t fake_now = 0;
uint64_t slept = 0;
uint64_t period = 16'666'667;
std::vector<std::vector<float>> factor_lists;
int measurements = 0;

class FrameTimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_timing_reset();
    fake_now = 1'000'000'000;
    slept = 0;
    period = 16'666'667;
    factor_lists.clear();
    FrameTimingHooks hooks{};
    hooks.now_ns = [] { return fake_now; };
    hooks.delay_ns = [](uint64_t ns) { slept += ns; };
    hooks.display_frame_period = [] { return period; };
    hooks.set_interp_blend_factors = [](const float* f, uint32_t n) { factor_lists.emplace_back(f, f + n); };
    hooks.game_waiting = [] { return false; };
    hooks.request_refresh_measurement = [] { ++measurements; };
    frame_timing_install(&hooks);
    measurements = 0;
  }
  void TearDown() override {
    frame_timing_install(nullptr);
    frame_timing_reset();
  }
};

TEST_F(FrameTimingTest, TheRetracePredictionSmoothsAndResets) {
  retrace_clock_tick();
  EXPECT_EQ(retrace_predicted_ns(), fake_now);
  fake_now += 16'000'000;  // early: the prediction is pulled back at once
  retrace_clock_tick();
  EXPECT_EQ(retrace_predicted_ns(), fake_now);
  fake_now += 30'000'000;  // a skipped retrace: the prediction starts again
  retrace_clock_tick();
  EXPECT_EQ(retrace_predicted_ns(), fake_now);
  const uint64_t base = fake_now;
  fake_now += 17'666'667;  // 1 ms late: only 2 % of it
  retrace_clock_tick();
  const uint64_t predicted = retrace_predicted_ns();
  EXPECT_GT(predicted, base + 16'600'000);
  EXPECT_LT(predicted, base + 16'700'000);
}

TEST_F(FrameTimingTest, PacingWaitsForTheWorstRecentLatency) {
  frame_pace(1);
  frame_pace(0);
  EXPECT_EQ(slept, 0u);
  frame_pace(fake_now - 40'000'000);  // 40 ms late: recorded, not paced
  EXPECT_EQ(frame_pace_last_lateness_ns(), 40'000'000u);
  EXPECT_EQ(slept, 0u);
  for (int k = 0; k < 5; ++k) frame_pace(fake_now - 3'000'000);
  slept = 0;
  const uint64_t t = fake_now - 1'000'000;
  frame_pace(t);  // waits until t + 3.5 ms
  EXPECT_EQ(slept, 2'500'000u);
  EXPECT_EQ(frame_pace_last_delay_ns(), 2'500'000u);
}

TEST_F(FrameTimingTest, InterpolationShowsTheRightPicturesAndBacksOff) {
  frame_interp_update(fake_now);  // target 60: never on
  EXPECT_TRUE(factor_lists.empty());

  frame_timing_set_target_rate(150);
  period = 6'666'667;  // a 150 Hz display: r = 0.4
  for (int k = 0; k < 3; ++k) {
    fake_now += 16'666'667;
    frame_interp_update(fake_now);
  }
  ASSERT_EQ(factor_lists.size(), 3u);
  EXPECT_EQ(factor_lists[0].size(), 2u);  // 0.4, 0.8
  EXPECT_NEAR(factor_lists[0][1], 0.8, 1e-5);
  EXPECT_EQ(factor_lists[1].size(), 3u);  // 0.2, 0.6, 1.0
  EXPECT_NEAR(factor_lists[1][2], 1.0, 1e-5);

  // Six late frames in a row (after a long good run) switch it off for 120
  // frames, counted from the sixth: one picture each until the count runs
  // out.
  factor_lists.clear();
  for (int k = 0; k < 6; ++k) {
    frame_pace(fake_now - 34'000'000);
    frame_interp_update(fake_now);
  }
  for (int k = 0; k < 118; ++k) {
    frame_pace(fake_now);
    fake_now += 16'666'667;
    frame_interp_update(fake_now);
  }
  for (const auto& list : factor_lists) ASSERT_EQ(list.size(), 1u);
  fake_now += 16'666'667;
  frame_interp_update(fake_now);
  EXPECT_GT(factor_lists.back().size(), 1u);  // back on
}

// The frame-rate setting at 120 with the game at 60 frames a second on a
// 120 Hz display: every game frame shows two pictures, the in-between one
// half way and the live one, and the once-a-second line says so.
TEST_F(FrameTimingTest, At120AnInBetweenFrameComesBetweenEachPairOfGameFrames) {
  frame_timing_set_target_rate(120);
  frame_timing_set_interp_log(true);
  period = 8'333'333;
  testing::internal::CaptureStderr();
  for (int k = 0; k < 62; ++k) {
    fake_now += 16'666'667;
    frame_interp_update(fake_now);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(factor_lists.size(), 62u);
  for (const auto& list : factor_lists) {
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NEAR(list[0], 0.5, 1e-5);
    EXPECT_NEAR(list[1], 1.0, 1e-5);
  }
  // The first update starts the second and counts; the sixty-first, a
  // second later, counts and ends it.
  EXPECT_NE(said.find("[interp] screen=120.00Hz game=60.00Hz shown=122/61 frames blended=0 still=0 cut=0 "
                      "none=61 caught_up=0 | last: draws=0 matched=0 loose=0 moved=0 jumped=0\n"),
            std::string::npos)
      << said;
}

// The display's remeasure request starts raised; the next present takes it
// (asking the presenter to measure) and a new request is raised again.
TEST_F(FrameTimingTest, TheRemeasureRequestIsTakenByThePresent) {
  EXPECT_TRUE(frame_timing_request_remeasure());
  frame_interp_update(fake_now);
  EXPECT_EQ(measurements, 1);
  EXPECT_FALSE(frame_timing_request_remeasure());
  EXPECT_TRUE(frame_timing_request_remeasure());
  frame_interp_update(fake_now);
  EXPECT_EQ(measurements, 2);
  frame_interp_update(fake_now);
  EXPECT_EQ(measurements, 2);
}

TEST_F(FrameTimingTest, FactorListsNeverExceedSixteen) {
  frame_timing_set_target_rate(999);
  period = 1'800'000;  // r = 0.108: more pictures than the list holds
  fake_now += 16'666'667;
  frame_interp_update(fake_now);
  ASSERT_FALSE(factor_lists.empty());
  EXPECT_LE(factor_lists.back().size(), 16u);
}

}  // namespace
