// The reduced-scale program: code in eight regions, translated into units of
// two regions, run in call mode; its checksum must be the native build's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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
  // Units of two regions: one file each and one of their entry copies, plus
  // the region table.
  for (int u = 0; u < (KV_SCALE_REGIONS + 1) / 2; ++u) {
    for (const char* kind : {"/unit_0", "/entry_0"}) {
      const std::string name = std::string(KV_SCALE_GENERATED_DIR) + kind + std::to_string(u) + ".cpp";
      EXPECT_TRUE(std::filesystem::exists(name)) << name;
    }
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

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Not a limit, a figure: the translated run's thread CPU time against the
// native build's, over enough calls to take the noise out.
TEST_F(ScaleProgram, PrintsTheTranslatedRunAgainstNative) {
  const uint32_t address = guest_symbol_address("scale_run");
  ASSERT_NE(address, 0u);
  constexpr int kCalls = 100;
  uint32_t result = 0;
  ASSERT_TRUE(scale_call(address, &result));  // warm
  double start = thread_seconds();
  for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(scale_call(address, &result));
  const double translated = (thread_seconds() - start) / kCalls;
  EXPECT_EQ(native_scale_run(), result);  // warm
  start = thread_seconds();
  for (int i = 0; i < kCalls; ++i) native_scale_run();
  const double native = (thread_seconds() - start) / kCalls;
  std::printf("[scale] translated %.3f ms, native %.4f ms, %.1fx\n", translated * 1e3, native * 1e3,
              native > 0 ? translated / native : 0.0);
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A second translation writes the bytes of the build's and, finding them in
// place, leaves the files untouched: a rebuild then recompiles nothing.
TEST(ScaleTranslation, RepeatsTheBuildsBytesAndKeepsUnchangedFiles) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kv-scale-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const std::string cmd = std::string(KV_TRANSLATE_EXE) + " " + KV_SCALE_DOL + " " + dir.string() +
                          " --units " + std::to_string((KV_SCALE_REGIONS + 1) / 2) + " --forms";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::map<std::string, std::filesystem::file_time_type> written;
  for (const auto& entry : std::filesystem::directory_iterator(KV_SCALE_GENERATED_DIR)) {
    const std::filesystem::path copy = dir / entry.path().filename();
    EXPECT_EQ(read_all(entry.path()), read_all(copy)) << entry.path().filename();
    written[copy.string()] = std::filesystem::last_write_time(copy);
  }
  EXPECT_EQ(written.size(), static_cast<size_t>((KV_SCALE_REGIONS + 1) / 2 * 2 + 1));
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const auto& [path, time] : written) EXPECT_EQ(std::filesystem::last_write_time(path), time) << path;
  std::filesystem::remove_all(dir);
}

}  // namespace
