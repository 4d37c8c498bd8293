// Pipeline state tables: the reversed depth compares, depth writes and write
// masks of the glow variant, blend factors with and without dual-source
// blending, the cull modes with cull-all dropped at submission, and the
// vertex attributes by what the generators read.
#include "gxcore/pipeline/pipeline_state.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantor::gfx::gxcore {
namespace {

using wgpu::BlendFactor;
using wgpu::CompareFunction;

// Edits a copy of the template before the pipeline config is built from it, so values derived in
// make_pipeline_config see the edit. The parameter is a plain function pointer, so a lambda passed
// here must not capture.
PipelineConfig config_with(void (*edit)(ShaderConfig&)) {
  ShaderConfig shader = shader_config_template();
  edit(shader);
  return make_pipeline_config(shader, 1);
}

TEST(GxCorePipelineState, DepthCompareIsReversed) {
  // Indexed by the depth_func value 0 to 7. The four ordering compares are mirrored: value 1, less
  // on GX, becomes Greater, and value 6, greater or equal, becomes LessEqual. Never, Equal,
  // NotEqual and Always read the same in both directions and stay.
  const CompareFunction expected[8] = {CompareFunction::Never,     CompareFunction::Greater,
                                       CompareFunction::Equal,     CompareFunction::GreaterEqual,
                                       CompareFunction::Less,      CompareFunction::NotEqual,
                                       CompareFunction::LessEqual, CompareFunction::Always};
  for (uint8_t func = 0; func < 8; ++func) {
    PipelineConfig config = make_pipeline_config(shader_config_template(), 1);
    config.shader.depth_func = func;
    // The template leaves the test off, and then the function does not matter: even value 0, whose
    // table entry is Never, must give Always. Both fields are changed on the finished config, so
    // the compare has to be worked out from them at the call.
    EXPECT_EQ(gxcore_depth_compare(config), CompareFunction::Always) << "test off";
    config.shader.depth_test = 1;
    EXPECT_EQ(gxcore_depth_compare(config), expected[func]) << int(func);
  }
}

TEST(GxCorePipelineState, DepthWritesAndMasksOfTheGlowVariant) {
  const PipelineConfig config = config_with([](ShaderConfig& s) {
    s.depth_test = 1;
    s.depth_write = 1;
    s.color_write = 1;
    s.alpha_write = 1;
  });
  EXPECT_TRUE(gxcore_depth_writes(config));
  EXPECT_EQ(gxcore_color_write_mask(config), wgpu::ColorWriteMask::All);
  // The variant keeps colour writes but loses depth and alpha writes, so All shrinks to red, green
  // and blue although the source config has all four flags set.
  const PipelineConfig glow = glow_variant_of(config);
  EXPECT_FALSE(gxcore_depth_writes(glow));
  EXPECT_EQ(gxcore_color_write_mask(glow),
            wgpu::ColorWriteMask::Red | wgpu::ColorWriteMask::Green | wgpu::ColorWriteMask::Blue);
  // depth_write alone is not enough, as depth is written only with the test on too. The colour and
  // alpha flags keep their template values here, which give an empty mask.
  const PipelineConfig no_test = config_with([](ShaderConfig& s) { s.depth_write = 1; });
  EXPECT_FALSE(gxcore_depth_writes(no_test));
  EXPECT_EQ(gxcore_color_write_mask(no_test), wgpu::ColorWriteMask::None);
}

TEST(GxCorePipelineState, BlendFactors) {
  // The table for the source side without dual-source blending. Codes 2 and 3 name the colour of
  // the opposite side, so they are the destination colour here and turn into the source colour
  // once the second argument is true.
  const BlendFactor source[8] = {BlendFactor::Zero,     BlendFactor::One,
                                 BlendFactor::Dst,      BlendFactor::OneMinusDst,
                                 BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha,
                                 BlendFactor::DstAlpha, BlendFactor::OneMinusDstAlpha};
  for (uint8_t f = 0; f < 8; ++f) {
    EXPECT_EQ(gxcore_blend_factor(f, false, false), source[f]) << int(f);
  }
  EXPECT_EQ(gxcore_blend_factor(2, true, false), BlendFactor::Src);
  EXPECT_EQ(gxcore_blend_factor(3, true, false), BlendFactor::OneMinusSrc);
  // With the third argument true, codes 4 and 5 take alpha from the second source output, on
  // either side of the blend. Code 6 reads the alpha stored in the target and is not affected.
  EXPECT_EQ(gxcore_blend_factor(4, true, true), BlendFactor::Src1Alpha);
  EXPECT_EQ(gxcore_blend_factor(5, false, true), BlendFactor::OneMinusSrc1Alpha);
  EXPECT_EQ(gxcore_blend_factor(6, false, true), BlendFactor::DstAlpha);
}

TEST(GxCorePipelineState, BlendStateAndDualSource) {
  // The template has blending off, and a device with dual-source support does not create a blend
  // state by itself.
  EXPECT_FALSE(gxcore_blend_state(make_pipeline_config(shader_config_template(), 1), true));

  const PipelineConfig alpha_blend = config_with([](ShaderConfig& s) {
    s.blend_enable = 1;
    // Codes 4 and 5 give source alpha and one minus source alpha by the factor table, the usual
    // transparency blend.
    s.blend_src = 4;
    s.blend_dst = 5;
  });
  const auto blend = gxcore_blend_state(alpha_blend, false);
  ASSERT_TRUE(blend);
  EXPECT_EQ(blend->color.operation, wgpu::BlendOperation::Add);
  EXPECT_EQ(blend->color.srcFactor, BlendFactor::SrcAlpha);
  EXPECT_EQ(blend->color.dstFactor, BlendFactor::OneMinusSrcAlpha);
  EXPECT_EQ(blend->alpha.dstFactor, BlendFactor::OneMinusSrcAlpha);
  const auto glow = gxcore_blend_state(glow_variant_of(alpha_blend), false);
  ASSERT_TRUE(glow);
  // Zero for the source and One for the destination leave the target's alpha as it was, in step
  // with the glow variant's write mask, which has no alpha bit.
  EXPECT_EQ(glow->alpha.srcFactor, BlendFactor::Zero);
  EXPECT_EQ(glow->alpha.dstFactor, BlendFactor::One);

  // Subtract yields a blend state even though blend_enable is still off. ReverseSubtract computes
  // destination minus source, and the factors must not be the ones of a disabled blend.
  const PipelineConfig subtract = config_with([](ShaderConfig& s) { s.blend_subtract = 1; });
  const auto sub = gxcore_blend_state(subtract, false);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->color.operation, wgpu::BlendOperation::ReverseSubtract);
  EXPECT_EQ(sub->alpha.srcFactor, BlendFactor::One);

  // Destination alpha uses the second source only where the device has it.
  PipelineConfig dst_alpha = alpha_blend;
  dst_alpha.shader.dst_alpha = 1;
  EXPECT_TRUE(gxcore_dual_source(dst_alpha, true));
  EXPECT_FALSE(gxcore_dual_source(dst_alpha, false));
  EXPECT_EQ(gxcore_blend_state(dst_alpha, true)->color.srcFactor, BlendFactor::Src1Alpha);
  EXPECT_EQ(gxcore_blend_state(dst_alpha, false)->color.srcFactor, BlendFactor::SrcAlpha);
  // With ordinary blending off, the destination alpha setting still needs a blend state if the
  // second source is available. Without it there is nothing left to blend, so no state is
  // returned.
  dst_alpha.shader.blend_enable = 0;
  EXPECT_TRUE(gxcore_blend_state(dst_alpha, true));
  EXPECT_FALSE(gxcore_blend_state(dst_alpha, false));
}

TEST(GxCorePipelineState, CullModes) {
  const struct {
    // The cull_mode value as stored in the shader config. Value 3, cull all, has no WebGPU
    // counterpart: it maps to None, which alone would draw both faces, so a caller must also ask
    // gxcore_cull_drops_all and skip the draw.
    uint8_t gx;
    wgpu::CullMode mode;
    bool drops_all;
  } rows[] = {
      {0, wgpu::CullMode::None, false},
      {1, wgpu::CullMode::Back, false},
      {2, wgpu::CullMode::Front, false},
      {3, wgpu::CullMode::None, true},
  };
  for (const auto& row : rows) {
    PipelineConfig config = make_pipeline_config(shader_config_template(), 1);
    config.shader.cull_mode = row.gx;
    EXPECT_EQ(gxcore_cull_mode(config, false), row.mode) << int(row.gx);
    // A true second argument turns culling off for each of the four values, while the drop-all
    // answer takes no such argument and depends on the config alone.
    EXPECT_EQ(gxcore_cull_mode(config, true), wgpu::CullMode::None) << int(row.gx);
    EXPECT_EQ(gxcore_cull_drops_all(config), row.drops_all) << int(row.gx);
  }
}

TEST(GxCorePipelineState, VertexAttributes) {
  // Keeps the order in which the attributes are returned, so the comparisons below check their
  // sequence as well as which ones are present.
  auto locations = [](const ShaderConfig& s) {
    std::vector<uint32_t> out;
    for (const auto& a : gxcore_vertex_attributes(s)) out.push_back(a.shaderLocation);
    return out;
  };
  ShaderConfig s = shader_config_template();
  // These twelve are returned whatever the generators read; locations from 12 upwards are added on
  // demand.
  const std::vector<uint32_t> base = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(locations(s), base);
  const auto attrs = gxcore_vertex_attributes(s);
  // Two floats at offset 104 end at 112, which is where the first optional attribute, the normal,
  // begins.
  EXPECT_EQ(attrs[11].offset, 104u);
  EXPECT_EQ(attrs[11].format, wgpu::VertexFormat::Float32x2);

  s.vtx_normal = 1;
  s.vtx_binormal = 1;
  s.vtx_tangent = 1;
  EXPECT_EQ(locations(s), base);  // carried but unread
  s.num_texgens = 1;
  s.texgens[0].source = 1;  // a regular generator from the normal
  s.texgens[1].type = 1;    // emboss beyond the count: not examined
  // One regular generator with source 1 adds location 12 and nothing else, although binormal and
  // tangent are flagged as well. If the emboss entry at index 1 were counted, they would appear
  // too.
  std::vector<uint32_t> with_normal = base;
  with_normal.push_back(12);
  EXPECT_EQ(locations(s), with_normal);
  s.texgens[0].type = 1;  // emboss reads normal, binormal and tangent
  s.vtx_texmtx = 1;
  const auto all = gxcore_vertex_attributes(s);
  // Twelve base attributes plus normal, texture matrix indices, binormal and tangent make 16. This
  // is an ASSERT because the checks below index up to 15 and would read past a shorter vector.
  ASSERT_EQ(all.size(), 16u);
  // The offsets follow from the sizes: 112 plus 12 bytes is 124, plus 8 for the two integers is
  // 132, plus 12 is 144. The last attribute then ends at 156, which has to fit in the stride.
  EXPECT_EQ(all[12].offset, 112u);
  EXPECT_EQ(all[13].offset, 124u);
  EXPECT_EQ(all[13].format, wgpu::VertexFormat::Uint32x2);
  EXPECT_EQ(all[14].offset, 132u);
  EXPECT_EQ(all[15].offset, 144u);
  EXPECT_LE(all[15].offset + 12, kVertexStride);
}

}  // namespace
}  // namespace vantor::gfx::gxcore
