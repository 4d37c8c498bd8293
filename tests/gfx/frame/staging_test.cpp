// Staging slices: push alignment, growth past the mapped slice with its
// padding, and the one-time warnings.
#include "gfx/frame/staging.h"
#include "gfx/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantor::gfx {
namespace {

// Filled by capture() and searched by count(); the warnings test clears it first so that it counts
// its own lines.
std::vector<std::string> g_lines;
void capture(LogLevel, const char*, const char* message, uint32_t length) {
  g_lines.emplace_back(message, length);
}

// Counts matching lines, not occurrences: a line holding the needle twice adds one.
size_t count(const std::string& needle) {
  size_t n = 0;
  for (const std::string& line : g_lines) n += line.find(needle) != std::string::npos;
  return n;
}

TEST(Staging, AnEmptyPushAlignsTheUsedSizeUp) {
  std::vector<uint8_t> memory(4096, 0xEE);
  ByteBuffer buffer;
  buffer.borrow(memory.data(), memory.size());
  const uint8_t ten[10] = {};
  push_to_slice(buffer, Slice::Storage, ten, 10, 0);
  // The used size goes from 10 up to the next multiple of 256, and the empty range starts there.
  // Bytes 10 to 255 lose their 0xEE fill.
  const BufferRange range = push_to_slice(buffer, Slice::Storage, nullptr, 0, 256);
  EXPECT_EQ(range, (BufferRange{256, 0}));
  EXPECT_EQ(buffer.size(), 256u);
  EXPECT_EQ(memory[255], 0);  // the gap is zeroed
  EXPECT_EQ(BufferRange::unpack(BufferRange{256, 16}.packed()), (BufferRange{256, 16}));
  // The offset sits in the low 32 bits and the size in the high 32.
  EXPECT_EQ((BufferRange{1, 2}).packed(), 0x0000000200000001ull);
}

TEST(Staging, SpilledBlocksArePaddedToWholeWordsAndZeroPastTheEnd) {
  std::vector<uint8_t> memory(8, 0);
  ByteBuffer buffer;
  buffer.borrow(memory.data(), memory.size());
  const uint8_t bytes[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  buffer.append(bytes, 7);
  // 7 + 11 = 18 bytes, which rounds up to 20, so bytes 18 and 19 are padding. The second append
  // starts at index 7.
  buffer.append(bytes, 11);  // past the borrowed 8 bytes: spills
  EXPECT_TRUE(buffer.owns());
  EXPECT_EQ(buffer.size(), 18u);
  EXPECT_EQ(buffer.capacity() % 4, 0u);
  ASSERT_GE(buffer.capacity(), 20u);
  EXPECT_EQ(buffer.data()[18], 0);
  EXPECT_EQ(buffer.data()[19], 0);
  EXPECT_EQ(buffer.data()[7], 1);
  EXPECT_EQ(memory[7], 0);  // the borrowed memory is left alone after the spill
  // A block an encode op was sealed with stays readable after a regrowth.
  const uint8_t* sealed = buffer.data();
  // Four times the capacity cannot fit, which forces a new block while `sealed` still points into
  // the old one.
  std::vector<uint8_t> more(4 * buffer.capacity(), 7);
  buffer.append(more.data(), more.size());
  EXPECT_NE(buffer.data(), sealed);
  EXPECT_EQ(sealed[7], 1);
  EXPECT_EQ(sealed[17], 11);
  buffer.reserve(0);
  EXPECT_EQ(buffer.size(), 0u);
}

TEST(Staging, The75PercentAndSpillWarningsAreGivenOncePerSlice) {
  g_lines.clear();
  set_log_settings(capture, LogLevel::Debug);
  const uint64_t limit = slice_info(Slice::Verts).limit;
  std::vector<uint8_t> memory(limit, 0);
  ByteBuffer buffer;
  buffer.borrow(memory.data(), limit);
  // reserve() sets the used size, so the fill level is reached without writing data. The limit is
  // 33554432, three quarters of it 25165824; one byte less must stay silent.
  buffer.reserve(limit / 4 * 3 - 1);
  push_to_slice(buffer, Slice::Verts, nullptr, 0, 0);
  EXPECT_EQ(count("staging verts: "), 0u);
  buffer.reserve(limit / 4 * 3);
  push_to_slice(buffer, Slice::Verts, nullptr, 0, 0);
  EXPECT_EQ(count("staging verts: 25165824 / 33554432 bytes (75%+ of mapped slice)"), 1u);
  buffer.reserve(limit / 8 * 7);
  push_to_slice(buffer, Slice::Verts, nullptr, 0, 0);
  EXPECT_EQ(count("75%+"), 1u);

  const uint8_t byte = 1;
  // The slice is exactly full, so a single byte spills it at size 33554433. The next push finds it
  // already spilled and adds no line.
  buffer.reserve(limit);
  push_to_slice(buffer, Slice::Verts, &byte, 1, 0);
  EXPECT_EQ(count("staging verts: spilled to owned heap (size=33554433"), 1u);
  push_to_slice(buffer, Slice::Verts, &byte, 1, 0);
  EXPECT_EQ(count("spilled"), 1u);
  // Takes capture() out again, so later tests do not log into g_lines.
  set_log_settings(nullptr, LogLevel::Debug);
}

TEST(Staging, UniformSizesRoundUpToTheOffsetAlignment) {
  set_push_alignments(256, 32);
  // An exact multiple stays as it is; one byte more takes a whole further step, 257 to 512.
  EXPECT_EQ(align_uniform_size(1), 256u);
  EXPECT_EQ(align_uniform_size(256), 256u);
  EXPECT_EQ(align_uniform_size(257), 512u);
}

}  // namespace
}  // namespace vantor::gfx
