// The generated WGSL: golden excerpts of the TEV combiner, fog and the
// alpha test folded at generation, the bindings and vertex outputs a shader
// declares, a texture input without a texture, and the generator's fatal
// table misses.
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "gfx/log.h"
#include "gx/shader/gx_shader.h"
#include "tests/gx/shader/shader_fixture.h"

namespace {

using namespace gx_shader_test;
using vantor::gx::generate_gx_wgsl;

// Filled by capture, which has no user pointer to carry a test's own list; the fixture empties it
// so that counts start at zero in each test.
std::vector<std::string> g_warnings;
// The text is built from pointer and length, so it doesn't depend on a terminator. Levels other
// than Warning are dropped.
void capture(vantor::LogLevel level, const char*, const char* message, uint32_t length) {
  if (level == vantor::LogLevel::Warning) g_warnings.emplace_back(message, length);
}

class WgslTest : public testing::Test {
 protected:
  WgslTest() {
    g_warnings.clear();
    vantor::set_log_settings(capture, vantor::LogLevel::Debug);
  }
  // Removes the callback so that messages logged after this test don't land in g_warnings.
  ~WgslTest() override { vantor::set_log_settings(nullptr, vantor::LogLevel::Debug); }
};

TEST_F(WgslTest, TheCombinerMixesWrappedInputs) {
  ShaderConfig c = triangle_config();
  sample_texture0(c);
  // With a, b and c at zero the mix is zero and the sampled colour comes through as d. Only a, b
  // and c are wrapped; d is added as it is, and the clamp then holds the sum to 0..1.
  colour_inputs(c.tevStages[0], ZERO, ZERO, ZERO, TEXC);
  std::string wgsl = generate_gx_wgsl(c);
  EXPECT_TRUE(contains(
      wgsl,
      "\n    prev = vec4f(clamp(((mix(tev_overflow_vec3f(vec3f(0.0)), tev_overflow_vec3f(vec3f(0.0)), "
      "tev_overflow_vec3f(vec3f(0.0))) + sampled0.rgb)), vec3f(0.0), vec3f(1.0)), prev.a);"))
      << wgsl;

  // A reference into c: the second half changes the same configuration, so the texture set up
  // above stays in place.
  TevStage& t = c.tevStages[0];
  colour_inputs(t, ONE, HALF, C0, CPREV);
  // Op 1 negates the mix, bias 2 subtracts 0.5, scale 1 doubles, and without the clamp the range
  // is -4..4. With tevreg0 at 0 and prev at 1 the mix is 1, so (-1 + 1 - 0.5) * 2 = -1, which a
  // 0..1 clamp would have lost.
  t.colorOp = 1;
  t.colorBias = 2;
  t.colorScale = 1;
  t.colorClamp = 0;
  t.colorOutReg = 1;
  wgsl = generate_gx_wgsl(c);
  EXPECT_TRUE(contains(
      wgsl,
      "tevreg0 = vec4f(clamp(((-mix(tev_overflow_vec3f(vec3f(1.0)), tev_overflow_vec3f(vec3f(0.5)), "
      "tev_overflow_vec3f(tevreg0.rgb)) + prev.rgb) - 0.5) * 2.0, vec3f(-4.0), vec3f(4.0)), tevreg0.a);"))
      << wgsl;
  // The shader's result is read from prev, so a last stage that writes another register needs this
  // copy. Only rgb moves, because the alpha half still wrote prev.
  EXPECT_TRUE(contains(wgsl, "\n    prev = vec4f(tevreg0.rgb, prev.a);"))
      << "the last stage's register copied out";
  // The stage reads C0 before anything writes it, so the register must start from the uniform,
  // which in turn needs the field checked next.
  EXPECT_TRUE(contains(wgsl, "\n    var tevreg0 = ubuf.tevreg0;"));
  EXPECT_TRUE(contains(wgsl, "\n    tevreg0: vec4f,"));
}

TEST_F(WgslTest, CompareOps) {
  const struct {
    uint32_t op;
    // Op 8 compares red alone, 11 compares red and green as one 16-bit number, and 15 compares
    // channel by channel. For 11, a = 1.0 gives 255 + 255 * 256 = 65535. The rounding brings the
    // floats back to whole 8-bit steps, without which equality could miss.
    const char* colour;
  } cases[] = {
      {8,
       "select(vec3f(0.0), vec3f(0.5), round(vec3f(1.0).r * 255.0) > round(prev.rgb.r * 255.0)) + "
       "vec3f(0.0)"},
      {11,
       "round(dot(vec3f(1.0).rg * 255.0, vec2f(1.0, 256.0))) == round(dot(prev.rgb.rg * 255.0, vec2f(1.0, "
       "256.0)))"},
      {15, "round(vec3f(1.0) * 255.0) == round(prev.rgb * 255.0)"},
  };
  for (const auto& k : cases) {
    ShaderConfig c = triangle_config();
    TevStage& t = c.tevStages[0];
    // a and b are the values compared, c is the result when the comparison holds, and d is added
    // either way: here 0.5 or 0, plus 0.
    colour_inputs(t, ONE, CPREV, HALF, ZERO);
    alpha_inputs(t, APREV, AZERO, AZERO, AZERO);
    t.colorOp = k.op;
    t.alphaOp = k.op;
    const std::string wgsl = generate_gx_wgsl(c);
    EXPECT_TRUE(contains(wgsl, k.colour)) << k.op << wgsl;
    // Alpha has one channel, so the choice of channels falls away and the op's parity decides: 8
    // is even and tests greater, 11 and 15 are odd and test equal.
    EXPECT_TRUE(contains(wgsl, k.op % 2 == 1 ? "round(prev.a * 255.0) == round(0.0 * 255.0)"
                                             : "round(prev.a * 255.0) > round(0.0 * 255.0)"))
        << "alpha compares its 8-bit values " << k.op;
  }
}

TEST_F(WgslTest, TheAlphaTestIsFoldedAtGeneration) {
  const struct {
    // Ops 0 to 3 are and, or, xor and xnor. A side with a known answer folds away: comparison 7
    // always passes, 0 never does, >= 0 always holds and > 255 or < 0 never can for an 8-bit
    // value. So "== 5 xnor true" is just "== 5", while "== 5 xor true" is its negation, written
    // with a second "!".
    uint32_t comp0, ref0, op, comp1, ref1;
    const char* expected;  // null: no alpha test code
  } cases[] = {
      {4, 0, 0, 7, 0, "\n    if (!(alphaCompare > 0u)) { discard; }"},
      {0, 9, 1, 4, 255, "\n    // alpha test: never passes\n    discard;"},
      {1, 0, 2, 1, 0, "\n    // alpha test: never passes\n    discard;"},
      {7, 1, 3, 7, 2, nullptr},
      {2, 5, 3, 6, 0, "\n    if (!(alphaCompare == 5u)) { discard; }"},
      {2, 5, 2, 6, 0, "\n    if (!!(alphaCompare == 5u)) { discard; }"},
      {5, 1, 0, 3, 200, "\n    if (!((alphaCompare != 1u) && (alphaCompare <= 200u))) { discard; }"},
  };
  for (const auto& k : cases) {
    ShaderConfig c = triangle_config();
    c.alphaCompare.comp0 = k.comp0;
    c.alphaCompare.ref0 = static_cast<uint8_t>(k.ref0);
    c.alphaCompare.op = k.op;
    c.alphaCompare.comp1 = k.comp1;
    c.alphaCompare.ref1 = static_cast<uint8_t>(k.ref1);
    const std::string wgsl = generate_gx_wgsl(c);
    if (k.expected == nullptr) {
      // The never-passes case also writes the words "alpha test" in a shader comment, so this
      // rules out both forms.
      EXPECT_FALSE(contains(wgsl, "alpha test")) << wgsl;
      EXPECT_FALSE(contains(wgsl, "discard"));
    } else {
      EXPECT_TRUE(contains(wgsl, k.expected)) << k.comp0 << " " << k.op << " " << k.comp1 << wgsl;
    }
    // The value is declared just where the test reads it: an unconditional discard needs none. The
    // null check comes first because contains would otherwise get a null string.
    EXPECT_EQ(contains(wgsl, "let alphaCompare"),
              k.expected != nullptr && contains(k.expected, "alphaCompare"));
  }
}

// The eye's depth under each projection: perspective from a / (b - z), an
// orthographic one linear in the screen's depth.
TEST_F(WgslTest, FogAndTheOverflowWrapOfTheOutput) {
  ShaderConfig o = triangle_config();
  // Type 14 gives the curve 2^(-8 * (1 - fogF)): 1 at fogF = 1 and 1/256 at fogF = 0. The
  // projection changes only how fogF is found.
  o.fogType = 14;
  o.fogOrtho = 1;
  EXPECT_TRUE(contains(generate_gx_wgsl(o),
                       "\n    var fogF = clamp(ubuf.fog.a * (1.0 - in.pos.z) - ubuf.fog.c, 0.0, 1.0);"
                       "\n    let fogZ = exp2(-8.0 * (1.0 - fogF));"));
  ShaderConfig c = triangle_config();
  c.fogType = 14;
  const std::string wgsl = generate_gx_wgsl(c);
  EXPECT_TRUE(
      contains(wgsl,
               "\n    var fogF = clamp(ubuf.fog.a / (ubuf.fog.b - (1.0 - in.pos.z)) - ubuf.fog.c, 0.0, 1.0);"
               "\n    let fogZ = exp2(-8.0 * (1.0 - fogF));"));
  EXPECT_TRUE(contains(wgsl, "\nstruct Fog {"));
  EXPECT_TRUE(contains(wgsl, "\n    fog: Fog,"));
  // The wrap has to follow the fog blend so that it acts on the fogged colour.
  EXPECT_LT(wgsl.find("ubuf.fog.color.rgb"), wgsl.find("\n    prev = tev_overflow_vec4f(prev);"));
}

TEST_F(WgslTest, BindingsAndVertexOutputs) {
  ShaderConfig c = triangle_config(RASC);
  c.tevStages[0].channelId = 1;  // COLOR1
  std::string wgsl = generate_gx_wgsl(c);
  EXPECT_FALSE(contains(wgsl, "@group(2)")) << "nothing sampled";
  // Locations count the outputs in use, so channel 1 on its own still gets location 0.
  EXPECT_TRUE(contains(wgsl, "\n    @location(0) cc1: vec4f,"));
  // Channel 1, then coordinates 0 and 3: one sequence from 0.
  ShaderConfig two = triangle_config(RASC);
  two.tevStages[0].channelId = 1;
  two.attrs[13] = {1, 2, 4, 12, 0, 0, 0, 0};
  // The 12-byte position is followed by two 4-byte coordinates at offset 12, hence 12 + 8 = 20.
  two.vtxStride = 20;
  two.tcgs[0].src = 4;
  two.tcgs[3].src = 4;
  // Type 0 yields three components, so the fragment stage must divide by z; coordinate 0 keeps the
  // two-component form.
  two.tcgs[3].type = 0;
  two.tevStageCount = 2;
  colour_inputs(two.tevStages[1], ZERO, ZERO, ZERO, TEXC);
  two.tevStages[1].texCoord = 3;
  two.tevStages[1].texMap = 1;
  two.tevStages[0].texCoord = 0;
  two.tevStages[0].texMap = 0;
  // Stage 0 has to read its texture too, so that coordinate 0 gets an output ahead of coordinate
  // 3.
  two.tevStages[0].colorA = TEXC;
  wgsl = generate_gx_wgsl(two);
  EXPECT_TRUE(contains(
      wgsl,
      "\n    @location(0) cc1: vec4f,\n    @location(1) tex0_uv: vec2f,\n    @location(2) tex3_uvw: vec3f,"))
      << wgsl;
  // Each map takes a pair of bindings, texture then sampler, so map 1 sits at 2 and 3.
  EXPECT_TRUE(contains(
      wgsl,
      "\n@group(2) @binding(2) var tex1: texture_2d<f32>;\n@group(2) @binding(3) var tex1_samp: sampler;"));
  EXPECT_TRUE(contains(wgsl, "\n    let tex3_uv = in.tex3_uvw.xy / in.tex3_uvw.z;"));
  EXPECT_EQ(vantor::gx::gx_shader_label(0x1f), "GX Shader 1f");
}

TEST_F(WgslTest, ATextureInputWithoutATextureReadsWhiteOnce) {
  ShaderConfig c = triangle_config();
  c.tevStageCount = 2;
  // No sample_texture0 call here: the texture inputs stay without a map. Three inputs over two
  // stages read one, yet a single warning is expected.
  colour_inputs(c.tevStages[0], ZERO, ZERO, ZERO, TEXC);
  alpha_inputs(c.tevStages[0], AZERO, AZERO, AZERO, ATEX);
  colour_inputs(c.tevStages[1], TEXA, ZERO, ZERO, CPREV);
  const std::string wgsl = generate_gx_wgsl(c);
  EXPECT_TRUE(contains(wgsl, "tev_overflow_vec3f(vec3f(0.0))) + vec3f(1.0))")) << wgsl;
  EXPECT_TRUE(contains(wgsl, "+ 1.0)), 0.0, 1.0);")) << wgsl;
  EXPECT_FALSE(contains(wgsl, "sampled"));
  EXPECT_EQ(g_warnings.size(), 1u) << "one line for the configuration";
}

TEST_F(WgslTest, LinesAndPointsAreQuadsByInstance) {
  for (uint32_t mode : {1u, 3u}) {
    ShaderConfig c = triangle_config();
    c.primitiveMode = static_cast<uint8_t>(mode);
    const std::string wgsl = generate_gx_wgsl(c);
    EXPECT_TRUE(contains(wgsl, "@builtin(instance_index) iidx: u32")) << mode;
    EXPECT_TRUE(contains(wgsl,
                         "\n    line_width: f32,\n    line_aspect_y: f32,\n    line_tex_offset: f32,"
                         "\n    line_texcoord_mask: u32,\n    proj: mat4x4f,"));
    // A line's instance covers two vertices, so instance 3 starts at vertex 6; a point's instance
    // number is its vertex number.
    EXPECT_TRUE(contains(wgsl, mode == 1 ? "let vidx_a = iidx * 2u;" : "let in_vidx = iidx;"));
    EXPECT_TRUE(contains(wgsl, "ubuf.vtx_start + in_vidx * 12u + 0u") || mode == 1);
  }
}

TEST(WgslDeathTest, ValuesOutsideTheTablesAreFatal) {
  vantor::set_log_settings(nullptr, vantor::LogLevel::Debug);
  ShaderConfig c = triangle_config();
  // The stage must read the constant for kaSel to matter, so the input is set along with the bad
  // selector.
  c.tevStages[0].alphaD = AKONST;
  c.tevStages[0].kaSel = 9;
  EXPECT_DEATH(generate_gx_wgsl(c), "invalid kaSel 9");
  ShaderConfig k = triangle_config(KONST);
  k.tevStages[0].kcSel = 9;
  EXPECT_DEATH(generate_gx_wgsl(k), "invalid kcSel 9");
  ShaderConfig f = triangle_config();
  f.fogType = 3;
  EXPECT_DEATH(generate_gx_wgsl(f), "invalid fog type 3");
  ShaderConfig p = triangle_config();
  p.attrs[9].type = 0;
  EXPECT_DEATH(generate_gx_wgsl(p), "unmapped vtx attr 9");
}

}  // namespace
