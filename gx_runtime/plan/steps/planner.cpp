// The draw planner's steps; see planner.h.
#include "gx_runtime/plan/steps/planner.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "gx_runtime/frontend/draw_xf.h"
#include "gx_runtime/plan/decode/plan_decode.h"
#include "gx_runtime/plan/decode/plan_geometry.h"
#include "gx_runtime/plan/steps/plan_alias.h"
#include "gx_runtime/plan/steps/plan_constants.h"
#include "gx_runtime/plan/steps/plan_expand.h"
#include "gx_runtime/plan/steps/plan_shader.h"
#include "gx_runtime/plan/steps/plan_switches.h"
#include "gx_runtime/reuse/frame_reuse.h"
#include "gx_runtime/ring/frame_ring.h"

using gxruntime::gxcore::GxCoreState;
using namespace gxruntime::plan;

namespace {

constexpr uint32_t kGenMode = 0x00;
constexpr uint32_t kScissorTopLeft = 0x20;
constexpr uint32_t kScissorBottomRight = 0x21;
constexpr uint32_t kZMode = 0x40;
constexpr uint32_t kBlendMode = 0x41;
constexpr uint32_t kDstAlpha = 0x42;
constexpr uint32_t kPeControl = 0x43;
constexpr uint32_t kScissorOffset = 0x59;
constexpr uint32_t kTevColourEnv0 = 0xC0;
constexpr uint32_t kIndirectMatrix = 0x06;
constexpr uint32_t kIndirectScale0 = 0x25;
constexpr uint32_t kTexcoordSize = 0x30;
constexpr uint32_t kFogRange = 0xE8;
constexpr uint32_t kFogRangeAdjust = 0xE9;
constexpr uint32_t kFogA = 0xEE;
constexpr uint32_t kFogBMagnitude = 0xEF;
constexpr uint32_t kFogBShift = 0xF0;
constexpr uint32_t kFogColour = 0xF2;
constexpr uint32_t kFogC = 0xF1;
constexpr uint32_t kAlphaCompare = 0xF3;
constexpr uint32_t kZTexture0 = 0xF4;
constexpr uint32_t kZTexture1 = 0xF5;
constexpr uint32_t kAlwaysCompare = 7;
constexpr uint32_t kLinePointSize = 0x22;
constexpr uint32_t kScissorOffsetReset = 0x2ACAB;  // offsets 342, 342

uint32_t bits(uint32_t value, int first, int count) { return (value >> first) & ((1u << count) - 1u); }

uint32_t bp_or_zero(const GxCoreState& s, uint32_t reg) { return s.bp_written[reg] ? s.bp[reg] : 0; }

float word_float(uint32_t word) { return std::bit_cast<float>(word); }

constexpr ShaderConfig kShaderDefaults = vantor::gfx::gxcore::shader_config_defaults();

bool reject(DrawPlan* plan, GapCounter* gaps, const char* reason, GapCount GapCounter::* counter) {
  // The reset leaves the shader record to its planning: one rejected before
  // it gets the defaults.
  if (!plan->work.shader_planned) plan->shader = kShaderDefaults;
  plan->ok = 0;
  plan->failure = reason;
  ++gaps->draws_skipped;
  ++(gaps->*counter);
  return false;
}

bool vertex_format_seen(const GxCoreState& s, uint32_t format) {
  if (!s.vcd_low_written || !s.vcd_high_written || format > 7) return false;
  return (s.vat_written[format] & 7u) == 7u;
}

struct IndexMemo {
  uint8_t valid = 0;
  uint32_t primitive = 0;
  uint32_t vertex_count = 0;
  std::vector<uint16_t> indices;
};
thread_local IndexMemo t_index_memo;

void plan_indices(const DrawRecord& record, std::vector<uint16_t>& out) {
  // 16-bit indices cannot name more vertices; such a draw gets no list
  // rather than indices that wrap onto the wrong vertices.
  if (record.vertex_count > 65536) return;
  if (record.sub_draws.empty()) {
    // Runs of draws repeat their primitive and vertex count: each thread
    // keeps the list of the last pair it made.
    IndexMemo& memo = t_index_memo;
    if (!memo.valid || memo.primitive != record.primitive || memo.vertex_count != record.vertex_count) {
      memo.indices.clear();
      gx_primitive_indices(record.primitive, 0, static_cast<uint16_t>(record.vertex_count), &memo.indices);
      memo.primitive = record.primitive;
      memo.vertex_count = record.vertex_count;
      memo.valid = 1;
    }
    out.insert(out.end(), memo.indices.begin(), memo.indices.end());
    return;
  }
  uint32_t base = 0;
  for (const SubDraw& sub : record.sub_draws) {
    gx_primitive_indices(sub.primitive, static_cast<uint16_t>(base), static_cast<uint16_t>(sub.count), &out);
    base += sub.count;
  }
}

bool is_line_or_point(uint32_t primitive) {
  return primitive == 0xA8 || primitive == 0xB0 || primitive == 0xB8;
}

// Depth, blending and PE control of the draw.
void plan_pixel_state(const GxCoreState& s, DrawPlan* plan, GapCounter* gaps) {
  ShaderConfig& sh = plan->shader;
  uint32_t gen_mode = bp_or_zero(s, kGenMode);
  sh.cull_mode = static_cast<uint8_t>(bits(gen_mode, 14, 2));
  sh.zfreeze = static_cast<uint8_t>(bits(gen_mode, 19, 1));
  plan->work.rotate_triangles = static_cast<uint8_t>(bits(gen_mode, 8, 1));
  // The z mode's reset value: test and update on, less-or-equal.
  uint32_t zmode = s.bp_written[kZMode] ? s.bp[kZMode] : 0x17u;
  sh.depth_test = static_cast<uint8_t>(bits(zmode, 0, 1));
  sh.depth_func = static_cast<uint8_t>(bits(zmode, 1, 3));
  sh.depth_write = static_cast<uint8_t>(bits(zmode, 4, 1));
  plan->pe = gxcore_pe_control(s.bp[kPeControl], s.bp_written[kPeControl] != 0);
  if (!plan->pe.written) ++gaps->pe_control_defaulted;
  sh.pixel_format = plan->pe.pixel_format;
  uint32_t blend = bp_or_zero(s, kBlendMode);
  sh.blend_enable = static_cast<uint8_t>(bits(blend, 0, 1));
  sh.blend_subtract = static_cast<uint8_t>(bits(blend, 11, 1));
  sh.blend_src = static_cast<uint8_t>(bits(blend, 8, 3));
  sh.blend_dst = static_cast<uint8_t>(bits(blend, 5, 3));
  sh.color_write = static_cast<uint8_t>(bits(blend, 3, 1));
  sh.alpha_write = static_cast<uint8_t>(bits(blend, 4, 1));
  uint32_t op = bits(blend, 12, 4);
  if (bits(blend, 1, 1) && !sh.blend_enable) {
    if (op == 5) {
      // A no-op logic op leaves the colour alone; alpha follows the
      // destination-alpha setting.
      sh.color_write = 0;
      sh.alpha_write = static_cast<uint8_t>(bits(bp_or_zero(s, kDstAlpha), 8, 1));
    } else {
      plan->work.logic_op_active = 1;
      sh.logic_blend = 1;
      sh.logic_op = static_cast<uint8_t>(op);
      LogicOpBlend lb = gxcore_logic_op_blend(op);
      sh.blend_enable = lb.blend_enable;
      sh.blend_subtract = lb.blend_subtract;
      sh.blend_src = lb.blend_src;
      sh.blend_dst = lb.blend_dst;
      if (!gxcore_logic_op_exact(op)) ++gaps->logic_op_approximated;
      if (gxcore_logic_op_in_shader(op)) {
        sh.logic_in_shader = 1;
        sh.shader_logic_op = static_cast<uint8_t>(op);
      }
    }
  }
  // Without alpha in the EFB, destination alpha reads as one.
  if (sh.pixel_format != 1) {
    auto no_dst_alpha = [](uint8_t& factor) {
      if (factor == 6)
        factor = 1;
      else if (factor == 7)
        factor = 0;
    };
    no_dst_alpha(sh.blend_src);
    no_dst_alpha(sh.blend_dst);
  }
  sh.out_6bit = (sh.pixel_format == 1 && !gxcore_true_color()) ? 1 : 0;
  sh.dither = static_cast<uint8_t>(sh.out_6bit && bits(blend, 2, 1));
  sh.dst_alpha = static_cast<uint8_t>(s.bp_written[kDstAlpha] && bits(s.bp[kDstAlpha], 8, 1) &&
                                      sh.pixel_format == 1 && sh.alpha_write);
  uint32_t ztex = bp_or_zero(s, kZTexture1);
  sh.ztex_op = static_cast<uint8_t>(bits(ztex, 2, 2));
  bool can_discard = !(sh.alpha_func0 == kAlwaysCompare && sh.alpha_func1 == kAlwaysCompare);
  sh.depth_placement = static_cast<uint8_t>(gxcore_depth_test_mode(
      sh.depth_test != 0, plan->pe.compare_before_tex != 0, can_discard, sh.zfreeze != 0));
  sh.writes_depth =
      gxcore_shader_writes_depth(sh.depth_test != 0, sh.depth_placement, sh.zfreeze != 0, sh.ztex_op != 0)
          ? 1
          : 0;
}

int32_t signed11(uint32_t value) { return static_cast<int32_t>(value << 21) >> 21; }

// Fog constants when the fog register selects a fog type.
void plan_fog(const GxCoreState& s, DrawPlan* plan, GapCounter* gaps) {
  if (!s.bp_written[kFogC]) return;
  uint32_t fog_c = s.bp[kFogC];
  uint32_t type = bits(fog_c, 21, 3);
  if (type == 0) return;
  // The configuration without TEV stages has no fog stage.
  if (!s.bp_written[kTevColourEnv0]) {
    ++gaps->fog_ignored;
    return;
  }
  PixelShaderConstants& px = plan->pixel_constants;
  plan->shader.fog_type = static_cast<uint8_t>(type);
  plan->shader.fog_ortho = static_cast<uint8_t>(bits(fog_c, 20, 1));
  gxcore_fog_a_c(bp_or_zero(s, kFogA), fog_c, px.fogf);
  px.fogi[1] = static_cast<int32_t>(bits(bp_or_zero(s, kFogBMagnitude), 0, 24));
  px.fogi[3] = s.bp_written[kFogBShift] ? static_cast<int32_t>(bits(s.bp[kFogBShift], 0, 24)) : 1;
  uint32_t colour = bp_or_zero(s, kFogColour);
  px.fogcolor[0] = static_cast<int32_t>(bits(colour, 16, 8));
  px.fogcolor[1] = static_cast<int32_t>(bits(colour, 8, 8));
  px.fogcolor[2] = static_cast<int32_t>(bits(colour, 0, 8));
  uint32_t range = bp_or_zero(s, kFogRange);
  bool range_on = bits(range, 10, 1) != 0 && plan->viewport_valid;
  uint32_t adjust[5];
  for (uint32_t r = 0; r < 5; ++r) adjust[r] = bp_or_zero(s, kFogRangeAdjust + r);
  FogRange fr =
      gxcore_fog_range(range_on, bits(range, 0, 10), adjust, plan->viewport_valid ? plan->viewport[0] : 0.0f);
  plan->shader.fog_range = fr.on;
  px.fogf[2] = fr.centre;
  px.fogf[3] = fr.width;
  for (int k = 0; k < 10; ++k) px.fogrange[k >> 2][k & 3] = fr.factors[k];
}

// The counts one planning step made, kept with a cached result: the
// counters that moved and by how much, so that a hit adds back only those.
struct GapDelta {
  uint8_t moved;
  uint8_t fields[std::size(kGapCounterFields)];
  uint64_t counts[std::size(kGapCounterFields)];
};

struct GapMark {
  uint64_t before[std::size(kGapCounterFields)];
  explicit GapMark(const GapCounter* gaps) {
    for (size_t k = 0; k < std::size(kGapCounterFields); ++k) before[k] = gaps->*kGapCounterFields[k];
  }
  void since(const GapCounter* gaps, GapDelta& out) const {
    out.moved = 0;
    for (size_t k = 0; k < std::size(kGapCounterFields); ++k) {
      const uint64_t moved = gaps->*kGapCounterFields[k] - before[k];
      if (moved == 0) continue;
      out.fields[out.moved] = static_cast<uint8_t>(k);
      out.counts[out.moved++] = moved;
    }
  }
};

void replay(const GapDelta& delta, GapCounter* gaps) {
  for (uint32_t k = 0; k < delta.moved; ++k) gaps->*kGapCounterFields[delta.fields[k]] += delta.counts[k];
}

// The textures, samplers and TMEM layouts of the last textured draw this
// thread planned, with what they were made from: the configuration's
// registers, the maps the configuration samples and the draw's texture
// slots. Runs of draws under one texture take a copy.
struct TextureMemo {
  uint64_t configuration_id = 0;
  uint32_t used = 0;
  TextureSlot slots[9] = {};
  DrawTextureImage single_texture;
  SamplerState single_sampler;
  SamplerState samplers[8];
  DrawTexture textures[8];
  uint32_t texture_map_mask;
  gxruntime::plan::TmemLayout tmem[8];
  GapDelta gaps;
};
thread_local TextureMemo t_texture_memo;

// The texture slots the texture planning reads: the latest texture and the
// units of the maps the configuration samples (the others may hold anything).
bool same_read_slots(const TextureSlot* a, const TextureSlot* b, uint32_t used) {
  if (!(a[0] == b[0])) return false;
  for (uint32_t rest = used & 0xFFu; rest != 0; rest &= rest - 1)
    if (!(a[1 + std::countr_zero(rest)] == b[1 + std::countr_zero(rest)])) return false;
  return true;
}

void memo_textures(const GxCoreState& s, const DrawRecord& record, DrawPlan* plan, GapCounter* gaps) {
  if (s.configuration_id == 0) {
    plan_textures(s, record, plan, gaps);
    return;
  }
  TextureMemo& m = t_texture_memo;
  const uint32_t used = gxcore_used_texmaps(plan->shader);
  if (m.configuration_id == s.configuration_id && m.used == used &&
      same_read_slots(m.slots, record.textures, used)) {
    // The planning writes the maps the configuration samples and leaves
    // the template's values in the others, which this plan holds too.
    plan->single_texture = m.single_texture;
    plan->single_sampler = m.single_sampler;
    plan->texture_map_mask = m.texture_map_mask;
    const bool several = std::popcount(used) >= 2;
    for (uint32_t rest = used & 0xFFu; rest != 0; rest &= rest - 1) {
      const auto k = static_cast<uint32_t>(std::countr_zero(rest));
      plan->samplers[k] = m.samplers[k];
      plan->tmem[k] = m.tmem[k];
      if (several) plan->textures[k] = m.textures[k];
    }
    plan->work.texture_units |= static_cast<uint8_t>(used);
    replay(m.gaps, gaps);
    return;
  }
  const GapMark mark(gaps);
  plan_textures(s, record, plan, gaps);
  mark.since(gaps, m.gaps);
  m.configuration_id = s.configuration_id;
  m.used = used;
  std::copy(std::begin(record.textures), std::end(record.textures), m.slots);
  m.single_texture = plan->single_texture;
  m.single_sampler = plan->single_sampler;
  std::copy(std::begin(plan->samplers), std::end(plan->samplers), m.samplers);
  std::copy(std::begin(plan->textures), std::end(plan->textures), m.textures);
  m.texture_map_mask = plan->texture_map_mask;
  std::copy(std::begin(plan->tmem), std::end(plan->tmem), m.tmem);
}

// What the scissor, indirect and coordinate-scale registers alone give:
// the same for every draw of one configuration, so each thread keeps those
// of the last configuration it planned.
struct RegisterConstants {
  uint64_t configuration_id;
  ScissorRect scissor_rects[8];
  uint8_t scissor_count;
  uint8_t scissor_valid;  // both scissor corners written
  int32_t indtexscale[2][4];
  int32_t indtexmtx[6][4];
  TexcoordScale texcoord_scales[8];
  // The pixel constants' texture dimensions before the draw's textures: 1 x
  // 1 texels, and each coordinate's scale.
  float texdims[8][4];
};

void derive_register_constants(const GxCoreState& s, RegisterConstants& rc) {
  uint32_t offset = s.bp_written[kScissorOffset] ? s.bp[kScissorOffset] : kScissorOffsetReset;
  int count = gxcore_scissor_rects(bp_or_zero(s, kScissorTopLeft), bp_or_zero(s, kScissorBottomRight), offset,
                                   rc.scissor_rects, 8);
  rc.scissor_count = static_cast<uint8_t>(count);
  rc.scissor_valid = s.bp_written[kScissorTopLeft] && s.bp_written[kScissorBottomRight] ? 1 : 0;
  for (int half = 0; half < 2; ++half) {
    uint32_t reg = bp_or_zero(s, kIndirectScale0 + static_cast<uint32_t>(half));
    for (int k = 0; k < 4; ++k) rc.indtexscale[half][k] = static_cast<int32_t>(bits(reg, 4 * k, 4));
  }
  for (uint32_t m = 0; m < 3; ++m) {
    uint32_t a = bp_or_zero(s, kIndirectMatrix + 3 * m);
    uint32_t b = bp_or_zero(s, kIndirectMatrix + 3 * m + 1);
    uint32_t c = bp_or_zero(s, kIndirectMatrix + 3 * m + 2);
    int32_t exponent = 17 - static_cast<int32_t>(bits(a, 22, 2) | bits(b, 22, 2) << 2 | bits(c, 22, 1) << 4);
    for (int row = 0; row < 2; ++row) {
      rc.indtexmtx[2 * m + row][0] = signed11(bits(a, 11 * row, 11));
      rc.indtexmtx[2 * m + row][1] = signed11(bits(b, 11 * row, 11));
      rc.indtexmtx[2 * m + row][2] = signed11(bits(c, 11 * row, 11));
      rc.indtexmtx[2 * m + row][3] = exponent;
    }
  }
  for (uint32_t n = 0; n < 8; ++n) {
    uint32_t sreg = kTexcoordSize + 2 * n;
    rc.texcoord_scales[n] = gxcore_texcoord_scale(s.bp[sreg], s.bp_written[sreg] != 0, s.bp[sreg + 1],
                                                  s.bp_written[sreg + 1] != 0);
    rc.texdims[n][0] = rc.texdims[n][1] = 1.0f;
    rc.texdims[n][2] = static_cast<float>(rc.texcoord_scales[n].s_size);
    rc.texdims[n][3] = static_cast<float>(rc.texcoord_scales[n].t_size);
  }
}

thread_local RegisterConstants t_register_constants{};

// A state the sink did not name is derived afresh every time.
const RegisterConstants& register_constants(const GxCoreState& s) {
  RegisterConstants& rc = t_register_constants;
  if (s.configuration_id == 0 || rc.configuration_id != s.configuration_id) {
    derive_register_constants(s, rc);
    rc.configuration_id = s.configuration_id;
  }
  return rc;
}

void plan_constants(const GxCoreState& s, DrawPlan* plan, const DrawRecord& record, GapCounter* gaps) {
  const DrawStateWords& ds = record.state;
  float p[6];
  for (int i = 0; i < 6; ++i) p[i] = word_float(ds.projection[i]);
  gxcore_projection_matrix(ds.projection_type, p, &plan->vertex_constants.projection[0][0]);
  plan->viewport_valid = (ds.flags & DRAW_VIEWPORT_CAPTURED) ? 1 : 0;
  if (plan->viewport_valid) {
    for (int i = 0; i < 6; ++i) plan->viewport[i] = word_float(ds.viewport[i]);
    bool late_ztex = plan->shader.depth_placement == 2 && plan->shader.ztex_op != 0;
    bool oversized = gxcore_depth_range_oversized(plan->viewport[2], plan->viewport[5], late_ztex);
    gxcore_viewport_constants(plan->viewport, oversized, true, plan->vertex_constants.pixelcentercorrection,
                              plan->vertex_constants.viewport_size);
  }
  const RegisterConstants& rc = register_constants(s);
  plan->scissor_count = rc.scissor_count;
  std::memcpy(plan->scissor_rects, rc.scissor_rects, rc.scissor_count * sizeof rc.scissor_rects[0]);
  plan->scissor_valid = rc.scissor_valid;
  if (!rc.scissor_valid) {
    ++gaps->scissor_defaulted;
  } else if (rc.scissor_count > 1) {
    ++gaps->scissor_multi_rect;
  }
  if (plan->shader.textured) {
    memo_textures(s, record, plan, gaps);
    plan_texgen_alias(plan, record, alias_switches(), nullptr);
  }
  gxcore_alpha_refs(s.bp[kAlphaCompare], s.bp_written[kAlphaCompare] != 0, s.bp[kDstAlpha],
                    s.bp_written[kDstAlpha] != 0, plan->pixel_constants.alpha_ref);
  plan_fog(s, plan, gaps);
  PixelShaderConstants& px = plan->pixel_constants;
  // A record from the sink carries its TEV colours: its snapshot may be
  // shared with draws that set others.
  const int32_t (*colours)[4] = record.tev.carried ? record.tev.colour : s.tev_colour;
  const int32_t (*konsts)[4] = record.tev.carried ? record.tev.konst : s.tev_konst;
  std::memcpy(px.colors, colours, sizeof px.colors);
  std::memcpy(px.kcolors, konsts, sizeof px.kcolors);
  std::memcpy(px.indtexscale, rc.indtexscale, sizeof px.indtexscale);
  std::memcpy(px.indtexmtx, rc.indtexmtx, sizeof px.indtexmtx);
  std::copy(std::begin(rc.texcoord_scales), std::end(rc.texcoord_scales), plan->texcoord_scales);
  std::memcpy(px.texdims, rc.texdims, sizeof px.texdims);
  plan_texture_sizes(plan);
  if (plan->shader.ztex_op != 0) {
    gxcore_ztex_weights(static_cast<int>(bits(s.bp[kZTexture1], 0, 2)), px.zbias[0]);
    px.zbias[1][3] = static_cast<int32_t>(bits(bp_or_zero(s, kZTexture0), 0, 24));
  }
  if (plan->viewport_valid) {
    gxcore_depth_params(plan->viewport[5], plan->viewport[2], px.zbias[1]);
  }
}

void apply_plane(DrawPlan* plan, const ZFreezePlane& plane) {
  plan->zfreeze_applied = 1;
  plan->applied_plane[0] = plane.slope_x;
  plan->applied_plane[1] = plane.slope_y;
  plan->applied_plane[2] = plane.origin;
  plan->pixel_constants.zslope[0] = plane.slope_x;
  plan->pixel_constants.zslope[1] = plane.slope_y;
  plan->pixel_constants.zslope[2] = plane.origin;
  plan->pixel_constants.zslope[3] = 0.0f;
  plan->pixel_constants.efbscale[0] = 1.0f;
  plan->pixel_constants.efbscale[1] = 1.0f;
}

void drop_zfreeze(DrawPlan* plan, GapCounter* gaps) {
  ++gaps->zfreeze_plane_missing;
  plan->shader.zfreeze = 0;
  plan->shader.writes_depth = 0;
}

// The carried vectors the plan's configuration reads. Runs of draws share a
// configuration, which a keyed plan's configuration key names: the thread
// keeps the answer for the last key (a z-freeze completion may rekey the
// configuration, but what it changes is not read here).
uint32_t normal_needs_of(const DrawPlan& plan) {
  thread_local uint64_t t_key = 0;
  thread_local uint32_t t_needs = 0;
  if (plan.config_key == 0) return gxcore_normal_needs(plan.shader);
  if (plan.config_key != t_key) {
    t_needs = gxcore_normal_needs(plan.shader);
    t_key = plan.config_key;
  }
  return t_needs;
}

uint32_t take_nbt(DrawPlan* plan, const NbtState& state) {
  const uint32_t needs = normal_needs_of(*plan);
  VertexShaderConstants& vc = plan->vertex_constants;
  if (needs == 0) {
    // The three carried vectors are contiguous: 48 bytes from the normal.
    static_assert(offsetof(VertexShaderConstants, cached_binormal) + 16 -
                      offsetof(VertexShaderConstants, cached_normal) ==
                  48);
    std::memset(reinterpret_cast<uint8_t*>(&vc) + offsetof(VertexShaderConstants, cached_normal), 0, 48);
    return 0;
  }
  for (int i = 0; i < 3; ++i) {
    vc.cached_normal[i] = (needs & NEEDS_NORMAL) ? state.normal[i] : 0.0f;
    vc.cached_tangent[i] = (needs & NEEDS_TANGENT) ? state.tangent[i] : 0.0f;
    vc.cached_binormal[i] = (needs & NEEDS_BINORMAL) ? state.binormal[i] : 0.0f;
  }
  return needs;
}

void update_nbt(NbtState* state, bool has_normal, bool has_nbt, const float normal[3],
                const float binormal[3], const float tangent[3]) {
  if (has_normal) std::memcpy(state->normal, normal, sizeof state->normal);
  if (has_normal && has_nbt) {
    std::memcpy(state->binormal, binormal, sizeof state->binormal);
    std::memcpy(state->tangent, tangent, sizeof state->tangent);
  }
}

// The GX's current normal, binormal and tangent stand in for vertices that
// carry none; the draw's last vertex then becomes the current one.
void plan_nbt_carry(DrawPlan* plan, const VertexWalk& walk, NbtState* nbt, bool defer) {
  if (nbt != nullptr) {
    take_nbt(plan, *nbt);
    if (!plan->vertices.empty()) {
      const PlanVertex& last = plan->vertices.back();
      update_nbt(nbt, walk.has_normal != 0, walk.has_nbt != 0, last.normal, last.binormal, last.tangent);
    }
  } else if (defer) {
    NbtRequest& r = plan->nbt;
    r.pending = 1;
    r.has_normal = walk.has_normal;
    r.has_nbt = walk.has_nbt;
    if (!plan->vertices.empty()) {
      const PlanVertex& last = plan->vertices.back();
      std::memcpy(r.normal, last.normal, sizeof r.normal);
      std::memcpy(r.tangent, last.tangent, sizeof r.tangent);
      std::memcpy(r.binormal, last.binormal, sizeof r.binormal);
    } else {
      r.has_normal = r.has_nbt = 0;  // nothing to take over
    }
  }
}

// The depth plane through the draw's last triangle, in EFB pixels.
bool last_triangle_plane(const GxCoreState& s, const DrawPlan& plan, const DrawTransform& transform,
                         float out[3]) {
  if (!plan.viewport_valid || plan.vertices.size() <= 2 || plan.indices.size() <= 2) return false;
  const size_t n = plan.indices.size();
  uint32_t offset = s.bp_written[kScissorOffset] ? s.bp[kScissorOffset] : kScissorOffsetReset;
  float ox = plan.viewport[3] - 2.0f * static_cast<float>(bits(offset, 0, 9));
  float oy = plan.viewport[4] - 2.0f * static_cast<float>(bits(offset, 10, 9));
  const PlanVertex* corners[3];
  for (int k = 0; k < 3; ++k) {
    uint16_t index = plan.indices[n - 3 + static_cast<size_t>(k)];
    if (index >= plan.vertices.size()) return false;
    corners[k] = &plan.vertices[index];
  }
  WindowPos w[3];
  gxcore_triangle_window_pos(corners, transform, plan.viewport, ox, oy, w);
  return gxcore_plane_gradients(w, out);
}

// Each thread keeps the walk of the last format it saw, one for draws with a
// shared XF block and one for draws that carry theirs, since runs of draws
// share a format.
struct WalkCacheEntry {
  uint32_t key[5];
  uint8_t valid;
  uint8_t derived;
  VertexWalk walk;
};
thread_local WalkCacheEntry t_walk_cache[2];
thread_local uint64_t t_walk_derivations = 0;

const VertexWalk* cached_walk(const GxCoreState& s, const DrawRecord& record) {
  const uint32_t* vat = s.vat[record.vertex_format];
  const uint32_t key[5] = {s.vcd_low, s.vcd_high, vat[0], vat[1], vat[2]};
  WalkCacheEntry& entry = t_walk_cache[record.draw_xf ? 0 : 1];
  if (!entry.valid || std::memcmp(entry.key, key, sizeof key) != 0) {
    std::memcpy(entry.key, key, sizeof key);
    entry.derived = gxcore_derive_vertex_walk(s.vcd_low, s.vcd_high, vat, &entry.walk) ? 1 : 0;
    entry.valid = 1;
    ++t_walk_derivations;
  }
  return entry.derived ? &entry.walk : nullptr;
}

// The shader configuration of the last draw this thread planned, with what
// it was made from: a draw with the same inputs (runs of draws under one
// configuration, whose XF records differ only in their matrices) takes a
// copy, and the gap counts planning it would have made.
struct ShaderConfigCacheEntry {
  uint8_t valid;
  uint64_t configuration_id;
  uint32_t vertex_format;
  uint64_t register_stamps[3];
  uint8_t switches;
  uint8_t texture_valid, texture_resolved;
  uint32_t texture_width, texture_height, texture_format;
  ShaderConfig config;
  GapDelta gaps;
};
thread_local ShaderConfigCacheEntry t_config_cache{};

void cached_shader_config(const GxCoreState& s, const XfRawBlock& xf, const VertexWalk& walk,
                          const DrawRecord& record, ShaderConfig& config, GapCounter* gaps) {
  // Only states the sink named and XF records the front end stamped are
  // known by their inputs' names.
  if (s.configuration_id == 0 || !record.draw_xf || !record.draw_xf->stamped) {
    config = kShaderDefaults;
    plan_shader_config(s, xf, walk, record, config, gaps);
    return;
  }
  const gxruntime::vantor_recomp::DrawXf& draw_xf = *record.draw_xf;
  const TextureSlot& latest = record.textures[0];
  const uint8_t switches = static_cast<uint8_t>((plan_per_pixel_lighting() ? 1 : 0) |
                                                (plan_skin_scatter() ? 2 : 0) | (plan_spell_rim() ? 4 : 0));
  ShaderConfigCacheEntry& e = t_config_cache;
  if (e.valid && e.configuration_id == s.configuration_id && e.vertex_format == record.vertex_format &&
      std::memcmp(e.register_stamps, draw_xf.register_stamps, sizeof e.register_stamps) == 0 &&
      e.switches == switches && e.texture_valid == latest.valid && e.texture_resolved == latest.resolved &&
      e.texture_width == latest.width && e.texture_height == latest.height &&
      e.texture_format == latest.format) {
    config = e.config;
    replay(e.gaps, gaps);
    return;
  }
  const GapMark mark(gaps);
  config = kShaderDefaults;
  plan_shader_config(s, xf, walk, record, config, gaps);
  e.valid = 1;
  e.configuration_id = s.configuration_id;
  e.vertex_format = record.vertex_format;
  std::memcpy(e.register_stamps, draw_xf.register_stamps, sizeof e.register_stamps);
  e.switches = switches;
  e.texture_valid = latest.valid;
  e.texture_resolved = latest.resolved;
  e.texture_width = latest.width;
  e.texture_height = latest.height;
  e.texture_format = latest.format;
  e.config = config;
  mark.since(gaps, e.gaps);
}

bool build_plan(const GxCoreState& s, DrawPlan* plan, const DrawRecord& record, GapCounter* gaps,
                NbtState* nbt, ZFreezePlane* zfreeze, bool defer) {
  if (record.cull_all) return reject(plan, gaps, PLAN_REJECT_CULL_ALL, &GapCounter::cull);
  if (!vertex_format_seen(s, record.vertex_format)) {
    return reject(plan, gaps, PLAN_REJECT_NO_VCD, &GapCounter::missing_vcd);
  }
  if (!(record.state.flags & DRAW_PROJECTION_CAPTURED)) {
    return reject(plan, gaps, PLAN_REJECT_NO_PROJECTION, &GapCounter::vertex_decode_failures);
  }
  if (record.vertex_bytes().empty()) {
    return reject(plan, gaps, PLAN_REJECT_NO_PAYLOAD, &GapCounter::vertex_decode_failures);
  }
  uint32_t gen_mode = bp_or_zero(s, kGenMode);
  if (bits(gen_mode, 14, 2) == 3) return reject(plan, gaps, PLAN_REJECT_GENMODE_CULL, &GapCounter::cull);
  const VertexWalk* walk = cached_walk(s, record);
  if (walk == nullptr) return reject(plan, gaps, PLAN_REJECT_WALK, &GapCounter::vertex_decode_failures);
  if (walk->stride != record.vertex_size) {
    return reject(plan, gaps, PLAN_REJECT_STRIDE, &GapCounter::vertex_decode_failures);
  }
  // Without a TEV stage the configuration has no alpha test to honour.
  if (!s.bp_written[kTevColourEnv0] && s.bp_written[kAlphaCompare]) {
    uint32_t ac = s.bp[kAlphaCompare];
    if (!(bits(ac, 16, 3) == kAlwaysCompare && bits(ac, 19, 3) == kAlwaysCompare)) {
      ++gaps->alpha_compare_ignored;
    }
  }
  const XfRawBlock& xf = record.draw_xf ? record.draw_xf->raw : record.xf;
  cached_shader_config(s, xf, *walk, record, plan->shader, gaps);
  plan->work.shader_planned = 1;
  plan_pixel_state(s, plan, gaps);
  plan->vertex_count = record.vertex_count;
  if (is_line_or_point(record.primitive)) {
    plan->work.line_point = 1;
  } else {
    plan_indices(record, plan->indices);
    if (plan->indices.empty()) {
      return reject(plan, gaps, PLAN_REJECT_TOPOLOGY, &GapCounter::vertex_decode_failures);
    }
  }
  plan->work.vertices_decoded = 1;
  if (const char* failure = gxcore_decode_vertices(*walk, record, plan->vertices, &plan->vertex_blank)) {
    return reject(plan, gaps, failure, &GapCounter::vertex_decode_failures);
  }
  plan->work.texture_matrix_mask = walk->texture_matrix_mask;
  plan->work.has_nbt = walk->has_nbt;
  const gxruntime::vantor_recomp::XfUniform* uniform = nullptr;
  if (record.draw_xf) {
    uniform = &record.draw_xf->uniform;
    plan->shared_constants_key = record.draw_xf->hash;
  } else {
    auto own = std::make_shared<gxruntime::vantor_recomp::XfUniform>();
    drawxf_fill_uniform_block(record.xf, *own);
    plan->shared_constants_key = gx_hash64(own.get(), sizeof *own, GX_HASH_SEED);
    uniform = own.get();
    plan->own_shared = std::move(own);
  }
  // The XF block's uniform part has this layout; the renderer reads it only
  // as bytes.
  static_assert(sizeof(gxruntime::vantor_recomp::XfUniform) == sizeof(VertexSharedConstants));
  plan->shared_constants = reinterpret_cast<const VertexSharedConstants*>(uniform);
  plan_xf_constants(xf, *uniform, record, plan, gaps);
  plan_constants(s, plan, record, gaps);
  plan_nbt_carry(plan, *walk, nbt, defer);
  DrawTransform transform{plan->vertex_constants.posnormalmatrix, &plan->vertex_constants.projection[0][0],
                          uniform->rows, walk->has_position_matrix != 0};
  if (plan->work.line_point) {
    LinePointSize size = gxcore_line_point_size(s.bp[kLinePointSize], s.bp_written[kLinePointSize] != 0, s.bp,
                                                s.bp_written, plan->shader.num_texgens);
    bool expanded = gxcore_expand_lines_points(record.primitive, transform, size, plan->viewport,
                                               plan->viewport_valid != 0, plan->shader.num_texgens,
                                               plan->texcoord_scales, plan->vertices, plan->indices);
    plan->vertex_blank = VertexBlank{};
    if (!expanded || plan->indices.empty()) {
      return reject(plan, gaps, PLAN_REJECT_LINE_POINT, &GapCounter::vertex_decode_failures);
    }
    plan->vertex_count = static_cast<uint32_t>(plan->vertices.size());
    plan->shader.cull_mode = 0;
  }
  if (plan->shader.zfreeze) {
    if (zfreeze != nullptr && zfreeze->valid) {
      apply_plane(plan, *zfreeze);
    } else if (defer) {
      plan->zfreeze_request = 1;
    } else {
      drop_zfreeze(plan, gaps);
    }
  } else {
    float plane[3];
    if (last_triangle_plane(s, *plan, transform, plane)) {
      if (zfreeze != nullptr) {
        *zfreeze = ZFreezePlane{plane[0], plane[1], plane[2], 1};
      } else if (defer) {
        plan->plane_published = 1;
        for (int i = 0; i < 3; ++i) plan->published_plane[i] = plane[i];
      }
    }
  }
  // Flat shading takes the first vertex of a triangle where the console
  // takes the third.
  if (plan->work.rotate_triangles) {
    std::vector<uint16_t>& ix = plan->indices;
    for (size_t i = 0; i + 3 <= ix.size(); i += 3) {
      uint16_t c = ix[i + 2];
      ix[i + 2] = ix[i + 1];
      ix[i + 1] = ix[i];
      ix[i] = c;
    }
  }
  plan->ok = 1;
  ++gaps->planned;
  return true;
}

}  // namespace

namespace {

// Back to the defaults, copied from one made once, as bytes rather than
// member by member (the copy of each member cost more than the bytes): all
// but the shader record, and of the texture units' blocks only those the
// last planning wrote.
// Only the vectors and the plan's own XF block own anything: the
// vectors are set aside with their storage and put back, the block is let
// go, and what the copy writes over them is the template's empty vectors and
// null block, whose bytes hold nothing to free. The vertices stay as they
// are, with what their blank says of them, for the decode to write over
// (a plan that gets none loses them once planned).
void reset_plan(DrawPlan* plan) {
  static const DrawPlan kDefaults{};
  std::vector<PlanVertex> vertices = std::move(plan->vertices);
  const VertexBlank vertex_blank = plan->vertex_blank;
  std::vector<uint16_t> indices = std::move(plan->indices);
  plan->own_shared.reset();
  // The texture units' blocks hold their defaults but where the last
  // planning wrote them.
  const uint32_t units = plan->work.texture_units;
  // The shader record is written whole by its planning (or by a rejection
  // before it).
  constexpr size_t kShaderEnd = offsetof(DrawPlan, shader) + sizeof(DrawPlan::shader);
  std::memcpy(static_cast<void*>(plan), &kDefaults, offsetof(DrawPlan, shader));
  std::memcpy(reinterpret_cast<uint8_t*>(plan) + kShaderEnd,
              reinterpret_cast<const uint8_t*>(&kDefaults) + kShaderEnd,
              offsetof(DrawPlan, textures) - kShaderEnd);
  for (uint32_t rest = units; rest != 0; rest &= rest - 1) {
    const auto k = static_cast<uint32_t>(std::countr_zero(rest));
    plan->textures[k] = kDefaults.textures[k];
    plan->samplers[k] = kDefaults.samplers[k];
    plan->tmem[k] = kDefaults.tmem[k];
  }
  indices.clear();
  plan->vertices = std::move(vertices);
  plan->vertex_blank = vertex_blank;
  plan->indices = std::move(indices);
}

}  // namespace

void gxcore_plan_draw(const GxCoreState& state, DrawPlan* plan, const DrawRecord& record, GapCounter* gaps,
                      NbtState* nbt, ZFreezePlane* zfreeze, bool defer) {
  reset_plan(plan);
  build_plan(state, plan, record, gaps, nbt, zfreeze, defer);
  if (!plan->work.vertices_decoded) plan->vertices.clear();
}

void gxcore_plan_new(const GxCoreState& state, DrawPlan* plan, const DrawRecord& record, GapCounter* gaps,
                     NbtState* nbt, ZFreezePlane* zfreeze, bool defer) {
  gxcore_plan_draw(state, plan, record, gaps, nbt, zfreeze, defer);
}

uint64_t plan_walk_derivations() { return t_walk_derivations; }

namespace {

// The completion; returns the carried vectors the plan took (0: none, its
// constants hold the zeros they were keyed with).
uint32_t fixup(DrawPlan* plan, NbtState* nbt, ZFreezePlane* zfreeze, GapCounter* gaps) {
  uint32_t needs = 0;
  if (plan->nbt.pending && nbt != nullptr) {
    needs = take_nbt(plan, *nbt);
    const NbtRequest& r = plan->nbt;
    update_nbt(nbt, r.has_normal != 0, r.has_nbt != 0, r.normal, r.binormal, r.tangent);
  }
  if (plan->zfreeze_request) {
    if (zfreeze != nullptr && zfreeze->valid) {
      apply_plane(plan, *zfreeze);
    } else {
      drop_zfreeze(plan, gaps);
    }
  } else if (plan->plane_published && zfreeze != nullptr) {
    zfreeze->slope_x = plan->published_plane[0];
    zfreeze->slope_y = plan->published_plane[1];
    zfreeze->origin = plan->published_plane[2];
    zfreeze->valid = 1;
  }
  return needs;
}

}  // namespace

void gxcore_plan_fixup(DrawPlan* plan, NbtState* nbt, ZFreezePlane* zfreeze, GapCounter* gaps) {
  fixup(plan, nbt, zfreeze, gaps);
}

namespace {
// Main thread: its running state for the in-order completion.
NbtState g_main_nbt{};
ZFreezePlane g_main_zfreeze{};
}  // namespace

void plan_reset_carried_state() {
  g_main_nbt = NbtState{};
  g_main_zfreeze = ZFreezePlane{};
}

void gxcore_plan_sync(const GxCoreState& state, const DrawRecord& record, GapCounter* gaps, NbtState* nbt,
                      ZFreezePlane* zfreeze, DrawPlan* plan) {
  gxcore_plan_new(state, plan, record, gaps, nbt, zfreeze, false);
}

namespace {

// The last shader configuration this thread hashed, with its key: runs of
// draws repeat their configuration, and comparing its bytes costs a
// fraction of hashing them (the constants differ from draw to draw, with
// their matrices and colours, and are hashed every time). The key is the
// hash of the bytes either way.
struct ConfigKeyMemo {
  ShaderConfig config;
  uint64_t key = 0;
};
thread_local ConfigKeyMemo t_config_key;

uint64_t config_key_of(const ShaderConfig& config) {
  ConfigKeyMemo& memo = t_config_key;
  if (memo.key != 0 && std::memcmp(&memo.config, &config, sizeof config) == 0) return memo.key;
  memo.key = gx_key64(&config, sizeof config, GX_HASH_SEED);
  std::memcpy(&memo.config, &config, sizeof config);
  return memo.key;
}

// The key of a constant block in two parts: its first `Head` bytes, which
// change from draw to draw (the position rows and projection of the vertex
// block, the TEV colours of the pixel block), hashed every time, and the
// rest, which runs of draws repeat, hashed only when its bytes differ from
// the last block's this thread keyed (comparing them costs a fraction of
// hashing them). The key is a hash of every byte either way: the head's,
// seeded with the rest's.
template <typename Block, size_t Head>
struct SplitKeyMemo {
  static constexpr size_t kRest = sizeof(Block) - Head;
  uint8_t rest[kRest];
  uint64_t rest_key = 0;

  uint64_t key_of(const Block& block) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
    if (rest_key == 0 || std::memcmp(rest, bytes + Head, kRest) != 0) {
      std::memcpy(rest, bytes + Head, kRest);
      rest_key = gx_key64(rest, kRest, GX_HASH_SEED);
    }
    return gx_key64(bytes, Head, rest_key);
  }
};
using VertexKeyMemo = SplitKeyMemo<VertexShaderConstants, offsetof(VertexShaderConstants, texmatrices)>;
using PixelKeyMemo = SplitKeyMemo<PixelShaderConstants, offsetof(PixelShaderConstants, kcolors)>;
thread_local VertexKeyMemo t_vertex_key;
thread_local PixelKeyMemo t_pixel_key;

}  // namespace

void plan_compute_keys(DrawPlan* plan) {
  if (plan->ok != 1) {
    plan->vertex_constants_key = plan->pixel_constants_key = plan->config_key = 0;
    return;
  }
  plan->vertex_constants_key = t_vertex_key.key_of(plan->vertex_constants);
  plan->pixel_constants_key = t_pixel_key.key_of(plan->pixel_constants);
  plan->config_key = config_key_of(plan->shader);
}

void plan_ring_slot(RingSlot* slot, GapCounter* gaps) {
  // A replayed draw comes with its recorded plan.
  if (slot->replayed != nullptr) return;
  if (!slot->snapshot) {
    slot->plan = DrawPlan{};
  } else {
    gxcore_plan_draw(*slot->snapshot, &slot->plan, slot->draw, gaps, nullptr, nullptr, true);
    plan_compute_keys(&slot->plan);
  }
  if (slot->reuse_capture != nullptr)
    gxruntime::gxcore::frame_reuse_capture(slot->reuse_capture, slot->plan, slot->draw);
}

void plan_finish_in_order(DrawPlan* plan, GapCounter* gaps) {
  uint8_t zfreeze_request = plan->zfreeze_request;
  const uint32_t needs = fixup(plan, &g_main_nbt, &g_main_zfreeze, gaps);
  if (plan->ok != 1 || plan->vertex_constants_key == 0) return;
  // Carried vectors the configuration does not read stay the zeros the
  // planner keyed: its key stands.
  if (needs != 0) {
    plan->vertex_constants_key =
        gx_key64(plan->vertex_constants.cached_normal, 48, plan->vertex_constants_key);
  }
  if (zfreeze_request) {
    plan->pixel_constants_key = t_pixel_key.key_of(plan->pixel_constants);
    plan->config_key = config_key_of(plan->shader);
  }
}
