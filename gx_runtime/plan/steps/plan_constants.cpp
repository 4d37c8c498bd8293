// XF-derived vertex constants and the draw's textures; see plan_constants.h.
#include "gx_runtime/plan/steps/plan_constants.h"

#include <bit>
#include <cstring>

#include "gx_runtime/plan/decode/plan_decode.h"
#include "gx_runtime/plan/decode/plan_tmem.h"
#include "gx_runtime/plan/steps/plan_shader.h"

using gxruntime::gxcore::GxCoreState;
using gxruntime::vantor_recomp::XfUniform;

namespace gxruntime::plan {

namespace {

// Turns recorded XF and BP register state into the matrix rows, lit-channel colours, samplers,
// textures, TMEM layouts and texture sizes of a draw plan. plan_xf_constants and plan_textures
// read plan->shader to learn which generators, channels and maps the draw uses, so it must be
// filled first. plan_textures notes the used units in plan->work.texture_units, which
// plan_texture_sizes then walks, so the sizes come after the textures. State that was not written
// does not stop the planning: a default takes its place, and several such cases are counted in the
// GapCounter.
constexpr float kIdentityRows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

void row_floats(const XfUniform& u, uint32_t row, float out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = row < 64 ? std::bit_cast<float>(u.rows[row][i]) : 0.0f;
}

// Splits a register into bytes, highest first: 0x11223344 gives 17, 34, 51, 68.
void colour_ints(uint32_t reg, int32_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<int32_t>((reg >> (24 - 8 * i)) & 0xFFu);
}

// TX_SETMODE0/1 and TX_SETIMAGE1/2 of a texture unit.
uint32_t unit_reg(uint32_t low_base, uint32_t unit) {
  // Units 4-7 sit in a second bank 0x20 above the first: unit 5 with base 0x80 is register 0xA1.
  return unit < 4 ? low_base + unit : low_base + 0x20 + (unit - 4);
}

bool slot_usable(const TextureSlot& t) { return t.valid && t.resolved && t.width != 0 && t.height != 0; }

// Leaves the target's valid flag and sampler alone; the callers set those by their own rules.
template <typename Record>
void copy_slot(const TextureSlot& t, Record& out) {
  out.address = t.address;
  out.byte_size = t.bytes;
  out.format = t.format;
  out.width = t.width;
  out.height = t.height;
  out.data = t.host;
  out.readable = t.available;
  out.tlut_valid = t.tlut_resolved;
  out.tlut_address = t.tlut_address;
  out.tlut_format = t.tlut_format;
  out.tlut_entries = t.tlut_entries;
  out.tlut_data = t.tlut_host;
  out.tlut_readable = t.tlut_available;
}

// Texel tile of a GX texture format.
void block_size(uint32_t format, uint32_t* w, uint32_t* h) {
  switch (format) {
    case 1:
    case 2:
    case 9:
      *w = 8, *h = 4;
      return;
    case 3:
    case 4:
    case 5:
    case 6:
    case 10:
      *w = 4, *h = 4;
      return;
    default:
      *w = 8, *h = 8;
  }
}

SamplerState unit_sampler(const GxCoreState& s, uint32_t unit, GapCounter* gaps) {
  uint32_t m0 = unit_reg(0x80, unit), m1 = unit_reg(0x84, unit);
  // Without the first mode register there is nothing to decode, so the defaults stand in and the
  // gap is counted. A missing second register is only passed on as unwritten.
  if (!s.bp_written[m0]) {
    ++gaps->sampler_defaulted;
    return vantor::gfx::gxcore::sampler_state_defaults();
  }
  return gxcore_sampler_mode(s.bp[m0], true, s.bp[m1], s.bp_written[m1] != 0);
}

}  // namespace

bool xf_matrix_row(const XfRawBlock& xf, const XfUniform& u, uint32_t complete_matrix_mask, uint32_t row,
                   float out[4]) {
  // The row is filled even when the result is false, so a caller must check the result before
  // relying on it.
  row_floats(u, row, out);
  if (row < 30) return (complete_matrix_mask >> (row / 3)) & 1u;
  if (row > 62) {
    for (int i = 0; i < 4; ++i) out[i] = 0.0f;
    return false;
  }
  // Each mask covers a matrix of three rows with four bits a row: row 37 is row 1 of matrix 2, so
  // bits 4-7 of texture_mask[2] must all be set.
  uint32_t m = (row - 30) / 3, w = ((row - 30) % 3) * 4;
  return ((xf.texture_mask[m] >> w) & 0xFu) == 0xFu;
}

void plan_xf_constants(const XfRawBlock& xf, const XfUniform& u, const DrawRecord& record, DrawPlan* plan,
                       GapCounter* gaps) {
  VertexShaderConstants& vc = plan->vertex_constants;
  const ShaderConfig& c = plan->shader;
  uint32_t m = record.state.position_matrix;
  // A draw that carries its matrix shares an XF record whose copy of that
  // matrix may be older: its rows come from the draw's state.
  const bool carried = record.state.matrix.carried != 0;
  const DrawMatrixRows& own = record.state.matrix;
  auto matrix_row = [&](uint32_t row, float out[4]) {
    const bool ok = xf_matrix_row(xf, u, record.state.complete_matrix_mask, row, out);
    // A generator may use the draw's position matrix as its own. With position matrix 2, rows 6-8
    // are replaced by the carried ones; the validity result still comes from the masks.
    if (carried && row >= 3 * m && row < 3 * m + 3)
      for (int i = 0; i < 4; ++i) out[i] = std::bit_cast<float>(own.position[row - 3 * m][i]);
    return ok;
  };
  for (uint32_t r = 0; r < 3; ++r) {
    if (carried)
      for (int i = 0; i < 4; ++i) vc.posnormalmatrix[r][i] = std::bit_cast<float>(own.position[r][i]);
    else
      row_floats(u, 3 * m + r, vc.posnormalmatrix[r]);
  }
  // The index test comes before the read of xf.normal_mask[m], so a larger matrix number counts as
  // having no normals.
  const uint32_t normal_mask = carried ? own.normal_mask : m <= 10 ? xf.normal_mask[m] : 0u;
  // All nine elements must have been written; a partly written normal matrix is not used.
  if (m <= 10 && normal_mask == 0x1FF) {
    const uint32_t* normal = carried ? own.normal : xf.normal[m];
    for (uint32_t r = 0; r < 3; ++r) {
      for (uint32_t i = 0; i < 3; ++i) vc.posnormalmatrix[3 + r][i] = std::bit_cast<float>(normal[3 * r + i]);
      vc.posnormalmatrix[3 + r][3] = 0.0f;
    }
  } else {
    // The position rows stand in for the normals, and the twelve floats include their translation
    // column.
    std::memcpy(vc.posnormalmatrix[3], vc.posnormalmatrix[0], sizeof(float) * 12);
  }
  // With both channels unlit the plan's material entries are left as they were.
  if (plan_channel_lit(c, 0) || plan_channel_lit(c, 1)) {
    // The ambient and material colours, XF registers 0x100A-0x100D: words
    // 1-4 of the block from 0x1009 (an unwritten one reads as zero).
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t k = 1 + i;
      const uint32_t reg = (xf.registers_1009_mask >> k) & 1u ? xf.registers_1009[k] : 0u;
      colour_ints(reg, vc.materials[i]);
    }
  }
  uint32_t index_a = 0, index_b = 0;
  bool a_written = xf_register(xf, 0x1018, &index_a);
  bool b_written = xf_register(xf, 0x1019, &index_b);
  for (uint32_t n = 0; n < c.num_texgens && n < 8; ++n) {
    bool written = n < 4 ? a_written : b_written;
    // Each index takes six bits. The first register's lowest six are skipped, so generator 2 reads
    // from bit 18; generators 4-7 start at bit 0 of the second, so generator 5 reads from bit 6.
    uint32_t index = n < 4 ? (index_a >> (6 + 6 * n)) & 0x3Fu : (index_b >> (6 * (n - 4))) & 0x3Fu;
    float (*rows)[4] = &vc.texmatrices[3 * n];
    // An index register that was never written means identity and is not counted as a gap.
    bool identity = !written || index == 60;
    if (!identity) {
      bool ok0 = matrix_row(index, rows[0]);
      bool ok1 = matrix_row(index + 1, rows[1]);
      bool ok2 = matrix_row(index + 2, rows[2]);
      // The third row matters only to a projected generator; others keep their matrix even when
      // that row is incomplete.
      if (!ok0 || !ok1 || (!ok2 && c.texgens[n].projected)) {
        identity = true;
        ++gaps->unresolved_tex_matrix;
      }
    }
    // Also overwrites the rows that a failed lookup has already filled.
    if (identity) std::memcpy(rows, kIdentityRows, sizeof kIdentityRows);
  }
  if (c.dual_tex) {
    for (uint32_t n = 0; n < c.num_texgens && n < 8; ++n) {
      if (c.texgens[n].type != 0) continue;
      uint32_t p = c.texgens[n].post_mtx;
      bool whole = true;
      // This check only counts incomplete post matrices and changes no constant. Row numbers wrap,
      // so a matrix at 62 covers rows 62, 63 and 0.
      for (uint32_t r = 0; r < 3; ++r) whole = whole && xf.post_mask[(p + r) % 64] == 0xF;
      if (!whole) ++gaps->postmtx_ignored;
    }
  }
}

void plan_textures(const GxCoreState& s, const DrawRecord& record, DrawPlan* plan, GapCounter* gaps) {
  uint32_t used = gxcore_used_texmaps(plan->shader);
  int used_count = std::popcount(used);
  // The single texture: the latest texture packet, or the one used map's own
  // unit when that holds a texture.
  const TextureSlot* primary = &record.textures[0];
  // textures[0] is the latest packet and textures[1 + d] belongs to unit d, hence the offset of
  // one.
  if (used_count == 1) {
    uint32_t d = static_cast<uint32_t>(std::countr_zero(used));
    if (slot_usable(record.textures[1 + d])) primary = &record.textures[1 + d];
  }
  plan->work.texture_units |= static_cast<uint8_t>(used);
  // Set even if the chosen slot has no size; plan_texture_sizes then falls back to 1 x 1.
  plan->single_texture.valid = 1;
  copy_slot(*primary, plan->single_texture);
  TmemRegionPair pairs[8] = {};
  TmemLayout layouts[8] = {};
  for (uint32_t k = 0; k < 8; ++k) {
    if (!(used & (1u << k))) continue;
    plan->samplers[k] = unit_sampler(s, k, gaps);
    const TextureSlot* sized = nullptr;
    if (used_count >= 2 && record.textures[1 + k].valid) {
      sized = &record.textures[1 + k];
    } else if (k == 0 || used_count == 1) {
      sized = &record.textures[0];
    }
    // In a draw with several maps, a map other than 0 without a valid slot has no size. Its block
    // counts stay 0 and the fit step below is skipped.
    int32_t wb = 0, hb = 0;
    uint32_t format = 0;
    if (sized != nullptr) {
      uint32_t bw = 8, bh = 8;
      format = sized->format;
      block_size(format, &bw, &bh);
      // Rounds up to whole tiles: a width of 100 with tiles 8 wide gives 13.
      wb = static_cast<int32_t>((sized->width + bw - 1) / bw);
      hb = static_cast<int32_t>((sized->height + bh - 1) / bh);
    }
    uint32_t even = unit_reg(0x8C, k), odd = unit_reg(0x90, k);
    bool even_written = s.bp_written[even] != 0, odd_written = s.bp_written[odd] != 0;
    // Relies on the sampler stored for this map at the top of the loop.
    bool mipmapped = plan->samplers[k].mip_levels > 1;
    layouts[k] =
        gxcore_tmem_layout(s.bp[even], even_written, s.bp[odd], odd_written, wb, hb, mipmapped, format == 6);
    if (layouts[k].preloaded) ++gaps->tmem_preloaded;
    if (even_written || odd_written) {
      gxcore_tmem_region(pairs[k], false, even_written ? s.bp[even] : 0);
      gxcore_tmem_region(pairs[k], true, odd_written ? s.bp[odd] : 0);
      if (wb > 0 && hb > 0) gxcore_tmem_fit(pairs[k], wb, hb, mipmapped, format == 6);
    }
  }
  // Takes the regions of all used maps together, so it must run after the loop that fills them and
  // before their results are copied into the plan.
  gxcore_tmem_overlaps(pairs, used);
  for (uint32_t k = 0; k < 8; ++k) {
    if (!(used & (1u << k)) || !layouts[k].valid) continue;
    TmemLayout& t = plan->tmem[k];
    t = layouts[k];
    t.even_size = pairs[k].even_size;
    t.odd_size = pairs[k].odd_size;
    t.fit = pairs[k].fit;
    // Uses the sizes just copied from the pair, so it has to follow those assignments.
    t.even_odd_overlap = gxcore_spans_overlap(t.even_offset, t.even_size, t.odd_offset, t.odd_size) ? 1 : 0;
    if (t.fit != 2) ++gaps->tmem_overflow;
  }
  if (used_count == 1) {
    plan->single_sampler = plan->samplers[std::countr_zero(used)];
  } else {
    // With no map or several, unit 0 supplies the single sampler; its registers are decoded here
    // only if the loop above did not do so.
    plan->single_sampler = (used & 1u) ? plan->samplers[0] : unit_sampler(s, 0, gaps);
  }
  if (used_count >= 2) {
    plan->texture_map_mask = used;
    for (uint32_t l = 0; l < 8; ++l) {
      if (!(used & (1u << l))) continue;
      DrawTexture& t = plan->textures[l];
      const TextureSlot& slot = record.textures[1 + l];
      t.valid = slot_usable(slot) ? 1 : 0;
      // A used map without a usable texture keeps its bit in the mask and its sampler, but is
      // marked invalid and counted.
      if (!t.valid) ++gaps->tev_multi_texmap;
      copy_slot(slot, t);
      t.sampler = plan->samplers[l];
    }
  }
}

void plan_texture_sizes(DrawPlan* plan) {
  PixelShaderConstants& px = plan->pixel_constants;
  // Only the units the planning wrote (and unit 0, the single texture's)
  // can hold a texture; the others keep the 1 x 1 they start from.
  for (uint32_t rest = plan->work.texture_units | 1u; rest != 0; rest &= rest - 1) {
    const auto k = static_cast<uint32_t>(std::countr_zero(rest));
    uint32_t w = 0, h = 0;
    // The single texture's size goes to entry 0 whichever unit it came from; a valid per-map
    // texture 0 then overrides it.
    if (k == 0 && plan->single_texture.valid) {
      w = plan->single_texture.width;
      h = plan->single_texture.height;
    }
    if (plan->textures[k].valid) {
      w = plan->textures[k].width;
      h = plan->textures[k].height;
    }
    if (w == 0 && h == 0) w = h = 1;
    px.texdims[k][0] = static_cast<float>(w);
    px.texdims[k][1] = static_cast<float>(h);
  }
}

}  // namespace gxruntime::plan
