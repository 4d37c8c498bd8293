// The TEV combiner, alpha test and fog texts: golden excerpts, and their
// integer arithmetic run on the software GPU in a compute harness that
// declares the registers and constants the fragment stage has.
#include "gxcore/shaders/tev_text.h"

#include "tests/support/gpu_fixture.h"

#include <gtest/gtest.h>

#include <format>

namespace vantor::gfx::gxcore {
namespace {

// The stage's registers as private variables, so the generated texts run as
// they stand; the harness writes prev (and a flag) to the output buffer.
constexpr const char* kHarnessHead = R"(
struct Psc {
  alpha_ref: vec4i,
  fogcolor: vec4i,
  fogi: vec4i,
  fogf: vec4f,
  fogrange: array<vec4f, 3>,
  efbscale: vec4f,
  zslope: vec4f,
};
struct In { pos: vec4f };
@group(0) @binding(0) var<storage, read_write> out: array<i32>;
var<private> psc: Psc;
var<private> prev: vec4i;
var<private> c0: vec4i;
var<private> c1: vec4i;
var<private> c2: vec4i;
var<private> tevin_a: vec4i;
var<private> tevin_b: vec4i;
var<private> tevin_c: vec4i;
var<private> tevin_d: vec4i;
var<private> passed: i32 = 1;
)";

std::vector<int32_t> run(const std::string& setup, const std::string& body) {
  std::string code = kHarnessHead;
  code += "fn stage(in: In) {\n" + body + "\n}\n";
  code += "@compute @workgroup_size(1) fn main() {\n  var in: In;\n" + setup +
          "\n  stage(in);\n  out[0] = prev.r; out[1] = prev.g; out[2] = prev.b; out[3] = prev.a; out[4] = "
          "passed;\n}\n";
  const int errors = gxcore_test::g_device_errors.load();
  std::vector<int32_t> values = gxcore_test::run_compute(code, 5);
  EXPECT_EQ(gxcore_test::g_device_errors.load(), errors) << code;
  return values;
}

TEST(GxCoreTevText, GoldenExcerpts) {
  EXPECT_EQ(
      gxcore_tev_regular_expr(TevHalf::Alpha, 0, 0, 0),
      "((tevin_d.a) + ((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) + "
      "128) >> 8u))");
  EXPECT_EQ(
      gxcore_tev_regular_expr(TevHalf::Color, 1, 2, 3),
      "(((tevin_d.rgb - 128) - (((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + "
      "(tevin_c.rgb >> vec3u(7u)))) >> vec3u(8u))) >> vec3u(1u))");
  EXPECT_EQ(gxcore_tev_compare_expr(TevHalf::Alpha, 1, 0),
            "(tevin_d.a + select(0, tevin_c.a, (tevin_a.r == tevin_b.r)))");
  ShaderConfig config = shader_config_template();
  EXPECT_EQ(gxcore_alpha_test_text(config), "if (!( (true) && (true) )) { discard; }");
  config.alpha_func0 = 0;
  config.alpha_func1 = 4;
  config.alpha_logic = 3;
  EXPECT_EQ(gxcore_alpha_test_text(config), "if (!( (false) == (prev.a > psc.alpha_ref.y) )) { discard; }");
  EXPECT_EQ(gxcore_konst_color_text(1), "vec3i(223,223,223)");
  EXPECT_EQ(gxcore_konst_color_text(13), "psc.kcolors[1].rgb");
  EXPECT_EQ(gxcore_konst_color_text(22), "psc.kcolors[2].ggg");
  EXPECT_EQ(gxcore_konst_alpha_text(13), "0");
  EXPECT_EQ(gxcore_konst_alpha_text(31), "psc.kcolors[3].a");
  EXPECT_STREQ(gxcore_tev_color_input(99), "vec3i(0,0,0)");
  EXPECT_STREQ(gxcore_tev_alpha_input(7), "0");
}

// Each row runs one stage's colour half on (a, b, c, d) and reads prev.r.
TEST(GxCoreTevText, CombinerArithmeticOnTheGpu) {
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  const struct {
    const char* what;
    int a, b, c, d;
    uint8_t bias, op, clamp, scale;
    int expected;
  } rows[] = {
      {"c = 255 counts as one", 0, 255, 255, 0, 0, 0, 1, 0, 255},
      {"add rounds with 128", 0, 100, 128, 0, 0, 0, 1, 0, 50},
      {"subtract rounds with 127", 0, 100, 128, 200, 0, 1, 1, 0, 150},
      {"times two", 0, 100, 128, 10, 0, 0, 1, 1, 121},
      {"times four", 0, 60, 255, 1, 0, 0, 1, 2, 244},
      {"half drops the rounding", 0, 100, 128, 10, 0, 0, 1, 3, 30},
      {"plus half", 0, 0, 0, 10, 1, 0, 1, 0, 138},
      {"minus half clamps", 0, 0, 0, 10, 2, 0, 1, 0, 0},
      {"minus half unclamped", 0, 0, 0, 10, 2, 0, 0, 0, -118},
      {"unclamped range keeps 1023", 0, 255, 255, 1000, 0, 0, 0, 0, 1023},
      {"clamped to 255", 0, 255, 255, 1000, 0, 0, 1, 0, 255},
      {"compare R8 greater", 10, 5, 77, 3, 3, 0, 1, 0, 80},
      {"compare R8 greater fails", 5, 5, 77, 3, 3, 0, 1, 0, 3},
      {"compare R8 equal", 5, 5, 77, 3, 3, 1, 1, 0, 80},
      {"compare per channel", 9, 4, 20, 1, 3, 0, 1, 3, 21},
  };
  for (const auto& row : rows) {
    TevStageConfig stage{};
    stage.color_bias = row.bias;
    stage.color_op = row.op;
    stage.color_clamp = row.clamp;
    stage.color_scale = row.scale;
    const std::string setup = std::format(
        "  tevin_a = vec4i({0},{0},{0},0); tevin_b = vec4i({1},{1},{1},0); tevin_c = vec4i({2},{2},{2},0); "
        "tevin_d = vec4i({3},{3},{3},0);",
        row.a, row.b, row.c, row.d);
    const std::vector<int32_t> v = run(setup, gxcore_tev_stage_half(TevHalf::Color, stage));
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0], row.expected) << row.what;
    EXPECT_EQ(v[1], row.expected) << row.what;
  }
}

// Two stages: the second reads prev as the first wrote it, beyond 0-255 when
// the first does not clamp; the alpha half lands in its own destination.
TEST(GxCoreTevText, StagesChainThroughTheirDestinations) {
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  TevStageConfig first{};  // prev.rgb = d + 128, unclamped
  first.color_bias = 1;
  TevStageConfig second{};  // c1.a = d + lerp, clamped
  second.alpha_clamp = 1;
  second.alpha_dest = 2;
  const std::string body =
      "  tevin_d = vec4i(1000, 1000, 1000, 40);\n  " + gxcore_tev_stage_half(TevHalf::Color, first) +
      "\n  tevin_d = vec4i(prev.rgb, 250); tevin_a = vec4i(0); tevin_b = vec4i(0, 0, 0, 100); "
      "tevin_c = vec4i(0, 0, 0, 255);\n  " +
      gxcore_tev_stage_half(TevHalf::Alpha, second) + "\n  prev = vec4i(prev.rgb, c1.a);";
  const std::vector<int32_t> v = run("", body);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0], 1023);  // 1128 held at the 11-bit top
  EXPECT_EQ(v[3], 255);   // 250 + 100, clamped in c1
}

TEST(GxCoreTevText, AlphaTestOnTheGpu) {
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  const struct {
    uint8_t func0, func1, logic;
    int alpha, ref0, ref1;
    bool passes;
  } rows[] = {
      {7, 7, 0, 0, 0, 0, true},        // never written: every fragment passes
      {0, 7, 0, 100, 0, 0, false},     // NEVER && ALWAYS
      {0, 7, 1, 100, 0, 0, true},      // NEVER || ALWAYS
      {4, 1, 0, 100, 50, 200, true},   // a > 50 && a < 200
      {4, 1, 0, 250, 50, 200, false},  //
      {2, 2, 2, 100, 100, 7, true},    // XOR of equal and not equal
      {6, 3, 3, 100, 100, 99, false},  // XNOR of true and false
      {9, 9, 0, 1, 0, 0, true},        // out-of-table compares pass
  };
  for (const auto& row : rows) {
    ShaderConfig config = shader_config_template();
    config.alpha_func0 = row.func0;
    config.alpha_func1 = row.func1;
    config.alpha_logic = row.logic;
    std::string test = gxcore_alpha_test_text(config);
    const std::string discard = "{ discard; }";
    test.replace(test.find(discard), discard.size(), "{ passed = 0; }");
    const std::string setup = std::format("  prev = vec4i(0, 0, 0, {}); psc.alpha_ref = vec4i({}, {}, 0, 0);",
                                          row.alpha, row.ref0, row.ref1);
    const std::vector<int32_t> v = run(setup, test);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[4], row.passes ? 1 : 0) << int(row.func0) << " " << int(row.func1) << " " << int(row.logic);
  }
}

TEST(GxCoreTevText, FogOnTheGpu) {
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  const std::string colour = "  prev = vec4i(200, 0, 100, 77); psc.fogcolor = vec4i(0, 255, 0, 0);";
  const struct {
    const char* what;
    uint8_t type, ortho, range;
    std::string setup;
    int r, g, b;
  } rows[] = {
      // Linear, orthographic: z 0.5 gives ze 0.5 and an even 8.8 blend.
      {"linear", 2, 1, 0, "  in.pos = vec4f(0.0, 0.0, 0.5, 1.0); psc.fogf = vec4f(1.0, 0.0, 0.0, 0.0);", 100,
       127, 50},
      {"linear below C", 2, 1, 0,
       "  in.pos = vec4f(0.0, 0.0, 0.5, 1.0); psc.fogf = vec4f(1.0, 0.75, 0.0, 0.0);", 200, 0, 100},
      // exp: 1 - 2^-4 = 0.9375, ifog 240.
      {"exp", 4, 1, 0, "  in.pos = vec4f(0.0, 0.0, 0.5, 1.0); psc.fogf = vec4f(1.0, 0.0, 0.0, 0.0);", 12, 239,
       6},
      // The range fog's centre: factor k9 alone, the eleventh float unread.
      {"range centre", 2, 1, 1,
       "  in.pos = vec4f(320.0, 0.0, 0.5, 1.0); psc.fogf = vec4f(1.0, 0.0, 0.0, 640.0);"
       " psc.fogrange[2] = vec4f(1.0, 0.5, 99.0, 99.0);",
       100, 127, 50},
      // Perspective: A * 2^24 / (B - (z >> shift)) with B 2^24 and z 2^23.
      {"perspective", 2, 0, 0,
       "  in.pos = vec4f(0.0, 0.0, 0.5, 1.0); psc.fogf = vec4f(0.25, 0.0, 0.0, 0.0);"
       " psc.fogi = vec4i(0, 16777216, 0, 0);",
       100, 127, 50},
  };
  for (const auto& row : rows) {
    ShaderConfig config = shader_config_template();
    config.fog_type = row.type;
    config.fog_ortho = row.ortho;
    config.fog_range = row.range;
    std::string fog;
    gxcore_fog_source(fog, config);
    const std::vector<int32_t> v = run(colour + row.setup, fog);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0], row.r) << row.what;
    EXPECT_EQ(v[1], row.g) << row.what;
    EXPECT_EQ(v[2], row.b) << row.what;
    EXPECT_EQ(v[3], 77) << row.what;
  }
  std::string none;
  gxcore_fog_source(none, shader_config_template());
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace vantor::gfx::gxcore
