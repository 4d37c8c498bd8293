// The UI pipelines: WGSL of the three vertex kinds and the ten fragment
// programs, pipelines built from a record, the shared layouts and sampler,
// the bind groups and the draw executor.
#include "frontend/rmlui/pipelines.h"

#include "gfx/frame/bind_groups.h"
#include "gfx/frame/encode.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/gpu.h"

#include <fmt/format.h>

#include <cstring>
#include <mutex>
#include <string>

namespace vantor::rmlui {
namespace {

// The layouts and sampler: made by the main thread at start-up or by the
// builder thread's first build, read by both and by the worker.
struct GpuObjects {
  // Guards the four handles below. layouts() copies them out under the lock, so nobody holds it
  // while pipelines or bind groups are being made.
  std::mutex mutex;
  wgpu::BindGroupLayout uniforms;
  wgpu::BindGroupLayout texture;
  wgpu::BindGroupLayout effect;
  wgpu::Sampler sampler;
};
GpuObjects& objects() {
  static GpuObjects o;
  return o;
}

// The caller holds the mutex.
void make_objects(GpuObjects& o, const wgpu::Device& device) {
  // Without a device the handles stay null, and layouts() tries again on its next call.
  if (!device) return;
  wgpu::BindGroupLayoutEntry uniform_entries[2]{};
  uniform_entries[0].binding = 0;
  uniform_entries[0].visibility = wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment;
  uniform_entries[0].buffer.type = wgpu::BufferBindingType::Uniform;
  // The bind group covers the uniform buffer from its start, and each draw picks its block by an
  // offset given at SetBindGroup. A layout with one dynamic buffer takes exactly one offset there.
  uniform_entries[0].buffer.hasDynamicOffset = true;
  uniform_entries[0].buffer.minBindingSize = kUniformsWindow;
  uniform_entries[1].binding = 1;
  uniform_entries[1].visibility = wgpu::ShaderStage::Fragment;
  uniform_entries[1].sampler.type = wgpu::SamplerBindingType::Filtering;
  const wgpu::BindGroupLayoutDescriptor uniform_desc{
      .label = "RmlUi Uniform Bind Group Layout", .entryCount = 2, .entries = uniform_entries};
  o.uniforms = device.CreateBindGroupLayout(&uniform_desc);

  // This layout serves group 1 of the sampling programs and also group 2 of the mask program, so a
  // texture's bind group fits either place.
  wgpu::BindGroupLayoutEntry texture_entry{};
  texture_entry.binding = 0;
  texture_entry.visibility = wgpu::ShaderStage::Fragment;
  texture_entry.texture.sampleType = wgpu::TextureSampleType::Float;
  texture_entry.texture.viewDimension = wgpu::TextureViewDimension::e2D;
  const wgpu::BindGroupLayoutDescriptor texture_desc{
      .label = "RmlUi Texture Bind Group Layout", .entryCount = 1, .entries = &texture_entry};
  o.texture = device.CreateBindGroupLayout(&texture_desc);

  // One layout for all the effect blocks. The vertex stage is included because the blur triangle
  // reads texel_offset. The window is the size of the gradient block, the largest; smaller ones
  // such as the 48-byte blur block are bound with the same 352 bytes, which must all lie inside
  // the buffer.
  wgpu::BindGroupLayoutEntry effect_entry{};
  effect_entry.binding = 0;
  effect_entry.visibility = wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment;
  effect_entry.buffer.type = wgpu::BufferBindingType::Uniform;
  effect_entry.buffer.hasDynamicOffset = true;
  effect_entry.buffer.minBindingSize = kEffectWindow;
  const wgpu::BindGroupLayoutDescriptor effect_desc{
      .label = "RmlUi Effect Bind Group Layout", .entryCount = 1, .entries = &effect_entry};
  o.effect = device.CreateBindGroupLayout(&effect_desc);

  wgpu::SamplerDescriptor sampler{};
  sampler.label = "RmlUi Sampler";
  // Coordinates outside 0 to 1 wrap round to the opposite edge. The blur and drop shadow programs
  // therefore multiply each sample by inside(), or a tap past the left edge could bring in colour
  // from the right.
  sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = wgpu::AddressMode::Repeat;
  sampler.magFilter = sampler.minFilter = wgpu::FilterMode::Linear;
  sampler.mipmapFilter = wgpu::MipmapFilterMode::Linear;
  sampler.lodMinClamp = 0.0f;
  sampler.lodMaxClamp = 32.0f;
  sampler.maxAnisotropy = 1;
  o.sampler = device.CreateSampler(&sampler);
}

// A copy of the handles for use without the lock. The handles are reference-counted, so a copy
// stays usable even if rmlui_gpu_shutdown clears the shared ones meanwhile.
struct Layouts {
  wgpu::BindGroupLayout uniforms, texture, effect;
  wgpu::Sampler sampler;
};
Layouts layouts() {
  GpuObjects& o = objects();
  std::lock_guard lock(o.mutex);
  // The uniform layout stands for all four objects, since make_objects sets them together under
  // the same lock.
  if (!o.uniforms) make_objects(o, vantor::gpu::device());
  return {o.uniforms, o.texture, o.effect, o.sampler};
}

// Comes first in both stages' source, as the later pieces use u and VOut. The fields must keep the
// byte layout of Uniforms in pipelines.h: mvp at 0, translation at 64, gamma at 80.
constexpr const char* kCommon = R"(
struct Uniforms { mvp: mat4x4f, translation: vec4f, gamma: f32, }
@group(0) @binding(0) var<uniform> u: Uniforms;
struct VOut {
  @builtin(position) position: vec4f,
  @location(0) colour: vec4f,
  @location(1) uv: vec2f,
}
)";

// One triangle larger than the target, made from the vertex index without a vertex buffer; the
// draw needs three vertices. The part inside clip space gets uv 0 to 1 with v running down: the
// top left corner (-1, 1) has uv (0, 0), and the centre (0, 0) has uv (0.5, 0.5).
constexpr const char* kFullTarget = R"(
fn full_target(index: u32) -> VOut {
  var corners = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  var coords = array<vec2f, 3>(vec2f(0.0, 0.0), vec2f(0.0, 2.0), vec2f(2.0, 0.0));
  var out: VOut;
  out.position = vec4f(corners[index], 0.0, 1.0);
  out.colour = vec4f(1.0);
  out.uv = coords[index];
  return out;
}
)";

// Kept apart because the blur vertex stage, the blur program and the region copy all declare it,
// each adding it once to its source.
constexpr const char* kBlurBlock = R"(
struct BlurUniforms { texel_offset: vec2f, radius: f32, padding: f32, tex_coord_min: vec2f, tex_coord_max: vec2f, weights: vec4f, }
@group(2) @binding(0) var<uniform> blur: BlurUniforms;
)";

// Fragment stage declarations shared by the programs that sample group 1.
constexpr const char* kFragmentCommon = R"(
@group(0) @binding(1) var samp: sampler;
fn inside(q: vec2f, lo: vec2f, hi: vec2f) -> f32 {
  return select(0.0, 1.0, all(q >= lo) && all(q <= hi));
}
fn gamma_correct(c: vec4f) -> vec4f {
  if (u.gamma == 1.0) { return c; }
  return vec4f(pow(max(c.rgb, vec3f(0.0)), vec3f(u.gamma)), c.a);
}
)";

// Kept out of the common fragment text because the gradient program puts its uniform block at
// group 1, binding 0. Declaring both there would clash.
constexpr const char* kTexture = "@group(1) @binding(0) var tex: texture_2d<f32>;\n";

// The tint is applied before the gamma step, so the curve acts on the tinted colour; alpha passes
// through unchanged.
constexpr const char* kProgramTextured = R"(
@fragment fn main(in: VOut) -> @location(0) vec4f {
  return gamma_correct(in.colour * textureSample(tex, samp, in.uv));
}
)";

// function % 3 picks linear, radial or conic, and 3 to 5 are the repeating forms. Positions are
// packed four to a vector, so stop 6 is stop_positions[1][2]. Repeating wraps t into the span of
// the stops: with stops from 0.2 to 0.6, t = 1.1 lies 2.25 spans past the first, loses two and
// becomes 0.3. A zero span skips the wrap, which would divide by zero. With gamma applied, the
// dither shifts a channel by at most half an 8-bit step to break up banding.
constexpr const char* kProgramGradient = R"(
struct GradientUniforms {
  function: i32, num_stops: i32, p: vec2f, v: vec2f, pad: vec2f,
  stop_colors: array<vec4f, 16>, stop_positions: array<vec4f, 4>,
}
@group(1) @binding(0) var<uniform> g: GradientUniforms;
const bayer = array<u32, 64>(
  0u, 32u, 8u, 40u, 2u, 34u, 10u, 42u, 48u, 16u, 56u, 24u, 50u, 18u, 58u, 26u,
  12u, 44u, 4u, 36u, 14u, 46u, 6u, 38u, 60u, 28u, 52u, 20u, 62u, 30u, 54u, 22u,
  3u, 35u, 11u, 43u, 1u, 33u, 9u, 41u, 51u, 19u, 59u, 27u, 49u, 17u, 57u, 25u,
  15u, 47u, 7u, 39u, 13u, 45u, 5u, 37u, 63u, 31u, 55u, 23u, 61u, 29u, 53u, 21u);
fn stop_position(i: i32) -> f32 { return g.stop_positions[i / 4][i % 4]; }
@fragment fn main(in: VOut) -> @location(0) vec4f {
  let pi = 3.14159265;
  var t = 0.0;
  let kind = g.function % 3;
  if (g.function >= 0 && g.function <= 5) {
    if (kind == 0) {
      t = dot(g.v, in.uv - g.p) / max(dot(g.v, g.v), 1e-12);
    } else if (kind == 1) {
      t = length(g.v * (in.uv - g.p));
    } else {
      let d = in.uv - g.p;
      let r = vec2f(g.v.x * d.x + g.v.y * d.y, -g.v.y * d.x + g.v.x * d.y);
      t = 0.5 + atan2(-r.x, r.y) / (2.0 * pi);
    }
  }
  if (g.function >= 3 && g.function <= 5 && g.num_stops > 0) {
    let t0 = stop_position(0);
    let span = stop_position(g.num_stops - 1) - t0;
    if (span > 0.0) { t = t0 + (t - t0) - span * floor((t - t0) / span); }
  }
  var colour = g.stop_colors[0];
  for (var i = 1; i < 16; i = i + 1) {
    if (i >= g.num_stops) { break; }
    let a = stop_position(i - 1);
    let b = stop_position(i);
    // Two stops at one position make a hard edge (smoothstep has none there).
    let f = select(smoothstep(a, b, t), step(a, t), b <= a);
    colour = mix(colour, g.stop_colors[i], f);
  }
  var c = in.colour * colour;
  if (u.gamma != 1.0) {
    c = gamma_correct(c);
    let p = vec2u(in.position.xy) % vec2u(8u);
    let dither = (f32(bayer[p.y * 8u + p.x]) / 64.0 - 0.5) / 255.0;
    c = vec4f(clamp(c.rgb + vec3f(dither), vec3f(0.0), vec3f(1.0)), c.a);
  }
  return c;
}
)";

constexpr const char* kProgramCopy = R"(
@fragment fn main(in: VOut) -> @location(0) vec4f { return textureSample(tex, samp, in.uv); }
)";

constexpr const char* kProgramOpaqueCopy = R"(
@fragment fn main(in: VOut) -> @location(0) vec4f { return vec4f(textureSample(tex, samp, in.uv).rgb, 1.0); }
)";

// In mode 1 the pixel's box is mapped onto the source and its texels are weighted by overlap. A
// source 150 wide in a frame 100 wide at left 0: the pixel centred at 10.5 covers 15 to 16.5, so
// texel 15 weighs 1, texel 16 weighs 0.5, and the sum is divided by 1.5. At most 16 texels a side
// are read, so a stronger reduction averages just the first 16. Either mode writes alpha 1.
constexpr const char* kProgramSeed = R"(
struct SeedUniforms {
  sampler_mode: u32, frame_width: f32, frame_height: f32, frame_left: f32, frame_top: f32,
  pad0: u32, pad1: u32, pad2: u32,
}
@group(2) @binding(0) var<uniform> seed: SeedUniforms;
// The picture's area under this pixel, averaged: for a software adapter
// whose filtered sampling of a picture of another size is not to be trusted.
fn area_average(position: vec2f) -> vec4f {
  let f = position - vec2f(seed.frame_left, seed.frame_top);
  let target_size = vec2f(max(seed.frame_width, 1.0), max(seed.frame_height, 1.0));
  let source_size = vec2f(textureDimensions(tex));
  let lo = clamp((f - 0.5) / target_size, vec2f(0.0), vec2f(1.0)) * source_size;
  let hi = clamp((f + 0.5) / target_size, vec2f(0.0), vec2f(1.0)) * source_size;
  let first = vec2i(floor(lo));
  let last = min(vec2i(ceil(hi)), first + vec2i(16));
  let limit = vec2i(source_size) - vec2i(1);
  var sum = vec4f(0.0);
  var total = 0.0;
  for (var y = first.y; y < last.y; y = y + 1) {
    let wy = max(0.0, min(hi.y, f32(y + 1)) - max(lo.y, f32(y)));
    for (var x = first.x; x < last.x; x = x + 1) {
      let wx = max(0.0, min(hi.x, f32(x + 1)) - max(lo.x, f32(x)));
      let texel = textureLoad(tex, clamp(vec2i(x, y), vec2i(0), limit), 0);
      sum = sum + texel * wx * wy;
      total = total + wx * wy;
    }
  }
  return sum / max(total, 0.000001);
}
@fragment fn main(in: VOut) -> @location(0) vec4f {
  var c = textureSample(tex, samp, in.uv);
  if (seed.sampler_mode == 1u) { c = area_average(in.position.xy); }
  return vec4f(c.rgb, 1.0);
}
)";

// The matrix changes the colour channels while alpha comes from the source. Opacity then scales
// all four together, as premultiplied colour requires.
constexpr const char* kProgramColourMatrix = R"(
struct SimpleFilterUniforms { matrix: mat4x4f, opacity: vec4f, }
@group(2) @binding(0) var<uniform> colour_filter: SimpleFilterUniforms;
@fragment fn main(in: VOut) -> @location(0) vec4f {
  let c = textureSample(tex, samp, in.uv);
  let m = colour_filter.matrix * c;
  return vec4f(m.rgb, c.a) * colour_filter.opacity.x;
}
)";

// A symmetric seven-tap kernel along texel_offset: weights.x is the centre, and y, z and w are the
// taps one, two and three steps away on both sides. Brightness is kept when x + 2(y + z + w) is 1,
// as with 0.4, 0.2, 0.08 and 0.02. Taps outside the bounds count as zero and the rest are not
// scaled up, so edges fade out.
constexpr const char* kProgramBlur = R"(
struct BlurIn {
  @builtin(position) position: vec4f,
  @location(0) colour: vec4f,
  @location(1) uv0: vec2f, @location(2) uv1: vec2f, @location(3) uv2: vec2f, @location(4) uv3: vec2f,
  @location(5) uv4: vec2f, @location(6) uv5: vec2f, @location(7) uv6: vec2f,
}
fn tap(q: vec2f, w: f32) -> vec4f {
  return textureSample(tex, samp, q) * w * inside(q, blur.tex_coord_min, blur.tex_coord_max);
}
@fragment fn main(in: BlurIn) -> @location(0) vec4f {
  let w = blur.weights;
  return tap(in.uv0, w.w) + tap(in.uv1, w.z) + tap(in.uv2, w.y) + tap(in.uv3, w.x) +
         tap(in.uv4, w.y) + tap(in.uv5, w.z) + tap(in.uv6, w.w);
}
)";

// Stretches the region between the two bounds over the whole triangle. With bounds 0.25 and 0.75,
// uv 0 reads 0.25 and uv 1 reads 0.75. The other fields of the blur block have no effect here.
constexpr const char* kProgramRegionCopy = R"(
@fragment fn main(in: VOut) -> @location(0) vec4f {
  return textureSample(tex, samp, mix(blur.tex_coord_min, blur.tex_coord_max, in.uv));
}
)";

constexpr const char* kProgramDropShadow = R"(
struct DropShadowUniforms { color: vec4f, uv_offset: vec2f, tex_coord_min: vec2f, tex_coord_max: vec2f, }
@group(2) @binding(0) var<uniform> shadow: DropShadowUniforms;
@fragment fn main(in: VOut) -> @location(0) vec4f {
  let q = in.uv - shadow.uv_offset;
  return shadow.color * textureSample(tex, samp, q).a * inside(q, shadow.tex_coord_min, shadow.tex_coord_max);
}
)";

// Group 2 is a texture here, not a uniform block, and build_pipeline chooses its layout to match.
// Both textures are read at the same uv, so they must cover the same area.
constexpr const char* kProgramMask = R"(
@group(2) @binding(0) var mask_tex: texture_2d<f32>;
@fragment fn main(in: VOut) -> @location(0) vec4f {
  return textureSample(tex, samp, in.uv) * textureSample(mask_tex, samp, in.uv).a;
}
)";

// A number past the last program draws as a plain copy. The source, the validity check and the
// group layouts all go through this function, so they agree on the program.
uint32_t program_of(uint32_t shader) { return shader <= kShaderMask ? shader : kShaderCopy; }

// The descriptor carries a bare pointer into code, which has to live until the call returns.
// WebGPU reports bad WGSL through the device's error handling, not through a null module.
wgpu::ShaderModule make_module(const wgpu::Device& device, const std::string& code, const char* label) {
  wgpu::ShaderSourceWGSL wgsl{};
  wgsl.code = code.c_str();
  const wgpu::ShaderModuleDescriptor desc{.nextInChain = &wgsl, .label = label};
  return device.CreateShaderModule(&desc);
}

wgpu::StencilFaceState stencil_face(uint32_t mode) {
  wgpu::StencilFaceState face{};
  face.failOp = wgpu::StencilOperation::Keep;
  face.depthFailOp = wgpu::StencilOperation::Keep;
  // These defaults are the whole of kStencilAlways: each fragment passes and the mask stays as it
  // was.
  face.compare = wgpu::CompareFunction::Always;
  face.passOp = wgpu::StencilOperation::Keep;
  switch (mode) {
    case kStencilEqual:
      face.compare = wgpu::CompareFunction::Equal;
      break;
    case kStencilReplace:
      face.passOp = wgpu::StencilOperation::Replace;
      break;
    // Raises the mask where it already equals the reference. With reference 1, a second shape
    // turns 1 into 2 where it overlaps the first; drawing with kStencilEqual and reference 2 is
    // then clipped to both shapes.
    case kStencilIncrement:
      face.compare = wgpu::CompareFunction::Equal;
      face.passOp = wgpu::StencilOperation::IncrementClamp;
      break;
    default:
      break;
  }
  return face;
}

// Reads the payload as RmlUiDrawData, so it may be registered for the RmlUi draw kind alone.
void execute_command(const gfx::DrawCommand& draw, const wgpu::RenderPassEncoder& pass, uint32_t, uint32_t) {
  rmlui_execute_draw(*draw.as<RmlUiDrawData>(), pass);
}

// Gives the id of a cached group, to be resolved with gfx::lookup_bind_group, or 0 while the
// buffer or the layout does not exist.
uint64_t uniform_buffer_group(const wgpu::BindGroupLayout& layout, uint64_t window,
                              const wgpu::Sampler* sampler) {
  const wgpu::Buffer& buffer = gfx::shared_buffers().buffers[size_t(gfx::Slice::Uniforms)];
  if (!buffer || !layout) return 0;
  wgpu::BindGroupEntry entries[2]{};
  entries[0].binding = 0;
  entries[0].buffer = buffer;
  // The binding starts at the head of the buffer; the draw's dynamic offset is added to it when
  // the group is set.
  entries[0].offset = 0;
  entries[0].size = window;
  // The entries must match the layout exactly: the uniform layout has a sampler at binding 1, the
  // effect layout has none.
  if (sampler != nullptr) {
    entries[1].binding = 1;
    entries[1].sampler = *sampler;
  }
  const wgpu::BindGroupDescriptor desc{
      .layout = layout, .entryCount = sampler != nullptr ? 2u : 1u, .entries = entries};
  return gfx::cached_bind_group(desc);
}

wgpu::RenderPipeline build_pipeline(const wgpu::Device& device, const Layouts& l,
                                    const PipelineConfig& config);

}  // namespace

// Makes the objects anew even if a pipeline build got there first. Pipelines already built still
// accept the new groups, since WebGPU treats layouts with equal entries as compatible.
void rmlui_gpu_initialize() {
  GpuObjects& o = objects();
  std::lock_guard lock(o.mutex);
  make_objects(o, vantor::gpu::device());
}

void rmlui_gpu_shutdown() {
  GpuObjects& o = objects();
  std::lock_guard lock(o.mutex);
  o.uniforms = nullptr;
  o.texture = nullptr;
  o.effect = nullptr;
  o.sampler = nullptr;
}

std::string rmlui_vertex_source(uint32_t vertex_kind) {
  std::string code = kCommon;
  if (vertex_kind == kVertexGeometry) {
    // Translation is added before the matrix, so it is in the same units as the vertex positions.
    code += R"(
@vertex fn main(@location(0) position: vec2f, @location(1) uv: vec2f, @location(2) colour: vec4f) -> VOut {
  var out: VOut;
  out.position = u.mvp * vec4f(u.translation.xy + position, 0.0, 1.0);
  out.colour = colour;
  out.uv = uv;
  return out;
}
)";
  } else if (vertex_kind == kVertexBlur) {
    code += kFullTarget;
    code += kBlurBlock;
    // The order of the taps is a contract with kProgramBlur: uv0 and uv6 are the outermost pair,
    // weighted by w, and uv3 is the centre, weighted by x.
    code += R"(
struct BlurOut {
  @builtin(position) position: vec4f,
  @location(0) colour: vec4f,
  @location(1) uv0: vec2f, @location(2) uv1: vec2f, @location(3) uv2: vec2f, @location(4) uv3: vec2f,
  @location(5) uv4: vec2f, @location(6) uv5: vec2f, @location(7) uv6: vec2f,
}
@vertex fn main(@builtin(vertex_index) index: u32) -> BlurOut {
  let base = full_target(index);
  var out: BlurOut;
  out.position = base.position;
  out.colour = base.colour;
  let o = blur.texel_offset;
  out.uv0 = base.uv + 3.0 * o;
  out.uv1 = base.uv + 2.0 * o;
  out.uv2 = base.uv + o;
  out.uv3 = base.uv;
  out.uv4 = base.uv - o;
  out.uv5 = base.uv - 2.0 * o;
  out.uv6 = base.uv - 3.0 * o;
  return out;
}
)";
  } else {
    code += kFullTarget;
    code += "@vertex fn main(@builtin(vertex_index) index: u32) -> VOut { return full_target(index); }\n";
  }
  return code;
}

std::string rmlui_fragment_source(uint32_t shader) {
  const uint32_t program = program_of(shader);
  std::string code = kCommon;
  code += kFragmentCommon;
  if (program != kShaderGradient) code += kTexture;
  switch (program) {
    case kShaderTextured:
      return code + kProgramTextured;
    case kShaderGradient:
      return code + kProgramGradient;
    case kShaderOpaqueCopy:
      return code + kProgramOpaqueCopy;
    case kShaderSeed:
      return code + kProgramSeed;
    case kShaderColourMatrix:
      return code + kProgramColourMatrix;
    case kShaderBlur:
      return code + kBlurBlock + kProgramBlur;
    case kShaderRegionCopy:
      return code + kBlurBlock + kProgramRegionCopy;
    case kShaderDropShadow:
      return code + kProgramDropShadow;
    case kShaderMask:
      return code + kProgramMask;
    default:
      return code + kProgramCopy;
  }
}

bool rmlui_config_valid(const PipelineConfig& c) {
  // The blur program reads the seven taps only the blur triangle makes.
  const bool blur = program_of(c.shader) == kShaderBlur;
  // WebGPU allows 1 or 4 samples, and the write mask has four channel bits. The blur test works
  // both ways: the blur program needs the blur triangle, and that triangle fits no other program.
  // Shader and stencil mode numbers are not tested because program_of and build_pipeline map
  // unknown ones to a default.
  return c.version == kPipelineVersion && (c.sample_count == 1 || c.sample_count == 4) &&
         c.stencil_format == uint32_t(wgpu::TextureFormat::Stencil8) && c.blend_mode <= kBlendPremultiplied &&
         c.write_mask <= 15 && c.color_format != 0 && blur == (c.vertex_kind == kVertexBlur);
}

// Can be called from the builder thread, since layouts() takes the lock. A refused record gives an
// empty pipeline.
wgpu::RenderPipeline rmlui_create_pipeline(const PipelineConfig& config) {
  return build_pipeline(vantor::gpu::device(), layouts(), config);
}

wgpu::RenderPipeline rmlui_create_pipeline_on(const wgpu::Device& device, const PipelineConfig& config) {
  // GPU objects belong to the device that made them, so the shared layouts cannot be used here.
  // The mutex is not taken because no other thread can see this local set; the pipeline keeps what
  // it needs after the set is released.
  GpuObjects own;
  make_objects(own, device);
  return build_pipeline(device, {own.uniforms, own.texture, own.effect, own.sampler}, config);
}

namespace {

wgpu::RenderPipeline build_pipeline(const wgpu::Device& device, const Layouts& l,
                                    const PipelineConfig& config) {
  if (!device || !l.uniforms || !rmlui_config_valid(config)) return {};
  const wgpu::ShaderModule vertex =
      make_module(device, rmlui_vertex_source(config.vertex_kind), "RmlUi Vertex Shader");
  const wgpu::ShaderModule fragment =
      make_module(device, rmlui_fragment_source(config.shader), "RmlUi Fragment Shader");

  const uint32_t program = program_of(config.shader);
  wgpu::BindGroupLayout groups[3] = {l.uniforms, l.texture, {}};
  uint32_t group_count = 2;
  // Relies on the numbering: programs 4 to 8, seed to drop shadow, all read an effect block in
  // group 2. A program inserted in that range gets the effect layout too.
  if (program >= kShaderSeed && program <= kShaderDropShadow) groups[2] = l.effect, group_count = 3;
  if (program == kShaderMask) groups[2] = l.texture, group_count = 3;
  // The gradient has its block in place of the texture, so it stays at two groups.
  if (program == kShaderGradient) groups[1] = l.effect;
  const wgpu::PipelineLayoutDescriptor layout_desc{.bindGroupLayoutCount = group_count,
                                                   .bindGroupLayouts = groups};
  const wgpu::PipelineLayout layout = device.CreatePipelineLayout(&layout_desc);

  // A vertex is 20 bytes: position in 0 to 7, colour in 8 to 11, uv in 12 to 19. Colour precedes
  // uv in memory but has the later shader location, so the locations are not in byte order.
  // Unorm8x4 turns a colour byte of 255 into 1.0.
  wgpu::VertexAttribute attributes[3]{};
  attributes[0] = {.format = wgpu::VertexFormat::Float32x2, .offset = 0, .shaderLocation = 0};
  attributes[1] = {.format = wgpu::VertexFormat::Unorm8x4, .offset = 8, .shaderLocation = 2};
  attributes[2] = {.format = wgpu::VertexFormat::Float32x2, .offset = 12, .shaderLocation = 1};
  const wgpu::VertexBufferLayout vertex_layout{.stepMode = wgpu::VertexStepMode::Vertex,
                                               .arrayStride = 20,
                                               .attributeCount = 3,
                                               .attributes = attributes};

  wgpu::BlendState blend{};
  // Colours are expected premultiplied by alpha: half-transparent red (0.5, 0, 0, 0.5) over opaque
  // white gives (1, 0.5, 0.5, 1). Straight alpha would come out too bright.
  blend.color = {.operation = wgpu::BlendOperation::Add,
                 .srcFactor = wgpu::BlendFactor::One,
                 .dstFactor = wgpu::BlendFactor::OneMinusSrcAlpha};
  blend.alpha = blend.color;
  wgpu::ColorTargetState target{};
  target.format = wgpu::TextureFormat(config.color_format);
  // Without a blend state the source replaces the target's pixels.
  target.blend = config.blend_mode == kBlendPremultiplied ? &blend : nullptr;
  target.writeMask = wgpu::ColorWriteMask(config.write_mask);
  wgpu::FragmentState fragment_state{};
  fragment_state.module = fragment;
  fragment_state.entryPoint = "main";
  fragment_state.targetCount = 1;
  fragment_state.targets = &target;

  wgpu::DepthStencilState depth{};
  // A pipeline must match its pass's attachments. kStencilNone is for passes without a stencil
  // attachment; an unclipped draw in a pass that has one needs kStencilAlways.
  if (config.stencil_mode != kStencilNone) {
    const uint32_t mode = config.stencil_mode > kStencilIncrement ? kStencilAlways : config.stencil_mode;
    depth.format = wgpu::TextureFormat(config.stencil_format);
    // Both faces are set alike because nothing is culled: a triangle of either winding draws and
    // must treat the mask the same way.
    depth.stencilFront = depth.stencilBack = stencil_face(mode);
    depth.stencilReadMask = depth.stencilWriteMask = 0xFF;
  }

  const std::string label = fmt::format("RmlUi Pipeline {}", config.shader);
  wgpu::RenderPipelineDescriptor desc{};
  desc.label = label.c_str();
  desc.layout = layout;
  desc.vertex.module = vertex;
  desc.vertex.entryPoint = "main";
  // The other two vertex kinds make their corners from the vertex index and read no buffer.
  desc.vertex.bufferCount = config.vertex_kind == kVertexGeometry ? 1 : 0;
  desc.vertex.buffers = &vertex_layout;
  desc.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  desc.primitive.frontFace = wgpu::FrontFace::CW;
  desc.primitive.cullMode = wgpu::CullMode::None;
  desc.depthStencil = config.stencil_mode != kStencilNone ? &depth : nullptr;
  desc.multisample.count = config.sample_count;
  desc.multisample.mask = 0xFFFFFFFF;
  desc.fragment = &fragment_state;
  return device.CreateRenderPipeline(&desc);
}

}  // namespace

uint64_t rmlui_uniform_bind_group() {
  const Layouts l = layouts();
  return uniform_buffer_group(l.uniforms, kUniformsWindow, &l.sampler);
}

uint64_t rmlui_effect_bind_group() { return uniform_buffer_group(layouts().effect, kEffectWindow, nullptr); }

// Gives 0 for an empty view, which a draw record takes to mean that the group is not used.
uint64_t rmlui_texture_bind_group(const wgpu::TextureView& view) {
  const Layouts l = layouts();
  if (!view || !l.texture) return 0;
  wgpu::BindGroupEntry entry{};
  entry.binding = 0;
  entry.textureView = view;
  const wgpu::BindGroupDescriptor desc{.layout = l.texture, .entryCount = 1, .entries = &entry};
  return gfx::cached_bind_group(desc);
}

bool rmlui_null_backend() { return vantor::gpu::backend_type() == wgpu::BackendType::Null; }

void rmlui_execute_draw(const RmlUiDrawData& draw, const wgpu::RenderPassEncoder& pass) {
  // Each early return drops just this draw; the pass goes on with the next one.
  if (!gfx::bind_pipeline(draw.pipeline, pass)) return;
  // Groups of the uniform buffer are made here, against the buffer as it is
  // now: the worker grows it when a frame's uniforms do not fit.
  const wgpu::BindGroup group0 = gfx::lookup_bind_group(rmlui_uniform_bind_group());
  if (!group0) return;
  // The offset must be a multiple of the device's minimum uniform buffer offset alignment, so the
  // blocks have to be pushed with that spacing.
  const uint32_t offset0 = draw.uniforms.offset;
  pass.SetBindGroup(0, group0, 1, &offset0);
  // An id of 0 means the draw has no such group and counts as success. False means a group was
  // named but could not be found, and the draw is dropped rather than made with a group left over
  // from an earlier one.
  auto bind = [&](uint32_t index, uint64_t id, uint32_t offset, bool dynamic, bool effect) {
    // The id in the record is ignored for effect groups, as it could name a group on a buffer
    // since replaced.
    if (effect) id = rmlui_effect_bind_group();
    if (id == 0) return true;
    const wgpu::BindGroup group = gfx::lookup_bind_group(id);
    if (!group) return false;
    // The effect layout has a dynamic buffer, so an effect group needs the dynamic flag as well; a
    // texture group must be set with no offsets.
    if (dynamic)
      pass.SetBindGroup(index, group, 1, &offset);
    else
      pass.SetBindGroup(index, group, 0, nullptr);
    return true;
  };
  if (!bind(1, draw.group1, draw.group1_offset, (draw.flags & kGroup1Dynamic) != 0,
            (draw.flags & kGroup1Effect) != 0))
    return;
  if (!bind(2, draw.group2, draw.group2_offset, (draw.flags & kGroup2Dynamic) != 0,
            (draw.flags & kGroup2Effect) != 0))
    return;
  if (draw.blend_constant_set != 0) {
    const wgpu::Color c{draw.blend_constant[0], draw.blend_constant[1], draw.blend_constant[2],
                        draw.blend_constant[3]};
    pass.SetBlendConstant(&c);
  }
  // The pass keeps its reference from draw to draw, so it is set each time. The equal and
  // increment modes compare with it, and replace writes it.
  pass.SetStencilReference(draw.stencil_reference);
  if (draw.non_indexed != 0) {
    pass.Draw(draw.vertex_count, 1, 0, 0);
    return;
  }
  const gfx::SharedBuffers& shared = gfx::shared_buffers();
  // The buffers are bound at this draw's own ranges, so its indices count from its own first
  // vertex and the base vertex is 0.
  pass.SetVertexBuffer(0, shared.buffers[size_t(gfx::Slice::Verts)], draw.vertices.offset,
                       draw.vertices.size);
  pass.SetIndexBuffer(shared.buffers[size_t(gfx::Slice::Indices)], wgpu::IndexFormat::Uint32,
                      draw.indices.offset, draw.indices.size);
  pass.DrawIndexed(draw.index_count, 1, 0, 0, 0);
}

void rmlui_pipelines_install() {
  gfx::set_pipeline_creator(
      gfx::ShaderType::RmlUi,
      [](const void* record) {
        // The cache hands over raw bytes. Copying them into a record avoids relying on their
        // alignment, which a cast would do.
        PipelineConfig config;
        std::memcpy(&config, record, sizeof config);
        return rmlui_create_pipeline(config);
      },
      [](const void* record) {
        PipelineConfig config;
        std::memcpy(&config, record, sizeof config);
        // Lets the cache test a record without building it; one with another version number is
        // refused here.
        return rmlui_config_valid(config);
      });
  gfx::frame_hooks().execute_draw[size_t(gfx::ShaderType::RmlUi)] = execute_command;
}

}  // namespace vantor::rmlui
