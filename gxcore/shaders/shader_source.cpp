// The GXCore module's frame and vertex stage: uniform blocks, bindings, the
// vertex input and output, the lighting functions and vs_main. The full-TEV
// fragment stage is appended by fragment_source.cpp.
#include "gxcore/shaders/shader_source.h"

#include "gxcore/shaders/fragment_output.h"
#include "gxcore/shaders/source_parts.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <format>

namespace vantor::gfx::gxcore {

namespace {

// Builds one WGSL module as text by appending to a single string: uniform structs, bindings,
// vertex input and output, lighting functions, vs_main, then a fragment stage. The predicates in
// source:: decide both which members are declared and which lines read them, so a change to one
// side must be matched on the other. The pieces meet through names inside the generated text, such
// as vsc, vxf, viewpos, _normal and lacc, which the C++ compiler cannot check. Within vs_main the
// order is position, normal, colours, then texture coordinates, because each step reads results of
// earlier ones.
constexpr const char* kLightStruct =
    "struct Light {\n"
    "  color: vec4i,\n"
    "  cosatt: vec4f,\n"
    "  distatt: vec4f,\n"
    "  pos: vec4f,\n"
    "  dir: vec4f,\n"
    "};\n";

// Rows 0-2 of posnormalmatrix transform positions and rows 3-5 normals. The 24 texmatrices rows
// are three for each of eight generators. In materials, entries 0-1 are the ambient colours of the
// two channels and 2-3 their material colours.
constexpr const char* kVertexConstants =
    "struct VertexShaderConstants {\n"
    "  posnormalmatrix: array<vec4f, 6>,\n"
    "  projection: array<vec4f, 4>,\n"
    "  texmatrices: array<vec4f, 24>,\n"
    "  materials: array<vec4i, 4>,\n"
    "  cached_normal: vec4f,\n"
    "  cached_tangent: vec4f,\n"
    "  cached_binormal: vec4f,\n"
    "  pixelcentercorrection: vec4f,\n"
    "  viewport_size: vec4f,\n"
    "};\n";

void pixel_constants(std::string& out, const ShaderConfig& c) {
  out +=
      "struct PixelShaderConstants {\n"
      "  colors: array<vec4i, 4>,\n"
      "  kcolors: array<vec4i, 4>,\n"
      "  alpha_ref: vec4i,\n"
      "  fogcolor: vec4i,\n"
      "  fogi: vec4i,\n"
      "  fogf: vec4f,\n"
      "  fogrange: array<vec4f, 3>,\n";
  // Later members are declared only when read; each keeps its offset because
  // every earlier one is declared with it.
  if (source::some_indirect_state(c) || source::depth_state(c)) {
    out +=
        "  indtexscale: array<vec4i, 2>,\n"
        "  indtexmtx: array<vec4i, 6>,\n"
        "  texdims: array<vec4f, 8>,\n";
  }
  if (source::depth_state(c)) out += "  zslope: vec4f,\n  efbscale: vec4f,\n";
  // A set ztex_op also makes depth_state true, so the indirect members, zslope and efbscale are
  // all declared ahead of zbias and its offset holds.
  if (c.ztex_op) out += "  zbias: array<vec4i, 2>,\n";
  out += "};\n";
}

// The matrix memory is 64 rows long, which is why a row index taken from a vertex is capped at 61:
// a matrix uses that row and the next two.
void shared_constants(std::string& out, const ShaderConfig& c) {
  out += "struct VertexSharedConstants {\n  transformmatrices: array<vec4f, 64>,\n";
  if (source::needs_lights(c)) out += "  lights: array<Light, 8>,\n";
  // needs_lights is true whenever needs_post_matrices is, so the lights array is present before
  // this member and its offset does not vary between records.
  if (source::needs_post_matrices(c)) out += "  posttransformmatrices: array<vec4f, 64>,\n";
  out += "};\n";
}

void texture_bindings(std::string& out, const ShaderConfig& c) {
  const uint32_t group = gxcore_texture_group(c);
  const uint8_t mask = gxcore_texture_map_mask(c);
  // With no map or one map the pair is named tex0 and samp0 whatever the map's number. A mask of
  // 0x20 therefore gives bindings 0 and 1, while 0x24 gives tex2 at 4 and 5 and tex5 at 10 and 11.
  // gxcore_texture_slot applies the same test and must stay in step.
  if (std::popcount(mask) < 2) {
    out += std::format("@group({}) @binding(0) var tex0: texture_2d<f32>;\n", group);
    out += std::format("@group({}) @binding(1) var samp0: sampler;\n", group);
    return;
  }
  for (uint32_t m = 0; m < 8; ++m) {
    if (!(mask & (1u << m))) continue;
    out += std::format("@group({}) @binding({}) var tex{}: texture_2d<f32>;\n", group, 2 * m, m);
    out += std::format("@group({}) @binding({}) var samp{}: sampler;\n", group, 2 * m + 1, m);
  }
}

void vertex_in(std::string& out, const ShaderConfig& c) {
  out +=
      "struct VertexIn {\n"
      "  @location(0) rawpos: vec3f,\n"
      "  @location(1) posmtx: u32,\n"
      "  @location(2) rawcolor0: vec4f,\n"
      "  @location(3) rawcolor1: vec4f,\n";
  // Locations 4-11 are declared for every record, whichever coordinates it has. The optional
  // attributes after them keep fixed locations, so leaving one out never renumbers another.
  for (uint32_t i = 0; i < 8; ++i) out += std::format("  @location({}) rawtex{}: vec2f,\n", 4 + i, i);
  if (source::vertex_normal(c)) out += "  @location(12) rawnormal: vec3f,\n";
  if (c.vtx_texmtx) out += "  @location(13) texmtxidx: vec2u,\n";
  if (source::vertex_binormal(c)) out += "  @location(14) rawbinormal: vec3f,\n";
  if (source::vertex_tangent(c)) out += "  @location(15) rawtangent: vec3f,\n";
  out += "};\n";
}

// Locations are handed out in sequence, so optional members shift those after them. With colour 1,
// two generators, the snap position and per-pixel lighting, uv0 and uv1 take 2 and 3, efbpos 4,
// ppl_pos 5 and ppl_normal 6. The fragment stage shown here takes the same struct and reads by
// name, so the shift does not reach it.
void vertex_out(std::string& out, const ShaderConfig& c) {
  const char* flat = c.flat_shading ? " @interpolate(flat)" : "";
  const bool color1 = source::color1_output(c);
  out += "struct VertexOut {\n  @invariant @builtin(position) pos: vec4f,\n";
  out += std::format("  @location(0){} color0: vec4f,\n", flat);
  uint32_t location = 1;
  if (color1) out += std::format("  @location({}){} color1: vec4f,\n", location++, flat);
  for (uint32_t i = 0; i < source::generators(c); ++i) {
    out += std::format("  @location({}) uv{}: vec3f,\n", location++, i);
  }
  if (gxcore_efb_snap_used(c)) out += std::format("  @location({}) efbpos: vec2f,\n", location++);
  if (source::ppl_mask(c) != 0) {
    out += std::format("  @location({}) ppl_pos: vec3f,\n", location++);
    out += std::format("  @location({}) ppl_normal: vec3f,\n", location++);
  }
  out += "};\n";
}

const char* vertex_normal_text(const ShaderConfig& c) {
  // When the attribute is not declared in VertexIn, the text reads the cached uniform instead, so
  // it never names a missing input.
  return source::vertex_normal(c) ? "in.rawnormal" : "vsc.cached_normal.xyz";
}
const char* vertex_tangent_text(const ShaderConfig& c) {
  return source::vertex_tangent(c) ? "in.rawtangent" : "vsc.cached_tangent.xyz";
}
const char* vertex_binormal_text(const ShaderConfig& c) {
  return source::vertex_binormal(c) ? "in.rawbinormal" : "vsc.cached_binormal.xyz";
}

// Emits one texture coordinate inside its own braces, so coord, uv and pm0 can be reused by the
// next generator. The text reads viewpos, o.color0, o.color1 and earlier o.uv outputs, so vs_main
// must have written those first.
void generator(std::string& out, const ShaderConfig& c, uint32_t i) {
  const TexGenConfig& g = c.texgens[i];
  // This value stays when the source is not handled below or its texture coordinate is absent from
  // the vertex, so such a generator still has a defined input.
  out += std::format("  {{ // texgen {}\n    var coord = vec4f(0.0, 0.0, 1.0, 1.0);\n", i);
  switch (g.source) {
    case 0:
      out += "    coord = vec4f(in.rawpos, 1.0);\n";
      break;
    case 1:
      out += std::format("    coord = vec4f({}, 1.0);\n", vertex_normal_text(c));
      break;
    case 3:
      out += std::format("    coord = vec4f({}, 1.0);\n", vertex_tangent_text(c));
      break;
    case 4:
      out += std::format("    coord = vec4f({}, 1.0);\n", vertex_binormal_text(c));
      break;
    default:
      // Sources 5-12 stand for raw coordinates 0-7: source 7 tests bit 2 of the mask and reads
      // rawtex2.
      if (g.source >= 5 && g.source <= 12 && (c.vtx_texcoord_mask & (1u << (g.source - 5)))) {
        out += std::format("    coord = vec4f(in.rawtex{}, 1.0, 1.0);\n", g.source - 5);
      }
      break;
  }
  // Runs after the source is chosen, so a position or normal source loses its own z here unless
  // input_abc1 is set.
  if (!g.input_abc1) out += "    coord.z = 1.0;\n";
  switch (g.type) {
    // color1_output is true for any record with a generator of this type, so o.color1 exists even
    // without full TEV.
    case 3:
      out += std::format("    o.uv{} = vec3f(o.color1.x, o.color1.y, 1.0);\n", i);
      break;
    case 2:
      out += std::format("    o.uv{} = vec3f(o.color0.x, o.color0.y, 1.0);\n", i);
      break;
    case 1: {
      // An emboss source at or after this generator reads an output still
      // zero; one past the generators reads zero as well.
      const std::string base =
          g.emboss_source < source::generators(c) ? std::format("o.uv{}", g.emboss_source) : "vec3f(0.0)";
      // Tangent and binormal go through the normal rows into view space, the space viewpos and the
      // light position are in, so the dot products below compare like with like.
      out += std::format(
          "    let tn{0} = vec3f(dot(vsc.posnormalmatrix[3].xyz, {1}), dot(vsc.posnormalmatrix[4].xyz, {1}), "
          "dot(vsc.posnormalmatrix[5].xyz, {1}));\n",
          i, vertex_tangent_text(c));
      out += std::format(
          "    let bn{0} = vec3f(dot(vsc.posnormalmatrix[3].xyz, {1}), dot(vsc.posnormalmatrix[4].xyz, {1}), "
          "dot(vsc.posnormalmatrix[5].xyz, {1}));\n",
          i, vertex_binormal_text(c));
      // Masking with 7 keeps the index inside the eight-entry lights array, which needs_lights
      // declares whenever an emboss generator exists.
      out += std::format("    let ld{} = normalize(vxf.lights[{}].pos.xyz - viewpos.xyz);\n", i,
                         g.emboss_light & 7);
      // Shifts the base coordinate by the light direction's components along the tangent and
      // binormal; z is left as the base has it.
      out += std::format("    o.uv{0} = {1} + vec3f(dot(ld{0}, tn{0}), dot(ld{0}, bn{0}), 0.0);\n", i, base);
      break;
    }
    case 0: {
      std::string r[3];
      // Each generator owns one byte of the two packed words: generator 5 reads bits 8-15 of
      // texmtxidx.y. Both conditions are needed, since texmtxidx is declared only with vtx_texmtx.
      if (c.vtx_texmtx && (c.texmtx_from_vertex & (1u << i))) {
        // The row index comes from the vertex: kept inside the matrix memory.
        out += std::format("    let ti{} = min((in.texmtxidx.{} >> (8u * {}u)) & 0xFFu, 61u);\n", i,
                           i < 4 ? 'x' : 'y', i & 3);
        for (uint32_t k = 0; k < 3; ++k) r[k] = std::format("vxf.transformmatrices[ti{} + {}u]", i, k);
      } else {
        // Generator i owns rows 3i to 3i+2, so generator 7 ends at row 23, the last one.
        for (uint32_t k = 0; k < 3; ++k) r[k] = std::format("vsc.texmatrices[{}]", 3 * i + k);
      }
      // A projected generator keeps the third row's result as the divisor for the fragment stage;
      // otherwise z is 1 and the third row is not read.
      if (g.projected) {
        out += std::format("    var uv = vec3f(dot({}, coord), dot({}, coord), dot({}, coord));\n", r[0],
                           r[1], r[2]);
      } else {
        out += std::format("    var uv = vec3f(dot({}, coord), dot({}, coord), 1.0);\n", r[0], r[1]);
      }
      if (c.dual_tex) {
        for (uint32_t k = 0; k < 3; ++k) {
          // The mask wraps the row inside the 64-row memory: a post_mtx of 63 uses rows 63, 0 and
          // 1.
          out += std::format("    let pm{} = vxf.posttransformmatrices[{}];\n", k, (g.post_mtx + k) & 63);
        }
        // Normalizing comes before the post matrix is applied, so that matrix's scale and offset
        // survive in the result.
        if (g.normalize) out += "    uv = normalize(uv);\n";
        out +=
            "    uv = vec3f(dot(pm0.xyz, uv) + pm0.w, dot(pm1.xyz, uv) + pm1.w, dot(pm2.xyz, uv) + pm2.w);\n";
      }
      // Only a z of exactly zero takes this path: (3.0, -0.5, 0.0) becomes (1.0, -0.25, 0.0).
      out += "    if (uv.z == 0.0) { uv = vec3f(clamp(uv.xy * 0.5, vec2f(-1.0), vec2f(1.0)), uv.z); }\n";
      out += std::format("    o.uv{} = uv;\n", i);
      break;
    }
    // Other types write nothing, and the coordinate keeps the zero that WGSL gives the variable o.
    default:
      break;
  }
  out += "  }\n";
}

// Writes the vertex entry point. Every member declared by vertex_out under a condition is assigned
// here under the same condition; anything left unassigned reads as zero.
void vs_main(std::string& out, const ShaderConfig& c) {
  out += "@vertex\nfn vs_main(in: VertexIn) -> VertexOut {\n  var o: VertexOut;\n";
  // Either branch defines p0 to p2, the rows of the position matrix, so the text after it does not
  // depend on where they came from. The cap of 61 makes the last row read 63.
  if (c.vtx_posmtx) {
    // The row comes from the vertex: kept inside the matrix memory.
    out +=
        "  let posidx = min(in.posmtx, 61u);\n"
        "  let p0 = vxf.transformmatrices[posidx];\n"
        "  let p1 = vxf.transformmatrices[posidx + 1u];\n"
        "  let p2 = vxf.transformmatrices[posidx + 2u];\n";
  } else {
    out +=
        "  let p0 = vsc.posnormalmatrix[0];\n"
        "  let p1 = vsc.posnormalmatrix[1];\n"
        "  let p2 = vsc.posnormalmatrix[2];\n";
  }
  out +=
      "  let pos4 = vec4f(in.rawpos, 1.0);\n"
      "  let viewpos = vec4f(dot(p0, pos4), dot(p1, pos4), dot(p2, pos4), 1.0);\n"
      "  var clip = vec4f(dot(vsc.projection[0], viewpos), dot(vsc.projection[1], viewpos), "
      "dot(vsc.projection[2], viewpos), dot(vsc.projection[3], viewpos));\n";
  // Taken before the sign and pixel-centre corrections change clip. The result is measured in
  // pixels from the viewport centre: with a width of 640, a normalized x of 0.5 gives 160.
  if (gxcore_efb_snap_used(c)) out += "  o.efbpos = clip.xy / clip.w * vsc.viewport_size.xy * 0.5;\n";
  // GX clip depth runs from -w to 0; WebGPU's from 0 to w, here reversed
  // (near 1, far 0).
  out +=
      "  clip.z = clip.w * vsc.pixelcentercorrection.w - clip.z * vsc.pixelcentercorrection.z;\n"
      "  let pcc_raw = sign(vsc.pixelcentercorrection.xy * vec2f(1.0, -1.0));\n"
      "  let pcc_sign = select(vec2f(1.0), pcc_raw, pcc_raw != vec2f(0.0));\n"
      "  clip = vec4f(clip.xy * pcc_sign, clip.z, clip.w);\n"
      "  clip = vec4f(clip.xy - clip.w * vsc.pixelcentercorrection.xy, clip.z, clip.w);\n"
      // Depths a rounding step outside the range land on its ends instead of
      // being clipped.
      "  if (clip.z < 0.0 && clip.z >= -0.001 * abs(clip.w)) { clip.z = 0.0; }\n"
      "  if (clip.z > clip.w && clip.z <= clip.w + 0.001 * abs(clip.w)) { clip.z = clip.w; }\n"
      "  o.pos = clip;\n";
  const bool lit0 = gxcore_channel_lit(c, 0);
  // Channel 1 counts as lit only if colour 1 is output, the same condition under which
  // gxcore_shader_source emits calc_lighting_chn1. If the two differed, the text could call an
  // undefined function.
  const bool lit1 = gxcore_channel_lit(c, 1) && source::color1_output(c);
  const uint8_t ppl = source::ppl_mask(c);
  if (lit0 || lit1) {
    // Without lighting_on the module may have no normal attribute, so a constant facing +z stands
    // in and the lighting functions can still be called.
    if (c.lighting_on) {
      out += std::format(
          "  let _normal = normalize(vec3f(dot(vsc.posnormalmatrix[3].xyz, {0}), "
          "dot(vsc.posnormalmatrix[4].xyz, {0}), dot(vsc.posnormalmatrix[5].xyz, {0})));\n",
          vertex_normal_text(c));
    } else {
      out += "  let _normal = vec3f(0.0, 0.0, 1.0);\n";
    }
  }
  // This text uses _normal, which is declared only when a channel is lit, so a nonzero mask
  // requires lit0 or lit1.
  if (ppl != 0) out += "  o.ppl_pos = viewpos.xyz;\n  o.ppl_normal = _normal;\n";
  // A vertex that has only colour 1 feeds it to channel 0, and channel 1 then gets white. With no
  // colours at all both channels start from white.
  const char* s0 = c.vtx_color0 ? "in.rawcolor0" : c.vtx_color1 ? "in.rawcolor1" : "vec4f(1.0)";
  const char* s1 = c.vtx_color0 && c.vtx_color1 ? "in.rawcolor1" : "vec4f(1.0)";
  // A channel in the per-pixel mask skips the vertex lighting and passes its unlit source colour
  // on, so it is not lit twice.
  if (lit0 && !(ppl & 1)) {
    out += std::format("  o.color0 = calc_lighting_chn0({}, viewpos.xyz, _normal);\n", s0);
  } else {
    out += std::format("  o.color0 = {};\n", s0);
  }
  if (source::color1_output(c)) {
    if (lit1 && !(ppl & 2)) {
      out += std::format("  o.color1 = calc_lighting_chn1({}, viewpos.xyz, _normal);\n", s1);
    } else {
      out += std::format("  o.color1 = {};\n", s1);
    }
    // Overrides whatever was assigned above when the record has fewer channels. It has to precede
    // the generators, since types 2 and 3 copy these colours into coordinates.
    if (c.num_color_chans < 2) out += "  o.color1 = vec4f(0.0);\n";
  }
  if (c.num_color_chans == 0) out += "  o.color0 = vec4f(0.0);\n";
  for (uint32_t i = 0; i < source::generators(c); ++i) generator(out, c, i);
  out += "  return o;\n}\n";
}

// The blend state reads a second source whenever the record asks for
// destination alpha on a device that has them; without pixel constants
// there is no constant alpha, so both sources carry the fragment's own.
bool simple_dual_source(const ShaderConfig& c, const ShaderSourceOptions& options) {
  return c.dst_alpha && options.dual_source;
}

// The fragment stage for records without full TEV: the interpolated colour 0, or a single texture
// sample.
void simple_fragment(std::string& out, const ShaderConfig& c, const ShaderSourceOptions& options) {
  const bool dual = simple_dual_source(c, options);
  if (dual) {
    out +=
        "struct FragOut {\n  @location(0) @blend_src(0) color: vec4f,\n  @location(0) @blend_src(1) "
        "blend_src: vec4f,\n"
        "};\n";
  }
  out += dual ? "@fragment\nfn fs_main(in: VertexOut) -> FragOut {\n"
              : "@fragment\nfn fs_main(in: VertexOut) -> @location(0) vec4f {\n";
  out += "  var prev = in.color0;\n";
  if (c.textured) {
    // A record that samples without a generator reads the texture at its
    // origin instead of a coordinate the vertex stage does not write.
    if (source::generators(c) == 0) {
      out += "  let uv = vec2f(0.0, 0.0);\n";
    } else if (c.texgens[0].projected) {
      // The lower bound on the divisor keeps a z of zero from causing a division by zero.
      out += "  let uv = in.uv0.xy / max(in.uv0.z, 1e-6);\n";
    } else {
      out += "  let uv = in.uv0.xy;\n";
    }
    // The sample replaces the vertex colour; the two are not multiplied.
    out += "  prev = textureSample(tex0, samp0, uv);\n";
  }
  out += dual ? "  return FragOut(prev, vec4f(0.0, 0.0, 0.0, prev.a));\n}\n" : "  return prev;\n}\n";
}

// A variable set to an empty value counts as set, because only its presence is tested.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

// The static locals are filled on the first call, so later changes to the environment have no
// effect on this process. dual_source is taken afresh on every call.
ShaderSourceOptions gxcore_shader_options(bool dual_source) {
  static const bool snap_point = env_set("DOL_GXCORE_EFB_SNAP_POINT");
  static const bool flat = env_set("DOL_GXCORE_FLAT");
  return ShaderSourceOptions{.dual_source = dual_source, .efb_snap_point = snap_point, .flat = flat};
}

uint32_t gxcore_texture_group(const ShaderConfig& config) { return config.full_tev ? 3 : 2; }

// For maps 2 and 5 in use, map 5 gives slot 5; with map 5 alone it gives 0, matching the names and
// bindings texture_bindings writes.
uint32_t gxcore_texture_slot(const ShaderConfig& config, uint32_t map) {
  return std::popcount(gxcore_texture_map_mask(config)) < 2 ? 0 : (map & 7);
}

bool gxcore_has_color1(const ShaderConfig& config) { return source::color1_output(config); }

std::string gxcore_uniform_structs(const ShaderConfig& config) {
  std::string out;
  // The same predicate guards the lights member in shared_constants, so that member never refers
  // to an undeclared struct.
  if (source::needs_lights(config)) out += kLightStruct;
  out += kVertexConstants;
  shared_constants(out, config);
  if (config.full_tev) pixel_constants(out, config);
  return out;
}

// Emits one light's contribution as a braced block. The enclosing WGSL function must declare lacc,
// ldir, attn, cosAttn, distAttn, dist and dist2, and have pos and _normal in scope. Running totals
// stay in lacc; the other variables are scratch that each block overwrites before reading.
std::string gxcore_light_term(uint32_t diffuse_fn, uint32_t attn_fn, uint32_t light, TevHalf half,
                              bool per_pixel) {
  const uint32_t i = light & 7;
  std::string s = std::format("    {{ // light {}\n", i);
  // Here attn first holds the dot of the normal with the light's dir, or 0 if the surface faces
  // away from the light. That value, rather than a distance, then feeds both quadratics.
  if (attn_fn == 1) {
    s += std::format("      ldir = normalize(vxf.lights[{}].pos.xyz - pos);\n", i);
    s += std::format(
        "      attn = select(0.0, max(0.0, dot(_normal, vxf.lights[{}].dir.xyz)), dot(_normal, ldir) >= "
        "0.0);\n",
        i);
    s += std::format("      cosAttn = vxf.lights[{}].cosatt.xyz;\n", i);
    s += diffuse_fn != 0 ? std::format("      distAttn = normalize(vxf.lights[{}].distatt.xyz);\n", i)
                         : std::format("      distAttn = vxf.lights[{}].distatt.xyz;\n", i);
    s += "      attn = max(0.0, dot(cosAttn, vec3f(1.0, attn, attn*attn))) / dot(distAttn, vec3f(1.0, attn, "
         "attn*attn));\n";
  } else if (attn_fn == 3) {
    s += std::format("      ldir = vxf.lights[{}].pos.xyz - pos;\n", i);
    // The distance is taken before ldir is scaled to unit length, since the divisor's quadratic
    // needs it. With distatt (1, 0, 0) the divisor is 1 and there is no falloff.
    s += "      dist2 = dot(ldir, ldir);\n      dist = sqrt(dist2);\n      ldir = ldir / dist;\n";
    s += std::format("      attn = max(0.0, dot(ldir, vxf.lights[{}].dir.xyz));\n", i);
    s += std::format(
        "      attn = max(0.0, vxf.lights[{0}].cosatt.x + vxf.lights[{0}].cosatt.y * attn + "
        "vxf.lights[{0}].cosatt.z * attn * attn) / dot(vxf.lights[{0}].distatt.xyz, vec3f(1.0, dist, "
        "dist2));\n",
        i);
    // Per-pixel spots would otherwise blow out their centres.
    if (per_pixel) s += "      attn = min(attn, 0.55);\n";
  } else {
    s += std::format("      ldir = normalize(vxf.lights[{}].pos.xyz - pos);\n", i);
    s += "      attn = 1.0;\n      if (length(ldir) == 0.0) { ldir = _normal; }\n";
  }
  // Function 1 keeps the sign, so a light behind the surface subtracts: a dot of -0.5 with colour
  // 200 and attn 1 adds -100. Function 2 stops at zero, and any other value ignores the angle.
  const char* d = diffuse_fn == 1   ? "(dot(ldir, _normal)) * "
                  : diffuse_fn == 2 ? "max(0.0, dot(ldir, _normal)) * "
                                    : "";
  // Each light is rounded to an integer before it is added, so rounding the final sum instead
  // would change results. The colour form adds 0 to alpha and the alpha form touches only alpha,
  // which lets the halves use different lights and functions.
  if (half == TevHalf::Color) {
    s += std::format(
        "      lacc = lacc + vec4i(vec3i(round(attn * {}vec3f(vxf.lights[{}].color.rgb))), 0);\n", d, i);
  } else {
    s += std::format("      lacc.a = lacc.a + i32(round(attn * {}f32(vxf.lights[{}].color.a)));\n", d, i);
  }
  s += "    }\n";
  return s;
}

// Writes the WGSL function for one channel, joining colour settings from entry n with alpha
// settings from entry n+2. It sets material and ambient in 0-255 integers, adds the enabled lights
// and multiplies the two at the end.
std::string gxcore_lighting_function(const ShaderConfig& config, uint32_t channel) {
  const uint32_t n = channel & 1;
  const ColorChannelConfig& colour = config.channels[n];
  const ColorChannelConfig& alpha = config.channels[n + 2];
  const bool per_pixel = source::ppl_mask(config) & (1u << n);
  std::string s =
      std::format("fn calc_lighting_chn{}(base_color: vec4f, pos: vec3f, _normal: vec3f) -> vec4f {{\n", n);
  s += "  var lacc: vec4i;\n  var mat: vec4i;\n  var ldir: vec3f;\n  var cosAttn: vec3f;\n  var distAttn: "
       "vec3f;\n"
       "  var dist: f32;\n  var dist2: f32;\n  var attn: f32;\n";
  s += colour.mat_src == 1 ? "  mat = vec4i(round(base_color * 255.0));\n"
                           : std::format("  mat = vsc.materials[{}];\n", n + 2);
  // With lighting off the light is full, and the final product returns the material unchanged: 200
  // * (255 + 1) >> 8 is 200. A light of 128 gives 200 * 129 >> 8, which is 100.
  if (!colour.enabled) {
    s += "  lacc = vec4i(255, 255, 255, 255);\n";
  } else {
    s += colour.amb_src == 1 ? "  lacc = vec4i(round(base_color * 255.0));\n"
                             : std::format("  lacc = vsc.materials[{}];\n", n);
  }
  // The colour step above filled all four components, so alpha needs its own line only when its
  // source differs. This must follow that step or be overwritten by it.
  if (alpha.mat_src != colour.mat_src) {
    s += alpha.mat_src == 1 ? "  mat.w = i32(round(base_color.w * 255.0));\n"
                            : std::format("  mat.w = vsc.materials[{}].w;\n", n + 2);
  }
  if (!alpha.enabled) {
    s += "  lacc.w = 255;\n";
  } else {
    s += alpha.amb_src == 1 ? "  lacc.w = i32(round(base_color.w * 255.0));\n"
                            : std::format("  lacc.w = vsc.materials[{}].w;\n", n);
  }
  if (colour.enabled) {
    for (uint32_t i = 0; i < 8; ++i) {
      if (colour.light_mask & (1u << i))
        s += gxcore_light_term(colour.diffuse_fn, colour.attn_fn, i, TevHalf::Color, per_pixel);
    }
  }
  if (alpha.enabled) {
    // Alpha walks its own light mask after the colour lights. Negative or large partial sums are
    // kept until the clamp below, so one light can cancel another.
    for (uint32_t i = 0; i < 8; ++i) {
      if (alpha.light_mask & (1u << i))
        s += gxcore_light_term(alpha.diffuse_fn, alpha.attn_fn, i, TevHalf::Alpha, per_pixel);
    }
  }
  // An integer product in which 255 acts as one.
  s += "  lacc = clamp(lacc, vec4i(0), vec4i(255));\n"
       "  return vec4f((mat * (lacc + (lacc >> vec4u(7)))) >> vec4u(8)) / 255.0;\n}\n";
  return s;
}

// Adds up a coloured band where each of channel 0's lights grazes the surface, for a position and
// normal in view space.
std::string gxcore_skin_band_function(const ShaderConfig& config) {
  const ColorChannelConfig& colour = config.channels[0];
  std::string s = "fn skin_band(pos: vec3f, n: vec3f) -> vec3f {\n  var sum = vec3f(0.0);\n";
  for (uint32_t i = 0; i < 8; ++i) {
    if (!(colour.light_mask & (1u << i))) continue;
    s += std::format("  {{ // light {}\n", i);
    s += std::format("    let d = vxf.lights[{}].pos.xyz - pos;\n", i);
    // The floor on the distance keeps a light placed exactly at the surface point from dividing by
    // zero.
    s += "    let dist = max(length(d), 1e-3);\n    let l = d / dist;\n";
    if (colour.attn_fn == 3) {
      s += std::format("    let c = max(0.0, dot(l, vxf.lights[{}].dir.xyz));\n", i);
      s += std::format(
          "    let a = max(0.0, vxf.lights[{0}].cosatt.x + vxf.lights[{0}].cosatt.y * c + "
          "vxf.lights[{0}].cosatt.z "
          "* c * c) / max(dot(vxf.lights[{0}].distatt.xyz, vec3f(1.0, dist, dist * dist)), 1e-3);\n",
          i);
    } else {
      s += "    let a = 1.0;\n";
    }
    s += "    let nl = dot(n, l);\n";
    // The two smoothsteps form a hump over the normal-light dot: 0 at -0.45 and below, 0.5 at
    // -0.2, 1 at 0.05, and 0 again from 0.6 up. Fully lit and fully dark areas therefore get
    // nothing.
    s += std::format(
        "    sum = sum + vec3f(vxf.lights[{}].color.rgb) / 255.0 * a * smoothstep(-0.45, 0.05, nl) * (1.0 - "
        "smoothstep(0.05, 0.6, nl));\n",
        i);
    s += "  }\n";
  }
  s += "  return sum;\n}\n";
  return s;
}

std::string gxcore_shader_source(const ShaderConfig& config, bool dual_source) {
  return gxcore_shader_source(config, gxcore_shader_options(dual_source));
}

std::string gxcore_shader_source(const ShaderConfig& config, const ShaderSourceOptions& options) {
  std::string out;
  out.reserve(16384);
  out += "// GXCore shader module\n";
  // WGSL requires enable directives before any declaration, so this has to stay ahead of the
  // structs.
  if (config.full_tev) {
    out += gxcore_module_enables(config, options.dual_source);
  } else if (simple_dual_source(config, options)) {
    out += "enable dual_source_blending;\n";
  }
  out += gxcore_uniform_structs(config);
  out += "@group(1) @binding(0) var<uniform> vsc: VertexShaderConstants;\n";
  out += "@group(1) @binding(1) var<uniform> vxf: VertexSharedConstants;\n";
  // The pixel block takes group 2, which moves the textures to group 3; gxcore_texture_group must
  // agree with this.
  if (config.full_tev) out += "@group(2) @binding(0) var<uniform> psc: PixelShaderConstants;\n";
  if (config.textured) texture_bindings(out, config);
  vertex_in(out, config);
  vertex_out(out, config);
  const bool color1 = source::color1_output(config);
  if (gxcore_channel_lit(config, 0)) out += gxcore_lighting_function(config, 0);
  if (gxcore_channel_lit(config, 1) && color1) out += gxcore_lighting_function(config, 1);
  // The band function is emitted only if channel 0 is lit per pixel and bit 1 of light_fx is set;
  // a caller in the fragment text has to use the same test.
  if ((source::ppl_mask(config) & 1) && (config.light_fx & 2)) out += gxcore_skin_band_function(config);
  vs_main(out, config);
  if (config.full_tev) {
    gxcore_fragment_source(out, config, options);
  } else {
    simple_fragment(out, config, options);
  }
  return out;
}

int gxcore_record_fuzz_one(const uint8_t* data, size_t size) {
  if (size < sizeof(PipelineConfig)) return 0;
  PipelineConfig record;
  // Copying avoids reading the record through a pointer that may be misaligned; bytes past the
  // record's size are ignored.
  std::memcpy(&record, data, sizeof(record));
  (void)gxcore_config_valid(record, true);
  // Stored records are generated whether or not they pass, so any bytes
  // must give text.
  for (bool dual_source : {false, true}) {
    const std::string code =
        gxcore_shader_source(record.shader, ShaderSourceOptions{.dual_source = dual_source});
    // A missing entry point ends the process, which is how a fuzzing run notices the failure.
    if (code.find("fn vs_main") == std::string::npos || code.find("fn fs_main") == std::string::npos)
      std::abort();
  }
  return 0;
}

}  // namespace vantor::gfx::gxcore
