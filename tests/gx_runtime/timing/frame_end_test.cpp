// The frame end's output aspect: the game's votes switch it only after ten
// presents in a row, fixed modes and photo mode take precedence.
#include "gx_runtime/timing/frame_end.h"

#include <gtest/gtest.h>

#include <vector>

#include "gx_runtime/entry/renderer_entry.h"
#include "gx_runtime/runtime_signals.h"
#include "gx_runtime/threads/renderer_core_hooks.h"

namespace {

std::vector<int32_t> votes;  // one per present, 0 once they run out
size_t next_vote = 0;
std::vector<float> fitted;
std::vector<float> scales;
int32_t lock_offs = 0;
int32_t frames_ended = 0;

int32_t take_vote() { return next_vote < votes.size() ? votes[next_vote++] : 0; }
void fit(float aspect, bool) { fitted.push_back(aspect); }
void lock(bool on) { lock_offs += on ? 0 : 1; }
void scale(float s) { scales.push_back(s); }
bool begin() { return true; }
void end() { ++frames_ended; }

class FrameEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    votes.clear();
    next_vote = 0;
    fitted.clear();
    scales.clear();
    lock_offs = 0;
    frames_ended = 0;
    gx_quit_requested.store(false);
    RendererCoreHooks hooks{};
    hooks.begin_frame = begin;
    hooks.end_frame = end;
    hooks.take_aspect_vote = take_vote;
    hooks.fit_window_to_aspect = fit;
    hooks.set_aspect_lock = lock;
    hooks.set_aspect_scale = scale;
    renderer_core_install(&hooks);
    gx_frame_end_reset();
    gx_frame_end_set_renderer_up(true);
  }
  void TearDown() override {
    gx_frame_end_reset();
    renderer_core_install(nullptr);
    dol_vantor_set_photo_aspect(0.0f);
  }
  static void present(int n) {
    for (int i = 0; i < n; ++i) gx_present_frame();
  }
};

TEST_F(FrameEndTest, TheGameVoteSwitchesAfterTenPresentsInARow) {
  votes.assign(9, 1);
  present(9);
  EXPECT_EQ(gx_aspect_state(), -1);  // the first present showed 4:3
  EXPECT_FLOAT_EQ(gx_output_aspect(), 1.3333334f);
  votes.push_back(1);
  present(1);
  EXPECT_EQ(gx_aspect_state(), 1);
  EXPECT_FLOAT_EQ(gx_output_aspect(), 1.7777778f);
  EXPECT_EQ(fitted, (std::vector<float>{1.3333334f, 1.7777778f}));
  EXPECT_EQ(gx_present_count(), 10u);
  EXPECT_EQ(frames_ended, 10);
}

TEST_F(FrameEndTest, BrokenRunsNeverSwitch) {
  struct Row {
    std::vector<int32_t> votes;
    int32_t state;
  };
  const Row rows[] = {
      {{1, 1, 1, 1, 1, -1, 1, 1, 1, 1, 1}, -1},        // a 4:3 vote restarts the run
      {{1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}, 1},          // no opinion keeps it
      {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, -1},  // agrees with what is shown
  };
  for (const Row& row : rows) {
    SetUp();
    votes = row.votes;
    present(static_cast<int>(row.votes.size()));
    EXPECT_EQ(gx_aspect_state(), row.state);
  }
}

TEST_F(FrameEndTest, FixedModesAndPhotoModeComeFirst) {
  gx_frame_end_set_aspect_mode(4);
  votes.assign(20, 1);
  present(20);
  EXPECT_EQ(gx_aspect_state(), 2);
  EXPECT_FLOAT_EQ(gx_output_aspect(), 2.3333333f);
  EXPECT_FLOAT_EQ(scales.back(), 16.0f / 21.0f);
  dol_vantor_set_photo_aspect(1.5f);
  present(1);
  EXPECT_EQ(gx_aspect_state(), -2);
  EXPECT_FLOAT_EQ(gx_output_aspect(), 1.5f);
  EXPECT_FLOAT_EQ(scales.back(), 1.0f);
  dol_vantor_set_photo_aspect(0.0f);
  gx_frame_end_set_aspect_mode(3);
  present(2);
  EXPECT_EQ(gx_aspect_state(), 3);
  EXPECT_EQ(lock_offs, 1);
}

TEST_F(FrameEndTest, NothingHappensBeforeTheRendererIsUp) {
  gx_frame_end_reset();
  present(3);
  EXPECT_EQ(gx_present_count(), 0u);
  EXPECT_EQ(frames_ended, 0);
}

void window_1000_by_500(uint32_t* width, uint32_t* height) {
  *width = 1000;
  *height = 500;
}

TEST_F(FrameEndTest, ViewSizeShowsTheWindowRatioOnlyWhenStretched) {
  RendererCoreHooks hooks = renderer_core();
  hooks.window_size = window_1000_by_500;
  renderer_core_install(&hooks);
  float aspect = 0;
  uint32_t width = 0;
  dol_vantor_view_size(&aspect, &width, nullptr);
  EXPECT_EQ(width, 1000u);
  EXPECT_FLOAT_EQ(aspect, 1.3333334f);
  gx_frame_end_set_aspect_mode(3);
  dol_vantor_view_size(&aspect, nullptr, nullptr);
  EXPECT_FLOAT_EQ(aspect, 2.0f);
}

TEST_F(FrameEndTest, PumpingStopsAtAQuit) {
  EXPECT_TRUE(dol_vantor_pump_frame());
  gx_quit_requested.store(true);
  EXPECT_FALSE(dol_vantor_pump_frame());
  gx_quit_requested.store(false);
  gx_frame_end_set_renderer_up(false);
  EXPECT_FALSE(dol_vantor_pump_frame());
}

TEST(AspectModeText, ExactNamesOnly) {
  EXPECT_EQ(gx_aspect_mode_from_text("4:3"), 1);
  EXPECT_EQ(gx_aspect_mode_from_text("16:9"), 2);
  EXPECT_EQ(gx_aspect_mode_from_text("stretch"), 3);
  EXPECT_EQ(gx_aspect_mode_from_text("21:9"), 4);
  EXPECT_EQ(gx_aspect_mode_from_text("16:10"), 0);
  EXPECT_EQ(gx_aspect_mode_from_text(nullptr), 0);
}

}  // namespace
