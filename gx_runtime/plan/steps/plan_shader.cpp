// The shader record's generator, channel and TEV fields; see plan_shader.h.
#include "gx_runtime/plan/steps/plan_shader.h"

#include <algorithm>
#include <bit>

#include "gx_runtime/plan/steps/plan_switches.h"

using gxruntime::gxcore::GxCoreState;

namespace gxruntime::plan {

namespace {

// Unpacks packed BP and XF register words into the fields of one shader configuration, then
// answers questions about the filled record. plan_shader_config runs the steps in a fixed order:
// generators come first because the textured flag reads their count, and channels come before the
// lighting modes, which read the lit flag and the light masks. A register that was never written
// gives zero, a fixed default or whatever the template held, depending on the field. The queries
// at the end read only the record, so it must be filled before they are called.
constexpr uint32_t kGenMode = 0x00;
constexpr uint32_t kIndirectCommand0 = 0x10;
constexpr uint32_t kIndirectOrder = 0x27;
constexpr uint32_t kTevOrder0 = 0x28;
constexpr uint32_t kZMode = 0x40;
constexpr uint32_t kTevColourEnv0 = 0xC0;
constexpr uint32_t kAlphaCompare = 0xF3;
constexpr uint32_t kKonstSelect0 = 0xF6;

// The result is cut to eight bits; the widest field read here is six. For example, bits8(0x2C00,
// 10, 4) shifts down to 0xB and gives 11.
uint8_t bits8(uint32_t value, int first, int count) {
  return static_cast<uint8_t>((value >> first) & ((1u << count) - 1u));
}

uint32_t bp_or_zero(const GxCoreState& s, uint32_t reg) { return s.bp_written[reg] ? s.bp[reg] : 0; }

void plan_generators(const XfRawBlock& xf, const VertexWalk& walk, uint32_t gen_mode, ShaderConfig& c,
                     GapCounter* gaps) {
  uint32_t count = 0;
  if (!xf_register(xf, 0x103F, &count)) count = gen_mode & 0xF;
  // The clamp also keeps 0x1050 + n at or below 0x1057, the last address xf_register knows.
  if (count > 8) {
    count = 8;
    ++gaps->unsupported_texgen;
  }
  c.num_texgens = static_cast<uint8_t>(count);
  for (uint32_t n = 0; n < count; ++n) {
    vantor::gfx::gxcore::TexGenConfig& g = c.texgens[n];
    g.present = 1;
    uint32_t reg = 0;
    if (xf_register(xf, 0x1040 + n, &reg)) {
      g.type = bits8(reg, 4, 3);
      g.source = bits8(reg, 7, 5);
      g.input_abc1 = bits8(reg, 2, 1);
      g.projected = bits8(reg, 1, 1);
      g.emboss_source = bits8(reg, 12, 3);
      g.emboss_light = bits8(reg, 15, 3);
    } else {
      // Without its register, generator n takes source n + 5, so generator 2 gets 7; its type and
      // remaining fields stay as the template has them.
      g.source = static_cast<uint8_t>(n + 5);
    }
    uint32_t post = 0;
    if (xf_register(xf, 0x1050 + n, &post)) {
      g.post_mtx = bits8(post, 0, 6);
      g.normalize = bits8(post, 8, 1);
    }
    if (g.type == 1 && !walk.has_nbt) ++gaps->unsupported_texgen;
  }
}

void plan_channels(const XfRawBlock& xf, const VertexWalk& walk, ShaderConfig& c, GapCounter* gaps) {
  uint32_t count = 0;
  // A raw count of 3 becomes 2, and so does a register that was never written.
  c.num_color_chans = xf_register(xf, 0x1009, &count) ? static_cast<uint8_t>(std::min(count & 3u, 2u)) : 2;
  bool lit = false;
  for (uint32_t ch = 0; ch < 4; ++ch) {
    uint32_t reg = 0;
    if (!xf_register(xf, 0x100E + ch, &reg)) continue;
    c.chan_ctrl_mask = static_cast<uint8_t>(c.chan_ctrl_mask | (1u << ch));
    vantor::gfx::gxcore::ColorChannelConfig& r = c.channels[ch];
    r.enabled = bits8(reg, 1, 1);
    r.mat_src = bits8(reg, 0, 1);
    r.amb_src = bits8(reg, 6, 1);
    r.diffuse_fn = bits8(reg, 7, 2);
    r.attn_fn = bits8(reg, 9, 2);
    // The light mask lies in two separate nibbles: bits 2-5 become its low half and bits 11-14 its
    // high half, so a register with bits 1, 2 and 11 set gives 0x11. A disabled channel gets 0,
    // which keeps leftover light bits out of the count in plan_lighting_modes.
    r.light_mask = r.enabled ? static_cast<uint8_t>(bits8(reg, 2, 4) | bits8(reg, 11, 4) << 4) : 0;
    lit = lit || r.enabled;
  }
  c.lighting_on = lit ? 1 : 0;
  uint32_t dual = 0;
  if (xf.dual_texture_written) dual = xf.dual_texture;
  c.dual_tex = static_cast<uint8_t>(dual & 1u);
  if (!lit && walk.has_normal) ++gaps->normals_ignored;
}

void plan_lighting_modes(const GxCoreState& s, const VertexWalk& walk, ShaderConfig& c) {
  if (!c.lighting_on) return;
  uint8_t fx = 0;
  if (plan_per_pixel_lighting()) fx |= 1;
  // Skin scatter needs per-pixel lighting and at least three lights on channel 0: a mask of 0x07
  // qualifies, 0x03 does not.
  if ((fx & 1) && plan_skin_scatter() && std::popcount(static_cast<unsigned>(c.channels[0].light_mask)) > 2) {
    fx |= 2;
  }
  // The fallback has bit 4, depth update, set. The rim mode wants that bit clear, so a z mode that
  // was never written cannot turn it on.
  uint32_t zmode = s.bp_written[kZMode] ? s.bp[kZMode] : 0x17u;
  if (!((zmode >> 4) & 1u) && walk.has_normal && plan_spell_rim()) fx |= 4;
  c.light_fx = fx;
}

void plan_tev(const GxCoreState& s, uint32_t gen_mode, ShaderConfig& c, GapCounter* gaps) {
  // The first colour register stands for the whole TEV setup. When it was never written, the stage
  // fields keep the template's values and a nonzero indirect stage count is only recorded as a
  // gap.
  if (!s.bp_written[kTevColourEnv0]) {
    if (bits8(gen_mode, 16, 3) != 0) ++gaps->indirect_ignored;
    return;
  }
  c.full_tev = 1;
  c.num_tev_stages = static_cast<uint8_t>(bits8(gen_mode, 10, 4) + 1);
  if (s.bp_written[kAlphaCompare]) {
    uint32_t ac = s.bp[kAlphaCompare];
    c.alpha_func0 = bits8(ac, 16, 3);
    c.alpha_func1 = bits8(ac, 19, 3);
    c.alpha_logic = bits8(ac, 22, 2);
  }
  // Bit 18 is the top bit of the three-bit count, so 4 to 7 all become 4. This must be set before
  // the stage loop, which compares against it.
  c.num_ind_stages = ((gen_mode >> 18) & 1u) ? 4 : bits8(gen_mode, 16, 3);
  uint32_t ind_order = bp_or_zero(s, kIndirectOrder);
  for (int i = 0; i < 4; ++i) {
    c.ind_texmap[i] = bits8(ind_order, 6 * i, 3);
    c.ind_texcoord[i] = bits8(ind_order, 6 * i + 3, 3);
  }
  // All sixteen stages are filled, including those past num_tev_stages, so readers have to stop at
  // that count themselves.
  for (uint32_t k = 0; k < 16; ++k) {
    vantor::gfx::gxcore::TevStageConfig& t = c.stages[k];
    uint32_t ce = bp_or_zero(s, kTevColourEnv0 + 2 * k);
    uint32_t ae = bp_or_zero(s, kTevColourEnv0 + 2 * k + 1);
    t.color_a = bits8(ce, 12, 4);
    t.color_b = bits8(ce, 8, 4);
    t.color_c = bits8(ce, 4, 4);
    t.color_d = bits8(ce, 0, 4);
    t.color_bias = bits8(ce, 16, 2);
    t.color_op = bits8(ce, 18, 1);
    t.color_clamp = bits8(ce, 19, 1);
    t.color_scale = bits8(ce, 20, 2);
    t.color_dest = bits8(ce, 22, 2);
    t.alpha_a = bits8(ae, 13, 3);
    t.alpha_b = bits8(ae, 10, 3);
    t.alpha_c = bits8(ae, 7, 3);
    t.alpha_d = bits8(ae, 4, 3);
    t.alpha_bias = bits8(ae, 16, 2);
    t.alpha_op = bits8(ae, 18, 1);
    t.alpha_clamp = bits8(ae, 19, 1);
    t.alpha_scale = bits8(ae, 20, 2);
    t.alpha_dest = bits8(ae, 22, 2);
    // Each register serves two stages, the odd one ten bits higher: stage 5 reads 0xF8, with its
    // colour selector at bit 14 and its alpha selector at bit 19.
    uint32_t konst = bp_or_zero(s, kKonstSelect0 + k / 2);
    int kshift = (k & 1) ? 14 : 4;
    t.konst_color_sel = bits8(konst, kshift, 5);
    t.konst_alpha_sel = bits8(konst, kshift + 5, 5);
    // A swap table is split over the low four bits of two neighbouring registers, below the
    // constant selectors. Table 2 takes its first two outputs from 0xFA and its last two from
    // 0xFB.
    auto swap = [&](uint32_t table, uint8_t out[4]) {
      uint32_t a = bp_or_zero(s, kKonstSelect0 + 2 * table);
      uint32_t b = bp_or_zero(s, kKonstSelect0 + 2 * table + 1);
      out[0] = bits8(a, 0, 2);
      out[1] = bits8(a, 2, 2);
      out[2] = bits8(b, 0, 2);
      out[3] = bits8(b, 2, 2);
    };
    swap(bits8(ae, 0, 2), t.ras_swap);
    swap(bits8(ae, 2, 2), t.tex_swap);
    // Two stages share an order register as well, twelve bits apart: stage 3 reads 0x29 from bit
    // 12.
    uint32_t order = bp_or_zero(s, kTevOrder0 + k / 2);
    int oshift = (k & 1) ? 12 : 0;
    t.texmap = bits8(order, oshift, 3);
    t.texcoord = bits8(order, oshift + 3, 3);
    t.tex_enabled = bits8(order, oshift + 6, 1);
    t.color_chan = bits8(order, oshift + 7, 3);
    uint32_t ind = bp_or_zero(s, kIndirectCommand0 + k);
    t.ind_stage = bits8(ind, 0, 2);
    t.ind_format = bits8(ind, 2, 2);
    t.ind_bias = bits8(ind, 4, 3);
    t.ind_alpha_sel = bits8(ind, 7, 2);
    t.ind_matrix = bits8(ind, 9, 2);
    t.ind_matrix_kind = bits8(ind, 11, 2);
    t.ind_wrap_s = bits8(ind, 13, 3);
    t.ind_wrap_t = bits8(ind, 16, 3);
    t.ind_unmodified_lod = bits8(ind, 19, 1);
    t.ind_add_prev = bits8(ind, 20, 1);
    // Bits 7-10 span the alpha select and the matrix fields, so either one being nonzero makes the
    // stage active. Only active stages within both stage counts mark an indirect stage as used,
    // which later decides the maps gxcore_used_texmaps reports.
    t.ind_active = bits8(ind, 7, 4) != 0 ? 1 : 0;
    if (k < c.num_tev_stages && t.ind_active && t.ind_stage < c.num_ind_stages) {
      c.ind_used_mask = static_cast<uint8_t>(c.ind_used_mask | (1u << t.ind_stage));
    }
  }
}

}  // namespace

// Each range has a mask of written registers counted from its first address: 0x103F is bit 39 of
// the second. The value is zeroed first, so a caller that ignores a false result still reads 0.
bool xf_register(const XfRawBlock& xf, uint32_t address, uint32_t* value) {
  *value = 0;
  if (address >= 0x1009 && address <= 0x1011) {
    uint32_t k = address - 0x1009;
    if (!((xf.registers_1009_mask >> k) & 1u)) return false;
    *value = xf.registers_1009[k];
    return true;
  }
  if (address == 0x1012) {
    if (!xf.dual_texture_written) return false;
    *value = xf.dual_texture;
    return true;
  }
  if (address >= 0x1018 && address <= 0x1057) {
    uint32_t k = address - 0x1018;
    if (!((xf.registers_1018_mask >> k) & 1u)) return false;
    *value = xf.registers_1018[k];
    return true;
  }
  return false;
}

void plan_shader_config(const GxCoreState& s, const XfRawBlock& xf, const VertexWalk& walk,
                        const DrawRecord& record, ShaderConfig& c, GapCounter* gaps) {
  uint32_t gen_mode = bp_or_zero(s, kGenMode);
  plan_generators(xf, walk, gen_mode, c, gaps);
  c.vtx_posmtx = walk.has_position_matrix;
  c.vtx_texmtx = walk.has_texture_matrix;
  c.vtx_color0 = walk.has_colour0;
  c.vtx_color1 = walk.has_colour1;
  c.vtx_texcoord_mask = walk.texcoord_mask;
  c.texmtx_from_vertex = walk.texture_matrix_mask;
  c.vtx_normal = walk.has_normal;
  c.vtx_binormal = walk.has_nbt;
  c.vtx_tangent = walk.has_nbt;
  const TextureSlot& latest = record.textures[0];
  // This reads num_texgens, so plan_generators must have run already.
  c.textured =
      (latest.valid && latest.resolved && latest.width != 0 && latest.height != 0 && c.num_texgens != 0) ? 1
                                                                                                         : 0;
  if (latest.valid && (latest.format == 8 || latest.format == 9 || latest.format == 10)) ++gaps->tlut_texture;
  c.flat_shading = bits8(gen_mode, 8, 1);
  plan_channels(xf, walk, c, gaps);
  plan_lighting_modes(s, walk, c);
  plan_tev(s, gen_mode, c, gaps);
}

// Channel 0 pairs with alpha control 2, and channel 1 with 3; higher channels return false.
bool plan_channel_lit(const ShaderConfig& c, uint32_t channel) {
  if (channel > 1 || !(c.chan_ctrl_mask & (1u << channel))) return false;
  const vantor::gfx::gxcore::ColorChannelConfig& colour = c.channels[channel];
  const vantor::gfx::gxcore::ColorChannelConfig& alpha = c.channels[channel + 2];
  return colour.enabled || alpha.enabled || colour.mat_src == 0 || alpha.mat_src == 0;
}

uint32_t gxcore_normal_needs(const ShaderConfig& c) {
  bool regular_normal = false, regular_tangent = false, regular_binormal = false;
  bool emboss = false, colour1_gen = false;
  for (uint32_t n = 0; n < c.num_texgens && n < 8; ++n) {
    const vantor::gfx::gxcore::TexGenConfig& g = c.texgens[n];
    if (g.type == 0) {
      regular_normal = regular_normal || g.source == 1;
      regular_tangent = regular_tangent || g.source == 3;
      regular_binormal = regular_binormal || g.source == 4;
    }
    emboss = emboss || g.type == 1;
    colour1_gen = colour1_gen || g.type == 3;
  }
  uint32_t needs = 0;
  // Channel 1 counts only with a TEV configuration or when a type 3 generator is present.
  bool lit = plan_channel_lit(c, 0) || (plan_channel_lit(c, 1) && (c.full_tev || colour1_gen));
  if (lit && c.lighting_on) {
    if (!c.vtx_normal) needs |= NEEDS_NORMAL;
  } else if (regular_normal && !c.vtx_normal) {
    needs |= NEEDS_NORMAL;
  }
  // An emboss generator needs both vectors, so with neither in the vertices it adds 2 and 4.
  if ((emboss || regular_tangent) && !c.vtx_tangent) needs |= NEEDS_TANGENT;
  if ((emboss || regular_binormal) && !c.vtx_binormal) needs |= NEEDS_BINORMAL;
  return needs;
}

uint32_t gxcore_used_texmaps(const ShaderConfig& c) {
  if (!c.full_tev) return 1;
  uint32_t mask = 0;
  for (uint32_t k = 0; k < c.num_tev_stages && k < 16; ++k) {
    if (c.stages[k].tex_enabled) mask |= 1u << (c.stages[k].texmap & 7);
  }
  for (uint32_t i = 0; i < 4; ++i) {
    if (c.ind_used_mask & (1u << i)) mask |= 1u << (c.ind_texmap[i] & 7);
  }
  // The mask is never empty: when nothing samples, map 0 is reported.
  return mask == 0 ? 1 : mask;
}

}  // namespace gxruntime::plan
