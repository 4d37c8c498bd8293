// The depth peek on the software GPU with an injected clock: the values read
// back, the 1/30 s throttle and its forced bypass, the three slots, the
// mapping of the EFB into the source.
#include "textures/copies/depth_peek.h"

#include "tests/textures/copies/copy_gpu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace vantor::gfx;
using copy_gpu::gpu;

// Has static storage because the now_ns lambda captures nothing. SetUp puts it back to one second,
// so time advanced in one test does not carry into the next.
uint64_t g_now = 0;  // the injected clock, ns

class DepthPeek : public ::testing::Test {
 protected:
  // A skip returns before the hooks are installed, but TearDown still runs, so depth_peek_shutdown
  // is then called without a matching initialize.
  void SetUp() override {
    if (!gpu().device) GTEST_SKIP() << "no software GPU";
    DepthPeekEnvironment& env = depth_peek_environment();
    env.now_ns = [] { return g_now; };
    env.size_override = [] { return std::pair<uint32_t, uint32_t>{0, 0}; };
    env.efb_size = [] { return std::pair<uint32_t, uint32_t>{8, 8}; };
    env.on_render_worker = [] { return true; };
    g_now = 1'000'000'000;
    depth_peek_initialize(gpu().device, true);
  }
  void TearDown() override {
    depth_peek_shutdown();
    depth_peek_environment() = {};
  }

  // Submits the encoder even when the peek was refused; the return value alone tells whether one
  // was recorded.
  static bool encode(const SharedTexture& depth, uint32_t samples = 1) {
    wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
    const bool encoded = depth_peek_encode(encoder, depth->view, depth->width, depth->height, samples);
    copy_gpu::submit(encoder);
    return encoded;
  }

  // Maps the encoded slots and waits for their callbacks.
  static void map_and_wait() {
    depth_peek_start_map();
    // ProcessEvents delivers the map callbacks. With 1 ms of sleep per round, the wait lasts at
    // least two seconds before it counts as a failure.
    for (int i = 0; i < 2000; ++i) {
      gpu().instance.ProcessEvents();
      bool busy = false;
      for (uint32_t s = 0; s < kDepthPeekSlots; ++s) busy |= depth_peek_slot_state(s) != 0;
      if (!busy) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "map callbacks did not run";
  }
};

TEST_F(DepthPeek, ValuesReadBack) {
  struct Case {
    float depth;
    uint32_t z;
  };
  // The scale is reversed and 24 bits wide: depth 0.5 gives 0.5 x 16777215 = 8388607.5, expected
  // as 8388608.
  for (const Case& c : {Case{1.0f, 0}, Case{0.0f, 0xFFFFFF}, Case{0.5f, 8388608}}) {
    // The clock stands still between cases, so without forcing, the throttle would refuse the
    // second one.
    depth_peek_invalidate();
    ASSERT_TRUE(encode(copy_gpu::depth(8, 8, c.depth)));
    map_and_wait();
    const DepthPeekResult result = depth_peek_result();
    ASSERT_TRUE(result.ready);
    EXPECT_EQ(result.width, 8u);
    ASSERT_EQ(result.values.size(), 64u);
    EXPECT_EQ(result.values[0], c.z) << c.depth;
    EXPECT_EQ(result.values[63], c.z) << c.depth;
  }
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

TEST_F(DepthPeek, OneUnforcedPeekPerThirtiethOfASecond) {
  const SharedTexture depth = copy_gpu::depth(8, 8, 0.5f);
  EXPECT_FALSE(encode(depth));  // nothing requested
  depth_peek_request();
  EXPECT_TRUE(encode(depth));
  g_now += 20'000'000;
  depth_peek_request();
  EXPECT_FALSE(encode(depth));  // 20 ms later: not yet
  depth_peek_invalidate();
  EXPECT_TRUE(encode(depth));  // forced: at once
  depth_peek_request();
  // The interval counts from the forced peek. Counted from the first one, 20 ms earlier, it would
  // already be over here.
  g_now += kDepthPeekIntervalNs - 1;
  EXPECT_FALSE(encode(depth));
  g_now += 1;
  // No new request is made: the one refused a nanosecond earlier is still pending. This third peek
  // takes the last free slot, since nothing has been mapped yet.
  EXPECT_TRUE(encode(depth));
  map_and_wait();
}

TEST_F(DepthPeek, AFourthPeekWaitsForAFreeSlot) {
  const SharedTexture depth = copy_gpu::depth(8, 8, 0.5f);
  for (int i = 0; i < 3; ++i) {
    depth_peek_invalidate();
    EXPECT_TRUE(encode(depth)) << i;
  }
  for (uint32_t s = 0; s < kDepthPeekSlots; ++s) EXPECT_EQ(depth_peek_slot_state(s), 1);
  depth_peek_invalidate();
  // Forcing bypasses the throttle but not the slot limit.
  EXPECT_FALSE(encode(depth));
  map_and_wait();
  depth_peek_invalidate();
  EXPECT_TRUE(encode(depth));
  map_and_wait();
  // A size change makes new buffers for its slot and reads the new size.
  depth_peek_invalidate();
  EXPECT_TRUE(encode(copy_gpu::depth(16, 4, 0.5f)));
  map_and_wait();
  // 16x4 and 8x8 both hold 64 values, so only the width shows that the new size was read.
  EXPECT_EQ(depth_peek_result().width, 16u);
  EXPECT_EQ(depth_peek_result().values.size(), 64u);
}

TEST_F(DepthPeek, MultisampledTargetIsSkipped) {
  // Forced, so the sample count is what causes the refusal.
  depth_peek_invalidate();
  EXPECT_FALSE(encode(copy_gpu::depth(8, 8, 0.5f), 4));
  EXPECT_FALSE(depth_peek_result().ready);
}

TEST(DepthPeekParams, FitsTheEfbIntoTheSource) {
  const DepthPeekParams same = depth_peek_params(640, 480, 640, 480, 640, 480);
  EXPECT_FLOAT_EQ(same.scale[0], 1.0f);
  EXPECT_FLOAT_EQ(same.offset[0], 0.0f);
  // The smaller ratio wins: min(1280 / 640, 720 / 480) = 1.5. The EFB then covers 960 of 1280
  // columns, and half the remaining 320 is the offset of 160.
  const DepthPeekParams wide = depth_peek_params(1280, 720, 1280, 720, 640, 480);
  EXPECT_FLOAT_EQ(wide.scale[0], 1.5f);
  EXPECT_FLOAT_EQ(wide.scale[1], 1.5f);
  EXPECT_FLOAT_EQ(wide.offset[0], 160.0f);
  EXPECT_FLOAT_EQ(wide.offset[1], 0.0f);
  // An empty EFB falls back to scale 1 instead of dividing by zero.
  const DepthPeekParams none = depth_peek_params(4, 4, 8, 8, 0, 0);
  EXPECT_FLOAT_EQ(none.scale[0], 1.0f);
}

}  // namespace
