// Pack loading over a synthetic pack folder: fetch answers, failures that
// stay failed, the mip chain, the state and busy answers, and the workers.
#include "textures/packs/pack_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gx_runtime/entry/texture_entry.h"
#include "tests/textures/log_capture.h"
#include "textures/image_io.h"
#include "textures/texture_packs.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kGood = 0x0123456789abcdefull;
constexpr uint64_t kCorrupt = 0x00000000000000ffull;
constexpr uint64_t kSpell = 0x1111111111111111ull;

struct Fetched {
  int answer = -1;
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0, mips = 0, kind = 0;
  size_t bytes = 0;
};

Fetched fetch(uint32_t format, uint32_t w, uint32_t h, uint64_t hash) {
  Fetched f;
  f.answer = texpack_fetch(format, w, h, hash, &f.pixels, &f.width, &f.height, &f.mips, &f.kind, &f.bytes);
  return f;
}

class PackFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("textures_pack_" + std::to_string(getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "pack" / "sub");
    fs::create_directories(base_ / "pack-spellfx");
    // A 256 x 256 picture, colour by position.
    std::vector<uint8_t> rgb(256 * 256 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(png_write_rgb(base_ / "pack" / "sub" / "tex1_64x64_0123456789abcdef_14.png", rgb, 256, 256));
    std::ofstream(base_ / "pack" / "tex1_32x32_00000000000000ff_5.png") << "not a picture at all";
    std::vector<uint8_t> red = {255, 0, 0};
    ASSERT_TRUE(png_write_rgb(base_ / "pack" / "tex1_8x8_1111111111111111_4.png", red, 1, 1));
    std::vector<uint8_t> blue = {0, 0, 255};
    ASSERT_TRUE(png_write_rgb(base_ / "pack-spellfx" / "tex1_8x8_1111111111111111_4.png", blue, 1, 1));
    texpack_set_options(true, false);
  }
  void TearDown() override {
    texpack_shutdown();
    texpack_set_options(true, false);
    fs::remove_all(base_);
  }
  std::string root() const { return (base_ / "pack").string(); }
  fs::path base_;
};

TEST_F(PackFolder, FetchGoesPendingThenGivenThenPendingAgain) {
  texpack_open(root(), 0);
  EXPECT_EQ(texpack_count(), 3u);
  EXPECT_EQ(fetch(14, 64, 64, kGood).answer, 2);
  EXPECT_EQ(fetch(14, 64, 64, kGood).answer, 2);
  EXPECT_TRUE(texpack_busy());
  // Two fetches before the decode queue one job.
  EXPECT_TRUE(texpack_decode_one());
  EXPECT_FALSE(texpack_decode_one());
  EXPECT_TRUE(texpack_busy());
  Fetched f = fetch(14, 64, 64, kGood);
  ASSERT_EQ(f.answer, 1);
  EXPECT_EQ(f.width, 256u);
  EXPECT_EQ(f.height, 256u);
  EXPECT_EQ(f.kind, 0u);
  EXPECT_EQ(f.mips, 9u);
  EXPECT_EQ(f.bytes, 349524u);
  EXPECT_EQ(f.bytes, pack_image_byte_count(f.width, f.height, f.mips, f.kind));
  EXPECT_EQ(f.pixels[3], 255);
  std::free(f.pixels);
  EXPECT_FALSE(texpack_busy());
  EXPECT_EQ(fetch(14, 64, 64, kGood).answer, 2);
  // Keys the pack does not have, and a different format of a known size.
  EXPECT_EQ(fetch(14, 64, 64, kGood + 1).answer, 0);
  EXPECT_EQ(fetch(5, 64, 64, kGood).answer, 0);
}

TEST_F(PackFolder, CorruptFileFailsForTheRestOfTheRun) {
  texpack_open(root(), 0);
  EXPECT_EQ(fetch(5, 32, 32, kCorrupt).answer, 2);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(texpack_decode_one());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[texpack] FAILED " + root() + "/tex1_32x32_00000000000000ff_5.png"), std::string::npos)
      << log;
  EXPECT_FALSE(texpack_busy());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(5, 32, 32, kCorrupt).answer, 0);
  EXPECT_FALSE(texpack_decode_one());
  std::vector<uint8_t> rgba;
  uint32_t w = 0, h = 0;
  EXPECT_FALSE(texpack_load(5, 32, 32, kCorrupt, rgba, w, h));
}

// A pack texture larger than the device can hold is refused before it is
// decoded, the limit named; the same picture for a use that stays on the
// processor is read.
TEST_F(PackFolder, APictureLargerThanTheDevicesLimitIsRefusedForTheGpuOnly) {
  texpack_open(root(), 0);
  texpack_set_texture_side(128);
  textures_test::LogCapture log;
  EXPECT_EQ(fetch(14, 64, 64, kGood).answer, 2);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(texpack_decode_one());
  const std::string said = ::testing::internal::GetCapturedStderr();
  texpack_set_texture_side(0);
  // One line at the default level with the path and the reason.
  EXPECT_NE(
      said.find("[texpack] FAILED " + root() +
                "/sub/tex1_64x64_0123456789abcdef_14.png: 256x256 is larger than the limit of 128x128\n"),
      std::string::npos)
      << said;
  EXPECT_EQ(fetch(14, 64, 64, kGood).answer, 0);
  std::vector<uint8_t> rgba;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(texpack_load(14, 64, 64, kGood, rgba, w, h));
  EXPECT_EQ(w, 256u);
  EXPECT_EQ(rgba.size(), 256u * 256 * 4);
}

// The budgets are asked of each picture's header, before it is decoded: one
// picture's (its levels included) and the pack's total, which counts each
// picture once however often the renderer asks for it again.
TEST_F(PackFolder, BudgetsRefuseAPictureFromItsHeaderAndKeepThePacksTotal) {
  const std::vector<uint8_t> black(size_t{1024} * 1024 * 3, 0);
  for (const char* name : {"tex1_16x16_aaaaaaaaaaaaaaaa_14.png", "tex1_16x16_bbbbbbbbbbbbbbbb_14.png"})
    ASSERT_TRUE(png_write_rgb(base_ / "pack" / name, black, 1024, 1024));
  const uint64_t a = 0xaaaaaaaaaaaaaaaaull, b = 0xbbbbbbbbbbbbbbbbull;
  constexpr uint64_t kMb = uint64_t{1} << 20;
  const std::string path_a = root() + "/tex1_16x16_aaaaaaaaaaaaaaaa_14.png";
  const std::string path_b = root() + "/tex1_16x16_bbbbbbbbbbbbbbbb_14.png";

  texpack_set_budgets(4 * kMb, 0);
  texpack_open(root(), 0);
  EXPECT_EQ(texpack_picture_budget(), 4 * kMb);
  EXPECT_EQ(fetch(14, 16, 16, a).answer, 2);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(texpack_decode_one());
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "[texpack] FAILED " + path_a +
                      ": 1024x1024 takes 5.3 MB decoded, above the budget of 4 MB a picture\n");
  EXPECT_EQ(texpack_budget_used(), 0u);
  EXPECT_EQ(fetch(14, 16, 16, a).answer, 0);

  texpack_set_budgets(0, 8 * kMb);
  texpack_open(root(), 0);
  EXPECT_EQ(texpack_picture_budget(), kTexpackPictureBudget);
  EXPECT_EQ(fetch(14, 16, 16, a).answer, 2);
  EXPECT_TRUE(texpack_decode_one());
  Fetched first = fetch(14, 16, 16, a);
  ASSERT_EQ(first.answer, 1);
  std::free(first.pixels);
  EXPECT_EQ(texpack_budget_used(), rgba8_chain_bytes(1024, 1024));
  EXPECT_EQ(fetch(14, 16, 16, b).answer, 2);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(texpack_decode_one());
  said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "[texpack] FAILED " + path_b +
                      ": 1024x1024 takes 5.3 MB decoded, past the pack's budget of 8 MB (5.3 MB loaded)\n");
  // The first picture asked for again is not counted twice.
  EXPECT_EQ(fetch(14, 16, 16, a).answer, 2);
  EXPECT_TRUE(texpack_decode_one());
  Fetched again = fetch(14, 16, 16, a);
  ASSERT_EQ(again.answer, 1);
  std::free(again.pixels);
  EXPECT_EQ(texpack_budget_used(), rgba8_chain_bytes(1024, 1024));
  // Never above the device's largest buffer.
  set_gpu_picture_bytes(2 * kMb);
  EXPECT_EQ(texpack_picture_budget(), 2 * kMb);
  set_gpu_picture_bytes(256 * kMb);
  texpack_set_budgets(0, 0);
}

// Twenty 4096 x 4096 pictures, each with its levels: every one loads, and
// the pack's total stays under its default budget.
TEST_F(PackFolder, TwentyLargePicturesAllLoadWithinThePacksBudget) {
  const std::vector<uint8_t> grey(size_t{4096} * 4096 * 3, 0x40);
  const fs::path first = base_ / "pack" / "tex1_64x64_5eed000000000000_14.png";
  ASSERT_TRUE(png_write_rgb(first, grey, 4096, 4096));
  for (uint64_t i = 1; i < 20; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "tex1_64x64_%016llx_14.png",
                  static_cast<unsigned long long>(0x5eed000000000000ull + i));
    fs::copy_file(first, base_ / "pack" / name);
  }
  texpack_open(root(), 0);
  for (uint64_t i = 0; i < 20; ++i) {
    const uint64_t hash = 0x5eed000000000000ull + i;
    ASSERT_EQ(fetch(14, 64, 64, hash).answer, 2) << i;
    ASSERT_TRUE(texpack_decode_one());
    Fetched f = fetch(14, 64, 64, hash);
    ASSERT_EQ(f.answer, 1) << i;
    EXPECT_EQ(f.width, 4096u);
    EXPECT_EQ(f.mips, 13u);
    EXPECT_EQ(f.bytes, rgba8_chain_bytes(4096, 4096));
    std::free(f.pixels);
  }
  EXPECT_EQ(texpack_budget_used(), 20 * rgba8_chain_bytes(4096, 4096));
  EXPECT_LT(texpack_budget_used(), texpack_pack_budget());
}

TEST_F(PackFolder, SpellEffectsAndStateAnswers) {
  texpack_open(root(), 0);
  EXPECT_EQ(texpack_state(), 1);
  texpack_set_options(true, true);
  EXPECT_EQ(texpack_state(), 2);
  EXPECT_EQ(fetch(4, 8, 8, kSpell).answer, 2);
  ASSERT_TRUE(texpack_decode_one());
  Fetched f = fetch(4, 8, 8, kSpell);
  ASSERT_EQ(f.answer, 1);
  EXPECT_EQ(f.pixels[0], 0);
  EXPECT_EQ(f.pixels[2], 255);
  std::free(f.pixels);
  // The synchronous load and texpack_path use the main index only.
  std::vector<uint8_t> rgba;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(texpack_load(4, 8, 8, kSpell, rgba, w, h));
  EXPECT_EQ(rgba, (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(texpack_path(4, 8, 8, kSpell), root() + "/tex1_8x8_1111111111111111_4.png");
  texpack_set_options(false, true);
  EXPECT_EQ(texpack_state(), 0);
  EXPECT_FALSE(texpack_load(4, 8, 8, kSpell, rgba, w, h));
}

TEST_F(PackFolder, MissingFolderGivesNothing) {
  ::testing::internal::CaptureStderr();
  texpack_open((base_ / "none").string(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(texpack_count(), 0u);
  EXPECT_EQ(texpack_path(14, 64, 64, kGood), "");
  EXPECT_EQ(texpack_state(), 0);
  EXPECT_EQ(registered_texture_pack_source(), nullptr);
}

TEST_F(PackFolder, WorkersDecodeAndAreJoinedAtShutdown) {
  texpack_open(root(), 2);
  ASSERT_NE(registered_texture_pack_source(), nullptr);
  EXPECT_EQ(registered_texture_pack_source()->state(), 1);
  Fetched f;
  for (int i = 0; i < 500 && f.answer != 1; ++i) {
    f = fetch(14, 64, 64, kGood);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(f.answer, 1);
  std::free(f.pixels);
  // A job still queued at shutdown is dropped with its result.
  EXPECT_EQ(fetch(14, 64, 64, kGood).answer, 2);
  texpack_shutdown();
  EXPECT_EQ(registered_texture_pack_source(), nullptr);
  EXPECT_FALSE(texpack_busy());
}

// The renderer sees the pack through the registration entry: the live
// source while the workers run, an empty one before and after.
TEST_F(PackFolder, WorkersRegisterThePackWithTheRenderer) {
  static RendererPackSource installed;
  static int installs = 0;
  installs = 0;
  const TextureEntryTargets targets = {
      .install_hooks = nullptr,
      .install_pack =
          [](const RendererPackSource& pack) {
            installed = pack;
            ++installs;
          },
  };
  texture_entry_targets_install(&targets);
  texpack_open((base_ / "none").string(), 1);
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(installed.fetch, nullptr);

  texpack_open(root(), 1);
  ASSERT_NE(installed.fetch, nullptr);
  EXPECT_EQ(texture_pack_slots().fetch, &texpack_fetch);
  EXPECT_EQ(installed.state(installed.user), 1u);
  uint8_t* pixels = nullptr;
  uint32_t w = 0, h = 0, mips = 0, kind = 0;
  size_t bytes = 0;
  int answer = 2;
  for (int i = 0; i < 500 && answer == 2; ++i) {
    answer = installed.fetch(14, 64, 64, kGood, &pixels, &w, &h, &mips, &kind, &bytes, installed.user);
    if (answer == 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(answer, 1);
  EXPECT_EQ(w, 256u);
  EXPECT_GT(mips, 1u);  // the pack's own chain replaces the preset single level
  std::free(pixels);

  texpack_shutdown();
  EXPECT_EQ(installed.fetch, nullptr);
  EXPECT_EQ(installed.state, nullptr);
  texture_entry_targets_install(nullptr);
}

TEST(PackMips, AlphaWeightedHalving) {
  PackImage image;
  image.width = 2;
  image.height = 2;
  // Alphas 255, 255, 0, 0: the transparent texels do not tint the average.
  image.pixels = {200, 0, 0, 255, 101, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0};
  build_mip_chain(image);
  ASSERT_EQ(image.mip_count, 2u);
  ASSERT_EQ(image.pixels.size(), 20u);
  EXPECT_EQ(std::vector<uint8_t>(image.pixels.begin() + 16, image.pixels.end()),
            (std::vector<uint8_t>{151, 0, 0, 128}));
  PackImage clear;
  clear.width = 2;
  clear.height = 1;
  clear.pixels = {9, 9, 9, 0, 9, 9, 9, 0};
  build_mip_chain(clear);
  EXPECT_EQ(std::vector<uint8_t>(clear.pixels.begin() + 8, clear.pixels.end()),
            (std::vector<uint8_t>{0, 0, 0, 0}));
  // Odd sides clamp to the last row and column.
  PackImage odd;
  odd.width = 3;
  odd.height = 1;
  odd.pixels.assign(12, 255);
  build_mip_chain(odd);
  EXPECT_EQ(odd.mip_count, 2u);
  EXPECT_EQ(odd.pixels.size(), 16u);
}

}  // namespace
