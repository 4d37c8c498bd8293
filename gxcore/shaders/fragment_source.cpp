// The full-TEV fragment stage of the GXCore module: per-pixel lighting, the
// TEV stages in integer arithmetic with indirect texturing in fixed point
// (texels times 128), the alpha test, shader depth, fog, dither, logic ops
// and the EFB output forms. Colours stay vec4i in 0-255 until the output.
#include "gxcore/shaders/fragment_output.h"
#include "gxcore/shaders/shader_source.h"
#include "gxcore/shaders/source_parts.h"
#include "gxcore/shaders/tev_text.h"

#include <format>

namespace vantor::gfx::gxcore {

namespace {

// Builds the text of fs_main for one shader config, appending each piece in the order the shader
// runs it. The entry point lays down the helper, the output struct and the locals, then the
// indirect prologue, one block for each TEV stage, and the steps that rework prev up to the
// return. Stages pass data on through shader variables declared outside their blocks, such as
// prev, tevcoord, alphabump and rawtextemp, so their order matters. Config choices are settled
// while the text is written; colours, scales and matrices come from psc when the shader runs.
constexpr char kComponents[4] = {'r', 'g', 'b', 'a'};

// Masking to two bits keeps the index inside kComponents. A table of 3, 3, 3, 0 gives "aaar".
std::string swizzle(const uint8_t (&table)[4]) {
  std::string s(4, 'r');
  for (int i = 0; i < 4; ++i) s[i] = kComponents[table[i] & 3];
  return s;
}

// The coordinate a stage or indirect stage reads: generators past the count
// fall back to coordinate 0, which always exists.
uint32_t coordinate(const ShaderConfig& c, uint32_t index) {
  return index < source::generators(c) ? index : 0;
}

// The prologue and the stages both ask this, so a stage names an iindtex variable only where the
// prologue has declared it.
bool ind_stage_used(const ShaderConfig& c, uint32_t ind) {
  return ind < source::ind_stages(c) && (c.ind_used_mask & (1u << ind));
}

// Rounding brings a texel stored as n/255 back to the integer n, where truncation could give n -
// 1.
std::string sample(const ShaderConfig& c, uint32_t map, const std::string& uv) {
  const uint32_t slot = gxcore_texture_slot(c, map);
  return std::format("vec4i(round(textureSample(tex{0}, samp{0}, {1}) * 255.0))", slot, uv);
}

// Dividing the screen derivatives of uv by those of e gives the uv step for one EFB pixel: if e
// moves 0.5 and uv 0.001 per screen pixel, ux is 0.002. A derivative near zero selects a zero step
// in place of the quotient.
void efb_snap_function(std::string& out, bool point) {
  out +=
      "fn efb_snap_sample(t: texture_2d<f32>, s: sampler, uv: vec2f, e: vec2f) -> vec4f {\n"
      "  let ex = dpdx(e.x);\n"
      "  let ey = dpdy(e.y);\n"
      "  let ux = select(vec2f(0.0), dpdx(uv) / ex, abs(ex) > 1e-6);\n"
      "  let uy = select(vec2f(0.0), dpdy(uv) / ey, abs(ey) > 1e-6);\n";
  // The point form moves the sample to the centre of its EFB pixel, so the fragments inside one
  // pixel read the same spot: e.x = 10.25 gives d.x = 0.25, a quarter step.
  if (point) {
    out +=
        "  let d = floor(e) + vec2f(0.5) - e;\n"
        "  return textureSampleGrad(t, s, uv + ux * d.x + uy * d.y, ux, uy);\n}\n";
    return;
  }
  // A bilinear filter at native EFB resolution over 2x2 box averages.
  out +=
      "  let q = e - vec2f(0.5);\n"
      "  let c0 = floor(q) + vec2f(0.5);\n"
      "  let f = q - floor(q);\n"
      "  let base = uv + ux * (c0.x - e.x) + uy * (c0.y - e.y);\n"
      "  var px: array<vec4f, 9>;\n"
      "  for (var j = 0; j < 3; j++) {\n"
      "    for (var i = 0; i < 3; i++) {\n"
      "      px[j * 3 + i] = textureSampleGrad(t, s, base + ux * f32(i) + uy * f32(j), ux, uy);\n"
      "    }\n"
      "  }\n"
      "  let b00 = 0.25 * (px[0] + px[1] + px[3] + px[4]);\n"
      "  let b10 = 0.25 * (px[1] + px[2] + px[4] + px[5]);\n"
      "  let b01 = 0.25 * (px[3] + px[4] + px[6] + px[7]);\n"
      "  let b11 = 0.25 * (px[4] + px[5] + px[7] + px[8]);\n"
      "  return mix(mix(b00, b10, f.x), mix(b01, b11, f.x), f.y);\n}\n";
}

// Runs once ahead of the stages, since they share these variables. Each generator's coordinate
// becomes fixed point with 7 fraction bits, so uv 0.5 with a texdims.zw of 64 becomes 4096. The
// used indirect textures are then read once each, however many stages refer to them.
void indirect_prologue(std::string& out, const ShaderConfig& c) {
  out +=
      "  var tevcoord = vec3i(0, 0, 0);\n"
      "  var wrappedcoord = vec2i(0, 0);\n"
      "  var alphabump = 0;\n";
  for (uint32_t i = 0; i < source::generators(c); ++i) {
    // The floor of 1e-6 on z prevents a division by zero or by a negative value.
    if (c.texgens[i].projected) {
      out += std::format(
          "  let fixpoint_uv{0} = vec2i((in.uv{0}.xy / max(in.uv{0}.z, 1e-6)) * psc.texdims[{0}].zw * "
          "128.0);\n",
          i);
    } else {
      out += std::format("  let fixpoint_uv{0} = vec2i(in.uv{0}.xy * psc.texdims[{0}].zw * 128.0);\n", i);
    }
  }
  // coordinate() returns 0 even without generators, so this name has to exist for the stage text.
  if (source::generators(c) == 0) out += "  let fixpoint_uv0 = vec2i(0, 0);\n";
  for (uint32_t i = 0; i < source::ind_stages(c); ++i) {
    if (!ind_stage_used(c, i)) continue;
    const uint32_t coord = coordinate(c, c.ind_texcoord[i]);
    const uint32_t map = c.ind_texmap[i] & 7;
    // One indtexscale vector serves two indirect stages: stage 0 reads [0].xy, stage 1 [0].zw and
    // stage 2 [1].xy.
    const char* comps = (i & 1) ? "zw" : "xy";
    out += std::format("  var iindtex{} = vec3i(0, 0, 0);\n  {{\n", i);
    out += std::format(
        "    let tempcoord = fixpoint_uv{} >> vec2u(u32(psc.indtexscale[{}].{}), "
        "u32(psc.indtexscale[{}].{}));\n",
        coord, i >> 1, comps[0], i >> 1, comps[1]);
    out += std::format("    let ind_uv = vec2f(tempcoord) / (psc.texdims[{}].xy * 128.0);\n", map);
    // Without textures nothing is bound to read; the offsets are then zero.
    out += std::format("    let ind_s = {};\n", c.textured ? sample(c, map, "ind_uv") : "vec4i(0, 0, 0, 0)");
    // Alpha, blue and green land in x, y and z, the order in which the bump selection and the
    // matrix rows pick them.
    out += std::format("    iindtex{} = ind_s.abg;\n  }}\n", i);
  }
}

// Computes tevcoord as the stage's wrapped coordinate plus an offset from the indirect texel. It
// is emitted for each stage once indirect texturing is active, because a stage without an offset
// still samples at tevcoord and a later one may add to it.
void indirect_stage(std::string& out, const ShaderConfig& c, uint32_t k) {
  // Formats 1 to 3 split a byte between the two tables: the offset takes the upper 5, 4 or 3 bits
  // and the bump the rest, moved to the top. In format 1, 22 gives offset 2 and bump (22 << 5) &
  // 248 = 192.
  static const char kBumpShift[4] = {'0', '5', '4', '3'};
  static const char kOffsetShift[4] = {'0', '3', '4', '5'};
  static const char* const kBias[4] = {"-128", "1", "1", "1"};
  static const char* const kWrap[5] = {"(256 << 7)", "(128 << 7)", "(64 << 7)", "(32 << 7)", "(16 << 7)"};
  const TevStageConfig& s = c.stages[k];
  out += "    // indirect op\n";
  const uint32_t ind = s.ind_stage;
  const uint32_t format = s.ind_format & 3;
  bool translated = false;
  if (ind_stage_used(c, ind)) {
    if (s.ind_alpha_sel >= 1 && s.ind_alpha_sel <= 3) {
      out += std::format("    alphabump = (iindtex{}.{} << {}u) & 248;\n", ind, "xyz"[s.ind_alpha_sel - 1],
                         kBumpShift[format]);
    }
    if (s.ind_matrix >= 1 && s.ind_matrix <= 3) {
      // Each matrix takes two rows, so matrix 2 uses rows 2 and 3; the w of its first row holds
      // the shift applied below.
      const uint32_t e = 2 * (s.ind_matrix - 1u);
      out += std::format("    var iindtevcrd{} = iindtex{} >> vec3u({}u);\n", k, ind, kOffsetShift[format]);
      // Bit b of ind_bias biases component b. Format 0 subtracts 128, which centres the byte on
      // zero; the others add 1.
      for (uint32_t b = 0; b < 3; ++b) {
        if (s.ind_bias & (1u << b))
          out += std::format("    iindtevcrd{}.{} += {};\n", k, "xyz"[b], kBias[format]);
      }
      switch (s.ind_matrix_kind) {
        case 0:
          out += std::format(
              "    var indtevtrans{0} = vec2i(dot(psc.indtexmtx[{1}].xyz, iindtevcrd{0}) >> 3u, "
              "dot(psc.indtexmtx[{2}].xyz, iindtevcrd{0}) >> 3u);\n",
              k, e, e + 1);
          break;
        // Kinds 1 and 2 scale the stage's own coordinate by the texel's x or y instead of using
        // the matrix rows: 2560 (20 texels) times 64, shifted by 8, is 640 (5 texels).
        case 1:
          out += std::format("    var indtevtrans{0} = (fixpoint_uv{1} * iindtevcrd{0}.x) >> vec2u(8u);\n", k,
                             coordinate(c, s.texcoord));
          break;
        case 2:
          out += std::format("    var indtevtrans{0} = (fixpoint_uv{1} * iindtevcrd{0}.y) >> vec2u(8u);\n", k,
                             coordinate(c, s.texcoord));
          break;
        default:
          out += std::format("    var indtevtrans{} = vec2i(0, 0);\n", k);
          break;
      }
      // WGSL shift counts are unsigned, so the sign of w picks the direction at run time: 64
      // becomes 16 with w = 2 and 256 with w = -2.
      out += std::format(
          "    if (psc.indtexmtx[{1}].w >= 0) {{ indtevtrans{0} = indtevtrans{0} >> "
          "vec2u(u32(psc.indtexmtx[{1}].w)); "
          "}} else {{ indtevtrans{0} = indtevtrans{0} << vec2u(u32(-psc.indtexmtx[{1}].w)); }}\n",
          k, e);
      translated = true;
    }
  }
  // The sum below names this variable in either case, so a stage without an offset declares it as
  // zero.
  if (!translated) out += std::format("    var indtevtrans{} = vec2i(0, 0);\n", k);
  const uint32_t coord = coordinate(c, s.texcoord);
  const uint8_t wraps[2] = {s.ind_wrap_s, s.ind_wrap_t};
  for (uint32_t axis = 0; axis < 2; ++axis) {
    const char comp = "xy"[axis];
    if (wraps[axis] == 0) {
      out += std::format("    wrappedcoord.{0} = fixpoint_uv{1}.{0};\n", comp, coord);
    } else if (wraps[axis] <= 5) {
      // The sizes are powers of two, so a mask does the wrap. For 16 texels, 2560 & 2047 = 512,
      // which takes texel 20 to texel 4.
      out += std::format("    wrappedcoord.{0} = fixpoint_uv{1}.{0} & ({2} - 1);\n", comp, coord,
                         kWrap[wraps[axis] - 1]);
    } else {
      out += std::format("    wrappedcoord.{} = 0;\n", comp);
    }
  }
  if (s.ind_add_prev) {
    out += std::format("    tevcoord = vec3i(tevcoord.xy + wrappedcoord + indtevtrans{}, tevcoord.z);\n", k);
  } else {
    out += std::format("    tevcoord = vec3i(wrappedcoord + indtevtrans{}, tevcoord.z);\n", k);
  }
  // Sign-extends the 24-bit coordinate.
  out += "    tevcoord = vec3i((tevcoord.xy << vec2u(8u)) >> vec2u(8u), tevcoord.z);\n";
}

void stage_texture(std::string& out, const ShaderConfig& c, uint32_t k, bool indirect) {
  const TevStageConfig& s = c.stages[k];
  // A stage that samples nothing gets a constant textemp and leaves rawtextemp alone, so the depth
  // texture step still sees the last texel really read.
  if (!(s.tex_enabled && source::generators(c) != 0 && c.textured)) {
    out += source::generators(c) != 0 ? "    textemp = vec4i(255,255,255,255);\n"
                                      : "    textemp = vec4i(0,0,0,0);\n";
    return;
  }
  const uint32_t coord = coordinate(c, s.texcoord);
  const uint32_t map = s.texmap & 7;
  const uint32_t slot = gxcore_texture_slot(c, map);
  // Samples at the unshifted coordinate, although tevcoord has been updated for later stages. Both
  // indirect forms come before the projected one because the prologue has already divided by z.
  if (indirect && s.ind_unmodified_lod) {
    out += std::format(
        "    {{ let uv = vec2f(fixpoint_uv{}) / (psc.texdims[{}].xy * 128.0); rawtextemp = {}; }}\n", coord,
        map, sample(c, map, "uv"));
  } else if (indirect) {
    out += std::format(
        "    {{ let uv = vec2f(tevcoord.xy) / (psc.texdims[{}].xy * 128.0); rawtextemp = {}; }}\n", map,
        sample(c, map, "uv"));
  } else if (c.texgens[coord].projected) {
    out += std::format("    {{ let uv = in.uv{0}.xy / max(in.uv{0}.z, 1e-6); rawtextemp = {1}; }}\n", coord,
                       sample(c, map, "uv"));
  } else if (s.efb_snap) {
    // The helper is written only when gxcore_efb_snap_used agrees, so that test has to cover every
    // stage that reaches this branch.
    out += std::format(
        "    rawtextemp = vec4i(round(efb_snap_sample(tex{0}, samp{0}, in.uv{1}.xy, in.efbpos) * 255.0));\n",
        slot, coord);
  } else {
    out += std::format("    {{ let uv = in.uv{}.xy; rawtextemp = {}; }}\n", coord, sample(c, map, "uv"));
  }
  // The swap touches only textemp; rawtextemp keeps the texture's own channel order for
  // depth_step.
  out += std::format("    textemp = rawtextemp.{};\n", swizzle(s.tex_swap));
}

void tev_stage(std::string& out, const ShaderConfig& c, uint32_t k, bool indirect) {
  const TevStageConfig& s = c.stages[k];
  out += std::format("  // TEV stage {}\n  {{\n", k);
  const uint8_t colour_in[4] = {s.color_a, s.color_b, s.color_c, s.color_d};
  const uint8_t alpha_in[4] = {s.alpha_a, s.alpha_b, s.alpha_c, s.alpha_d};
  bool raster = false, konst = false;
  // Finds out whether one of the eight operands reads the raster colour (colour codes 10 and 11,
  // alpha code 5) or the constant (14 and 6), so that their setup is written only where it is
  // used.
  for (int i = 0; i < 4; ++i) {
    raster |= colour_in[i] == 10 || colour_in[i] == 11 || alpha_in[i] == 5;
    konst |= colour_in[i] == 14 || alpha_in[i] == 6;
  }
  if (raster) {
    const char* src = "vec4i(0,0,0,0)";
    if (s.color_chan == 0) {
      src = "col0i";
    } else if (s.color_chan == 1) {
      src = "col1i";
    } else if (s.color_chan == 5 && indirect) {
      src = "vec4i(alphabump, alphabump, alphabump, alphabump)";
    } else if (s.color_chan == 6 && indirect) {
      src =
          "vec4i(alphabump | (alphabump >> 5), alphabump | (alphabump >> 5), alphabump | (alphabump >> 5), "
          "alphabump | (alphabump >> 5))";
    }
    out += std::format("    rastemp = {}.{};\n", src, swizzle(s.ras_swap));
  }
  if (indirect) indirect_stage(out, c, k);
  stage_texture(out, c, k, indirect);
  if (konst) {
    out += std::format("    konsttemp = vec4i({}, {});\n", gxcore_konst_color_text(s.konst_color_sel),
                       gxcore_konst_alpha_text(s.konst_alpha_sel));
  }
  // The operands are read before either half writes, so the alpha half does not pick up the colour
  // half's new result. The mask wraps a register value of 256 to 0 and -1 to 255 in a, b and c.
  for (int i = 0; i < 4; ++i) {
    const char which = "abcd"[i];
    // d keeps its sign and range; a, b and c are 8-bit operands.
    out += std::format("    tevin_{} = vec4i({}, {}){};\n", which, gxcore_tev_color_input(colour_in[i]),
                       gxcore_tev_alpha_input(alpha_in[i]), i < 3 ? " & vec4i(255,255,255,255)" : "");
  }
  out += "    " + gxcore_tev_stage_half(TevHalf::Color, s) + "\n";
  out += "    " + gxcore_tev_stage_half(TevHalf::Alpha, s) + "\n";
  out += "  }\n";
}

void depth_step(std::string& out, const ShaderConfig& c) {
  // With zfreeze the depth comes from a plane evaluated at the scaled screen position, not from
  // the fragment's own z.
  if (c.zfreeze) {
    out +=
        "  let screenpos = in.pos.xy * psc.efbscale.xy;\n"
        "  var zCoord = i32(psc.zslope.z + psc.zslope.x * screenpos.x + psc.zslope.y * screenpos.y);\n";
  } else {
    out += "  var zCoord = i32((1.0 - in.pos.z) * 16777216.0);\n";
  }
  // Needed at the far end: a position z of 0 gives 16777216, one more than 24 bits hold.
  out += "  zCoord = clamp(zCoord, 0, 16777215);\n";
  // Op 1 adds the texture's depth to zCoord and other nonzero ops replace it. The mask wraps the
  // sum to 24 bits instead of clamping it.
  if (c.ztex_op) {
    out += std::format("  zCoord = (dot(psc.zbias[0], rawtextemp) + psc.zbias[1].w{}) & 0xFFFFFF;\n",
                       c.ztex_op == 1 ? " + zCoord" : "");
  }
}

void logic_op(std::string& out, const ShaderConfig& c) {
  // These results need no destination colour, which the shader does not read; a code without a
  // case leaves prev as it is.
  switch (c.shader_logic_op) {
    case 0:
      out += "  // logic-op CLEAR\n  prev = vec4i(0, 0, 0, 0);\n";
      break;
    case 10:
      // The blend state then inverts the destination.
      out += "  // logic-op INVERT (shader outputs 255)\n  prev = vec4i(255, 255, 255, 255);\n";
      break;
    case 12:
      out += "  // logic-op COPY_INVERTED\n  prev = vec4i(255) - prev;\n";
      break;
    case 15:
      out += "  // logic-op SET\n  prev = vec4i(255, 255, 255, 255);\n";
      break;
    default:
      break;
  }
}

}  // namespace

void gxcore_fragment_source(std::string& out, const ShaderConfig& c, const ShaderSourceOptions& options) {
  // WGSL functions cannot nest, so the helper and the struct go out before fs_main opens.
  if (gxcore_efb_snap_used(c)) efb_snap_function(out, options.efb_snap_point);
  out += gxcore_fragment_output_struct(c, options.dual_source);
  const uint8_t ppl = source::ppl_mask(c);
  out += "@fragment\n" + gxcore_fragment_header(c, options.dual_source, ppl != 0 ? "in_v" : "in");
  if (ppl != 0) {
    // WGSL parameters cannot be assigned, so the lit colours go into a copy. The copy takes the
    // name "in" because the later text reads that name; in_v keeps the unlit input.
    out += "  var in = in_v;\n";
    if (ppl & 1)
      out += "  in.color0 = calc_lighting_chn0(in_v.color0, in_v.ppl_pos, normalize(in_v.ppl_normal));\n";
    if (ppl & 2)
      out += "  in.color1 = calc_lighting_chn1(in_v.color1, in_v.ppl_pos, normalize(in_v.ppl_normal));\n";
  }
  out +=
      "  var prev = psc.colors[0];\n"
      "  var c0 = psc.colors[1];\n"
      "  var c1 = psc.colors[2];\n"
      "  var c2 = psc.colors[3];\n"
      "  var rastemp = vec4i(0, 0, 0, 0);\n"
      "  var rawtextemp = vec4i(0, 0, 0, 0);\n"
      "  var textemp = vec4i(0, 0, 0, 0);\n"
      "  var konsttemp = vec4i(0, 0, 0, 0);\n"
      "  var tevin_a = vec4i(0, 0, 0, 0);\n"
      "  var tevin_b = vec4i(0, 0, 0, 0);\n"
      "  var tevin_c = vec4i(0, 0, 0, 0);\n"
      "  var tevin_d = vec4i(0, 0, 0, 0);\n"
      "  let col0i = vec4i(round(in.color0 * 255.0));\n"
      "  let col1i = vec4i(round(in.color1 * 255.0));\n";
  const bool indirect = gxcore_indirect_active(c);
  if (indirect) indirect_prologue(out, c);
  const uint32_t count = source::stages(c);
  for (uint32_t k = 0; k < count; ++k) tev_stage(out, c, k, indirect);
  if (count != 0) {
    const TevStageConfig& last = c.stages[count - 1];
    // The last stage's result is the pixel, whichever register received it. Colour and alpha are
    // copied separately since their destinations can differ; destination 0 is prev and needs no
    // copy.
    if ((last.color_dest & 3) != 0)
      out += std::format("  prev = vec4i({}.rgb, prev.a);\n", gxcore_tev_dest(last.color_dest));
    if ((last.alpha_dest & 3) != 0)
      out += std::format("  prev = vec4i(prev.rgb, {}.a);\n", gxcore_tev_dest(last.alpha_dest));
  }
  out += "  " + gxcore_alpha_test_text(c) + "\n";
  // Placed after the alpha test, so the test still judges the draw's real alpha before magenta
  // replaces the colour.
  if (options.flat) out += "  prev = vec4i(255, 0, 255, 255);\n";
  // zCoord is also needed when no depth is written but fog is combined with a depth texture.
  if (c.writes_depth || (c.ztex_op && c.fog_type != 0)) depth_step(out, c);
  // The weight w limits the added light to reddish colours by their g/r and b/r ratios: (200, 130,
  // 100) gets full weight, while a grey has g/r = 1 and gets none. The 0.01 floor avoids dividing
  // by a black red channel.
  if ((ppl & 1) && (c.light_fx & 2)) {
    out +=
        "  {\n"
        "    let c = vec3f(prev.rgb) / 255.0;\n"
        "    let g = c.g / max(c.r, 0.01);\n"
        "    let b = c.b / max(c.r, 0.01);\n"
        "    let w = smoothstep(0.08, 0.22, c.r) * smoothstep(0.35, 0.5, g) * (1.0 - smoothstep(0.72, 0.9, "
        "g)) * "
        "smoothstep(0.15, 0.3, b) * (1.0 - smoothstep(0.62, 0.8, b));\n"
        "    let more = c * skin_band(in_v.ppl_pos, normalize(in_v.ppl_normal)) * vec3f(1.0, 0.38, 0.24) * w "
        "* 0.8;\n"
        "    prev = vec4i(clamp(prev.rgb + vec3i(round(more * 255.0)), vec3i(0), vec3i(255)), prev.a);\n"
        "  }\n";
  }
  // in_v exists only when ppl is nonzero. Edge grows from 0 facing the viewer to 1 at grazing
  // angles: where 1 - |dot| is 0.5, edge is 0.125, so colour gains 10 percent and alpha 5.
  if (ppl != 0 && (c.light_fx & 4)) {
    out +=
        "  {\n"
        "    let edge = pow(1.0 - abs(dot(normalize(in_v.ppl_normal), normalize(-in_v.ppl_pos))), 3.0);\n"
        "    let glow = vec3f(prev.rgb) * (1.0 + edge * 0.8);\n"
        "    prev = vec4i(clamp(vec3i(round(glow)), vec3i(0), vec3i(255)), clamp(prev.a + i32(round(edge * "
        "40.0)), 0, "
        "255));\n"
        "  }\n";
  }
  gxcore_fog_source(out, c);
  // Subtracting the top two bits' value first leaves room for the pattern: 255 - 3 + 3 stays at
  // 255.
  if (c.dither) {
    // A 2x2 ordered pattern (0, 2, 3, 1) added after the low bits' share.
    out +=
        "  let dither = vec2i(i32(in.pos.x), i32(in.pos.y)) & vec2i(1);\n"
        "  prev = vec4i((prev.rgb - (prev.rgb >> vec3u(6u))) + vec3i((dither.x ^ dither.y) * 2 + dither.y), "
        "prev.a);\n";
  }
  // Comes after fog and dither, so COPY_INVERTED inverts the finished colour, alpha included.
  if (c.logic_in_shader) logic_op(out, c);
  out += gxcore_fragment_output_text(c, options.dual_source);
  out += "}\n";
}

}  // namespace vantor::gfx::gxcore
