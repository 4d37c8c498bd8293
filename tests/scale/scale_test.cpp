// The reduced-scale program: code in eight regions, translated into units of
// two regions, run in call mode; its checksum must be the native build's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bench/scale/scale_harness.h"
#include "machine/boot/guest_symbols.h"
#include "translated/regions.h"

extern "C" uint32_t native_scale_run(void);

namespace {

class ScaleProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(scale_prepare(KV_SCALE_DOL, &header_, error)) << error;
  }
  void TearDown() override { scale_release(); }
  DolHeader header_{};
};

TEST_F(ScaleProgram, CodeReachesEveryRegionItIsBuiltFor) {
  const uint32_t end = scale_text_end(header_);
  EXPECT_GT(end, REGION_BASE + (KV_SCALE_REGIONS - 1) * REGION_SIZE);
  EXPECT_LE(end, REGION_BASE + KV_SCALE_REGIONS * REGION_SIZE);
  // Units of two regions: one file each, plus the region table.
  for (int u = 0; u < (KV_SCALE_REGIONS + 1) / 2; ++u) {
    const std::string name = std::string(KV_SCALE_GENERATED_DIR) + "/unit_0" + std::to_string(u) + ".cpp";
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  }
}

TEST_F(ScaleProgram, TranslatedRunGivesTheNativeChecksumEveryTime) {
  const uint32_t address = guest_symbol_address("scale_run");
  ASSERT_NE(address, 0u);
  const uint32_t expected = native_scale_run();
  // The run resets its state first, so a second call must agree as well.
  for (int run = 0; run < 2; ++run) {
    uint32_t result = 0;
    ASSERT_TRUE(scale_call(address, &result)) << "run " << run;
    EXPECT_EQ(result, expected) << "run " << run;
  }
  EXPECT_EQ(native_scale_run(), expected);
}

}  // namespace
