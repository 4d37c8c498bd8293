// Once-per-frame uniform pushes: keyed blocks reuse by key, unkeyed blocks by
// their bytes, and a new frame always pushes.
#include "gxcore/submit/uniform_reuse.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace vantor::gfx;
using namespace vantor::gfx::gxcore;

uint32_t g_pushes = 0;
BufferRange count_push(const void*, uint64_t size) { return {256 * g_pushes++, uint32_t(size)}; }

TEST(UniformReuse, KeyedAndUnkeyedBlocks) {
  UniformReuse record;
  std::array<uint8_t, 688> block{};
  g_pushes = 0;
  const BufferRange a = gxcore_push_uniform_once(record, block.data(), 688, 5, 1, count_push);
  block[10] = 1;  // a keyed block is trusted by its key
  EXPECT_EQ(gxcore_push_uniform_once(record, block.data(), 688, 5, 1, count_push), a);
  EXPECT_NE(gxcore_push_uniform_once(record, block.data(), 688, 6, 1, count_push), a);
  EXPECT_EQ(g_pushes, 2u);
  // Key 0 compares the bytes.
  const BufferRange b = gxcore_push_uniform_once(record, block.data(), 688, 0, 1, count_push);
  EXPECT_EQ(gxcore_push_uniform_once(record, block.data(), 688, 0, 1, count_push), b);
  block[10] = 2;
  EXPECT_NE(gxcore_push_uniform_once(record, block.data(), 688, 0, 1, count_push), b);
  // A new frame pushes again.
  gxcore_push_uniform_once(record, block.data(), 688, 0, 2, count_push);
  EXPECT_EQ(g_pushes, 5u);
}

}  // namespace
