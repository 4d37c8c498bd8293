// The GX threads with a stub renderer behind the renderer-core table and a
// synthetic game that reaches the runtime only through the host hooks: the
// threaded and single-threaded runs submit the same sequence, the game never
// runs more than one frame ahead of the presenter, and a quit drains in time.
#include "gx_runtime/threads/gx_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/ring/frame_ring.h"
#include "gx_runtime/runtime_signals.h"
#include "gx_runtime/sink/gxcore_sink.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "gx_runtime/timing/frame_end.h"
#include "gx_runtime/timing/gx_timing.h"
#include "machine/diag/gap_registry.h"
#include "machine/hle/host_hooks.h"
#include "machine/memory/guest_resolver.h"
#include "platform/env.h"
#include "tests/support/gx_stream_builder.h"

namespace {

// Written on the presenting thread only (main in both modes).
std::vector<std::string> renderer_events;
std::atomic<uint64_t> quit_at_present{0};
std::atomic<bool> ran_ahead{false};
std::atomic<uint32_t> game_frames{0};
uint32_t frames_to_play = 0;
uint32_t broken_frame = 0;        // this frame's second draw follows an unknown opcode
bool reject_short_draws = false;  // the renderer refuses draws of 3 vertices

bool stub_init(int, char**, const GxRuntimeConfig*) { return true; }
bool stub_begin() { return true; }
void stub_end() { renderer_events.push_back("end"); }
bool stub_draw(const DrawRecord* record, const DrawPlan*) {
  renderer_events.push_back("draw " + std::to_string(record->vertex_count));
  return !(reject_short_draws && record->vertex_count == 3);
}
void stub_copy(const EfbCopyRecord*) { renderer_events.push_back("copy"); }
void stub_vi_flush() { renderer_events.push_back("vi_flush"); }
void stub_next_framebuffer(uint32_t address) { renderer_events.push_back("xfb " + std::to_string(address)); }
bool stub_poll() {
  const uint64_t at = quit_at_present.load();
  return at != 0 && gx_present_count() >= at;
}

// The renderer's frame, draw, copy, scan-out and event slots; the rest empty.
const RendererCoreHooks stub_renderer = [] {
  RendererCoreHooks hooks{};
  hooks.init_renderer = stub_init;
  hooks.begin_frame = stub_begin;
  hooks.end_frame = stub_end;
  hooks.submit_draw = stub_draw;
  hooks.execute_copy = stub_copy;
  hooks.vi_set_next_framebuffer = stub_next_framebuffer;
  hooks.vi_flush = stub_vi_flush;
  hooks.poll_events = stub_poll;
  return hooks;
}();

void store_bytes(const GxStreamBuilder& stream) {
  for (uint8_t b : stream.data()) host_fifo_write(b, 1);
}

// One frame: a triangle of `n` vertices (byte positions), a VI flush with the
// next frame buffer, and the frame end as VIFlush's retrace reaches it.
int synthetic_game(RunRequest*) {
  for (uint32_t frame = 1; frames_to_play == 0 || frame <= frames_to_play; ++frame) {
    if (host_quit_requested()) break;
    GxStreamBuilder s;
    s.cp(0x50, 0x200).cp(0x70, 0x1);
    const uint16_t n = static_cast<uint16_t>(3 * (1 + frame % 4));
    s.draw(0x90, n, std::vector<uint8_t>(3u * n, static_cast<uint8_t>(frame)));
    if (frame == broken_frame) s.bytes({0x0B});  // no such command: the rest of the run is malformed
    if (broken_frame != 0) s.cp(0x50, 0x200).draw(0x90, 3, std::vector<uint8_t>(9, 1));
    store_bytes(s);
    host_vi_next_framebuffer(0x100000 + frame);
    host_vi_flush();
    host_frame_end();
    // The frame end waits until the frame before this one was presented.
    if (gx_present_count() + 1 < frame) ran_ahead.store(true);
    game_frames.store(frame);
  }
  return 0;
}

class GxThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gx_quit_requested.store(false);
    renderer_events.clear();
    quit_at_present.store(0);
    ran_ahead.store(false);
    game_frames.store(0);
    broken_frame = 0;
    reject_short_draws = false;
    fifo_stream_reset();
    fifo_set_unpaced(true);
    gx_frame_end_reset();
    gx_main_loop_reset_counts();
    renderer_core_install(&stub_renderer);
    ram_.assign(1 << 16, 0);
    resolver_.ram_override = ram_.data();
    resolver_.ram_override_size = static_cast<uint32_t>(ram_.size());
  }
  void TearDown() override {
    gx_runtime_shutdown();
    renderer_core_install(nullptr);
    fifo_set_unpaced(false);
    env_put("DOL_GX_THREAD", nullptr);
    gx_quit_requested.store(false);
  }

  void run(bool threaded, uint32_t frames) {
    env_put("DOL_GX_THREAD", threaded ? nullptr : "0");
    ASSERT_TRUE(gx_runtime_init(0, nullptr, nullptr));
    frontend_attach_resolver(&resolver_);
    frames_to_play = frames;
    gx_threads_start(synthetic_game, nullptr);
    EXPECT_FALSE(gx_threads_running());
  }

  std::vector<uint8_t> ram_;
  GuestResolver resolver_{};
};

TEST_F(GxThreadsTest, ThreadedAndSingleThreadedRunsSubmitTheSameSequence) {
  run(false, 12);
  const std::vector<std::string> single = renderer_events;
  ASSERT_EQ(gx_present_count(), 12u);
  gx_runtime_shutdown();
  SetUp();
  run(true, 12);
  EXPECT_EQ(renderer_events, single);
  EXPECT_EQ(gx_present_count(), 12u);
  EXPECT_EQ(gx_main_loop_counts().draws_submitted, 12u);
  EXPECT_FALSE(ran_ahead.load());
  ASSERT_GE(single.size(), 4u);
  EXPECT_EQ(single[0], "draw 6");
  EXPECT_EQ(single[1], "xfb 1048577");
  EXPECT_EQ(single[2], "vi_flush");
  EXPECT_EQ(single[3], "end");
}

// A run the front end rejects drops the rest of its own frame only: the
// frame after it draws in full, with or without the GX threads. (Threaded,
// the draw still open in the rejected buffer goes with it.)
TEST_F(GxThreadsTest, AMalformedRunDropsTheRestOfItsFrameOnly) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "single-threaded");
    SetUp();
    broken_frame = 2;
    run(threaded, 3);
    std::vector<std::vector<std::string>> frames(1);
    for (const std::string& event : renderer_events) {
      frames.back().push_back(event);
      if (event == "end") frames.emplace_back();
    }
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], (std::vector<std::string>{"draw 6", "draw 3", "xfb 1048577", "vi_flush", "end"}));
    const std::vector<std::string> second_tail = {"xfb 1048578", "vi_flush", "end"};
    ASSERT_GE(frames[1].size(), second_tail.size());
    EXPECT_TRUE(std::equal(second_tail.begin(), second_tail.end(), frames[1].end() - 3));
    EXPECT_EQ(std::count(frames[1].begin(), frames[1].end(), "draw 3"), 0);
    if (!threaded) {
      EXPECT_EQ(frames[1].front(), "draw 9");
    }
    EXPECT_EQ(frames[2], (std::vector<std::string>{"draw 12", "draw 3", "xfb 1048579", "vi_flush", "end"}));
    gx_runtime_shutdown();
  }
}

// The exit's gap report sums every planner record and publishes each kind
// that counted: a draw the renderer refused and a copy with nothing to carry
// it out, and no other kind.
TEST_F(GxThreadsTest, TheGapReportCountsARejectedDrawAndAnIgnoredCopy) {
  gap_registry_reset();
  gxcore_report_gaps_rearm();
  reject_short_draws = true;
  run(false, 4);  // the triangle of frame 4 has 3 vertices
  gxruntime::gxcore::GxCoreSink& sink = gxcore_sink();
  sink.copy_callback = nullptr;
  GxStreamBuilder copy;
  copy.bp(0x52, 0x4003);
  ASSERT_TRUE(frontend_run_bytes(copy.data().data(), copy.data().size(), &sink));
  gx_report_gaps();
  std::vector<std::string> kinds;
  for (uint32_t i = 0; i < gap_registry.entry_count; ++i) {
    const GapEntry& e = gap_registry.entries[i];
    kinds.push_back(std::string(e.kind) + "=" + std::to_string(e.count));
    EXPECT_STREQ(e.lane, "gxcore");
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"efb_copy_ignored=1", "submit_rejected=1"}));
  gap_registry_reset();
}

TEST_F(GxThreadsTest, AQuitDrainsEveryThreadInTime) {
  quit_at_present.store(5);
  const auto start = std::chrono::steady_clock::now();
  run(true, 0);  // the game plays until it is told to quit
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  EXPECT_TRUE(gx_quit_requested.load());
  EXPECT_GE(gx_present_count(), 5u);
  EXPECT_LE(game_frames.load(), gx_present_count() + 2);
  EXPECT_FALSE(ran_ahead.load());
}

// With DOL_GX_TIME every thread adds to the timing counters while the
// presenter takes them: each present prints its lines, and the draws the
// main loop ran are all counted.
TEST_F(GxThreadsTest, TimingLinesInAThreadedRun) {
  env_put("DOL_GX_TIME", "1");
  testing::internal::CaptureStderr();
  run(true, 6);
  const std::string said = testing::internal::GetCapturedStderr();
  env_put("DOL_GX_TIME", nullptr);
  gx_timing_reset();
  size_t lines = 0;
  uint64_t draws = 0;
  for (size_t at = said.find("[gx-items] frame="); at != std::string::npos;
       at = said.find("[gx-items] frame=", at + 1)) {
    ++lines;
    const size_t d = said.find("draws=", at);
    draws += std::stoull(said.substr(d + 6));
  }
  EXPECT_EQ(lines, 6u) << said;
  EXPECT_EQ(draws, 6u) << said;  // one triangle a frame, each run before its frame's present
  EXPECT_NE(said.find("[gx-time] frame=6 "), std::string::npos);
}

TEST(GxThreadSettings, PlanWorkerCounts) {
  struct Row {
    uint32_t cores;
    const char* text;
    int32_t workers;
  };
  const Row rows[] = {{2, nullptr, 1},  {3, nullptr, 1}, {4, nullptr, 1}, {5, nullptr, 1},  {6, nullptr, 2},
                      {7, nullptr, 2},  {8, nullptr, 3}, {9, nullptr, 3}, {10, nullptr, 4}, {11, nullptr, 4},
                      {16, nullptr, 4}, {16, "0", 0},    {16, "-3", 0},   {2, "12", 8}};
  for (const Row& row : rows)
    EXPECT_EQ(gx_plan_worker_count_for(row.cores, row.text), row.workers) << row.cores << " " << row.text;
  EXPECT_EQ(gx_join_limit_for("100000"), 0xFFFFu);
  EXPECT_EQ(gx_join_limit_for(nullptr), 2048u);
}

TEST(GxThreadSettings, SingleThreadedModeOnlyWhenAsked) {
  EXPECT_TRUE(gx_single_threaded_for("0", nullptr, true, true, false));
  EXPECT_FALSE(gx_single_threaded_for("00", nullptr, true, true, false));
  EXPECT_TRUE(gx_single_threaded_for(nullptr, "0", true, true, false));
  EXPECT_TRUE(gx_single_threaded_for(nullptr, "0x", true, true, false));
  EXPECT_FALSE(gx_single_threaded_for(nullptr, "1", true, true, false));
  EXPECT_TRUE(gx_single_threaded_for(nullptr, nullptr, true, true, true));  // a trace is armed
  EXPECT_TRUE(gx_single_threaded_for(nullptr, nullptr, false, true, false));
  EXPECT_TRUE(gx_single_threaded_for(nullptr, nullptr, true, false, false));
}

std::atomic<int> plans_made{0};  // written by the main loop's thread
void count_plan(RingSlot* slot, GapCounter*) {
  slot->plan.ok = 1;
  plans_made.fetch_add(1);
}

// While a worker holds the slot the main loop is at, the main loop plans
// the next unclaimed ones itself rather than only wait, and still consumes
// in order once the worker is done.
TEST(GxMainLoop, PlansTheNextSlotsWhileAWorkerHoldsItsOwn) {
  const GxPlanHooks saved = gx_plan_hooks();
  GxPlanHooks hooks{};
  hooks.plan_slot = count_plan;
  gx_plan_install(&hooks);
  gx_main_loop_reset_counts();
  plans_made.store(0);
  ring_setup(8);
  for (RingSlotType type : {SLOT_DRAW, SLOT_DRAW, SLOT_DRAW, SLOT_STOP}) {
    ring_acquire_typed(type);
    ring_publish();
  }
  ASSERT_TRUE(ring_try_claim(0));  // a worker's, still being planned
  std::thread main_loop(gx_main_loop);
  while (ring_slot_at(3)->state.load() != SLOT_PLANNED) std::this_thread::yield();
  EXPECT_EQ(plans_made.load(), 2);  // slots 1 and 2; the stop needs no plan
  EXPECT_EQ(ring_consumed(), 0u);   // the first is not yet done
  ring_slot_at(0)->plan.ok = 1;
  ring_slot_at(0)->state.store(SLOT_PLANNED, std::memory_order_release);
  main_loop.join();
  EXPECT_EQ(ring_consumed(), 4u);
  EXPECT_EQ(gx_main_loop_counts().main_planned, 2u);
  EXPECT_EQ(gx_main_loop_counts().draws_submitted + gx_main_loop_counts().draws_rejected, 3u);
  ring_teardown();
  gx_plan_install(&saved);
}

}  // namespace
