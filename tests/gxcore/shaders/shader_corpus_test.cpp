// The GXCore module over a corpus: golden modules for the named records,
// and a few hundred generated and random records that must all compile and
// build pipelines on the software GPU without a device error.
//
// The golden files are tests/gxcore/shaders/golden/<row name>.wgsl (without
// dual-source blending). After a deliberate change to the generator, rewrite
// them with
//   KV_UPDATE_GOLDEN=1 build/tests/gxcore_tests --gtest_filter='GxCoreShaderCorpus.Golden*'
// and review the diff before committing it. The same run rewrites the fuzz
// seeds in fuzz/corpus/gxcore_record/ (the table's records, stored form).
#include "gxcore/shaders/shader_source.h"

#include "tests/gxcore/shaders/config_table.h"
#include "tests/gxcore/shaders/module_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantor::gfx::gxcore {
namespace {

namespace fs = std::filesystem;

fs::path test_dir() {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  return fs::path(source ? source : ".");
}
fs::path golden_dir() { return test_dir() / "shaders" / "golden"; }
fs::path seed_dir() { return test_dir() / ".." / ".." / "fuzz" / "corpus" / "gxcore_record"; }

TEST(GxCoreShaderCorpus, GoldenModules) {
  const bool update = std::getenv("KV_UPDATE_GOLDEN") != nullptr;
  for (const gxcore_test::NamedConfig& row : gxcore_test::config_table()) {
    const std::string code = gxcore_shader_source(row.config, ShaderSourceOptions{});
    const fs::path path = golden_dir() / (row.name + ".wgsl");
    if (update) {
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << code;
      fs::create_directories(seed_dir());
      const PipelineConfig record = make_pipeline_config(row.config, 1);
      std::ofstream(seed_dir() / (row.name + ".bin"), std::ios::binary)
          .write(reinterpret_cast<const char*>(&record), sizeof(record));
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden module " << path;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(code, want.str()) << row.name << ": the module differs from " << path;
  }
}

TEST(GxCoreShaderCorpus, FuzzSeedsRunThroughTheFuzzEntry) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(seed_dir())) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), sizeof(PipelineConfig)) << entry.path();
    EXPECT_EQ(gxcore_record_fuzz_one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++count;
  }
  EXPECT_GE(count, 30u);
  // Short input is refused, and random bytes still give text.
  const uint8_t few[4] = {13, 0, 0, 0};
  EXPECT_EQ(gxcore_record_fuzz_one(few, sizeof(few)), 0);
  std::mt19937 rng(3);
  std::vector<uint8_t> noise(sizeof(PipelineConfig));
  for (int i = 0; i < 200; ++i) {
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(gxcore_record_fuzz_one(noise.data(), noise.size()), 0);
  }
}

TEST(GxCoreShaderCorpus, SameRecordSameText) {
  std::mt19937 rng(7);
  for (int i = 0; i < 50; ++i) {
    const ShaderConfig config = gxcore_test::random_config(rng);
    EXPECT_EQ(gxcore_shader_source(config, ShaderSourceOptions{}),
              gxcore_shader_source(config, ShaderSourceOptions{}));
  }
}

// The table's rows crossed with output and shading toggles, then random
// records.
std::vector<gxcore_test::NamedConfig> corpus() {
  std::vector<gxcore_test::NamedConfig> out;
  for (const gxcore_test::NamedConfig& row : gxcore_test::config_table()) {
    for (uint32_t variant = 0; variant < 4; ++variant) {
      ShaderConfig c = row.config;
      if (variant & 1) {
        c.dst_alpha = 1;
        c.flat_shading = 1;
      }
      if (variant & 2) {
        c.writes_depth = 1;
        c.fog_type = 5;
        c.fog_range = 1;
        c.dither = 1;
      }
      out.push_back({row.name + "/" + std::to_string(variant), c});
    }
  }
  std::mt19937 rng(20261219);
  for (int i = 0; i < 240; ++i)
    out.push_back({"random " + std::to_string(i), gxcore_test::random_config(rng)});
  return out;
}

void expect_pipelines(gxcore_test::Gpu& g) {
  ASSERT_TRUE(g.device) << "no WebGPU device";
  const std::vector<gxcore_test::NamedConfig> records = corpus();
  EXPECT_GE(records.size(), 300u);
  int failures = 0;
  for (const gxcore_test::NamedConfig& row : records) {
    const std::string code =
        gxcore_shader_source(row.config, ShaderSourceOptions{.dual_source = g.dual_source});
    const gxcore_test::ModuleLayouts layouts = gxcore_test::module_layouts(g.device, row.config);
    int errors = 0;
    const wgpu::RenderPipeline pipeline = gxcore_test::module_pipeline(g, row.config, code, layouts, errors);
    if (errors != 0 || !pipeline) {
      // The first few failing modules are printed whole.
      if (++failures <= 3) ADD_FAILURE() << row.name << " (dual source " << g.dual_source << ")\n" << code;
    }
  }
  EXPECT_EQ(failures, 0) << "of " << records.size() << " records";
}

TEST(GxCoreShaderCorpus, EveryRecordBuildsAPipeline) { expect_pipelines(gxcore_test::gpu()); }

TEST(GxCoreShaderCorpus, EveryRecordBuildsAPipelineWithDualSource) {
  ASSERT_TRUE(gxcore_test::dual_source_gpu().dual_source) << "the software GPU offers dual-source blending";
  expect_pipelines(gxcore_test::dual_source_gpu());
}

}  // namespace
}  // namespace vantor::gfx::gxcore
