// The configuration check: each value the generator would abort on is
// refused with its field named; the texture input without a texture is
// taken (it reads white); every configuration the check takes generates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "gfx/frame/staging.h"
#include "gx/shader/config_check.h"
#include "gx/shader/gx_shader.h"
#include "gx/shader/shader_info.h"
#include "tests/gx/shader/shader_fixture.h"

namespace {

using namespace gx_shader_test;
using vantor::gx::gx_config_problem;

// Each row breaks one thing in a working triangle configuration and expects the exact text of the
// problem. Many rows also switch on the feature that reads the bad value, because the check passes
// over values nothing uses; the next test covers that side.
TEST(ConfigCheck, RefusesWhatTheGeneratorCannotExpressNamingTheField) {
  vantor::gfx::set_push_alignments(256, 256);
  const struct {
    const char* problem;
    std::function<void(ShaderConfig&)> change;
  } cases[] = {
      {"tevStages[0].kaSel = 9",
       [](ShaderConfig& c) {
         // The alpha input has to select the konst value, or kaSel 9 would go unread and be taken.
         c.tevStages[0].alphaD = AKONST;
         c.tevStages[0].kaSel = 9;
       }},
      {"tevStages[0].kcSel = 10",
       [](ShaderConfig& c) {
         c.tevStages[0].colorB = KONST;
         c.tevStages[0].kcSel = 10;
       }},
      {"fogType = 3", [](ShaderConfig& c) { c.fogType = 3; }},
      {"tevStages[0].indTexWrapT = 7",
       [](ShaderConfig& c) {
         sample_texture0(c);
         c.tevStages[0].indTexWrapT = 7;
       }},
      {"indStages[0].scaleS = 9",
       [](ShaderConfig& c) {
         // The indirect stage has to be counted, and a TEV stage given a matrix, for its scale to
         // matter.
         c.indStageCount = 1;
         c.indStages[0].scaleS = 9;
         c.tevStages[0].indTexMtx = 1;
       }},
      {"uniform block size = 4096", [](ShaderConfig& c) { c = largest_config(); }},
      {"tevStages[0].channelId = 9",
       [](ShaderConfig& c) {
         c.tevStages[0].colorD = RASC;
         c.tevStages[0].channelId = 9;
       }},
      {"tevStages[0].colorOp = 3", [](ShaderConfig& c) { c.tevStages[0].colorOp = 3; }},
      {"tevStages[0].alphaScale = 4", [](ShaderConfig& c) { c.tevStages[0].alphaScale = 4; }},
      {"tevStages[0].colorOutReg = 4", [](ShaderConfig& c) { c.tevStages[0].colorOutReg = 4; }},
      {"tevStages[0].texMap = 8",
       [](ShaderConfig& c) {
         // Texture maps run from 0 to 7, so 8 is the first index past the end. It is distinct from
         // kNoTexMap, which is taken.
         sample_texture0(c);
         c.tevStages[0].colorD = TEXC;
         c.tevStages[0].texMap = 8;
       }},
      {"tevStageCount = 17", [](ShaderConfig& c) { c.tevStageCount = 17; }},
      {"attrs[9].type = 0", [](ShaderConfig& c) { c.attrs[9].type = 0; }},
      {"attrs[9].compType = 5", [](ShaderConfig& c) { c.attrs[9].compType = 5; }},
      {"attrs[11].compType = 6", [](ShaderConfig& c) { c.attrs[11] = {1, 1, 6, 12, 0, 0, 0, 0}; }},
      {"tcgs[0].src = 12",
       [](ShaderConfig& c) {
         sample_texture0(c);
         c.tevStages[0].colorD = TEXC;
         c.tcgs[0].src = 12;
       }},
      {"tcgs[0].postMtx = 124",
       [](ShaderConfig& c) {
         sample_texture0(c);
         c.tevStages[0].colorD = TEXC;
         c.tcgs[0].postMtx = 124;
       }},
      {"alphaCompare.op = 4",
       [](ShaderConfig& c) {
         // Comparison 4 is greater-than, which can fail, so the operator joining the two
         // comparisons has something to decide. Operators 0 to 3 exist.
         c.alphaCompare.comp0 = 4;
         c.alphaCompare.op = 4;
       }},
  };
  for (const auto& k : cases) {
    // A fresh configuration for each row keeps one row's change from hiding or causing the next
    // row's problem.
    ShaderConfig config = triangle_config();
    k.change(config);
    // A configuration wrongly taken shows up as "none" against the expected text.
    EXPECT_EQ(gx_config_problem(config).value_or("none"), k.problem);
  }
}

TEST(ConfigCheck, UnusedValuesAndATextureOffAreTaken) {
  ShaderConfig config = triangle_config(TEXC, ATEX);
  config.tevStages[0].texMap = vantor::gx::kNoTexMap;  // reads white
  config.tevStages[0].kaSel = 9;                       // no KONST input reads it
  config.tevStages[5].kcSel = 10;                      // a stage past the count
  config.fogType = 0;
  EXPECT_EQ(gx_config_problem(config), std::nullopt);
  // Taking a configuration is a promise that the generator can handle it, so both halves are
  // tested together.
  EXPECT_FALSE(vantor::gx::generate_gx_wgsl(config).empty());
}

TEST(ConfigCheck, StoredRecordsOfAnotherVersionAreRefused) {
  vantor::gx::PipelineConfig record;
  record.shader = triangle_config();
  // The unchanged record has to pass first; that leaves the version as the sole reason for the
  // refusal below.
  EXPECT_TRUE(vantor::gx::gx_pipeline_config_valid(&record));
  record.version = 12;
  EXPECT_FALSE(vantor::gx::gx_pipeline_config_valid(&record));
}

// Every seed of the stored-record fuzz target is taken and generates.
TEST(ConfigCheck, TheFuzzSeedsAreTakenAndGenerate) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");  // tests/gx
  // Fatal, because a path cannot be built from a null pointer.
  ASSERT_NE(source, nullptr);
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(source) / ".." / ".." /
                                                               "fuzz" / "corpus" / "gx_pipeline_record")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    // The size is settled before the validity call, which gets a bare pointer and no length. A
    // short seed would otherwise be read past its end.
    ASSERT_EQ(bytes.size(), sizeof(vantor::gx::PipelineConfig));
    EXPECT_TRUE(vantor::gx::gx_pipeline_config_valid(bytes.data())) << entry.path();
    EXPECT_EQ(vantor::gx::gx_pipeline_record_fuzz_one(bytes.data(), bytes.size()), 0);
    ++seeds;
  }
  // Guards against an empty corpus directory, where the loop would pass without testing anything.
  EXPECT_GE(seeds, 3);
}

}  // namespace
