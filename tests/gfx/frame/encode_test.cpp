// The worker's encoding rules that need no GPU: pass labels, scissor
// clamping, depth copy formats, staging copy ranges, and the staging map
// callback's rule.
#include "gfx/frame/encode.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/render_worker.h"
#include "gfx/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantor::gfx {
namespace {

TEST(Encode, PassLabelsCarryTheIndex) {
  RenderPass pass;
  pass.name = "EFB";
  EXPECT_EQ(pass_label(pass, 3), "EFB 3");
  pass.name.clear();
  EXPECT_EQ(pass_label(pass, 3), "Render pass 3");
}

// A rectangle reaching past the edge loses only the excess: 600 + 100 is 700, so 40 of the 640
// columns remain. One starting beyond the edge is moved onto it with width 0, which keeps x +
// width within the target.
TEST(Encode, ScissorsAreClampedToTheTarget) {
  struct Case {
    ScissorRect in;
    ScissorRect want;
  };
  const Case cases[] = {
      {{600, 0, 100, 480}, {600, 0, 40, 480}},
      {{700, 0, 100, 480}, {640, 0, 0, 480}},
      {{0, 470, 640, 100}, {0, 470, 640, 10}},
      {{10, 10, 20, 20}, {10, 10, 20, 20}},
  };
  for (const Case& c : cases) EXPECT_EQ(clamp_scissor(c.in, 640, 480), c.want) << c.in.x << "," << c.in.y;
}

TEST(Encode, DepthCopyFormats) {
  for (uint32_t f : {0x11u, 0x13u, 0x16u, 0x30u, 0x39u, 0x3Au, 0x3Cu})
    EXPECT_TRUE(is_depth_copy_format(f)) << f;
  // 0x12 lies between two accepted formats, so a plain range check would not do.
  for (uint32_t f : {0u, 6u, 0x12u, 0x28u}) EXPECT_FALSE(is_depth_copy_format(f)) << f;
}

// WebGPU buffer copies need offsets and sizes that are multiples of 4. The start is rounded down
// and the end up, so for 10 to 17 the word at byte 8, only partly filled at the previous copy, is
// sent again.
TEST(Encode, StagingCopiesMoveWholeWordsFromTheLastCopiedWord) {
  EXPECT_EQ(staging_copy_range(0, 10), (CopyRange{0, 12}));
  EXPECT_EQ(staging_copy_range(10, 17), (CopyRange{8, 12}));  // bytes 8 to 20
  EXPECT_EQ(staging_copy_range(16, 20), (CopyRange{16, 4}));
}

std::vector<std::string> g_lines;
void capture(LogLevel, const char*, const char* message, uint32_t length) {
  g_lines.emplace_back(message, length);
}

TEST(StagingMap, ACancelledMapUnmapsAndFreesTheSlotOnlyWhenAsked) {
  g_lines.clear();
  set_log_settings(capture, LogLevel::Debug);
  staging_slots().release_all();
  // Takes every slot, so that the free counts below show just what the callback gives back.
  while (staging_slots().try_acquire()) {
  }
  staging_map_done(2, wgpu::MapAsyncStatus::Aborted, "gone", false);
  EXPECT_EQ(shared_buffers().map_state[2].load(), 0u);
  EXPECT_EQ(staging_slots().free_count(), 0u);
  staging_map_done(2, wgpu::MapAsyncStatus::Aborted, "gone", true);
  EXPECT_EQ(staging_slots().free_count(), 1u);
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0], "Buffer mapping Aborted: gone");
  // A successful map leaves state 2, where an aborted one leaves 0, and the last argument frees a
  // second slot.
  staging_map_done(3, wgpu::MapAsyncStatus::Success, "", true);
  EXPECT_EQ(shared_buffers().map_state[3].load(), 2u);
  EXPECT_EQ(staging_slots().free_count(), 2u);
  staging_slots().release_all();
  // The capture has to go before the death test: it only stores messages in g_lines, while
  // EXPECT_DEATH matches what the dying process writes to stderr.
  set_log_settings(nullptr, LogLevel::Debug);
  EXPECT_DEATH(staging_map_done(1, wgpu::MapAsyncStatus::Error, "bad", false),
               "Buffer mapping failed: Error bad");
}

}  // namespace
}  // namespace vantor::gfx
