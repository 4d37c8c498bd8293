// The front end's register state as GX commands: what is written, in which
// runs and order, and that a replay rebuilds the same state.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/gx_runtime/frontend/frontend_fixture.h"

namespace {

// The XF loads of a serialised state: (first address, word count).
std::vector<std::pair<uint32_t, uint32_t>> xf_loads(const std::vector<uint8_t>& bytes) {
  std::vector<std::pair<uint32_t, uint32_t>> loads;
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t op = bytes[i];
    if (op == 0x08) {
      i += 6;
    } else if (op == 0x61) {
      i += 5;
    } else if (op == 0x10) {
      // The count is stored less one: 00 0B means 12 words, and the command takes 5 + 4 * 12 = 53
      // bytes.
      const uint32_t count = (bytes[i + 1] << 8 | bytes[i + 2]) + 1u;
      loads.emplace_back(bytes[i + 3] << 8 | bytes[i + 4], count);
      i += 5 + 4 * count;
    } else {
      ADD_FAILURE() << "unexpected opcode " << int(op);
      // An unknown opcode has no known length, so the walk cannot find the next command.
      break;
    }
  }
  return loads;
}

// The BP words of a serialised state, in order.
std::vector<uint32_t> bp_words(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> words;
  for (size_t i = 0; i < bytes.size();) {
    if (bytes[i] == 0x61)
      words.push_back(bytes[i + 1] << 24 | bytes[i + 2] << 16 | bytes[i + 3] << 8 | bytes[i + 4]);
    // The same lengths as in xf_loads, but whatever is neither 0x08 nor 0x61 is taken as an XF
    // load.
    i += bytes[i] == 0x08 ? 6 : bytes[i] == 0x61 ? 5 : 5 + 4 * ((bytes[i + 1] << 8 | bytes[i + 2]) + 1u);
  }
  return words;
}

TEST_F(FrontendTest, XfWordsGoOutInRunsOfAtMostSixteen) {
  GxStreamBuilder s;
  s.xf(0x000, std::vector<uint32_t>(12, 1)).xf(0x1018, {0, 0}).xf(0x600, std::vector<uint32_t>(20, 2));
  ASSERT_TRUE(run(s));
  const auto loads = xf_loads(frontend_serialize_state());
  // Runs come out by rising address, not in the order written, and the 20 words at 0x600 split
  // into 16 and 4.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0x000, 12}, {0x600, 16}, {0x610, 4}, {0x1018, 2}};
  EXPECT_EQ(loads, expected);
}

TEST_F(FrontendTest, CopyAndTlutLoadRegistersAreRestoredByTheirEffects) {
  GxStreamBuilder s;
  s.bp(0x4A, 0x03BE7F).bp(0x4B, 0x40000 >> 5).bp(0x52, 6u << 4);
  s.bp(0x64, 0x20000 >> 5).bp(0x65, 0x100 | (1u << 10));
  s.bp(0xE2, 0x000011).bp(0xE2, 0x800022);  // colour, then konst
  ASSERT_TRUE(run(s));
  const std::vector<uint32_t> words = bp_words(frontend_serialize_state());
  for (uint32_t w : words) {
    // Writing 0x52 triggers a copy, so a replayed state that held it would copy again.
    EXPECT_NE(w >> 24, 0x52u);
    EXPECT_NE(w >> 24 == 0x65 && (w & 0x3FF) != 0x100, true);  // only the TLUT's own load
  }
  // Gives the word's index, or words.size() when it is absent. A missing first word of a pair
  // therefore cannot pass the "directly after" checks below.
  auto find = [&](uint32_t word) { return std::find(words.begin(), words.end(), word) - words.begin(); };
  const auto tlut_source = find(0x64u << 24 | 0x20000 >> 5);
  // The load takes its source from 0x64, so that register has to be written just before it.
  EXPECT_EQ(find(0x65u << 24 | 1u << 10 | 0x100), tlut_source + 1);
  // Both words go to 0xE2 and differ in bit 23; each is kept, in the order written.
  const auto colour = find(0xE2000011u), konst = find(0xE2800022u);
  ASSERT_LT(konst, static_cast<long>(words.size()));
  EXPECT_EQ(colour + 1, konst);
}

TEST_F(FrontendTest, AReplayedStateSerialisesToTheSameBytes) {
  GxStreamBuilder s;
  byte_positions(s, 2).cp(0x60, 0x5).cp(0xA4, 0x1000).cp(0xB4, 8).cp(0x30, 0x21);
  s.xf(0x078, std::vector<uint32_t>(24, 7)).xf(0x400, std::vector<uint32_t>(9, 3)).xf(0x500, {1, 2, 3, 4});
  s.xf(0x1009, {5}).xf(0x1012, {1}).xf(0x1020, {1, 2, 3, 4, 5, 6, 1});
  s.bp(0x64, 0x20000 >> 5).bp(0x65, 0x3F0 | (2u << 10)).bp(0x98, 0x3F0);
  s.bp(0x88, 0x7 | 3u << 10 | 9u << 20)
      .bp(0x94, 0x30000 >> 5)
      .bp(0x00, 0xC000)
      .bp(0xE7, 0x800100)
      .bp(0x28, 0x123);
  ASSERT_TRUE(run(s));
  const std::vector<uint8_t> first = frontend_serialize_state();

  frontend_reset();
  frontend_attach_resolver(&resolver_);
  // No sink is needed, since only the register state the replay leaves is compared.
  ASSERT_TRUE(frontend_run_bytes(first.data(), first.size(), nullptr));
  EXPECT_EQ(frontend_serialize_state(), first);
  // Equal bytes alone would not show that the replay also rebuilt the decoded texture unit, TLUT
  // and layout.
  EXPECT_TRUE(frontend_context().units[0].valid);
  EXPECT_TRUE(frontend_context().tluts[0x3F0].valid);
  EXPECT_TRUE(frontend_context().layouts[2].valid);
}

}  // namespace
