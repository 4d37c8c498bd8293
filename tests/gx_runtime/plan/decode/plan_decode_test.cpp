// Register decoders, transform constants and TMEM bookkeeping of the draw plan.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gx_runtime/plan/decode/plan_decode.h"
#include "gx_runtime/plan/decode/plan_geometry.h"
#include "gx_runtime/plan/decode/plan_tmem.h"

namespace gxruntime::plan {
namespace {

// Each test hands the planner's decoders hand-packed register words or small float arrays and
// checks the decoded fields, so the expected numbers also record the bit layouts. Scissor corners
// go through scissor_reg, which puts x at bit 12 and y at bit 0; the other registers are packed
// inline with shifts. Many decoders take a written flag beside the value, and the tests check that
// an unwritten register gives defaults whatever its bits hold. The tests stand alone except for
// two kinds of state: the EFB scale is shared and must be put back after use, and the TMEM region
// pairs are filled, fitted and then compared in that order.
uint32_t scissor_reg(uint32_t x, uint32_t y) { return (x << 12) | y; }

TEST(PlanScissor, OffsetBoxCoversTheWholeEfb) {
  ScissorRect rects[8];
  // Corners are inclusive and the offset is stored halved: 0x2ACAB holds 171 in each ten-bit
  // field, so the origin is 342. The box is then 981 - 342 + 1 = 640 wide and 869 - 342 + 1 = 528
  // high, which gives exclusive ends of 640 and 528.
  ASSERT_EQ(gxcore_scissor_rects(scissor_reg(342, 342), scissor_reg(981, 869), 0x2ACAB, rects, 8), 1);
  EXPECT_EQ(rects[0].x0, 0);
  EXPECT_EQ(rects[0].y0, 0);
  EXPECT_EQ(rects[0].x1, 640);
  EXPECT_EQ(rects[0].y1, 528);
  EXPECT_EQ(rects[0].origin_x, 342);
  EXPECT_EQ(rects[0].origin_y, 342);
}

// Origins repeat every 1024 pixels, so one box can be seen from several of them. Each span is the
// box minus the origin, clamped to [0, 640), with an exclusive end: 1050 - 1024 + 1 = 27.
TEST(PlanScissor, BoxAcrossAWrapGivesOnePiecePerOrigin) {
  ScissorSpan spans[9];
  // Offset 0: 1000..1050 lies past the EFB at origin 0 and at [0, 27) seen
  // from origin 1024.
  ASSERT_EQ(gxcore_scissor_spans(1000, 1050, 0, 640, spans), 1);
  EXPECT_EQ(spans[0].origin, 1024);
  EXPECT_EQ(spans[0].start, 0);
  EXPECT_EQ(spans[0].end, 27);
  // 0..2047 with offset 300: pieces from origins 300 and 1324, in that order.
  ASSERT_EQ(gxcore_scissor_spans(0, 2047, 300, 640, spans), 2);
  EXPECT_EQ(spans[0].origin, 300);
  EXPECT_EQ(spans[0].start, 0);
  EXPECT_EQ(spans[0].end, 640);
  EXPECT_EQ(spans[1].origin, 1324);
  EXPECT_EQ(spans[1].end, 640);

  ScissorRect rects[8];
  // Offset 150 sets only the x field, which doubles to 300; y keeps origin 0. Two x spans times
  // one y span make two rectangles, and the inclusive bottom edge 100 becomes y1 = 101.
  ASSERT_EQ(gxcore_scissor_rects(scissor_reg(0, 0), scissor_reg(2047, 100), 150, rects, 8), 2);
  EXPECT_EQ(rects[0].origin_x, 300);
  EXPECT_EQ(rects[1].origin_x, 1324);
  EXPECT_EQ(rects[1].y1, 101);
  // The capacity bounds the rectangles written.
  EXPECT_EQ(gxcore_scissor_rects(scissor_reg(0, 0), scissor_reg(2047, 100), 150, rects, 1), 1);
}

TEST(PlanScissor, EmptyInvertedOrMissingOutputGivesNone) {
  ScissorRect rects[4];
  // A right edge one below the left is an empty box, not a one-pixel one, because the edges are
  // inclusive. The next line does the same for y.
  EXPECT_EQ(gxcore_scissor_rects(scissor_reg(10, 10), scissor_reg(9, 20), 0, rects, 4), 0);
  EXPECT_EQ(gxcore_scissor_rects(scissor_reg(10, 10), scissor_reg(20, 9), 0, rects, 4), 0);
  EXPECT_EQ(gxcore_scissor_rects(scissor_reg(0, 0), scissor_reg(20, 20), 0, nullptr, 4), 0);
  EXPECT_EQ(gxcore_scissor_rects(scissor_reg(0, 0), scissor_reg(20, 20), 0, rects, 0), 0);
}

TEST(PlanDecode, TexcoordScale) {
  // The low 16 bits hold size minus one, so 0xFF gives 256 and 0x1F gives 32. Bit 16 is the bias
  // and bit 17 the cylindrical flag in both registers; bits 18 and 19 of the S register are the
  // line and point offset flags.
  TexcoordScale s = gxcore_texcoord_scale(0xF00FF, true, 0x3001F, true);
  EXPECT_EQ(s.written, 1);
  EXPECT_EQ(s.s_size, 256);
  EXPECT_EQ(s.t_size, 32);
  EXPECT_EQ(s.s_bias, 1);
  EXPECT_EQ(s.s_cylindrical, 1);
  EXPECT_EQ(s.line_offset, 1);
  EXPECT_EQ(s.point_offset, 1);
  EXPECT_EQ(s.t_bias, 1);
  EXPECT_EQ(s.t_cylindrical, 1);
  // The T register carries 0xFFFF but is not marked written, so its size stays at the default 1
  // instead of wrapping like S.
  s = gxcore_texcoord_scale(0xFFFF, true, 0xFFFF, false);
  EXPECT_EQ(s.s_size, 0);  // the 16-bit size wraps
  EXPECT_EQ(s.t_size, 1);
  s = gxcore_texcoord_scale(0, false, 0, false);
  EXPECT_EQ(s.written, 0);
  EXPECT_EQ(s.s_size, 1);
}

TEST(PlanDecode, LinePointSizeAndOffsetMasks) {
  uint32_t bp[256] = {};
  uint8_t written[256] = {};
  LinePointSize d = gxcore_line_point_size(0, false, bp, written, 8);
  EXPECT_FLOAT_EQ(d.half_line_width, 0.5f);
  EXPECT_FLOAT_EQ(d.half_point_size, 0.5f);
  EXPECT_EQ(d.line_offset_mask, 0);
  // Each coordinate's S register is two above the last, from 0x30. Bit 18 here sets bit 0 of the
  // line mask, and bit 19 in 0x32 sets bit 1 of the point mask.
  bp[0x30] = 1u << 18;
  written[0x30] = 1;
  bp[0x32] = 1u << 19;
  written[0x32] = 1;
  bp[0x34] = 3u << 18;  // beyond the coordinate count
  written[0x34] = 1;
  // Sizes come out as the code over twelve: 24 gives a half width of 2 and 36 a half size of 3.
  // The offset fields are codes, not amounts: 3 stands for 0.25 and 5 for 1.0.
  uint32_t reg = 24u | (36u << 8) | (3u << 16) | (5u << 19) | (1u << 22);
  d = gxcore_line_point_size(reg, true, bp, written, 2);
  EXPECT_FLOAT_EQ(d.half_line_width, 2.0f);
  EXPECT_FLOAT_EQ(d.half_point_size, 3.0f);
  EXPECT_FLOAT_EQ(d.line_tex_offset, 0.25f);
  EXPECT_FLOAT_EQ(d.point_tex_offset, 1.0f);
  EXPECT_EQ(d.line_aspect, 1);
  EXPECT_EQ(d.line_offset_mask, 0x1);
  EXPECT_EQ(d.point_offset_mask, 0x2);
}

TEST(PlanDecode, PeControlAndDepthModes) {
  PeControl pe = gxcore_pe_control(0x5 | (0x3 << 3) | (1 << 6), true);
  EXPECT_EQ(pe.written, 1);
  EXPECT_EQ(pe.pixel_format, 5);
  EXPECT_EQ(pe.depth_format, 3);
  EXPECT_EQ(pe.compare_before_tex, 1);
  pe = gxcore_pe_control(0x7F, false);
  EXPECT_EQ(pe.written + pe.pixel_format + pe.depth_format + pe.compare_before_tex, 0);

  struct Row {
    bool on, before, discard, zfreeze;
    int mode;
  };
  // Mode 0 is no depth test and 2 a test after texturing. With the test before texturing, a
  // possible discard selects 3, but zfreeze or the lack of a discard selects 1.
  const Row rows[] = {{false, true, true, false, 0},
                      {true, false, true, false, 2},
                      {true, true, true, false, 3},
                      {true, true, true, true, 1},
                      {true, true, false, false, 1}};
  for (const Row& r : rows) {
    EXPECT_EQ(gxcore_depth_test_mode(r.on, r.before, r.discard, r.zfreeze), r.mode);
  }
  // Nothing is written while the first argument is false. Otherwise the third argument is enough
  // by itself, while the fourth counts in mode 2 but not in mode 1.
  EXPECT_FALSE(gxcore_shader_writes_depth(false, 2, true, true));
  EXPECT_TRUE(gxcore_shader_writes_depth(true, 1, true, false));
  EXPECT_TRUE(gxcore_shader_writes_depth(true, 2, false, true));
  EXPECT_FALSE(gxcore_shader_writes_depth(true, 1, false, true));
  EXPECT_FALSE(gxcore_shader_writes_depth(true, 2, false, false));

  int32_t w[4];
  // The weights turn texel channels into one depth integer. Type 1 takes the low byte from channel
  // 0 and the high byte from channel 3; type 2 takes 24 bits with channel 0 highest; type 0 uses
  // channel 3 with weight 1.
  gxcore_ztex_weights(1, w);
  EXPECT_EQ(w[0], 1);
  EXPECT_EQ(w[3], 256);
  gxcore_ztex_weights(2, w);
  EXPECT_EQ(w[0], 65536);
  EXPECT_EQ(w[1], 256);
  EXPECT_EQ(w[2], 1);
  gxcore_ztex_weights(0, w);
  EXPECT_EQ(w[3], 1);

  int32_t p[2];
  // Conversion truncates toward zero, so -3.7 becomes -3 and not -4. Values beyond int32_t
  // saturate and NaN becomes 0, since a plain cast of either is undefined in C++.
  gxcore_depth_params(16777215.9f, -3.7f, p);
  EXPECT_EQ(p[0], 16777216);  // nearest float above 2^24 - 1
  EXPECT_EQ(p[1], -3);
  gxcore_depth_params(1e20f, std::numeric_limits<float>::quiet_NaN(), p);
  EXPECT_EQ(p[0], std::numeric_limits<int32_t>::max());
  EXPECT_EQ(p[1], 0);
}

TEST(PlanDecode, SamplerMode) {
  SamplerMode m = gxcore_sampler_mode(0, false, 0, false);
  EXPECT_EQ(m.set, 0);
  EXPECT_EQ(m.wrap_s, 0);
  EXPECT_EQ(m.mipmap_filter, 2);
  EXPECT_EQ(m.anisotropy, 1);
  EXPECT_EQ(m.mip_levels, 1u);

  // Wrap S reserved (3), wrap T mirror, linear mag, linear mips, bias -32,
  // anisotropy code 2; LOD 0x20..0x50.
  uint32_t mode0 = 3u | (2u << 2) | (1u << 4) | (2u << 5) | (0xE0u << 9) | (2u << 19);
  m = gxcore_sampler_mode(mode0, true, 0x5020, true);
  EXPECT_EQ(m.wrap_s, 0);
  EXPECT_EQ(m.wrap_t, 2);
  EXPECT_EQ(m.mip_mode, 2);
  EXPECT_EQ(m.lod_bias_raw, -32);
  EXPECT_FLOAT_EQ(m.lod_bias, -1.0f);
  EXPECT_FLOAT_EQ(m.lod_min, 2.0f);
  EXPECT_FLOAT_EQ(m.lod_max, 5.0f);
  EXPECT_EQ(m.mip_levels, 5u);
  EXPECT_EQ(m.anisotropy, 4);
  EXPECT_EQ(m.anisotropic, 1);
  // The minification bit is clear, so min_linear stays 0 while the effective filter is linear. A
  // caller that builds a sampler needs the effective value.
  EXPECT_EQ(m.eff_min_linear, 1);
  EXPECT_EQ(m.min_linear, 0);
  EXPECT_EQ(m.mipmap_filter, 1);

  // Anisotropy without mips stays off; mip mode 3 filters nearest.
  m = gxcore_sampler_mode(1u << 19, true, 0, false);
  EXPECT_EQ(m.anisotropy, 1);
  EXPECT_EQ(m.mipmap_filter, 2);
  m = gxcore_sampler_mode(3u << 5, true, 0x0800, true);
  EXPECT_EQ(m.mipmap_filter, 0);
  EXPECT_EQ(m.mip_levels, 1u);
  // A minimum above the maximum is held to the maximum.
  m = gxcore_sampler_mode(1u << 5, true, 0x1040, true);
  EXPECT_FLOAT_EQ(m.lod_min, 1.0f);
}

TEST(PlanDecode, LogicOps) {
  for (uint32_t op = 0; op < 16; ++op) {
    // These six results depend on at most one of source and destination. Op 3, a plain copy, is
    // exact too but needs no work in the shader.
    bool exact = op == 0 || op == 3 || op == 5 || op == 10 || op == 12 || op == 15;
    EXPECT_EQ(gxcore_logic_op_exact(op), exact) << op;
    EXPECT_EQ(gxcore_logic_op_in_shader(op), exact && op != 3) << op;
  }
  LogicOpBlend b = gxcore_logic_op_blend(2);
  EXPECT_EQ(b.blend_enable, 1);
  EXPECT_EQ(b.blend_subtract, 1);
  EXPECT_EQ(b.blend_dst, 3);
  b = gxcore_logic_op_blend(11);
  EXPECT_EQ(b.blend_dst, 7);
  b = gxcore_logic_op_blend(0x13);  // low four bits: COPY
  EXPECT_EQ(b.blend_enable, 0);
}

TEST(PlanDecode, FogAndAlphaRefs) {
  float ac[2];
  // 1.0f = 0x3F800000 -> 20-bit 0x3F800.
  gxcore_fog_a_c(0x3F800, 0xBF800 | 0xFF000000u, ac);
  EXPECT_FLOAT_EQ(ac[0], 1.0f);
  EXPECT_FLOAT_EQ(ac[1], -1.0f);
  // With both terms infinite, A becomes 0 and C stays infinite, its sign taken from the pair:
  // equal positive signs give minus infinity, and differing signs give plus infinity in either
  // order.
  gxcore_fog_a_c(0x7F800, 0x7F800, ac);
  EXPECT_EQ(ac[0], 0.0f);
  EXPECT_EQ(ac[1], -std::numeric_limits<float>::infinity());
  gxcore_fog_a_c(0xFF800, 0x7F800, ac);
  EXPECT_EQ(ac[1], std::numeric_limits<float>::infinity());
  gxcore_fog_a_c(0x7F800, 0xFF800, ac);
  EXPECT_EQ(ac[1], std::numeric_limits<float>::infinity());

  const uint32_t adjust[5] = {(128u << 12) | 64u, 0, 0, 0, 0xFFFFFF};
  FogRange r = gxcore_fog_range(false, 342, adjust, 320.0f);
  EXPECT_EQ(r.centre, 0.0f);
  EXPECT_EQ(r.width, 1.0f);
  r = gxcore_fog_range(true, 342, adjust, 0.0f);
  EXPECT_EQ(r.on, 0);
  // The centre register is biased by 342: 662 - 342 = 320, the middle of a 640-wide viewport, so
  // the centre is 0. Factors are 12-bit values in 1/64 steps, upper half first: 128 gives 2.0 and
  // 64 gives 1.0.
  r = gxcore_fog_range(true, 662, adjust, 320.0f);
  EXPECT_FLOAT_EQ(r.centre, 0.0f);
  EXPECT_FLOAT_EQ(r.width, 640.0f);
  EXPECT_FLOAT_EQ(r.factors[0], 2.0f);
  EXPECT_FLOAT_EQ(r.factors[1], 1.0f);
  EXPECT_FLOAT_EQ(r.factors[9], 4095.0f / 64.0f);

  int32_t refs[4] = {7, 7, 7, 7};
  // An unwritten register leaves its entries as the caller set them. The second register fills
  // only refs[3], from its low byte, so bit 8 of 0x1FF is dropped and refs[2] keeps its 7 through
  // both calls.
  gxcore_alpha_refs(0x1234, false, 0x1FF, true, refs);
  EXPECT_EQ(refs[0], 7);
  EXPECT_EQ(refs[3], 0xFF);
  gxcore_alpha_refs(0xAB34, true, 0, false, refs);
  EXPECT_EQ(refs[0], 0x34);
  EXPECT_EQ(refs[1], 0xAB);
  EXPECT_EQ(refs[2], 7);
}

TEST(PlanGeometry, ProjectionColumnsByKind) {
  // Distinct values show where each coefficient lands in the row-major matrix. Kind 0 puts the
  // second and fourth in the z column and takes w from -z; kind 1 puts them in the translation
  // column and keeps w at 1.
  const float p[6] = {1, 2, 3, 4, 5, 6};
  float m[16];
  gxcore_projection_matrix(0, p, m);
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(m[2], 2);
  EXPECT_EQ(m[5], 3);
  EXPECT_EQ(m[6], 4);
  EXPECT_EQ(m[10], 5);
  EXPECT_EQ(m[11], 6);
  EXPECT_EQ(m[14], -1);
  EXPECT_EQ(m[15], 0);
  EXPECT_EQ(m[3], 0);
  gxcore_projection_matrix(1, p, m);
  EXPECT_EQ(m[3], 2);
  EXPECT_EQ(m[7], 4);
  EXPECT_EQ(m[2], 0);
  EXPECT_EQ(m[14], 0);
  EXPECT_EQ(m[15], 1);
}

TEST(PlanGeometry, ViewportConstantsAndDepthRange) {
  EXPECT_FALSE(gxcore_depth_range_oversized(16777215.0f, -16777215.0f, false));
  EXPECT_TRUE(gxcore_depth_range_oversized(16777216.0f * 2, 0, false));
  EXPECT_TRUE(gxcore_depth_range_oversized(0, -16777216.0f * 2, false));
  EXPECT_TRUE(gxcore_depth_range_oversized(0, 0, true));

  // The scale enters the correction but not the size: x uses 2 / (640 * 2), while y stays at 2 /
  // -480 because -1 is refused. The size keeps the sign of the viewport's height.
  gxcore_set_efb_scale(2.0f, -1.0f);  // a bad factor counts as 1
  const float vp[6] = {320.0f, -240.0f, -16777215.0f, 342.0f, 342.0f, 8388607.5f};
  float corr[4];
  float size[2];
  gxcore_viewport_constants(vp, false, true, corr, size);
  EXPECT_FLOAT_EQ(size[0], 640.0f);
  EXPECT_FLOAT_EQ(size[1], -480.0f);
  EXPECT_FLOAT_EQ(corr[0], 2.0f / 1280.0f * 0.08333331f);
  EXPECT_FLOAT_EQ(corr[1], 2.0f / -480.0f * 0.08333331f);
  EXPECT_EQ(corr[2], 1.0f);
  EXPECT_EQ(corr[3], 0.0f);
  gxcore_viewport_constants(vp, true, true, corr, size);
  EXPECT_FLOAT_EQ(corr[2], 1.0f);
  EXPECT_FLOAT_EQ(corr[3], 8388607.5f / 16777215.0f);
  // The last flag set to false mirrors depth, d becoming 1 - d, so the factor changes sign and the
  // offset 0.5 becomes 1 - 0.5.
  gxcore_viewport_constants(vp, true, false, corr, size);
  EXPECT_FLOAT_EQ(corr[2], -1.0f);
  EXPECT_FLOAT_EQ(corr[3], 1.0f - 8388607.5f / 16777215.0f);
  const float zero[6] = {};
  // A zero-sized viewport must give a correction of 0, not the infinity that 2 / 0 would produce.
  gxcore_viewport_constants(zero, false, true, corr, size);
  EXPECT_EQ(corr[0], 0.0f);
  EXPECT_EQ(corr[1], 0.0f);
  // The scale outlives the test, so it goes back to 1 for whatever runs next.
  gxcore_set_efb_scale(1.0f, 1.0f);
}

TEST(PlanGeometry, PlaneGradients) {
  // z = 0.5 x - 0.25 y + 10.
  auto z = [](float x, float y) { return 0.5f * x - 0.25f * y + 10.0f; };
  const WindowPos v[3] = {{1, 2, z(1, 2)}, {30, 4, z(30, 4)}, {7, 40, z(7, 40)}};
  float g[3];
  ASSERT_TRUE(gxcore_plane_gradients(v, g));
  EXPECT_NEAR(g[0], 0.5f, 1e-5f);
  EXPECT_NEAR(g[1], -0.25f, 1e-5f);
  EXPECT_NEAR(g[2], 10.0f, 1e-4f);
  // Points on one line do not define a plane, so the solve has no unique answer and reports false.
  const WindowPos line[3] = {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}};
  EXPECT_FALSE(gxcore_plane_gradients(line, g));
}

TEST(PlanTmem, SpansOverlap) {
  EXPECT_FALSE(gxcore_spans_overlap(0, 0, 0, 10));
  // Spans are an offset and a size with an exclusive end: [0, 10) and [10, 20) only touch, while
  // one more byte makes them overlap.
  EXPECT_FALSE(gxcore_spans_overlap(0, 10, 10, 10));
  EXPECT_TRUE(gxcore_spans_overlap(0, 11, 10, 10));
  EXPECT_TRUE(gxcore_spans_overlap(15, 1, 10, 10));
  EXPECT_FALSE(gxcore_spans_overlap(0xFFFFFFF0u, 0x20, 0, 4));  // no wrap past 4 GB
}

TEST(PlanTmem, RegionFitAndOverlaps) {
  EXPECT_EQ(gxcore_tmem_region_size(3, 3), 32768u);
  EXPECT_EQ(gxcore_tmem_region_size(5, 5), 524288u);
  TmemRegionPair pairs[8] = {};
  // Unit 0: even 32 KB at 0, odd 32 KB at 32 KB.
  gxcore_tmem_region(pairs[0], false, (3u << 15) | (3u << 18) | 0);
  // Offsets count 32-byte steps, so 1024 is 32768 bytes. Tiles are 32 bytes as well: 32 by 32 of
  // them fill a 32 KB region exactly, and 33 by 32 no longer fit.
  gxcore_tmem_region(pairs[0], true, (3u << 15) | (3u << 18) | 1024);
  EXPECT_EQ(pairs[0].odd_offset, 32768u);
  gxcore_tmem_fit(pairs[0], 32, 32, false, true);  // 32 KB in each region
  EXPECT_EQ(pairs[0].fit, 2);
  EXPECT_EQ(pairs[0].odd_size, 32768u);
  gxcore_tmem_fit(pairs[0], 33, 32, false, false);
  EXPECT_EQ(pairs[0].fit, 1);
  gxcore_tmem_fit(pairs[0], 64, 32, true, false);  // the odd region is too small
  EXPECT_EQ(pairs[0].fit, 1);
  gxcore_tmem_fit(pairs[0], 32, 32, true, false);  // mips double the even region
  EXPECT_EQ(pairs[0].fit, 2);
  EXPECT_EQ(pairs[0].even_size, 65536u);
  // Doubled, the even region now reaches the odd one.
  gxcore_tmem_overlaps(pairs, 1);
  EXPECT_EQ(pairs[0].fit, 1);

  // Units 1 and 2 share bytes; unit 3 stands apart. Unit 2 is outside the
  // mask but is still compared.
  for (int u = 1; u <= 3; ++u) {
    // At 32 bytes a step, units 1 and 2 start only 128 bytes apart. Each texture needs a single
    // tile, so it is the whole regions that are compared, not the bytes the textures use.
    uint32_t offset = u == 1 ? 4096u : (u == 2 ? 4100u : 8192u);
    gxcore_tmem_region(pairs[u], false, (1u << 15) | offset);
    gxcore_tmem_fit(pairs[u], 1, 1, false, false);
    EXPECT_EQ(pairs[u].fit, 2);
  }
  gxcore_tmem_overlaps(pairs, 0b1010);
  EXPECT_EQ(pairs[1].fit, 1);
  EXPECT_EQ(pairs[2].fit, 1);
  EXPECT_EQ(pairs[3].fit, 2);
}

TEST(PlanTmem, Layout) {
  TmemLayout l = gxcore_tmem_layout(0, false, 0, false, 4, 4, false, false);
  EXPECT_EQ(l.valid, 0);
  // Bit 21 marks the texture as preloaded. The raw offset stays in register steps, 2, while
  // even_offset is in bytes, 64.
  l = gxcore_tmem_layout((1u << 21) | (3u << 15) | (3u << 18) | 2, true, (3u << 15) | (3u << 18) | 2048, true,
                         32, 32, false, true);
  EXPECT_EQ(l.valid, 1);
  EXPECT_EQ(l.preloaded, 1);
  EXPECT_EQ(l.even_raw_offset, 2u);
  EXPECT_EQ(l.even_offset, 64u);
  EXPECT_EQ(l.odd_offset, 65536u);
  EXPECT_EQ(l.even_size, 32768u);
  EXPECT_EQ(l.odd_size, 32768u);
  EXPECT_EQ(l.fit, 2);
  EXPECT_EQ(l.even_odd_overlap, 0);
  // Odd region placed inside the even one.
  l = gxcore_tmem_layout((3u << 15) | (3u << 18), true, (3u << 15) | (3u << 18) | 16, true, 1, 1, false,
                         true);
  EXPECT_EQ(l.even_odd_overlap, 1);
  EXPECT_EQ(l.fit, 1);
  // Without a positive size there is nothing to fit, so fit is 0. That differs from 1, a known
  // size that does not fit or whose region is shared, and from 2, a clean fit.
  l = gxcore_tmem_layout(3u << 15, true, 0, false, 0, -1, false, false);
  EXPECT_EQ(l.fit, 0);
}

}  // namespace
}  // namespace gxruntime::plan
