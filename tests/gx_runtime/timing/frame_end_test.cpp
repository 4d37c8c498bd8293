// The frame end's output aspect: the game's votes switch it only after ten
// presents in a row, fixed modes and photo mode take precedence; its logs,
// and the front end's shadow comparison beside the GX layer.
#include "gx_runtime/timing/frame_end.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gx_runtime/decode/decode_thread.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/runtime_signals.h"
#include "gx_runtime/sink/gxcore_sink.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "gx_runtime/timing/gx_timing.h"
#include "gx_runtime/trace/frame_marks.h"
#include "gx_runtime/trace/gx_trace.h"
#include "tests/support/gx_stream_builder.h"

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
    // The photo aspect is the renderer entry's, which gx_frame_end_reset
    // leaves alone: a test run earlier in this process may have set it.
    dol_vantor_set_photo_aspect(0.0f);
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

// The EFB read-back: switched on with the first present after a peek, off
// with the present that ends the countdown, which still hands its pixels on.
// The renderer reads back at twice the EFB's size; the guest gets the EFB's
// own 640 x 480, each pixel from the top left of the 2 x 2 that drew it.
std::vector<bool> readback_switches;
std::vector<uint32_t> delivered;  // width of each delivery
void set_readback(bool on) { readback_switches.push_back(on); }
bool readback_result(std::vector<uint8_t>* pixels, uint32_t* width, uint32_t* height) {
  *width = 1280;
  *height = 960;
  pixels->assign(size_t(1280) * 960 * 4, 0);
  for (uint32_t y = 0; y < 960; y += 2) {
    for (uint32_t x = 0; x < 1280; x += 2) {
      uint8_t* p = &(*pixels)[(size_t(y) * 1280 + x) * 4];
      p[0] = uint8_t(x / 2);
      p[1] = uint8_t(y / 2);
      p[2] = 7;
      p[3] = 255;
    }
  }
  return true;
}
bool consume(const uint8_t* pixels, uint32_t width, uint32_t height, void* user) {
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 480u);
  const uint8_t* p = &pixels[(size_t(3) * width + 5) * 4];
  EXPECT_EQ(p[0], 5);
  EXPECT_EQ(p[1], 3);
  EXPECT_EQ(p[2], 7);
  EXPECT_EQ(user, &delivered);
  delivered.push_back(width);
  return true;
}

TEST_F(FrameEndTest, EfbReadBackFollowsThePeekCountdown) {
  readback_switches.clear();
  delivered.clear();
  RendererCoreHooks hooks = renderer_core();
  hooks.efb_readback_set_active = set_readback;
  hooks.efb_readback_result = readback_result;
  renderer_core_install(&hooks);
  present(1);  // no consumer: nothing asked
  EXPECT_TRUE(delivered.empty());
  dol_vantor_set_efb_readback_callback(consume, &delivered);
  dol_vantor_note_efb_peek();
  present(1);
  EXPECT_EQ(readback_switches, (std::vector<bool>{true}));
  EXPECT_EQ(delivered.size(), 1u);
  for (int i = 0; i < 118; ++i) efb_peek_countdown_step();  // one present left
  present(1);
  EXPECT_EQ(readback_switches, (std::vector<bool>{true, false}));
  EXPECT_EQ(delivered.size(), 2u);  // the last present still hands its pixels on
  present(1);
  EXPECT_EQ(readback_switches.size(), 2u);
  dol_vantor_set_efb_readback_callback(nullptr, nullptr);
}

bool stats_of_frame(uint32_t values[9]) {
  for (uint32_t i = 0; i < 9; ++i) values[i] = 10 * (i + 1);
  return true;
}
float thirty_fps() { return 30.0f; }

size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(FrameEndTest, StatisticsLogsAtTheirPresents) {
  RendererCoreHooks hooks = renderer_core();
  hooks.frame_stats = stats_of_frame;
  hooks.presented_fps = thirty_fps;
  renderer_core_install(&hooks);
  gx_frame_end_configure(true, true);
  testing::internal::CaptureStderr();
  present(120);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(said, "[gfxN] present="), 120u);
  EXPECT_EQ(count(said, "[gfx] frame="), 12u);  // 1-10, 60 and 120
  EXPECT_EQ(count(said, "[frame-pacing] frame="), 12u);
  EXPECT_NE(said.find("[frame-pacing] frame=60 fps=30.0 draws=30 texture-upload=90 fifo=0\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("[gfxN] present=7 draws=30 merged=40 verts=50 indices=70 fifo=0\n"), std::string::npos);
  EXPECT_NE(
      said.find(
          "[gfx] frame=120 fifo=0 draws=30 merged=40 verts=50 uniforms=60 indices=70 textures=90 fps=30.0\n"),
      std::string::npos);
  EXPECT_EQ(said.find("[gfx] frame=11 "), std::string::npos);
}

bool no_frame() { return false; }

TEST_F(FrameEndTest, AFrameThatCannotBeBegunIsReportedAndNotEnded) {
  RendererCoreHooks hooks = renderer_core();
  hooks.begin_frame = no_frame;
  renderer_core_install(&hooks);
  gx_frame_end_configure(true, false);
  present(1);  // ends the frame start-up opened
  testing::internal::CaptureStderr();
  present(1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(frames_ended, 1);
  EXPECT_NE(said.find("[gfx] WARN vantor_begin_frame()=false present=2 fifo_this_interval=0"),
            std::string::npos)
      << said;
}

TEST_F(FrameEndTest, AMarkRequestIsRegisteredAtTheNextPresent) {
  frame_marks_reset();
  request_frame_mark();
  testing::internal::CaptureStderr();
  present(1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("(present 1); writing it out in 7 s"), std::string::npos) << said;
  frame_marks_reset();
}

TEST_F(FrameEndTest, TheTraceWindowTakesEachPresentsStatistics) {
  namespace fs = std::filesystem;
  RendererCoreHooks hooks = renderer_core();
  hooks.frame_stats = stats_of_frame;
  renderer_core_install(&hooks);
  std::vector<uint8_t> ram(TRACE_GUEST_RAM, 0);
  GuestResolver resolver{};
  resolver.ram_override = ram.data();
  resolver.ram_override_size = TRACE_GUEST_RAM;
  trace_reset();
  trace_set_resolver(&resolver);
  const fs::path path = fs::temp_directory_path() / ("kv-frame-end-trace-" + std::to_string(::getpid()));
  testing::internal::CaptureStderr();
  trace_arm(path.string(), 2, 3);
  present(4);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(trace_armed());
  EXPECT_NE(said.find("[trace] wrote"), std::string::npos) << said;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  TraceContents contents;
  std::string error;
  ASSERT_TRUE(trace_read(bytes.data(), bytes.size(), &contents, &error)) << error;
  std::vector<uint32_t> frames;
  for (const TraceRecord& record : contents.records) {
    if (record.type != TRACE_FRAME_STATS) continue;
    ASSERT_EQ(record.payload.size(), 40u);
    frames.push_back(record.payload[0]);
    EXPECT_EQ(record.payload[4 + 4 * 2], 30);  // GPU draws, little-endian
  }
  EXPECT_EQ(frames, (std::vector<uint32_t>{2, 3}));
  trace_reset();
  fs::remove(path);
}

TEST_F(FrameEndTest, TimingLinesShowWhatWasCountedSinceTheLastPresent) {
  RendererCoreHooks hooks = renderer_core();
  hooks.frame_stats = stats_of_frame;
  renderer_core_install(&hooks);
  gx_timing_reset();
  gx_timing_configure(true);
  gx_time_item(ITEM_DRAW, 2'000'000);
  gx_time_item(ITEM_DRAW, 2'000'000);
  gx_time_add(TIME_SUBMIT, 1'500'000);
  gx_time_add(TIME_NEXT, 250'000);
  testing::internal::CaptureStderr();
  present(2);
  const std::string said = testing::internal::GetCapturedStderr();
  gx_timing_reset();
  EXPECT_NE(said.find("[gx-items] frame=1 draws=2 4.00ms copies=0 0.00ms present=0.00ms other=0 0.00ms "
                      "gpu_draws=30 merged=40\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("[gx-upload] frame=1 verts=0KB uniforms=0KB indices=0KB storage=0KB textures=0KB\n"),
            std::string::npos);
  EXPECT_NE(said.find("[gx-main] frame=1 next=0.25ms pre=0.00ms items=4.00ms release=0.00ms\n"),
            std::string::npos);
  EXPECT_NE(said.find("[gx-time] frame=1 gx=0.00ms frame=0.00ms "), std::string::npos) << said;
  EXPECT_NE(said.find("submit=1.50ms"), std::string::npos);
  // Taken by the first present, so the second shows none of it.
  EXPECT_NE(said.find("[gx-items] frame=2 draws=0 0.00ms"), std::string::npos);
  EXPECT_NE(said.find("[gx-time] frame=2 gx=0.00ms frame="), std::string::npos);
  EXPECT_EQ(
      said.find("[gx-time] frame=2 gx=0.00ms frame=0.00ms wait=0.00ms idle=0.00ms plan=0.00ms wplan=0.00ms "
                "submit=1.50ms"),
      std::string::npos);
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

namespace {

// The cutscene line: what the planner counted between two presents, from
// the sink's record as the single-threaded mode fills it.
TEST_F(FrameEndTest, TheCutsceneLineCountsWhatThePlannerDidSinceTheLastPresent) {
  GapCounter& gaps = gxcore_sink().gaps;
  gaps.planned += 5;  // before the log: the first baseline
  gx_frame_end_set_cutscene_log(true);
  gaps.planned += 3;
  gaps.draws_skipped += 2;
  gaps.cull += 2;
  testing::internal::CaptureStderr();
  present(2);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      said.find("[cutscene] present=1 planned=3 skipped=2 cull=2 missing_vcd=0 vtx_fail=0 postmtx_ign=0\n"),
      std::string::npos)
      << said;
  EXPECT_NE(said.find("[cutscene] present=2 planned=0 skipped=0 cull=0 "), std::string::npos) << said;
  gaps = GapCounter{};
}

}  // namespace

namespace {

// What the fake renderer says it drew in the frame that ended.
uint32_t layer_draws = 0;
uint32_t layer_vertex_bytes = 0;
bool layer_stats(uint32_t values[9]) {
  for (uint32_t i = 0; i < 9; ++i) values[i] = 0;
  values[2] = layer_draws;
  values[4] = layer_vertex_bytes;
  return true;
}

// On the GX layer path with the shadow front end the front end decodes the
// stream into the sink beside the layer, and each present compares what it
// decoded in the interval before with the GPU draws the renderer reports:
// the first present only takes its baseline; a frame where the layer drew
// one draw fewer is a mismatch, printed whatever its present.
TEST_F(FrameEndTest, TheShadowComparesTheLayersDrawsWithWhatTheFrontEndDecoded) {
  std::vector<uint8_t> ram(1 << 16, 0);
  GuestResolver resolver{};
  resolver.ram_override = ram.data();
  resolver.ram_override_size = static_cast<uint32_t>(ram.size());
  frontend_reset();
  frontend_attach_resolver(&resolver);
  frontend_set_streaming(1);
  gxcore_sink().reset();
  decoder_reset();
  decoder_configure({true, true});
  RendererCoreHooks hooks = renderer_core();
  hooks.frame_stats = layer_stats;
  renderer_core_install(&hooks);
  gx_frame_end_configure(true, false);
  gx_frame_end_set_shadow(true);
  // Two triangles of byte positions (9 bytes each) an interval.
  GxStreamBuilder two_draws;
  two_draws.cp(0x50, 0x200).cp(0x70, 0x1);
  const std::vector<uint8_t> triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  two_draws.draw(0x90, 3, triangle).draw(0x90, 3, triangle);
  const auto decode = [&] { frontend_parse_fifo(two_draws.data().data(), two_draws.data().size()); };

  testing::internal::CaptureStderr();
  decode();
  present(1);
  const std::string first = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first.find("[gfx] shadow-"), std::string::npos) << first;

  testing::internal::CaptureStderr();
  layer_draws = 2;
  layer_vertex_bytes = 20;  // 18 and the layer's padding to a word
  decode();
  present(1);
  layer_draws = 1;
  present(1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("[gfx] shadow-diff frame=2 fe_draws=2 fe_zdraws=0 vantor_draws=2 match=1 fe_verts=6 "
                      "mismatch_frames=0\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("[gfx] shadow-extent frame=2 fe_vertB=18 vantor_vertB=20 vmatch=1 vmiss=0 | "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("[gfx] shadow-diff frame=3 fe_draws=2 fe_zdraws=0 vantor_draws=1 match=0 fe_verts=6 "
                      "mismatch_frames=1\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("[gfx] shadow-consume failed=0 packets="), std::string::npos) << said;
  EXPECT_EQ(gx_shadow_mismatch_frames(), 1u);
  decoder_reset();
  gxcore_sink().reset();
  frontend_reset();
}

}  // namespace
