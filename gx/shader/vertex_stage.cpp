// The vertex stage of a generated GX shader: pulling each attribute from
// the vertex bytes (big-endian, as the game wrote them) or the attribute
// arrays, the position and normal through the GX matrices, lines and points
// widened into quads by instance, the two colour channels with per-vertex
// lighting, and the eight texture coordinate generators, bump included.
#include "gx/shader/vertex_formats.h"
#include "gx/shader/wgsl_generator.h"
#include "gx/shader/wgsl_tables.h"

namespace vantor::gx::wgsl {

namespace {

// These functions compute no vertex themselves: they append WGSL text to the generator's pieces,
// chosen by the shader configuration. vertex_stage writes the matrices' uniform members, the in_*
// locals of the prelude, and the position and normal. colour_channels and texture_coordinates then
// append body text that reads mv_pos, mv_nrm and those locals, so vertex_stage has to run before
// them. Both draw output locations from one shared counter, so the order of their calls sets the
// numbers, and both add the fragment prelude lines that read their outputs back.
constexpr const char* kZeroColour = "vec4f(0.0, 0.0, 0.0, 0.0)";
// Matrix numbers count rows, three to a matrix, so 60 / 3 = 20 is one past the last entry of
// postex_mtx. It has to be caught before indexing.
constexpr uint32_t kIdentityMtx = 60;
constexpr uint32_t kIdentityPostMtx = 125;

// An attribute's type is 0 when absent, 1 for data in the vertex, 2 for an 8-bit index; the other
// indexed case is read as 16 bits.
bool present(const Generator& g, uint32_t attr) { return g.config.attrs[attr].type != 0; }

std::string attr_var_name(uint32_t attr) {
  if (attr == 0) return "in_pnmtxidx";
  if (attr <= 8) return fmt::format("in_texmtxidx{}", attr - 1);
  if (attr == GX_VA_POS) return "in_pos";
  if (attr == GX_VA_NRM) return "in_nrm";
  if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) return fmt::format("in_clr{}", attr - GX_VA_CLR0);
  if (attr <= GX_VA_TEX7) return fmt::format("in_tex{}_uv", attr - GX_VA_TEX0);
  fault("unhandled vtx attr {}", attr);
}

// Only the position matrix index, the normal and the colours have a fallback; any other attribute
// is fatal. Some callers drop the result and call this just to stop on a missing attribute.
std::string attr_default(uint32_t attr) {
  if (attr == 0) return "ubuf.current_pnmtx";
  if (attr == GX_VA_NRM) return "vec3f(1.0, 0.0, 0.0)";
  if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) return kZeroColour;
  fault("unmapped vtx attr {}", attr);
}

// The address is WGSL text, not a number: `at` is a byte offset expression into `buffer`,
// evaluated when the shader runs.
struct Address {
  const char* buffer;
  bool little_endian;
  std::string at;
};

// Where attribute `attr` of vertex V lies: in the vertex for direct data,
// in its array through the index in the vertex otherwise. X moves to a
// later index of a three-index normal; E to a later vector of an element.
Address attr_address(const Generator& g, uint32_t attr, const char* v, uint32_t x = 0, uint32_t e = 0) {
  const VtxAttrConfig& a = g.config.attrs[attr];
  const std::string in_vertex =
      fmt::format("ubuf.vtx_start + {} * {}u + {}u", v, g.config.vtxStride, a.offset + x);
  // Matrix indices are read from the vertex whatever their type says, so they never reach the
  // array lookup below.
  if (a.type == 1 || attr <= 8) {
    // The vectors of a direct normal, binormal and tangent follow each other.
    return {"vbuf", false, e == 0 ? in_vertex : fmt::format("{} + {}u", in_vertex, e)};
  }
  // Arrays are numbered from the position, and their starts are packed in fours: texture
  // coordinate 0 is 13 - 9 = 4, which gives array_start[1][0].
  const int32_t array = static_cast<int32_t>(attr) - 9;
  const std::string start = fmt::format("ubuf.array_start[{}][{}]", array / 4, array % 4);
  // The index itself is part of the vertex, so it is read as big-endian even when the array it
  // points into is little-endian.
  const std::string index = a.type == 2 ? fmt::format("raw_fetch_u8_1(&vbuf, {})", in_vertex)
                                        : fmt::format("raw_fetch_u16_1(&vbuf, {}, false)", in_vertex);
  return {"abuf", a.littleEndian != 0, fmt::format("{} + {} * {}u + {}u", start, index, a.arrayStride, e)};
}

std::string fetch_attr(const Generator& g, uint32_t attr, const Address& at, uint32_t n) {
  const VtxAttrConfig& a = g.config.attrs[attr];
  const char* flag = at.little_endian ? "true" : "false";
  // Integer types pass the fraction bits to the fetch function; floats have none to pass. `n` is
  // the number of components wanted, which for a normal is less than the configured nine.
  switch (a.compType) {
    case 0:
      return fmt::format("fetch_u8_{}(&{}, {}, {}, {})", n, at.buffer, at.at, a.frac, flag);
    case 1:
      return fmt::format("fetch_s8_{}(&{}, {}, {}, {})", n, at.buffer, at.at, a.frac, flag);
    case 2:
    case 3: {
      const char* name = a.compType == 2 ? "fetch_u16" : "fetch_s16";
      // Vectors of 16-bit values are put together from single fetches 2 bytes apart, so component
      // 2 is read at offset 4.
      const auto part = [&](uint32_t k) {
        return fmt::format("{}_1(&{}, {} + {}u, {}u, {})", name, at.buffer, at.at, 2 * k, a.frac, flag);
      };
      if (n == 3) return fmt::format("vec3f({}, {}, {})", part(0), part(1), part(2));
      if (n == 2) return fmt::format("vec2f({}, {})", part(0), part(1));
      return fmt::format("{}_{}(&{}, {}, {}u, {})", name, n, at.buffer, at.at, a.frac, flag);
    }
    case 4:
      return fmt::format("fetch_f32_{}(&{}, {}, {})", n, at.buffer, at.at, flag);
    case 5:
      return fmt::format("unpack4x8unorm(load_u32_raw(&{}, {}))", at.buffer, at.at);
    default:
      fault("fetch_attr: Unimplemented {}", gx_comp_type_name(a.compType));
  }
}

std::string attr_load(const Generator& g, uint32_t attr, const char* v) {
  if (attr > GX_VA_TEX7) fault("attr_load: Unimplemented {}", gx_attr_name(attr));
  if (!present(g, attr)) return attr_default(attr);
  const VtxAttrConfig& a = g.config.attrs[attr];
  const Address at = attr_address(g, attr, v);
  // The vertex holds a row number, three rows to a matrix: a stored 6 selects matrix 2. The
  // texture matrix indices below stay undivided, and texture_coordinate divides them where it uses
  // them.
  if (attr == 0) return fmt::format("(raw_fetch_u8_1(&{}, {}) / 3u)", at.buffer, at.at);
  if (attr <= 8) return fmt::format("raw_fetch_u8_1(&{}, {})", at.buffer, at.at);
  if (attr == GX_VA_POS) {
    const std::string value = fetch_attr(g, attr, at, a.cnt);
    // Two-component positions get z = 0, so in_pos is a vec3f for every format and the later text
    // need not care.
    return a.cnt == 2 ? fmt::format("vec3f({}, 0.0)", value) : value;
  }
  if (attr == GX_VA_NRM) return fetch_attr(g, attr, at, 3);  // the normal of a normal, binormal, tangent
  if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) {
    // Colours have their own fetch functions, picked by component type; a type without a row in
    // the table is fatal.
    const char* fetch = table_row(kColourFetch, a.compType);
    if (fetch == nullptr) fault("fetch_color_attr: Unimplemented {}", a.compType);
    return fmt::format("{}(&{}, {}, {})", fetch, at.buffer, at.at, at.little_endian ? "true" : "false");
  }
  const std::string value = fetch_attr(g, attr, at, a.cnt);
  // A single-component coordinate gets t = 0, which keeps in_texN_uv a vec2f.
  return a.cnt == 1 ? fmt::format("vec2f({}, 0.0)", value) : value;
}

// The binormal (slice 1) or tangent (2) of a normal of nine components.
std::string attr_load_nbt_slice(const Generator& g, uint32_t slice, const char* v) {
  // Without nine components there is no binormal or tangent to read, so this is fatal rather than
  // defaulted.
  const VtxAttrConfig& n = g.config.attrs[GX_VA_NRM];
  if (n.type == 0 || n.cnt != 9)
    fault("attr_load_nbt_slice: GX_TG_BINRM/TANGENT requires GX_NRM_NBT or GX_NRM_NBT3");
  const uint32_t size = comp_type_size(GX_VA_NRM, n.compType);
  // With three indices, x steps over the earlier ones: the tangent's index lies 2 bytes on for
  // 8-bit indices and 4 bytes on for 16-bit ones. With one index or direct data x stays 0.
  uint32_t x = 0;
  if (n.nbt3 != 0 && n.type == 2) x = slice;
  if (n.nbt3 != 0 && n.type == 3) x = 2 * slice;
  // The slice offset is added to the element in every case. For the tangent of 16-bit components
  // it is 2 * 2 * 3 = 12 bytes.
  return fetch_attr(g, GX_VA_NRM, attr_address(g, GX_VA_NRM, v, x, slice * size * 3), 3);
}

bool tex_coord_used(const Generator& g, uint32_t n) { return (g.info.sampledTexCoords & (1u << n)) != 0; }

void lines_prelude(Generator& g) {
  // Mode 1 takes separate pairs and mode 2 a strip. Instance 3 joins vertices 6 and 7 in mode 1,
  // but 3 and 4 in mode 2.
  const uint32_t per_instance = info_primitive_mode(g.info) == 1 ? 2 : 1;
  // Each instance is one segment drawn as a quad: vidx 0 and 1 sit at end a, 2 and 3 at end b.
  // Both ends are loaded and transformed at every corner because the line's direction needs both;
  // the remaining attributes are read through in_vidx, from the corner's own end.
  g.add(VERTEX_PRELUDE,
        "\n    let use_b = vidx >= 2u;"
        "\n    let vidx_a = iidx * {}u;"
        "\n    let vidx_b = vidx_a + 1u;"
        "\n    let in_vidx = select(vidx_a, vidx_b, use_b);"
        "\n    let pos_a = {};"
        "\n    let pos_b = {};"
        "\n    let pnmtxidx_a = {};"
        "\n    let pnmtxidx_b = {};"
        "\n    let in_pos = select(pos_a, pos_b, use_b);"
        "\n    let in_pnmtxidx = select(pnmtxidx_a, pnmtxidx_b, use_b);"
        "\n    let mv_pos_a = vec4f(pos_a, 1.0) * ubuf.postex_mtx[pnmtxidx_a];"
        "\n    let mv_pos_b = vec4f(pos_b, 1.0) * ubuf.postex_mtx[pnmtxidx_b];"
        "\n    let mv_pos = select(mv_pos_a, mv_pos_b, use_b);",
        per_instance, attr_load(g, GX_VA_POS, "vidx_a"), attr_load(g, GX_VA_POS, "vidx_b"),
        attr_load(g, 0, "vidx_a"), attr_load(g, 0, "vidx_b"));
}

void points_prelude(Generator& g) {
  // The instance number is the vertex number, so all corners of the quad load the same point and
  // differ only by the offset that position() adds.
  g.add(VERTEX_PRELUDE,
        "\n    let in_vidx = iidx;"
        "\n    let in_pos = {};"
        "\n    let in_pnmtxidx = {};"
        "\n    let mv_pos = vec4f(in_pos, 1.0) * ubuf.postex_mtx[in_pnmtxidx];",
        attr_load(g, GX_VA_POS, "in_vidx"), attr_load(g, 0, "in_vidx"));
}

// Scales the line width from logical to rendered pixels. The max keeps a viewport size of zero
// from dividing by zero.
constexpr const char* kViewScale =
    "\n    let view_scale = ubuf.render_viewport_size / max(ubuf.logical_viewport_size, vec2f(1.0));";

void position(Generator& g) {
  const uint32_t mode = info_primitive_mode(g.info);
  if (mode == 3) {
    // Corners run (-1,-1), (1,-1), (-1,1), (1,1) for vidx 0 to 3. Clip space is 2 wide after the
    // divide, so a size of 4 on a 640 wide viewport gives an offset of 0.00625, which is 2 pixels
    // to each side. Multiplying by clip.w cancels the later perspective divide and keeps the size
    // constant on screen.
    g.add(VERTEX_BODY,
          "\n    let clip = vec4f(mv_pos, 1.0) * ubuf.proj;{}"
          "\n    let size = ubuf.line_width * min(view_scale.x, view_scale.y);"
          "\n    let corner = vec2f(select(-1.0, 1.0, (vidx & 1u) == 1u), select(-1.0, 1.0, vidx >= 2u));"
          "\n    let offset = corner * size / 2.0 * 2.0 / ubuf.render_viewport_size;"
          "\n    out.pos = vec4f(clip.xy + offset * clip.w, clip.z, clip.w);",
          kViewScale);
  } else if (mode != 0) {
    // The direction is measured in pixels, after the divide by w, so that the perpendicular is
    // true on a viewport that is not square. When both ends fall on the same pixel position, dir
    // keeps (1, 0), because normalising a zero vector has no usable result. Odd vidx goes to one
    // side of the line and even to the other, half the width each.
    g.add(VERTEX_BODY,
          "\n    let clip_a = vec4f(mv_pos_a, 1.0) * ubuf.proj;"
          "\n    let clip_b = vec4f(mv_pos_b, 1.0) * ubuf.proj;{}"
          "\n    let delta = (clip_b.xy / clip_b.w - clip_a.xy / clip_a.w) / 2.0 * ubuf.render_viewport_size;"
          "\n    var dir = vec2f(1.0, 0.0);"
          "\n    if (dot(delta, delta) > 1e-10) {{ dir = normalize(delta); }}"
          "\n    let perp = vec2f(-dir.y, dir.x);"
          "\n    let width = ubuf.line_width * min(view_scale.x, view_scale.y);"
          "\n    let offset = perp * width / 2.0 * select(-1.0, 1.0, (vidx & 1u) == 1u) * 2.0 / "
          "ubuf.render_viewport_size;"
          "\n    let base = select(clip_a, clip_b, use_b);"
          "\n    out.pos = vec4f(base.xy + offset * base.w, base.z, base.w);",
          kViewScale);
  } else {
    if (!present(g, GX_VA_POS)) attr_default(GX_VA_POS);  // fatal: nothing to draw
    g.add(VERTEX_BODY,
          "\n    let mv_pos = vec4f(in_pos, 1.0) * ubuf.postex_mtx[in_pnmtxidx];"
          "\n    out.pos = vec4f(mv_pos, 1.0) * ubuf.proj;");
  }
  // The depth range is reversed.
  g.add(VERTEX_BODY, "\n    out.pos.z = -out.pos.z;");
}

}  // namespace

void vertex_stage(Generator& g) {
  // member() appends, so the order of these calls is the field order of the uniform struct, and
  // the code that fills the buffer has to match it. The four line fields come first, and only for
  // lines and points.
  const uint32_t mode = info_primitive_mode(g.info);
  if (mode != 0) {
    g.member("line_width", "f32");
    g.member("line_aspect_y", "f32");
    g.member("line_tex_offset", "f32");
    g.member("line_texcoord_mask", "u32");
    g.add(VERTEX_INPUTS, ", @builtin(instance_index) iidx: u32");
  }
  g.member("proj", "mat4x4f");
  // Each of the three columns holds one row of a GX matrix, which is why the vector stands on the
  // left: vec4f * mat3x4f yields a vec3f. in_pnmtxidx indexes this array and nrm_mtx alike.
  g.member("postex_mtx", "array<mat3x4f, 20>");
  g.member("nrm_mtx", "array<mat3x4f, 10>");

  if (mode == 1 || mode == 2) {
    lines_prelude(g);
  } else if (mode == 3) {
    // The line and point preludes must come before the attribute loop, since they declare the
    // in_vidx that its loads refer to.
    points_prelude(g);
  } else if (!present(g, 0)) {
    g.add(VERTEX_PRELUDE, "\n    let in_pnmtxidx = ubuf.current_pnmtx;");
  }
  for (uint32_t attr = 0; attr <= GX_VA_TEX7; ++attr) {
    // For lines and points the prelude has already declared in_pos and in_pnmtxidx; a second `let`
    // of the same name would not compile.
    if (!present(g, attr) || (mode != 0 && (attr == 0 || attr == GX_VA_POS))) continue;
    g.add(VERTEX_PRELUDE, "\n    let {} = {};", attr_var_name(attr), attr_load(g, attr, g.vertex_index()));
  }
  bool binormal = false;
  bool tangent = false;
  for (uint32_t n = 0; n < kTexGenCount; ++n) {
    if (!tex_coord_used(g, n)) continue;
    const TcgConfig& t = g.config.tcgs[n];
    // Bump needs both vectors, while other types need only the one they name as source. They are
    // collected over all used coordinates first so that each is declared once.
    binormal = binormal || tcg_bump(t.type) || (t.type != 10 && t.src == 2);
    tangent = tangent || tcg_bump(t.type) || (t.type != 10 && t.src == 3);
  }
  if (binormal)
    g.add(VERTEX_PRELUDE, "\n    let in_binrm = {};", attr_load_nbt_slice(g, 1, g.vertex_index()));
  if (tangent)
    g.add(VERTEX_PRELUDE, "\n    let in_tangent = {};", attr_load_nbt_slice(g, 2, g.vertex_index()));

  position(g);
  // w = 0 leaves the matrix's fourth column out, so a normal is not translated. The length test
  // keeps a zero normal as it is instead of normalising it.
  g.add(VERTEX_BODY,
        "\n    let nrm_tmp = vec4f({}, 0.0) * ubuf.nrm_mtx[in_pnmtxidx];"
        "\n    var mv_nrm = nrm_tmp;"
        "\n    if (dot(nrm_tmp, nrm_tmp) > 1e-10) {{ mv_nrm = normalize(nrm_tmp); }}",
        present(g, GX_VA_NRM) ? "in_nrm" : attr_default(GX_VA_NRM));
}

namespace {

// The source of a channel's material or ambient colour: the register in the
// uniform block, or the vertex colour.
std::string channel_source(const Generator& g, uint32_t k, bool alpha, bool ambient) {
  // The configuration holds the two colour channels first and then the two alpha ones, so the
  // alpha of channel 1 is entry 3.
  const ColorChannelConfig& c = g.config.colorChannels[alpha ? k + 2 : k];
  if ((ambient ? c.ambSrc : c.matSrc) == 0)
    return fmt::format("ubuf.cc{}{}_{}", k, alpha ? "a" : "", ambient ? "amb" : "mat");
  // The result is a whole vec4f for alpha as well; channel_part picks the component.
  const uint32_t attr = GX_VA_CLR0 + k;
  return present(g, attr) ? attr_var_name(attr) : kZeroColour;
}

void channel_part(Generator& g, uint32_t k, bool alpha) {
  const ColorChannelConfig& c = g.config.colorChannels[alpha ? k + 2 : k];
  // The colour pass assigns all four components and the alpha pass only .a, so alpha must be
  // emitted second or the colour pass would overwrite it.
  const std::string target = fmt::format("out.cc{}{}", k, alpha ? ".a" : "");
  const char* component = alpha ? ".a" : "";
  const std::string material = channel_source(g, k, alpha, false);
  // The block braces give each part its own scope, so `material` and `lighting` can be declared
  // again by the next one.
  g.add(VERTEX_BODY, "\n    // colour channel {}, {}\n    {{\n        let material = {};", k,
        alpha ? "alpha" : "colour", material);
  if (c.lightingEnabled == 0) {
    g.add(VERTEX_BODY, "\n        {} = material{};\n    }}", target, component);
    return;
  }
  // Lighting starts from the ambient colour and adds each light whose bit is set in this channel's
  // mask. The mask names must match the members that colour_channels declares.
  g.add(VERTEX_BODY,
        "\n        var lighting = {};"
        "\n        for (var i = 0u; i < 8u; i++) {{"
        "\n            if ((ubuf.lightState{}{} & (1u << i)) == 0u) {{ continue; }}"
        "\n            let light = ubuf.lights[i];"
        "\n            var ldir = light.pos - mv_pos;"
        "\n            let dist2 = dot(ldir, ldir);"
        "\n            let dist = sqrt(dist2);"
        "\n            ldir = ldir / dist;"
        "\n            var attn = 0.0;",
        channel_source(g, k, alpha, true), k, alpha ? "a" : "");
  // Here the attenuation depends on the angle between the normal and light.dir, and is zero when
  // the surface faces away from the light. Distance plays no part: both polynomials take the same
  // `a`.
  if (c.attnFn == 0) {
    g.add(VERTEX_BODY,
          "\n            let a = select(0.0, max(0.0, dot(mv_nrm, light.dir)), dot(mv_nrm, ldir) >= 0.0);"
          "\n            let cos_attn = dot(light.cos_att, vec3f(1.0, a, a * a));"
          "\n            let dist_attn = max(0.0, dot({}, vec3f(1.0, a, a * a)));"
          "\n            attn = max(0.0, cos_attn / dist_attn);",
          c.diffFn != 0 ? "normalize(light.dist_att)" : "light.dist_att");
  } else if (c.attnFn == 1) {
    // The cone term uses the angle between the light's direction and the direction to the vertex,
    // the other term the real distance. With distance factors (1, 0, 0) the divisor is 1 and only
    // the cone counts.
    g.add(VERTEX_BODY,
          "\n            let c = max(0.0, dot(ldir, light.dir));"
          "\n            let cos_attn = dot(light.cos_att, vec3f(1.0, c, c * c));"
          "\n            let dist_attn = dot(light.dist_att, vec3f(1.0, dist, dist2));"
          "\n            attn = max(0.0, cos_attn / dist_attn);");
  } else if (c.attnFn == 2) {
    g.add(VERTEX_BODY, "\n            attn = 1.0;");
  }
  // Function 1 is signed, so a light behind the surface subtracts from the sum; the last case cuts
  // that off at zero.
  const char* diffuse = c.diffFn == 0   ? "1.0"
                        : c.diffFn == 1 ? "dot(ldir, mv_nrm)"
                                        : "max(0.0, dot(ldir, mv_nrm))";
  // The clamp comes after the loop, on the whole sum: ambient 0.4 plus lights of 0.9 gives 1.0,
  // not 1.3.
  g.add(VERTEX_BODY,
        "\n            lighting += attn * {} * light.color;"
        "\n        }}"
        "\n        {} = (material * clamp(lighting, vec4f(0.0), vec4f(1.0))){};"
        "\n    }}",
        diffuse, target, component);
}

}  // namespace

void colour_channels(Generator& g) {
  if ((g.info.flags & kInfoLights) != 0) {
    g.add(DECLARATIONS,
          "\nstruct Light {{\n    pos: vec3f,\n    dir: vec3f,\n    color: vec4f,\n    cos_att: vec3f,\n    "
          "dist_att: "
          "vec3f,\n}};\n");
    g.member("lights", "array<Light, 8>");
    for (const char* mask : {"lightState0", "lightState1", "lightState0a", "lightState1a"})
      g.member(mask, "u32");
  }
  for (uint32_t k = 0; k < 2; ++k) {
    if ((g.info.sampledColorChannels & (1u << k)) == 0) continue;
    for (const bool alpha : {false, true}) {
      const ColorChannelConfig& c = g.config.colorChannels[alpha ? k + 2 : k];
      // A register is declared only when the channel reads it, so these tests must agree with the
      // choice made in channel_source.
      if (channel_ambient_member(c)) g.member(fmt::format("cc{}{}_amb", k, alpha ? "a" : ""), "vec4f");
      if (channel_material_member(c)) g.member(fmt::format("cc{}{}_mat", k, alpha ? "a" : ""), "vec4f");
    }
    g.add(VERTEX_OUTPUTS, "\n    @location({}) cc{}: vec4f,", g.location(), k);
    g.add(FRAGMENT_PRELUDE, "\n    let rast{} = in.cc{};", k, k);
    channel_part(g, k, false);
    channel_part(g, k, true);
  }
}

namespace {

std::string tcg_source(const Generator& g, uint32_t n, const TcgConfig& t) {
  if (t.src == 0) {
    if (!present(g, GX_VA_POS)) attr_default(GX_VA_POS);
    return "vec4f(in_pos, 1.0)";
  }
  if (t.src == 1)
    return fmt::format("vec4f({}, 1.0)", present(g, GX_VA_NRM) ? "in_nrm" : attr_default(GX_VA_NRM));
  if (t.src == 2) return "vec4f(in_binrm, 1.0)";
  if (t.src == 3) return "vec4f(in_tangent, 1.0)";
  if (t.src >= 4 && t.src <= 11) {
    // Sources 4 to 11 are texture coordinates 0 to 7. There is no fallback for these, so a missing
    // one is fatal.
    const uint32_t attr = GX_VA_TEX0 + t.src - 4;
    if (!present(g, attr)) attr_default(attr);
    return fmt::format("vec4f({}, 1.0, 1.0)", attr_var_name(attr));
  }
  if (t.src == 19 || t.src == 20) {
    const uint32_t attr = GX_VA_CLR0 + t.src - 19;
    return present(g, attr) ? attr_var_name(attr) : kZeroColour;
  }
  (void)n;
  fault("unhandled tcg src {}", t.src);
}

void texture_coordinate(Generator& g, uint32_t n) {
  const TcgConfig& t = g.config.tcgs[n];
  const bool projective = t.type == 0;
  g.add(VERTEX_OUTPUTS, "\n    @location({}) tex{}_{}: {},", g.location(), n, projective ? "uvw" : "uv",
        projective ? "vec3f" : "vec2f");
  // The light number is the type less 2, so type 5 uses light 3. The text reads tcN_proj of the
  // source coordinate, which must therefore be used, have a lower number and not be a bump itself,
  // because this branch returns without declaring one.
  if (tcg_bump(t.type)) {
    g.add(VERTEX_BODY,
          "\n    // texture coordinate {}: bump from coordinate {} with light {}"
          "\n    {{"
          "\n        let bump_ldir = normalize(ubuf.lights[{}].pos - mv_pos);"
          "\n        let bump_tan = vec4f(in_tangent, 0.0) * ubuf.nrm_mtx[in_pnmtxidx];"
          "\n        let bump_bin = vec4f(in_binrm, 0.0) * ubuf.nrm_mtx[in_pnmtxidx];"
          "\n        out.tex{}_uv = tc{}_proj.xy + vec2f(dot(bump_ldir, bump_tan), dot(bump_ldir, bump_bin));"
          "\n    }}",
          n, t.embossSource, t.type - 2, t.type - 2, n, t.embossSource);
    g.add(FRAGMENT_PRELUDE, "\n    let tex{}_uv = in.tex{}_uv;", n, n);
    return;
  }
  g.add(VERTEX_BODY, "\n    // texture coordinate {}\n    let tc{} = {};", n, n, tcg_source(g, n, t));
  // Type 10 takes the first two components of its source as they are, with no texture matrix.
  if (t.type == 10) {
    g.add(VERTEX_BODY, "\n    var tc{}_tmp = vec3f(tc{}.xy, 1.0);", n, n);
  } else if ((g.info.usedAttrs & (1u << (n + 1))) != 0) {
    g.add(VERTEX_BODY, "\n    var tc{}_tmp = tc{} * ubuf.postex_mtx[in_texmtxidx{} / 3u];", n, n, n);
  } else if (t.mtx != kIdentityMtx) {
    g.add(VERTEX_BODY, "\n    var tc{}_tmp = tc{} * ubuf.postex_mtx[{}];", n, n, t.mtx / 3);
  } else {
    g.add(VERTEX_BODY, "\n    var tc{}_tmp = tc{}.xyz;", n, n);
  }
  // z is set before the normalisation and the post matrix, so both of them see the 1.
  if (t.type == 1) g.add(VERTEX_BODY, "\n    tc{}_tmp.z = 1.0;", n);
  if (t.normalize != 0) g.add(VERTEX_BODY, "\n    tc{}_tmp = normalize(tc{}_tmp);", n, n);
  if (t.postMtx == kIdentityPostMtx) {
    g.add(VERTEX_BODY, "\n    var tc{}_proj = tc{}_tmp;", n, n);
  } else {
    // Post matrices are numbered in rows from 64: number 70 is entry 2.
    g.add(VERTEX_BODY, "\n    var tc{}_proj = vec4f(tc{}_tmp.xyz, 1.0) * ubuf.postmtx[{}];", n, n,
          (t.postMtx - 64) / 3);
  }
  const uint32_t mode = info_primitive_mode(g.info);
  if (mode == 3) {
    // The offset follows the quad's corners, x at the right-hand pair and y at the second pair, so
    // a texture can span the point. It applies only to coordinates whose bit is set in the mask.
    g.add(VERTEX_BODY,
          "\n    if ((ubuf.line_texcoord_mask & {}u) != 0u) {{"
          "\n        if ((vidx & 1u) == 1u) {{ tc{}_proj.x += ubuf.line_tex_offset; }}"
          "\n        if (vidx >= 2u) {{ tc{}_proj.y += ubuf.line_tex_offset; }}"
          "\n    }}",
          1u << n, n, n);
  } else if (mode != 0) {
    // On a line only y moves, and only on the odd side, so the offset runs across the width and
    // not along the length.
    g.add(VERTEX_BODY,
          "\n    if ((ubuf.line_texcoord_mask & {}u) != 0u && (vidx & 1u) == 1u) {{ tc{}_proj.y += "
          "ubuf.line_tex_offset; }}",
          1u << n, n);
  }
  // The divide by z waits for the fragment stage, because interpolating an already divided
  // coordinate would bend the texture across a triangle.
  if (projective) {
    g.add(VERTEX_BODY, "\n    out.tex{}_uvw = tc{}_proj.xyz;", n, n);
    g.add(FRAGMENT_PRELUDE, "\n    let tex{}_uv = in.tex{}_uvw.xy / in.tex{}_uvw.z;", n, n, n);
  } else {
    g.add(VERTEX_BODY, "\n    out.tex{}_uv = tc{}_proj.xy;", n, n);
    g.add(FRAGMENT_PRELUDE, "\n    let tex{}_uv = in.tex{}_uv;", n, n);
  }
}

}  // namespace

void texture_coordinates(Generator& g) {
  // Ascending order matters: a bump coordinate reads the result of an earlier one from the text
  // already emitted.
  for (uint32_t n = 0; n < kTexGenCount; ++n)
    if (tex_coord_used(g, n)) texture_coordinate(g, n);
}

}  // namespace vantor::gx::wgsl
