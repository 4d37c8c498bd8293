// The GX layer's entries for program entry (see gx_layer.h).
#include "gx/gx_layer.h"

#include <fmt/printf.h>

#include <span>
#include <string>
#include <vector>

#include "gfx/view/gx_view.h"

#include "gx/processor/command_processor.h"
#include "gx/processor/host_calls.h"
#include "gx/state/guest_memory.h"
#include "gx/state/gx_state.h"

namespace vantor::gx {

namespace {

// Gathers the GX layer's entry points into one constant table and reads the clear values out of
// gx_state. When the runtime emits a buffer through the table, run_emitted wraps the guest span
// pointer and count in a std::span and passes everything on to the command processor. state_lines
// turns the current gx_state and view rectangles into text and changes neither. The other slots
// point straight at functions defined elsewhere in the layer.
void run_emitted(const uint8_t* bytes, uint32_t length, bool big_endian, const GxEmitSpan* guest_spans,
                 uint32_t span_count) {
  command_processor_spans(bytes, length, big_endian, std::span<const GxEmitSpan>(guest_spans, span_count));
}

// Appends `values` as " %.5g" each.
void add_values(std::string& line, const float* values, size_t count) {
  // Five significant digits with a leading space, so the values follow the label directly:
  // 0.333333 is added as " 0.33333".
  for (size_t i = 0; i < count; ++i) line += fmt::sprintf(" %.5g", double(values[i]));
}

// The "[gfx]" lines of the state as stored, which the frame end prints with
// the gfx log on. The attribute lines read the format of the last draw
// measured (format 0 before any).
void state_lines(std::vector<std::string>& lines) {
  const GxState& s = gx_state;
  const gfx::Viewport& v = view_rects().viewport;
  const gfx::ScissorRect& c = view_rects().scissor;
  // The arguments are matched to the format by position, so a new value must be added at the same
  // place in both.
  lines.push_back(fmt::sprintf(
      "parsed-state tev=%u texgen=%u chans=%u ind=%u cull=%u blend=%u/%u/%u depth=%u/%u/%u write=%u/%u "
      "viewport=(%.1f,%.1f %.1fx%.1f %.3f..%.3f) scissor=(%d,%d %dx%d) pnmtx=%u",
      s.num_tev_stages, s.num_tex_gens, s.num_chans, s.num_ind_stages, s.cull_mode, s.blend_mode, s.blend_src,
      s.blend_dst, s.z_compare_enable, s.depth_func, s.z_update_enable, s.color_update, s.alpha_update,
      double(v.left), double(v.top), double(v.width), double(v.height), double(v.znear), double(v.zfar),
      int(c.x), int(c.y), int(c.width), int(c.height), s.current_pn_mtx));
  std::string projection = "projection";
  // Reads the matrix as 16 floats in a row from its first element.
  add_values(projection, &s.proj[0][0], 16);
  lines.push_back(projection);
  std::string matrix = fmt::sprintf("pnmtx[%u]", s.current_pn_mtx);
  // An index past the matrix table prints the label alone instead of reading beyond pos_mtx.
  if (s.current_pn_mtx < kPosMatrixCount) add_values(matrix, &s.pos_mtx[s.current_pn_mtx].pos[0][0], 12);
  lines.push_back(matrix);
  // Bounds the index into vtx_fmts; a value out of range falls back to format 0.
  const uint32_t format = s.vtx_size_fmt < kVertexFormatCount ? s.vtx_size_fmt : 0;
  for (const uint32_t attr : {9u, 11u, 13u}) {
    const VertexAttrFormat& f = s.vtx_fmts[format][attr];
    const ArrayRecord& a = s.arrays[attr];
    lines.push_back(fmt::sprintf("attr=%u desc=%u cnt=%u type=%u frac=%u array=%p size=%u stride=%u le=%u",
                                 attr, s.vtx_desc[attr], f.count, f.type, f.fraction,
                                 static_cast<const void*>(a.host), a.size, a.stride, a.host_order));
  }
  // Only the first entry is shown, and only when at least one is in use, so a leftover setting is
  // not printed as live state. The TEV stage below follows the same rule.
  if (s.num_tex_gens > 0) {
    const TcgConfig& t = s.tex_gens[0];
    lines.push_back(fmt::sprintf("tcg0 type=%u src=%u mtx=%u post=%u norm=%u", t.type, t.src, t.mtx,
                                 t.postMtx, t.normalize));
  }
  if (s.num_tev_stages > 0) {
    const TevStage& t = s.tev_stages[0];
    lines.push_back(fmt::sprintf("tev0 texcoord=%u texmap=%u chan=%u color=%u,%u,%u,%u alpha=%u,%u,%u,%u",
                                 t.texCoord, t.texMap, t.channelId, t.colorA, t.colorB, t.colorC, t.colorD,
                                 t.alphaA, t.alphaB, t.alphaC, t.alphaD));
  }
}

// The initialisers go by position and must keep the field order of GxLayerHooks; two functions of
// the same type could trade places without a compile error.
constexpr GxLayerHooks kHooks{
    run_emitted, gx_shadow_tex_gen_count, gx_untextured_before_texgens, gx_untextured_after_texgens,
    state_lines, gx_set_guest_resolver,   gx_clear_guest_resolver};

}  // namespace

const GxLayerHooks& gx_layer_hooks() { return kHooks; }

void gx_layer_efb_clear_values(float colour[4], uint32_t* depth) {
  // The caller provides room for four floats and a valid depth pointer; neither is checked.
  for (int i = 0; i < 4; ++i) colour[i] = gx_state.clear_color[i];
  *depth = gx_state.clear_depth;
}

}  // namespace vantor::gx
