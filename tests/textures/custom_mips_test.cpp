// Verdicts of the hand-drawn mip detector on small chains built by hand.
#include "textures/gx_texture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An RGBA8 chain from explicit levels, concatenated level 0 first.
std::vector<uint8_t> chain(std::initializer_list<std::vector<uint8_t>> levels) {
  std::vector<uint8_t> out;
  for (const auto& level : levels) out.insert(out.end(), level.begin(), level.end());
  return out;
}

std::vector<uint8_t> solid(uint32_t texels, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < texels; ++i) out.insert(out.end(), {r, g, b, a});
  return out;
}

TEST(DetectCustomMips, BoxFilteredChainsAreNotCustom) {
  // 2x2 of grey 0, 4, 8, 12: the filter gives (24 + 2) >> 2 = 6, then 6 again.
  const std::vector<uint8_t> level0 = {0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12};
  EXPECT_FALSE(detect_custom_mips(2, 2, 2, chain({level0, solid(1, 6, 6, 6, 6)})));

  // 4x1: y0 = y1 = 0, so each output texel counts two texels twice:
  // (0 + 8 + 0 + 8 + 2) >> 2 = 4 and (100 + 200 + 100 + 200 + 2) >> 2 = 150.
  const std::vector<uint8_t> row = {0, 0, 0, 0, 8, 8, 8, 8, 100, 100, 100, 100, 200, 200, 200, 200};
  EXPECT_FALSE(detect_custom_mips(4, 1, 2, chain({row, {4, 4, 4, 4, 150, 150, 150, 150}})));
  EXPECT_TRUE(detect_custom_mips(4, 1, 2, chain({row, {150, 150, 150, 150, 4, 4, 4, 4}})));

  // 3x3 to 1x1 reads columns 0-1 and rows 0-1 only: the 255s in column 2
  // and row 2 play no part.
  std::vector<uint8_t> odd(9 * 4, 255);
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 2; ++x) {
      for (uint32_t c = 0; c < 4; ++c) odd[(y * 3 + x) * 4 + c] = 40;
    }
  }
  EXPECT_FALSE(detect_custom_mips(3, 3, 2, chain({odd, solid(1, 40, 40, 40, 40)})));
}

TEST(DetectCustomMips, ClearlyDifferentLevelsAreCustom) {
  // Black to white over three channels: RMS sqrt(3 x 255^2 / 4) = 220.8, 86%.
  EXPECT_TRUE(detect_custom_mips(2, 2, 2, chain({solid(4, 0, 0, 0, 255), solid(1, 255, 255, 255, 255)})));
  // Each level is compared with the filtered chain, not with its stored
  // parent: 64x64 black under six white levels is 86% off at every step.
  // Measured against their white parents, levels 2-6 would count 0 and the
  // mean would fall to 86.3 / 6 = 14.4%.
  std::vector<uint8_t> levels = solid(64 * 64, 0, 0, 0, 255);
  for (uint32_t side = 32; side >= 1; side /= 2) {
    const auto white = solid(side * side, 255, 255, 255, 255);
    levels.insert(levels.end(), white.begin(), white.end());
  }
  EXPECT_TRUE(detect_custom_mips(64, 64, 7, levels));
}

TEST(DetectCustomMips, ThresholdIsStrictlyAboveFifteenPercent) {
  // A 10x10 level 0 of zeros filters to a 5x5 of zeros (100 bytes). With
  // 36 bytes of 64 in the stored level the RMS is sqrt(36 x 4096 / 100) =
  // 38.4, exactly 15 percent; one byte more passes it.
  const auto level0 = solid(100, 0, 0, 0, 0);
  std::vector<uint8_t> level1(100, 0);
  for (int i = 0; i < 36; ++i) level1[i] = 64;
  EXPECT_FALSE(detect_custom_mips(10, 10, 2, chain({level0, level1})));
  level1[36] = 64;
  EXPECT_TRUE(detect_custom_mips(10, 10, 2, chain({level0, level1})));
}

TEST(DetectCustomMips, SingleLevelsAndShortDataAreNeverMarked) {
  const auto data = chain({solid(4, 0, 0, 0, 255), solid(1, 255, 255, 255, 255)});
  EXPECT_FALSE(detect_custom_mips(2, 2, 1, data));
  EXPECT_FALSE(detect_custom_mips(2, 2, 0, data));
  EXPECT_FALSE(detect_custom_mips(2, 2, 2, std::span(data).first(data.size() - 1)));
}

}  // namespace
