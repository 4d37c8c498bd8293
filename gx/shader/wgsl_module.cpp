// The frame of a generated GX shader: the function library, the module
// template with its nine pieces, the walk that fills them, and the checked
// shader module (see gx_shader.h).
#include <fmt/format.h>
#include <xxhash.h>

#include <string>

#include "gfx/gpu.h"
#include "gfx/gpu_pipelines.h"
#include "gx/shader/gx_shader.h"
#include "gx/shader/wgsl_generator.h"

namespace vantor::gx {

namespace wgsl {

namespace {

// Pasted into the generated function signatures. The parameter must stay named p, because values()
// writes p into the load calls of the function bodies.
constexpr const char* kPointer = "p: ptr<storage, array<u32>, read>";
// The three type tables are indexed by component count, so index 0 is an unused empty entry and a
// single value is a plain scalar type instead of a vector.
constexpr const char* kFloatTypes[5] = {"", "f32", "vec2f", "vec3f", "vec4f"};
constexpr const char* kUintTypes[5] = {"", "u32", "vec2u", "vec3u", "vec4u"};
constexpr const char* kIntTypes[5] = {"", "i32", "vec2i", "vec3i", "vec4i"};

// The loads every fetch is built on. The storage arrays are read as words;
// `le` false means big-endian data, byte-swapped on the way.
constexpr const char* kLoads = R"(
fn bswap32(v: u32, le: bool) -> u32 {
    if (le) { return v; }
    return ((v & 0xFFu) << 24u) | ((v & 0xFF00u) << 8u) | ((v >> 8u) & 0xFF00u) | (v >> 24u);
}

fn bswap16(v: u32, le: bool) -> u32 {
    if (le) { return v; }
    return ((v & 0xFFu) << 8u) | ((v >> 8u) & 0xFFu);
}

// The guard keeps some drivers from folding storage loads they cannot prove
// in range; it is not a bounds check the code relies on.
fn load_word(p: ptr<storage, array<u32>, read>, i: u32) -> u32 {
    if (i < arrayLength(p)) { return (*p)[i]; }
    return 0u;
}

fn load_u8(p: ptr<storage, array<u32>, read>, off: u32) -> u32 {
    return (load_word(p, off >> 2u) >> ((off & 3u) * 8u)) & 0xFFu;
}

fn load_u32_raw(p: ptr<storage, array<u32>, read>, off: u32) -> u32 {
    let shift = (off & 3u) * 8u;
    let lo = load_word(p, off >> 2u);
    if (shift == 0u) { return lo; }
    let hi = load_word(p, (off >> 2u) + 1u);
    return (lo >> shift) | (hi << (32u - shift));
}

fn load_u16(p: ptr<storage, array<u32>, read>, off: u32, le: bool) -> u32 {
    return bswap16(load_u32_raw(p, off) & 0xFFFFu, le);
}

fn load_u24(p: ptr<storage, array<u32>, read>, off: u32, le: bool) -> u32 {
    let v = load_u32_raw(p, off) & 0xFFFFFFu;
    if (le) { return v; }
    return ((v & 0xFFu) << 16u) | (v & 0xFF00u) | (v >> 16u);
}

fn load_u32(p: ptr<storage, array<u32>, read>, off: u32, le: bool) -> u32 {
    return bswap32(load_u32_raw(p, off), le);
}

fn load_f32(p: ptr<storage, array<u32>, read>, off: u32, le: bool) -> f32 {
    return bitcast<f32>(load_u32(p, off, le));
}
)";

// These call raw_fetch_u8_3 and raw_fetch_u8_4, which build_library generates; WGSL lets module
// functions refer to each other in any order. The byte formats take `le` without using it, since
// single bytes have no byte order, and so share one signature with the packed formats. Formats
// without alpha return 1.0 there.
constexpr const char* kColourFetches = R"(
fn fetch_rgb565(p: ptr<storage, array<u32>, read>, off: u32, le: bool) -> vec4f {
    let v = load_u16(p, off, le);
    return vec4f(f32((v >> 11u) & 31u) / 31.0, f32((v >> 5u) & 63u) / 63.0, f32(v & 31u) / 31.0, 1.0);
}

fn fetch_rgb8(p: ptr<storage, array<u32>, read>, off: u32, le: bool) -> vec4f {
    return vec4f(vec3f(raw_fetch_u8_3(p, off)) / 255.0, 1.0);
}

fn fetch_rgbx8(p: ptr<storage, array<u32>, read>, off: u32, le: bool) -> vec4f {
    return vec4f(vec3f(raw_fetch_u8_3(p, off)) / 255.0, 1.0);
}

fn fetch_rgba4(p: ptr<storage, array<u32>, read>, off: u32, le: bool) -> vec4f {
    let v = load_u16(p, off, le);
    return vec4f(f32((v >> 12u) & 15u), f32((v >> 8u) & 15u), f32((v >> 4u) & 15u), f32(v & 15u)) / 15.0;
}

fn fetch_rgba6(p: ptr<storage, array<u32>, read>, off: u32, le: bool) -> vec4f {
    let v = load_u24(p, off, le);
    return vec4f(f32((v >> 18u) & 63u), f32((v >> 12u) & 63u), f32((v >> 6u) & 63u), f32(v & 63u)) / 63.0;
}

fn fetch_rgba8(p: ptr<storage, array<u32>, read>, off: u32, le: bool) -> vec4f {
    return vec4f(raw_fetch_u8_4(p, off)) / 255.0;
}

// The TEV's registers keep 8 bits a channel: a value wraps modulo 256 of
// its 8-bit units.
fn tev_overflow_f32(x: f32) -> f32 {
    let b = x * 255.0;
    return (b - floor(b / 256.0) * 256.0) / 255.0;
}

fn tev_overflow_vec3f(x: vec3f) -> vec3f {
    let b = x * 255.0;
    return (b - floor(b / 256.0) * 256.0) / 255.0;
}

fn tev_overflow_vec4f(x: vec4f) -> vec4f {
    let b = x * 255.0;
    return (b - floor(b / 256.0) * 256.0) / 255.0;
}
)";

// The arguments of `name_N` (N values from `off` upwards, `step` bytes
// apart) as a constructor of type T.
std::string values(uint32_t n, const char* type, const char* load, uint32_t step, const char* tail) {
  // With n = 3, type vec3u, load_u16, step 2 and tail ", le" the list holds loads at off + 0u, off
  // + 2u and off + 4u, and the result wraps them in vec3u(...).
  std::string list;
  for (uint32_t k = 0; k < n; ++k)
    list += fmt::format("{}{}(p, off + {}u{})", k == 0 ? "" : ", ", load, k * step, tail);
  // A single value is returned bare, as the scalar load already has the right type.
  return n == 1 ? list : fmt::format("{}({})", type, list);
}

// Joins the fixed loads, the generated fetches for one to four components and the colour fetches
// into one WGSL text. The function names built here are what the stage generators must spell when
// they emit a fetch.
std::string build_library() {
  std::string text = kLoads;
  for (uint32_t n = 1; n <= 4; ++n) {
    // The doubled braces come out of fmt as the single braces of the WGSL body. Bytes are one
    // apart and need no byte order, so this signature has no `le`, unlike the 16-bit and float
    // versions.
    text += fmt::format("\nfn raw_fetch_u8_{}({}, off: u32) -> {} {{\n    return {};\n}}\n", n, kPointer,
                        kUintTypes[n], values(n, kUintTypes[n], "load_u8", 1, ""));
    text += fmt::format("\nfn raw_fetch_u16_{}({}, off: u32, le: bool) -> {} {{\n    return {};\n}}\n", n,
                        kPointer, kUintTypes[n], values(n, kUintTypes[n], "load_u16", 2, ", le"));
    text += fmt::format("\nfn raw_fetch_f32_{}({}, off: u32, le: bool) -> {} {{\n    return {};\n}}\n", n,
                        kPointer, kFloatTypes[n], values(n, kFloatTypes[n], "load_f32", 4, ", le"));
  }
  // Fixed-point values over 2^frac; the signed ones sign-extended first.
  for (uint32_t n = 1; n <= 4; ++n) {
    // The last tuple member tells whether the raw fetch takes a byte order. The u8 one does not,
    // so passing `le` on would make a call with too many arguments and the module would fail to
    // compile.
    for (const auto& [name, raw, bits, le] :
         {std::tuple{"u8", "raw_fetch_u8", 8u, false}, std::tuple{"u16", "raw_fetch_u16", 16u, true}}) {
      const std::string args = le ? "p, off, le" : "p, off";
      // The fetch_u8 functions still accept `le`, so callers can use the same argument list for
      // both widths. A byte of 0x40 with frac 6 gives 64 / 2^6 = 1.0.
      text += fmt::format(
          "\nfn fetch_{}_{}({}, off: u32, frac: u32, le: bool) -> {} {{\n    return {}({}_{}({})) / "
          "exp2(f32(frac));\n}}\n",
          name, n, kPointer, kFloatTypes[n], kFloatTypes[n], raw, n, args);
      // Moving the value's top bit up to bit 31 and shifting back as a signed integer extends the
      // sign. For 8 bits the shift is 24: 0x80 becomes 0x80000000, then -128.
      const uint32_t shift = 32 - bits;
      // WGSL wants the shift count of a vector to be a vector of the same size, hence vec3u(24u)
      // for three components but a plain 24u for one.
      const std::string shifts =
          n == 1 ? fmt::format("{}u", shift) : fmt::format("{}({}u)", kUintTypes[n], shift);
      text += fmt::format(
          "\nfn fetch_s{}_{}({}, off: u32, frac: u32, le: bool) -> {} {{\n"
          "    let v = {}_{}({});\n"
          "    return {}(bitcast<{}>(v << {}) >> {}) / exp2(f32(frac));\n}}\n",
          bits, n, kPointer, kFloatTypes[n], raw, n, args, kFloatTypes[n], kIntTypes[n], shifts, shifts);
    }
    // Floats carry no fixed-point fraction, so this family has no frac argument and forwards
    // straight to the raw fetch.
    text += fmt::format(
        "\nfn fetch_f32_{}({}, off: u32, le: bool) -> {} {{\n    return raw_fetch_f32_{}(p, off, le);\n}}\n",
        n, kPointer, kFloatTypes[n], n);
  }
  text += kColourFetches;
  return text;
}

// Literal braces of WGSL are doubled; {0} to {8} are the pieces, {9} the
// library.
constexpr const char* kTemplate = R"({9}{8}
struct Uniform {{
    vtx_start: u32,
    current_pnmtx: u32,
    render_viewport_size: vec2f,
    logical_viewport_size: vec2f,
    pad: vec2u,
    array_start: array<vec4u, 3>,{0}
}};

@group(0) @binding(0) var<storage, read> vbuf: array<u32>;
@group(0) @binding(1) var<storage, read> abuf: array<u32>;
@group(1) @binding(0) var<uniform> ubuf: Uniform;{1}

struct VertexOutput {{
    @builtin(position) pos: vec4f,{2}
}};

@vertex
fn vs_main(@builtin(vertex_index) vidx: u32{3}) -> VertexOutput {{
    var out: VertexOutput;{7}{4}
    return out;
}}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4f {{{6}{5}
    return prev;
}}
)";

}  // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid and
// later shaders reuse the same text.
const std::string& function_library() {
  static const std::string library = build_library();
  return library;
}

}  // namespace wgsl

// The steps share one Generator and append to its text pieces. The order of the member calls is
// the field order of the WGSL Uniform struct, and a member left out moves those behind it, so the
// data written to the buffer must follow the same order and the same conditions.
std::string generate_gx_wgsl(const ShaderConfig& config) {
  wgsl::Generator g{config, build_shader_info(config), {}};
  wgsl::vertex_stage(g);
  wgsl::tev_stages(g);
  wgsl::register_declarations(g);
  wgsl::colour_channels(g);
  for (uint32_t k = 0; k < 4; ++k)
    if ((g.info.sampledKColors & (1u << k)) != 0) g.member(fmt::format("kcolor{}", k), "vec4f");
  wgsl::texture_coordinates(g);
  wgsl::indirect_stages(g);
  wgsl::stage_sampling(g);
  if (g.info.usesPTTexMtx != 0) g.member("postmtx", "array<mat3x4f, 20>");
  wgsl::fog(g);
  g.member("texcoord_scale", "array<vec4f, 8>");
  if (g.info.usesIndMtx != 0) g.member("ind_mtx", "array<mat2x4f, 3>");
  // Texture n takes bindings 2n and 2n + 1 of group 2, so texture 3 is at 6 and its sampler at 7.
  // Unsampled textures are skipped without renumbering the others, which keeps a binding number
  // tied to its map.
  for (uint32_t n = 0; n < 8; ++n) {
    if ((g.info.sampledTextures & (1u << n)) == 0) continue;
    g.member(fmt::format("tex{}_size_bias", n), "vec4f");
    g.add(wgsl::TEXTURE_BINDINGS, "\n@group(2) @binding({}) var tex{}: texture_2d<f32>;", 2 * n, n);
    g.add(wgsl::TEXTURE_BINDINGS, "\n@group(2) @binding({}) var tex{}_samp: sampler;", 2 * n + 1, n);
  }
  wgsl::output_and_alpha_test(g);
  const std::string* p = g.pieces;
  // The pieces go in as arguments, so braces in their WGSL are not parsed again; the template's
  // own literal braces are what must be doubled. The placeholders are numbered because the
  // template uses the pieces out of order, for example 8 before 0 and 7 before 4.
  return fmt::format(fmt::runtime(wgsl::kTemplate), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8],
                     wgsl::function_library());
}

std::string gx_shader_label(uint64_t hash) { return fmt::format("GX Shader {:x}", hash); }

std::string gx_shader_label(const ShaderConfig& config) {
  // Hashes the raw bytes of the config, padding included, so equal labels depend on equal bytes
  // and not just on equal fields.
  return gx_shader_label(XXH3_64bits(&config, sizeof(ShaderConfig)));
}

// The config is dereferenced at once and must not be null. Source and label come from the same
// config, so the label identifies the configuration behind a module.
wgpu::ShaderModule create_gx_shader_module(const ShaderConfig* config, const wgpu::Device& device,
                                           const wgpu::Instance& instance) {
  const std::string code = generate_gx_wgsl(*config);
  const std::string label = gx_shader_label(*config);
  return gpu::make_checked_module(device, instance, label.c_str(), code);
}

// Uses the renderer's own device and instance, so both must exist by the time of the call.
wgpu::ShaderModule create_gx_shader_module(const ShaderConfig* config) {
  return create_gx_shader_module(config, gpu::device(), gpu::instance());
}

}  // namespace vantor::gx
