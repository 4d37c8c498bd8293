// Disc audio streaming: the block decoder's filters, streams read from a
// disc image with their ends, queueing and stop-at-end, the mixer's rates,
// the quick-state block, and the decoder's fuzz seeds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/dvd/dtk.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/hle_fixture.h"

namespace {

using test_support::DiscImageBuilder;
using test_support::dtk_block;
using test_support::dtk_blocks;

class DtkTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("kv-dtk-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    dtk_open(nullptr);
    std::filesystem::remove_all(folder_);
  }
  // Opens raw image bytes for streaming.
  void open_bytes(const std::vector<uint8_t>& bytes) {
    const std::string path = (folder_ / "image.iso").string();
    DiscImageBuilder::write_bytes(path, bytes);
    dtk_open(path.c_str());
  }
  std::filesystem::path folder_;
};

TEST(DtkDecode, FiltersAndShiftsGiveTheKnownSamples) {
  struct Case {
    uint8_t left_header, right_header, sample_byte;
    int16_t first_left, second_left, first_right;
  };
  const Case cases[] = {
      {0x00, 0x00, 0x01, 4096, 4096, 0},          // no filter: the nibble alone
      {0x10, 0x00, 0x01, 4096, 7936, 0},          // filter 1 adds 60/64 of the last sample
      {0x04, 0x00, 0x01, 256, 256, 0},            // shift 4
      {0x00, 0x00, 0xF8, -32768, -32768, -4096},  // left -8, right -1
      {0x70, 0x00, 0x01, 4096, 4096, 0},          // an unknown filter predicts nothing
  };
  for (const Case& c : cases) {
    DtkState s{};
    dtk_decode_samples(dtk_block(c.left_header, c.right_header, c.sample_byte).data(), &s);
    EXPECT_EQ(s.block[0][0], c.first_left) << int(c.left_header);
    EXPECT_EQ(s.block[1][0], c.second_left) << int(c.left_header);
    EXPECT_EQ(s.block[0][1], c.first_right) << int(c.left_header);
  }
  DtkState s{};
  dtk_decode_samples(dtk_block(0, 0, 0x01).data(), &s);
  for (uint32_t i = 0; i < DTK_BLOCK_SAMPLES; ++i) EXPECT_EQ(s.block[i][0], 4096) << i;
}

TEST_F(DtkTest, AStreamFromTheDiscImagePlaysItsBlocksAndEnds) {
  DiscImageBuilder builder;
  builder.add_file("music/theme.dtk", dtk_blocks(3, 0x00, 0x00, 0x21));
  const std::string path = builder.write((folder_ / "disc.iso").string());
  dtk_open(path.c_str());
  const uint32_t offset = builder.file_offset("music/theme.dtk");
  dtk_prepare(offset, 96);
  ASSERT_TRUE(dtk_active());
  std::vector<int16_t> frames(2 * 100, 0);
  // Equal rates: one stream sample per frame, 84 in the three blocks.
  EXPECT_EQ(dtk_mix(frames.data(), 100, 32000, 32000, 255, 255), 84u);
  EXPECT_EQ(frames[0], 4096);
  EXPECT_EQ(frames[1], 8192);
  EXPECT_EQ(frames[2 * 84], 0);
  EXPECT_FALSE(dtk_active());
  EXPECT_EQ(dtk_play_address(), 0u);
}

TEST_F(DtkTest, PlayAddressFollowsTheDecodedBlocks) {
  open_bytes(std::vector<uint8_t>(0x2000, 0x11));
  dtk_prepare(0x1000, 0x400);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(dtk_decode_block());
  EXPECT_EQ(dtk_play_address(), 0x1060u);
}

TEST_F(DtkTest, RatesSetHowManyStreamSamplesAChunkUses) {
  open_bytes(std::vector<uint8_t>(0x4000, 0x11));
  struct Case {
    uint32_t dsp_rate, stream_rate, frames, used;
  };
  const Case cases[] = {{32000, 32000, 8, 8}, {32000, 48000, 8, 12}, {0, 32000, 8, 0}};
  for (const Case& c : cases) {
    dtk_prepare(0, 0x4000);
    std::vector<int16_t> frames(2 * c.frames, 0);
    EXPECT_EQ(dtk_mix(frames.data(), c.frames, c.dsp_rate, c.stream_rate, 255, 255), c.used) << c.stream_rate;
    dtk_cancel();
  }
  // Gains scale and the sum saturates.
  dtk_prepare(0, 0x4000);
  int16_t frame[2] = {32000, -5};
  dtk_mix(frame, 1, 32000, 32000, 255, 0);
  EXPECT_EQ(frame[0], 32767);
  EXPECT_EQ(frame[1], -5);
}

TEST_F(DtkTest, TheQueuedStreamFollowsWithFreshHistoryUnlessStopAtEnd) {
  std::vector<uint8_t> image = dtk_blocks(1, 0x10, 0x00, 0x01);  // filter 1: history matters
  const std::vector<uint8_t> second = dtk_blocks(1, 0x10, 0x00, 0x01);
  image.insert(image.end(), second.begin(), second.end());
  open_bytes(image);
  dtk_prepare(0, 32);
  dtk_prepare(32, 32);
  EXPECT_EQ(dtk_state.queued & 0xFF, 1u);
  EXPECT_EQ(dtk_state.current_offset, 0u);
  std::vector<int16_t> frames(2 * 30, 0);
  EXPECT_EQ(dtk_mix(frames.data(), 30, 32000, 32000, 255, 255), 30u);
  EXPECT_EQ(dtk_state.current_offset, 32u);
  EXPECT_EQ(frames[2 * 28], 4096);  // the second stream starts from zero history
  EXPECT_EQ(frames[2 * 29], 7936);

  dtk_cancel();
  dtk_prepare(0, 32);
  dtk_prepare(32, 32);
  dtk_stop_at_end();
  EXPECT_EQ(dtk_state.queued & 0xFF, 0u);
  EXPECT_EQ(dtk_mix(frames.data(), 30, 32000, 32000, 255, 255), 28u);
  EXPECT_FALSE(dtk_active());
}

TEST_F(DtkTest, ShortStreamsAndTheImageEnd) {
  test_support::ScopedEnv env;
  env.set("KV_DTK_LOG", "1");
  // The image's last block, with fewer than 8 KB behind it, is read.
  std::vector<uint8_t> image(0x40, 0);
  const std::vector<uint8_t> block = dtk_block(0, 0, 0x01);
  std::copy(block.begin(), block.end(), image.begin() + 0x20);
  open_bytes(image);
  dtk_prepare(0x20, 32);
  EXPECT_TRUE(dtk_decode_block());
  EXPECT_EQ(dtk_state.block[0][0], 4096);

  // A stream of 31 bytes holds no whole block: it ends at once.
  dtk_cancel();
  testing::internal::CaptureStderr();
  dtk_prepare(0, 31);
  EXPECT_FALSE(dtk_decode_block());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[dtk] end of stream"), std::string::npos);
  EXPECT_FALSE(dtk_active());

  // A stream beyond the image's end can never be read: it ends.
  dtk_prepare(0x1000, 0x100);
  EXPECT_FALSE(dtk_decode_block());
  EXPECT_FALSE(dtk_active());

  // Without an image the stream stays active and contributes nothing.
  dtk_open(nullptr);
  dtk_prepare(0, 0x100);
  int16_t frame[2] = {};
  EXPECT_EQ(dtk_mix(frame, 1, 32000, 32000, 255, 255), 0u);
  EXPECT_TRUE(dtk_active());
}

TEST_F(DtkTest, QuickStateBlockRoundTripsAndLimitsTheIndex) {
  open_bytes(std::vector<uint8_t>(0x1000, 0x11));
  dtk_prepare(0x100, 0x800);
  ASSERT_TRUE(dtk_decode_block());
  std::vector<uint8_t> saved(dtk_state_size());
  ASSERT_EQ(saved.size(), 168u);
  dtk_state_save(saved.data());
  const DtkState before = dtk_state;
  dtk_cancel();
  dtk_state_load(saved.data());
  EXPECT_EQ(dtk_state.position, before.position);
  EXPECT_EQ(dtk_state.block[5][0], before.block[5][0]);
  EXPECT_TRUE(dtk_active());

  DtkState odd = before;
  odd.index = 40;
  odd.stop_at_end = 0xFE;
  dtk_state_load(reinterpret_cast<const uint8_t*>(&odd));
  EXPECT_EQ(dtk_state.index, 28u);
  EXPECT_EQ(dtk_state.stop_at_end, 0u);
  // The cache was emptied: the next block is read from the image again.
  EXPECT_TRUE(dtk_decode_block());
}

TEST(DtkDecode, FuzzSeedsRunThroughTheFuzzingEntry) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::filesystem::path seeds =
      std::filesystem::path(source) / ".." / ".." / "fuzz" / "corpus" / "dtk_decode";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(dtk_decode_fuzz_one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++count;
  }
  EXPECT_GE(count, 2);
  EXPECT_EQ(dtk_decode_fuzz_one(nullptr, 0), 0);
}

}  // namespace
