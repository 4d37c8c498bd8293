// The shader info of a configuration: the registers a shader loads, the
// members its uniform block holds and the size estimate at the renderer's
// uniform window.
#include <gtest/gtest.h>

#include "gfx/frame/staging.h"
#include "gx/shader/gx_shader.h"
#include "gx/shader/shader_info.h"
#include "tests/gx/shader/shader_fixture.h"

namespace {

using namespace gx_shader_test;
using vantor::gx::build_shader_info;
using vantor::gx::shader_info_of;
using vantor::gx::ShaderInfo;

// Builds small configurations, derives their ShaderInfo and compares its masks, flags and uniform
// size with values worked out by hand. In the masks, bit n stands for register, coordinate, map,
// channel or matrix n. The register cases also generate the WGSL, so the info and the shader text
// must agree on what is loaded. The size tests set the push alignments first, because the expected
// sizes depend on them.
TEST(ShaderInfo, RegistersReadBeforeTheyAreWrittenComeFromTheBlock) {
  const struct {
    const char* name;
    uint32_t colour_a;
    int32_t colour_out, alpha_out;
    uint32_t loads, writes;
    const char* member;  // the block's member of the loaded register
  } cases[] = {
      {"alpha only into REG1", ZERO, 0, 2, 0b0100, 0b0101, "\n    tevreg1: vec4f,"},
      {"CPREV into PREV", CPREV, 0, 0, 0b0001, 0b0001, "\n    tevprev: vec4f,"},
      {"C0 into REG0", C0, 1, 1, 0b0010, 0b0010, "\n    tevreg0: vec4f,"},
      {"ZERO into REG2", ZERO, 3, 3, 0b0000, 0b1000, nullptr},
  };
  for (const auto& c : cases) {
    ShaderConfig config = triangle_config();
    config.tevStages[0].colorA = c.colour_a;
    config.tevStages[0].colorOutReg = c.colour_out;
    config.tevStages[0].alphaOutReg = c.alpha_out;
    const ShaderInfo info = shader_info_of(config);
    // In the first case colour goes to register 0 and alpha to register 2, so writes is 0b0101,
    // while only register 2 is expected to be loaded.
    EXPECT_EQ(info.loadsTevReg, c.loads) << c.name;
    EXPECT_EQ(info.writesTevReg, c.writes) << c.name;
    const std::string wgsl = vantor::gx::generate_gx_wgsl(config);
    if (c.member != nullptr) {
      EXPECT_TRUE(contains(wgsl, c.member)) << c.name;
    }
    EXPECT_EQ(contains(wgsl, "ubuf.tev"), c.member != nullptr) << c.name;
  }
}

TEST(ShaderInfo, WhatTheStagesReadIsSampled) {
  ShaderConfig config = triangle_config();
  TevStage& t = config.tevStages[0];
  colour_inputs(t, TEXC, RASC, KONST, ZERO);
  alpha_inputs(t, AZERO, AZERO, AKONST, AZERO);
  t.texCoord = 3;
  t.texMap = 5;
  t.channelId = 5;  // COLOR1A1
  t.kcSel = 13;     // K1
  t.kaSel = 31;     // K3 alpha
  // Each post matrix takes three rows from 64 on, so 64 + 3 * 7 = 85 selects matrix 7 and sets bit
  // 7.
  config.tcgs[3].postMtx = 64 + 3 * 7;
  config.fogType = 2;
  const ShaderInfo info = shader_info_of(config);
  EXPECT_EQ(info.sampledTexCoords, 1u << 3);
  EXPECT_EQ(info.sampledTextures, 1u << 5);
  EXPECT_EQ(info.sampledColorChannels, 0b10u);
  EXPECT_EQ(info.sampledKColors, 0b1010u);
  EXPECT_EQ(info.usesPTTexMtx, 1u << 7);
  EXPECT_EQ(info.flags & vantor::gx::kInfoFog, vantor::gx::kInfoFog);
  EXPECT_EQ(info.usedAttrs, 0u) << "a direct position is no index";
  config.attrs[11] = {3, 1, 5, 12, 4, 0, 0, 0};
  EXPECT_EQ(shader_info_of(config).usedAttrs, 1u << 11);

  // With no texture map the order register turned the texture off: white,
  // nothing sampled.
  t.texMap = vantor::gx::kNoTexMap;
  EXPECT_EQ(shader_info_of(config).sampledTextures, 0u);
  EXPECT_EQ(shader_info_of(config).sampledTexCoords, 0u);
}

TEST(ShaderInfo, IndirectStagesAndBumpSources) {
  ShaderConfig config = triangle_config();
  config.indStageCount = 2;
  config.indStages[1] = {6, 4, 0, 0};
  TevStage& t = config.tevStages[0];
  // Two indirect stages are counted, but the TEV stage refers only to stage 1, so bit 0 of
  // sampledIndStages stays clear.
  t.indTexStage = 1;
  t.indTexMtx = 6;  // dynamic S matrix 1
  t.texCoord = 2;
  t.texMap = 3;
  config.tcgs[2].type = 3;          // bump with light 1 ...
  config.tcgs[2].embossSource = 0;  // ... from coordinate 0
  const ShaderInfo info = shader_info_of(config);
  EXPECT_EQ(info.sampledIndStages, 0b10u);
  EXPECT_EQ(info.indTexMaps, 1u << 4);
  EXPECT_EQ(info.sampledTextures, (1u << 4) | (1u << 3));
  // Coordinate 6 comes from the indirect stage, 2 from the TEV stage and 0 from the emboss source.
  EXPECT_EQ(info.sampledTexCoords, (1u << 6) | (1u << 2) | 1u);
  EXPECT_EQ(info.usesIndMtx, 0b10u);
  EXPECT_EQ(info.flags & vantor::gx::kInfoLights, vantor::gx::kInfoLights);
}

TEST(ShaderInfo, TheEstimateAtTheUniformWindow) {
  vantor::gfx::set_push_alignments(256, 256);
  ShaderConfig config = largest_config();
  // 3856 lies between 15 * 256 = 3840 and 16 * 256 = 4096, so it rounds up to 4096.
  EXPECT_EQ(shader_info_of(config).uniformSize, 4096u) << "3856, aligned";
  config.tevStageCount = 7;  // K3 and texture 7 no longer read: 3824
  EXPECT_EQ(shader_info_of(config).uniformSize, 3840u);
  // A size equal to the 3840 limit is accepted; the fatal check is for sizes above it.
  EXPECT_EQ(build_shader_info(config).uniformSize, 3840u);
}

TEST(ShaderInfoDeathTest, ABlockPastTheWindowIsFatal) {
  vantor::gfx::set_push_alignments(256, 256);
  const ShaderConfig config = largest_config();
  EXPECT_DEATH(build_shader_info(config), "Uniform size exceeds maximum: 4096 > 3840");
}

}  // namespace
