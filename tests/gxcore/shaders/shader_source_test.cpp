// The GXCore module generator: the module's frame and declarations for
// chosen records, and every record of the table building a pipeline on the
// software GPU with and without dual-source blending.
#include "gxcore/shaders/shader_source.h"

#include "tests/gxcore/shaders/config_table.h"
#include "tests/gxcore/shaders/module_fixture.h"

#include <gtest/gtest.h>

namespace vantor::gfx::gxcore {
namespace {

// Matches exact text, so spaces and line breaks in `part` count.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(GxCoreShaderSource, EveryTableRecordBuildsAPipeline) {
  // The option follows each device's own flag, so the module asks for dual-source blending just
  // where the device has it.
  for (gxcore_test::Gpu* g : {&gxcore_test::gpu(), &gxcore_test::dual_source_gpu()}) {
    ASSERT_TRUE(g->device) << "no WebGPU device";
    for (const gxcore_test::NamedConfig& row : gxcore_test::config_table()) {
      const std::string code =
          gxcore_shader_source(row.config, ShaderSourceOptions{.dual_source = g->dual_source});
      const gxcore_test::ModuleLayouts layouts = gxcore_test::module_layouts(g->device, row.config);
      int errors = 0;
      const wgpu::RenderPipeline pipeline =
          gxcore_test::module_pipeline(*g, row.config, code, layouts, errors);
      EXPECT_EQ(errors, 0) << row.name << " (dual source " << g->dual_source << ")\n" << code;
      EXPECT_TRUE(pipeline) << row.name;
    }
  }
}

TEST(GxCoreShaderSource, DeclaresLightsOnlyWhenUsed) {
  ShaderConfig plain = gxcore_test::base_config();
  plain.chan_ctrl_mask = 0;
  const std::string p = gxcore_shader_source(plain, false);
  EXPECT_FALSE(has(p, "struct Light"));
  EXPECT_FALSE(has(p, "lights:"));
  EXPECT_FALSE(has(p, "posttransformmatrices"));

  ShaderConfig dual = plain;
  // The channel mask is still 0 here, yet the lights come back with the post-transform matrices.
  // Member offsets in WGSL follow from the members before them, so leaving out the lights would
  // move the matrices to an earlier offset.
  dual.dual_tex = 1;
  dual.num_texgens = 1;
  const std::string d = gxcore_shader_source(dual, false);
  EXPECT_TRUE(has(d, "struct Light"));
  EXPECT_TRUE(has(d, "  lights: array<Light, 8>,\n  posttransformmatrices: array<vec4f, 64>,\n"));
}

TEST(GxCoreShaderSource, OneMapBindsAtZeroWhicheverMapItIs) {
  ShaderConfig config = gxcore_test::base_config();
  config.textured = 1;
  config.num_texgens = 1;
  config.stages[0].tex_enabled = 1;
  // Map 5 is the sole map, so its texture is declared as tex0 at binding 0, in line with
  // `layout_mask` in the fixture.
  config.stages[0].texmap = 5;
  const std::string one = gxcore_shader_source(config, false);
  EXPECT_TRUE(has(one, "@group(3) @binding(0) var tex0: texture_2d<f32>;"));
  EXPECT_FALSE(has(one, "var tex5"));
  // With two maps each keeps its own number: the texture sits at twice the map and the sampler one
  // after it, so map 3's texture is at 6 and map 5's sampler at 2 * 5 + 1 = 11.
  config.num_tev_stages = 2;
  config.stages[1].tex_enabled = 1;
  config.stages[1].texmap = 3;
  const std::string two = gxcore_shader_source(config, false);
  EXPECT_TRUE(has(two, "@group(3) @binding(6) var tex3: texture_2d<f32>;"));
  EXPECT_TRUE(has(two, "@group(3) @binding(11) var samp5: sampler;"));
  EXPECT_EQ(gxcore_texture_slot(config, 5), 5u);
}

TEST(GxCoreShaderSource, OutputLocationsFollowColourOne) {
  ShaderConfig simple = shader_config_template();
  simple.num_texgens = 2;
  simple.num_color_chans = 1;
  const std::string s = gxcore_shader_source(simple, false);
  EXPECT_FALSE(has(s, " color1: vec4f"));
  EXPECT_TRUE(has(s, "@location(1) uv0: vec3f"));
  // This texgen type brings in color1 although the channel count stays 1. color1 takes location 1
  // and pushes the texture coordinates up by one, so uv0 moves from 1 to 2.
  simple.texgens[1].type = 3;
  const std::string c1 = gxcore_shader_source(simple, false);
  EXPECT_TRUE(has(c1, "@location(1) color1: vec4f"));
  EXPECT_TRUE(has(c1, "@location(2) uv0: vec3f"));
  EXPECT_TRUE(has(c1, "@location(3) uv1: vec3f"));
}

TEST(GxCoreShaderSource, IndicesFromVertexDataAreClamped) {
  ShaderConfig config = gxcore_test::base_config();
  config.vtx_posmtx = 1;
  config.vtx_texmtx = 1;
  config.num_texgens = 5;
  // Bit 4 selects texgen 4, the last of the five. Matrix indices are packed four to a word, so its
  // index is byte 0 of the second word, hence `.y` and a shift of 0. A byte of 200 would be read
  // as 61.
  config.texmtx_from_vertex = 0x10;
  const std::string code = gxcore_shader_source(config, false);
  EXPECT_TRUE(has(code, "let posidx = min(in.posmtx, 61u);"));
  EXPECT_TRUE(has(code, "let ti4 = min((in.texmtxidx.y >> (8u * 0u)) & 0xFFu, 61u);"));
}

TEST(GxCoreShaderSource, DualSourceOnlyWithTheFeature) {
  ShaderConfig config = gxcore_test::base_config();
  config.dst_alpha = 1;
  const std::string with = gxcore_shader_source(config, true);
  // WGSL requires enable directives ahead of all declarations; here the directive must open the
  // module's second line.
  EXPECT_EQ(with.find("enable dual_source_blending;"), with.find('\n') + 1);
  EXPECT_TRUE(has(with, "@blend_src(1)"));
  const std::string without = gxcore_shader_source(config, false);
  // Using @blend_src without the enable directive does not compile, so both have to be absent
  // together.
  EXPECT_FALSE(has(without, "dual_source_blending"));
  EXPECT_FALSE(has(without, "@blend_src"));
  // Without a second blend source, the text takes an alpha from the constants instead, scaled from
  // 0-255 to 0-1: 51 gives 0.2.
  EXPECT_TRUE(has(without, "f32(psc.alpha_ref.w) / 255.0"));
}

}  // namespace
}  // namespace vantor::gfx::gxcore
