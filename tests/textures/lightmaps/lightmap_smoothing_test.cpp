// Lightmap smoothing: output sizes of both paths, constant images, keys,
// the queue and the 256-result store, and the hook test's switches.
#include "textures/lightmaps/lightmap_smoothing.h"

#include <SDL3/SDL_init.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "textures/lightmaps/lightmap_filters.h"

namespace {

std::vector<uint8_t> constant(uint32_t w, uint32_t h, std::vector<uint8_t> texel) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < w * h; ++i) out.insert(out.end(), texel.begin(), texel.end());
  return out;
}

TEST(LightmapFilters, BothPathsGiveFourTimesTheSizeAndKeepConstantsConstant) {
  const struct {
    uint32_t w, h;
  } sizes[] = {{32, 32}, {41, 64}, {40, 128}, {1, 1}, {44, 41}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    const std::vector<uint8_t> in = constant(s.w, s.h, {90, 140, 33, 255});
    const std::vector<uint8_t> out = smooth_lightmap(in.data(), s.w, s.h);
    ASSERT_EQ(out.size(), size_t{s.w} * 4 * s.h * 4 * 4);
    EXPECT_EQ(out, constant(s.w * 4, s.h * 4, {90, 140, 33, 255}));
  }
}

TEST(LightmapFilters, DcciKeepsTheOriginalTexelsAndSmoothsAnEdge) {
  // A vertical edge: left dark, right light.
  FloatImage image;
  image.width = 8;
  image.height = 8;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 4; ++c) image.pixels.push_back(x < 4 ? 20.0f : 220.0f);
  const FloatImage doubled = dcci_double(image);
  ASSERT_EQ(doubled.width, 16);
  ASSERT_EQ(doubled.height, 16);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(doubled.at(2 * x, 2 * y)[0], image.at(x, y)[0]);
  // Along the edge the new pixels follow it: the column between two dark
  // texels stays dark.
  EXPECT_NEAR(doubled.at(3, 5)[0], 20.0f, 1e-3);
  EXPECT_NEAR(doubled.at(11, 5)[0], 220.0f, 1e-3);
  // Between the dark and light columns the value lies in between.
  EXPECT_GT(doubled.at(7, 6)[0], 20.0f);
  EXPECT_LT(doubled.at(7, 6)[0], 220.0f);
}

TEST(LightmapKeys, TheSizeIsTheSeed) {
  const std::vector<uint8_t> bytes = constant(16, 32, {1, 2, 3, 4});
  EXPECT_NE(lightmap_key(bytes.data(), 16, 32), lightmap_key(bytes.data(), 32, 16));
  EXPECT_EQ(lightmap_key(bytes.data(), 16, 32), lightmap_key(bytes.data(), 16, 32));
}

class LightmapQueue : public ::testing::Test {
 protected:
  // SDL is started before the workers, as the program starts it: the state
  // SDL makes on its first call is not made safely by two workers at once
  // (the loser's copy leaks).
  void SetUp() override {
    ASSERT_TRUE(SDL_Init(0));
    lightmap_shutdown();
    lightmap_use_workers(false);
  }
  void TearDown() override {
    lightmap_shutdown();
    lightmap_use_workers(true);
    lightmap_set_sharp_shadows(true);
    SDL_Quit();
  }
};

TEST_F(LightmapQueue, PendingTwiceQueuesOneJobThenGivesOnce) {
  const std::vector<uint8_t> in = constant(8, 8, {10, 20, 30, 255});
  uint8_t* out = nullptr;
  uint32_t w = 0, h = 0;
  EXPECT_EQ(lightmap_make(in.data(), 8, 8, &out, &w, &h), 2);
  EXPECT_EQ(lightmap_make(in.data(), 8, 8, &out, &w, &h), 2);
  EXPECT_TRUE(lightmap_work_one());
  EXPECT_FALSE(lightmap_work_one());
  ASSERT_EQ(lightmap_make(in.data(), 8, 8, &out, &w, &h), 1);
  EXPECT_EQ(w, 32u);
  EXPECT_EQ(h, 32u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 32 * 32 * 4), constant(32, 32, {10, 20, 30, 255}));
  std::free(out);
  EXPECT_EQ(lightmap_make(in.data(), 8, 8, &out, &w, &h), 2);
}

TEST_F(LightmapQueue, OnlyThe256MostRecentResultsAreKept) {
  for (uint32_t i = 0; i < 300; ++i) {
    const std::vector<uint8_t> in = constant(2, 2, {uint8_t(i), uint8_t(i >> 8), 0, 255});
    uint8_t* out = nullptr;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(lightmap_make(in.data(), 2, 2, &out, &w, &h), 2);
    ASSERT_TRUE(lightmap_work_one());
  }
  EXPECT_EQ(lightmap_stored_count(), kLightmapStoredMax);
  uint8_t* out = nullptr;
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> oldest = constant(2, 2, {0, 0, 0, 255});
  EXPECT_EQ(lightmap_make(oldest.data(), 2, 2, &out, &w, &h), 2);
  const std::vector<uint8_t> newest = constant(2, 2, {uint8_t(299), uint8_t(299 >> 8), 0, 255});
  ASSERT_EQ(lightmap_make(newest.data(), 2, 2, &out, &w, &h), 1);
  std::free(out);
}

TEST_F(LightmapQueue, WorkersMakeTheResultAndLateResultsAreDropped) {
  lightmap_use_workers(true);
  const std::vector<uint8_t> in = constant(48, 48, {60, 60, 60, 255});
  uint8_t* out = nullptr;
  uint32_t w = 0, h = 0;
  int answer = 2;
  // The workers run at low priority: on a loaded machine, under the
  // sanitizers, one 48 x 48 map has taken more than five seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (answer == 2 && std::chrono::steady_clock::now() < deadline) {
    answer = lightmap_make(in.data(), 48, 48, &out, &w, &h);
    if (answer == 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(answer, 1);
  EXPECT_EQ(w, 192u);
  std::free(out);
  EXPECT_EQ(lightmap_make(in.data(), 48, 48, &out, &w, &h), 2);
  lightmap_shutdown();
  EXPECT_EQ(lightmap_stored_count(), 0u);
}

TEST_F(LightmapQueue, HookTestNeedsCmprAndSharpShadows) {
  EXPECT_TRUE(lightmap_hook_test(14, 64, 64));
  EXPECT_FALSE(lightmap_hook_test(4, 64, 64));
  lightmap_set_sharp_shadows(false);
  EXPECT_FALSE(lightmap_hook_test(14, 64, 64));
}

}  // namespace
