// The pipeline cache with fake builders: ids, inline builds per frame,
// queue order, the blocking and draw-time waits, and the start-batch report.
#include "gfx/cache/pipeline_cache.h"

#include "gfx/cache/pipeline_db.h"
#include "tests/gfx/cache/cache_fixture.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace vantor::gfx {
namespace {

using testing::g_background;
using testing::g_frame;

// Records the order builders ran in; a builder may be held at a gate.
struct BuildLog {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> order;
  bool gate_open = true;
  int at_gate = 0;  // gated builders waiting at the gate

  PipelineBuilder builder(int tag, bool gated = false, std::chrono::milliseconds delay = {}) {
    return [this, tag, gated, delay]() {
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
      std::unique_lock lock(mutex);
      if (gated) {
        ++at_gate;
        cv.notify_all();
        cv.wait(lock, [this] { return gate_open; });
        --at_gate;
      }
      order.push_back(tag);
      return wgpu::RenderPipeline{};
    };
  }
  void open_gate() {
    {
      std::lock_guard lock(mutex);
      gate_open = true;
    }
    cv.notify_all();
  }
  bool wait_at_gate(int builders) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return at_gate == builders; });
  }
  std::vector<int> snapshot() {
    std::lock_guard lock(mutex);
    return order;
  }
};

clear::PipelineConfig record(uint8_t tag) {
  clear::PipelineConfig config;
  config.sample_count = tag;
  return config;
}

uint64_t request(BuildLog& log, int tag, PipelineRequestMode mode, bool gated = false,
                 std::optional<uint32_t> first_frame = std::nullopt) {
  return request_pipeline(ShaderType::Clear, record(static_cast<uint8_t>(tag)), log.builder(tag, gated), mode,
                          first_frame);
}

bool built(uint64_t id) {
  wgpu::RenderPipeline out;
  return lookup_pipeline(id, out);
}

void wait_until_idle() {
  for (int i = 0; i < 2000 && pipeline_build_progress()->pending.load() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class PipelineCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_frame = 0;
    g_background = false;
    testing::g_start_batch_reports = 0;
    // No database: the folder does not exist, so requests are only built.
    testing::install_hooks((folder_.path() / "missing" / "deeper").string(), "");
    reload_pipeline_settings();
  }
  void TearDown() override { shutdown_pipeline_cache(); }
  void start(bool background) {
    g_background = background;
    begin_pipeline_start_batch();
  }

  testing::TempFolder folder_;
  // Outlives the builder thread, which the tear-down joins.
  BuildLog log_;
};

TEST_F(PipelineCacheTest, IdsAreStableAndSeededByType) {
  const clear::PipelineConfig a = record(1);
  clear::PipelineConfig b = a;
  b.depth_write = true;
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(&a), sizeof(a));
  EXPECT_EQ(pipeline_id(ShaderType::Clear, bytes), XXH3_64bits_withSeed(&a, sizeof(a), 0));
  EXPECT_EQ(pipeline_id(ShaderType::Clear, bytes), pipeline_id(ShaderType::Clear, bytes));
  EXPECT_NE(pipeline_id(ShaderType::Clear, bytes),
            pipeline_id(ShaderType::Clear, std::span(reinterpret_cast<const uint8_t*>(&b), sizeof(b))));
  EXPECT_NE(pipeline_id(ShaderType::Clear, bytes), pipeline_id(ShaderType::RmlUi, bytes));
  EXPECT_EQ(pipeline_id(ShaderType::GxCore, bytes), XXH3_64bits_withSeed(&a, sizeof(a), 3));
}

TEST_F(PipelineCacheTest, RepeatedRequestTakesTheFastPath) {
  start(false);
  BuildLog& log = log_;
  const uint64_t first = request(log, 1, PipelineRequestMode::Normal);
  const uint64_t second = request(log, 1, PipelineRequestMode::Normal);
  EXPECT_EQ(first, second);
  EXPECT_EQ(log.snapshot().size(), 1u);
  EXPECT_TRUE(built(first));
}

TEST_F(PipelineCacheTest, FiveInlineBuildsPerFrameWithoutABuilderThread) {
  start(false);
  BuildLog& log = log_;
  reset_frame_build_count();
  std::vector<uint64_t> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(request(log, i, PipelineRequestMode::Normal));
  EXPECT_EQ(log.snapshot().size(), 5u);
  EXPECT_FALSE(built(ids[5]));
  EXPECT_EQ(pipeline_build_progress()->pending.load(), 1u);
  // This frame's drain has no builds left.
  drain_pipeline_queue();
  EXPECT_FALSE(built(ids[5]));
  // A blocking request is still built at once.
  const uint64_t blocking = request(log, 9, PipelineRequestMode::Blocking);
  EXPECT_TRUE(built(blocking));

  g_frame = 1;
  reset_frame_build_count();
  drain_pipeline_queue();
  EXPECT_TRUE(built(ids[5]));
  EXPECT_EQ(pipeline_build_progress()->pending.load(), 0u);
  EXPECT_EQ(pipeline_build_progress()->built.load(), 7u);
}

TEST_F(PipelineCacheTest, BlockingRequestBuildsALoadQueueEntryAtOnceWithoutAThread) {
  start(false);
  BuildLog& log = log_;
  reset_frame_build_count();
  // Five inline builds use up the frame; the rest of the batch is queued.
  for (int i = 0; i < 8; ++i) request(log, i, PipelineRequestMode::Cached, false, 0);
  EXPECT_EQ(log.snapshot().size(), 5u);
  const uint64_t last = request(log, 7, PipelineRequestMode::Blocking);
  EXPECT_TRUE(built(last));
  EXPECT_EQ(log.snapshot().back(), 7);
}

TEST_F(PipelineCacheTest, BlockingRequestMovesToTheFrontOfTheBuilderThread) {
  BuildLog& log = log_;
  log.gate_open = false;
  start(true);
  request(log, 1, PipelineRequestMode::Normal, /*gated=*/true);
  // The builder holds entry 1 at its gate; the loader's entries queue behind.
  ASSERT_TRUE(log.wait_at_gate(1));
  for (int tag = 2; tag <= 4; ++tag) request(log, tag, PipelineRequestMode::Cached, false, 0);
  EXPECT_EQ(pipeline_main_queue_size(), 0u);
  auto blocking =
      std::async(std::launch::async, [&] { return request(log, 4, PipelineRequestMode::Blocking); });
  // The blocking request has moved entry 4 to the front of the builder's queue.
  for (int i = 0; i < 60000 && pipeline_main_queue_size() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(pipeline_main_queue_size(), 1u);
  log.open_gate();
  const uint64_t id = blocking.get();
  EXPECT_TRUE(built(id));
  wait_until_idle();
  EXPECT_EQ(log.snapshot(), (std::vector<int>{1, 4, 2, 3}));
}

// The renderer's first frame waits for its pipelines past the frame budget,
// so that the first picture is whole on a cold cache.
TEST_F(PipelineCacheTest, TheFirstFrameWaitsForItsPipelinesPastTheBudget) {
  using Clock = std::chrono::steady_clock;
  start(true);
  g_frame = 0;
  const auto t0 = Clock::now();
  const uint64_t slow =
      request_pipeline(ShaderType::GxCore, record(1), log_.builder(1, false, std::chrono::milliseconds(120)),
                       PipelineRequestMode::Normal);
  wait_for_queued_pipeline(slow);
  EXPECT_TRUE(built(slow));
  const double waited_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  EXPECT_GE(waited_ms, 110.0);
}

TEST_F(PipelineCacheTest, DrawTimeWaitSpendsAtMostTheFrameBudget) {
  using Clock = std::chrono::steady_clock;
  // What a wait may overshoot its budget by: each step of it is slower under
  // the sanitizers.
#ifdef __SANITIZE_ADDRESS__
  constexpr double kSlackMs = 40.0;
#else
  constexpr double kSlackMs = 15.0;
#endif
  BuildLog& log = log_;
  start(true);
  g_frame = 7;
  const auto ms_since = [](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  };
  // 30 ms of the 50 ms budget go to a build that takes that long ...
  auto t0 = Clock::now();
  const uint64_t slow =
      request_pipeline(ShaderType::GxCore, record(1), log.builder(1, false, std::chrono::milliseconds(30)),
                       PipelineRequestMode::Normal);
  wait_for_queued_pipeline(slow);
  const double first = ms_since(t0);
  // On a loaded machine the 30 ms build can itself outlast the budget: the
  // wait then gives it up at the budget, and what follows holds the same.
  if (built(slow)) EXPECT_GE(first, 25.0);
  EXPECT_LE(first, 50.0 + kSlackMs);
  // ... so a pipeline that never finishes gets only what is left.
  log.gate_open = false;
  const uint64_t stuck = request(log, 2, PipelineRequestMode::Normal, /*gated=*/true);
  t0 = Clock::now();
  wait_for_queued_pipeline(stuck);
  const double second = ms_since(t0);
  EXPECT_FALSE(built(stuck));
  EXPECT_LE(second + first, 50.0 + kSlackMs);
  EXPECT_LT(second, std::max(0.0, 50.0 - first) + kSlackMs);
  // The budget is spent for this frame; the next frame starts again.
  t0 = Clock::now();
  wait_for_queued_pipeline(stuck);
  EXPECT_LT(ms_since(t0), 5.0);
  g_frame = 8;
  t0 = Clock::now();
  wait_for_queued_pipeline(stuck);
  EXPECT_GE(ms_since(t0), 45.0);
  uint64_t total_us = 0;
  uint64_t skipped = 0;
  pipeline_wait_stats(total_us, skipped);
  EXPECT_GE(total_us, 90'000u);
  log.open_gate();
}

TEST_F(PipelineCacheTest, SettingsFromTheEnvironment) {
  struct Sync {
    const char* value;
    bool on;
  };
  for (const Sync& c : {Sync{nullptr, false}, Sync{"", true}, Sync{"1", true}, Sync{"0", false},
                        Sync{"0yes", false}, Sync{"yes", true}}) {
    EXPECT_EQ(sync_pipelines_setting(c.value), c.on) << (c.value ? c.value : "(unset)");
  }
  struct Budget {
    const char* value;
    double ms;
  };
  for (const Budget& c : {Budget{nullptr, 50.0}, Budget{"0", 0.0}, Budget{"-3", -3.0}, Budget{"soon", 0.0},
                          Budget{"12.5", 12.5}}) {
    EXPECT_EQ(draw_wait_budget_setting(c.value), c.ms) << (c.value ? c.value : "(unset)");
  }
}

TEST_F(PipelineCacheTest, StopDuringABlockingRequestReturnsTheId) {
  BuildLog& log = log_;
  log.gate_open = false;
  start(true);
  request(log, 1, PipelineRequestMode::Normal, /*gated=*/true);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto blocking =
      std::async(std::launch::async, [&] { return request(log, 2, PipelineRequestMode::Blocking); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::thread stopper([] { shutdown_pipeline_cache(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  log.open_gate();
  stopper.join();
  const uint64_t id = blocking.get();
  const clear::PipelineConfig expected = record(2);
  EXPECT_EQ(id, pipeline_id(ShaderType::Clear, std::span(reinterpret_cast<const uint8_t*>(&expected), 12)));
  EXPECT_FALSE(built(id));
}

}  // namespace
}  // namespace vantor::gfx
