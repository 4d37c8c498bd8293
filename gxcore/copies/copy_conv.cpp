// The copy conversion and filter pipelines and their passes.
#include "gxcore/copies/copy_conv.h"

#include "gfx/frame/frame.h"
#include "gfx/gpu.h"
#include "gfx/log.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace vantor::gfx {
namespace {

// Draws EFB copies as single full-screen passes: a format conversion, a filtered copy or a plain
// blit. Initialisation composes WGSL from shared text and the table rows and stores one pipeline
// per format; filter pipelines are built later, on the first copy that needs each key. copy_encode
// picks the path for a request, a bind group is made from its source view and uniform range, and
// draw_into records the pass. The pipelines, layouts and samplers live in one Module object, so
// initialisation must come before encoding, and shutdown drops them all.
constinit LogModule kLog{"vantor::gfx::tex_copy_conv"};

// One row of a conversion table. The format is the lookup key, the label names both the shader
// module and the pipeline, and the body is spliced in after "return", so it may use only names the
// surrounding shader text declares.
struct Conversion {
  uint32_t format;
  const char* label;
  const char* body;  // the fragment's return expression
};

// c: the sampled colour, i: its intensity.
constexpr Conversion kColourConversions[] = {
    {0, "TexCopyConv I4", "vec4f(q4(i), q4(i), q4(i), q4(i))"},
    {1, "TexCopyConv I8", "vec4f(i, i, i, i)"},
    {2, "TexCopyConv IA4", "vec4f(q4(i), q4(i), q4(i), q4(c.a))"},
    {3, "TexCopyConv IA8", "vec4f(i, i, i, c.a)"},
    {4, "TexCopyConv RGB565", "vec4f(c.r, c.g, c.b, 1.0)"},
    {32, "TexCopyConv R4", "vec4f(q4(c.r))"},
    {34, "TexCopyConv RA4", "vec4f(q4(c.r), q4(c.r), q4(c.r), q4(c.a))"},
    {35, "TexCopyConv RA8", "vec4f(c.r, c.r, c.r, c.a)"},
    {39, "TexCopyConv A8", "vec4f(c.a)"},
    {40, "TexCopyConv R8", "vec4f(c.r)"},
    {41, "TexCopyConv G8", "vec4f(c.g)"},
    {42, "TexCopyConv B8", "vec4f(c.b)"},
    {43, "TexCopyConv RG8", "vec4f(c.r, c.r, c.r, c.g)"},
    {44, "TexCopyConv GB8", "vec4f(c.g, c.g, c.g, c.b)"},
};

// z0..z2: the bytes of the 24-bit Z over 255, z2 the top one.
constexpr Conversion kDepthConversions[] = {
    {19, "TexCopyConv Z16", "vec4f(z2, z2, z2, z1)"},
    {48, "TexCopyConv Z4", "vec4f(floor(min(z2, 0.999) * 16.0) / 15.0)"},
    {17, "TexCopyConv Z8", "vec4f(z2)"},
    {57, "TexCopyConv Z8M", "vec4f(z1)"},
    {58, "TexCopyConv Z8L", "vec4f(z0)"},
    {60, "TexCopyConv Z16L", "vec4f(z1, z1, z1, z0)"},
    {22, "TexCopyConv Z24X8", "vec4f(z2, z1, z0, 1.0)"},
};

constexpr const char* kVertex = R"(
struct UVTransform { offset: vec2f, scale: vec2f };
struct VsOut { @builtin(position) pos: vec4f, @location(0) uv: vec2f };
@vertex fn vs_main(@builtin(vertex_index) i: u32) -> VsOut {
  var pos = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  var uv = array<vec2f, 3>(vec2f(0.0, 0.0), vec2f(0.0, 2.0), vec2f(2.0, 0.0));
  var o: VsOut;
  o.pos = vec4f(pos[i], 0.0, 1.0);
  o.uv = uv[i] * uv_xf.scale + uv_xf.offset;
  return o;
}
)";

constexpr const char* kColourBindings = R"(
@group(0) @binding(0) var src_samp: sampler;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> uv_xf: UVTransform;
// BT.601 luma with its 16 offset.
fn intensity(rgb: vec3f) -> f32 { return dot(rgb, vec3f(0.257, 0.504, 0.098)) + 16.0 / 255.0; }
fn q4(v: f32) -> f32 { return floor(v * 16.0) / 15.0; }
)";

// There is no sampler here: the depth texel is loaded by integer position, and the clamp keeps uv
// 1.0 on the last texel. A stored depth of 0.5 becomes 0x800000, so z2 is 128/255 and z1 and z0
// are 0. The final min matters at the far end: 16777215.5 does not fit a 32-bit float and can
// round up to 0x1000000, whose three low bytes are all zero.
constexpr const char* kDepthBindings = R"(
@group(0) @binding(0) var src: texture_depth_2d;
@group(0) @binding(1) var<uniform> uv_xf: UVTransform;
// The depth target holds reversed depth (1 at the near plane).
fn gx_z24(uv: vec2f) -> u32 {
  let size = vec2i(textureDimensions(src));
  let p = clamp(vec2i(floor(uv * vec2f(size))), vec2i(0), size - vec2i(1));
  let d = textureLoad(src, p, 0);
  return min(u32(floor(clamp(1.0 - d, 0.0, 1.0) * 16777215.0 + 0.5)), 0xFFFFFFu);
}
fn z_byte(z: u32, n: u32) -> f32 { return f32((z >> (8u * n)) & 0xFFu) / 255.0; }
)";

// The body "c" returns the sampled colour unchanged, which is how the blit pipeline is made from
// the same text.
std::string colour_shader(const char* body) {
  return std::string(kColourBindings) + kVertex +
         "@fragment fn fs_main(in: VsOut) -> @location(0) vec4f {\n"
         "  let c = textureSample(src, src_samp, in.uv);\n"
         "  let i = intensity(c.rgb);\n"
         "  return " +
         body + ";\n}\n";
}

std::string depth_shader(const char* body) {
  return std::string(kDepthBindings) + kVertex +
         "@fragment fn fs_main(in: VsOut) -> @location(0) vec4f {\n"
         "  let z = gx_z24(in.uv);\n"
         "  let z0 = z_byte(z, 0u);\n  let z1 = z_byte(z, 1u);\n  let z2 = z_byte(z, 2u);\n"
         "  return " +
         body + ";\n}\n";
}

// The six key bytes are copied into a zeroed 64-bit value, so the two bytes left over are the same
// for every key and equal keys hash equally.
struct KeyHash {
  size_t operator()(const CopyFilterPipelineKey& key) const {
    uint64_t v = 0;
    std::memcpy(&v, key.bytes.data(), key.bytes.size());
    return std::hash<uint64_t>{}(v);
  }
};

// Made at start-up on the renderer's thread; the maps are read on the render
// worker (the conversion map also by the copy pass) and the conversion map
// does not change after start. The filter map is the render worker's.
struct Module {
  CopyConvDevice device;
  wgpu::BindGroupLayout colour_layout;
  wgpu::BindGroupLayout depth_layout;
  wgpu::Sampler nearest;
  wgpu::Sampler linear;
  // Targets the EFB's own format, unlike the conversions and filters, which write RGBA8.
  wgpu::RenderPipeline blit;
  std::unordered_map<uint32_t, wgpu::RenderPipeline> conversions;
  // Grows while copies are encoded. Its elements do not move when the map rehashes, so the pointer
  // filter_pipeline returns stays good until the module is reset.
  std::unordered_map<CopyFilterPipelineKey, wgpu::RenderPipeline, KeyHash> filters;
  wgpu::BindGroupLayout filter_colour_layout;
  wgpu::BindGroupLayout filter_depth_layout;
  // Set once the two filter layouts exist; resetting the module clears it together with them.
  bool filter_layouts = false;
};

Module& module() {
  static Module m;
  return m;
}

// Bindings are numbered in the order they are added. The sampler is left out only for a depth
// source whose uniforms are seen by the vertex stage alone, giving texture 0 and uniform 1. Every
// other case gives sampler 0, texture 1 and uniform 2, including the filter's depth layout,
// because the filter reads its uniforms in the fragment stage too.
wgpu::BindGroupLayout make_layout(const wgpu::Device& device, const char* label, bool depth,
                                  wgpu::ShaderStage uniform_stages) {
  wgpu::BindGroupLayoutEntry entries[3] = {};
  uint32_t n = 0;
  if (!depth || uniform_stages != wgpu::ShaderStage::Vertex) {
    entries[n].binding = n;
    entries[n].visibility = wgpu::ShaderStage::Fragment;
    entries[n].sampler.type = wgpu::SamplerBindingType::Filtering;
    ++n;
  }
  entries[n].binding = n;
  entries[n].visibility = wgpu::ShaderStage::Fragment;
  entries[n].texture.sampleType = depth ? wgpu::TextureSampleType::Depth : wgpu::TextureSampleType::Float;
  entries[n].texture.viewDimension = wgpu::TextureViewDimension::e2D;
  ++n;
  entries[n].binding = n;
  entries[n].visibility = uniform_stages;
  entries[n].buffer.type = wgpu::BufferBindingType::Uniform;
  ++n;
  wgpu::BindGroupLayoutDescriptor desc{.label = label, .entryCount = n, .entries = entries};
  return device.CreateBindGroupLayout(&desc);
}

// Both entry points come from the same module, so the code must define vs_main and fs_main, and
// its group 0 bindings must match the layout passed in. No vertex buffers are described, since the
// vertex stage works from the vertex index.
wgpu::RenderPipeline make_pipeline(const wgpu::Device& device, const std::string& code, const char* label,
                                   const wgpu::BindGroupLayout& layout, wgpu::TextureFormat format) {
  wgpu::ShaderSourceWGSL wgsl{};
  wgsl.code = code.c_str();
  wgpu::ShaderModuleDescriptor module_desc{.nextInChain = &wgsl, .label = label};
  const wgpu::ShaderModule shader = device.CreateShaderModule(&module_desc);
  wgpu::PipelineLayoutDescriptor layout_desc{.bindGroupLayoutCount = 1, .bindGroupLayouts = &layout};
  const wgpu::PipelineLayout pipeline_layout = device.CreatePipelineLayout(&layout_desc);
  wgpu::ColorTargetState target{.format = format, .writeMask = wgpu::ColorWriteMask::All};
  wgpu::FragmentState fragment{
      .module = shader, .entryPoint = "fs_main", .targetCount = 1, .targets = &target};
  wgpu::RenderPipelineDescriptor desc{};
  desc.label = label;
  desc.layout = pipeline_layout;
  desc.vertex.module = shader;
  desc.vertex.entryPoint = "vs_main";
  desc.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  desc.fragment = &fragment;
  return device.CreateRenderPipeline(&desc);
}

wgpu::TextureFormat conversion_output_format(uint32_t format) {
  // Palette formats keep their indices as integers.
  return format >= 8 && format <= 10 ? wgpu::TextureFormat::R16Sint : wgpu::TextureFormat::RGBA8Unorm;
}

wgpu::Sampler make_sampler(const wgpu::Device& device, const char* label, wgpu::FilterMode filter) {
  wgpu::SamplerDescriptor desc{};
  desc.label = label;
  desc.magFilter = filter;
  desc.minFilter = filter;
  desc.lodMinClamp = 0.0f;
  desc.lodMaxClamp = 32.0f;
  desc.maxAnisotropy = 1;
  return device.CreateSampler(&desc);
}

// Uniform ranges in a request are offsets into this buffer, so a device that supplies its own must
// hold the blocks at those offsets.
wgpu::Buffer uniform_buffer() {
  const Module& m = module();
  if (m.device.uniform_buffer) return m.device.uniform_buffer();
  return shared_buffers().buffers[size_t(Slice::Uniforms)];
}

// The pipeline must have been built for the target's format, as WebGPU requires the two to match.
// The triangle covers the whole target, so the clear only spares loading the old contents.
void draw_into(const wgpu::CommandEncoder& encoder, const TextureRef& target, const char* label,
               const wgpu::RenderPipeline& pipeline, const wgpu::BindGroup& group) {
  wgpu::RenderPassColorAttachment colour{};
  colour.view = target.view;
  colour.loadOp = wgpu::LoadOp::Clear;
  colour.storeOp = wgpu::StoreOp::Store;
  colour.clearValue = {0.0, 0.0, 0.0, 0.0};
  wgpu::RenderPassDescriptor desc{.label = label, .colorAttachmentCount = 1, .colorAttachments = &colour};
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&desc);
  pass.SetPipeline(pipeline);
  pass.SetBindGroup(0, group);
  pass.Draw(3, 1, 0, 0);
  pass.End();
}

// Must list exactly the formats of kDepthConversions. It chooses the bind group layout in
// encode_with, so a depth row absent here would be drawn with a colour bind group that its
// pipeline does not accept.
bool is_depth_format(uint32_t format) {
  switch (format) {
    case 17:
    case 19:
    case 22:
    case 48:
    case 57:
    case 58:
    case 60:
      return true;
    default:
      return false;
  }
}

void encode_with(const wgpu::CommandEncoder& encoder, const CopyConvRequest& request,
                 const wgpu::RenderPipeline& pipeline) {
  const Module& m = module();
  // An incomplete request is dropped without a pass, leaving the target untouched.
  if (!request.copy_target || !request.copy_target->view || !request.source_view || !pipeline) return;
  const wgpu::Buffer uniforms = uniform_buffer();
  wgpu::BindGroupEntry entries[3] = {};
  wgpu::BindGroupDescriptor desc{};
  if (is_depth_format(request.copy_format)) {
    // Depth pipelines exist only with the core feature set. Without it, copy_encode can bring a
    // depth format here with the blit pipeline, which was built on the colour layout and could not
    // take the depth bind group made below.
    if (!m.device.core_features) return;
    entries[0] = {.binding = 0, .textureView = request.source_view};
    entries[1] = {.binding = 1,
                  .buffer = uniforms,
                  .offset = request.copy_rect_uniform.offset,
                  .size = request.copy_rect_uniform.size};
    desc = {.layout = m.depth_layout, .entryCount = 2, .entries = entries};
  } else {
    // At equal size each target pixel falls on one texel, so nearest sampling keeps values exact;
    // linear is used only when the copy is scaled.
    entries[0] = {.binding = 0, .sampler = request.size_differs ? m.linear : m.nearest};
    entries[1] = {.binding = 1, .textureView = request.source_view};
    entries[2] = {.binding = 2,
                  .buffer = uniforms,
                  .offset = request.copy_rect_uniform.offset,
                  .size = request.copy_rect_uniform.size};
    desc = {.layout = m.colour_layout, .entryCount = 3, .entries = entries};
  }
  const wgpu::BindGroup group = m.device.device.CreateBindGroup(&desc);
  draw_into(encoder, *request.copy_target, "TexCopyConv Pass", pipeline, group);
}

const wgpu::RenderPipeline* filter_pipeline(const CopyFilterPipelineKey& key) {
  Module& m = module();
  // The filter layouts are made with the first filter pipeline, so a run that never filters does
  // not create them.
  if (!m.filter_layouts) {
    const auto stages = wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment;
    m.filter_colour_layout = make_layout(m.device.device, "EfbCopyFilter Color BGL", false, stages);
    m.filter_depth_layout = make_layout(m.device.device, "EfbCopyFilter Depth BGL", true, stages);
    m.filter_layouts = true;
  }
  if (const auto it = m.filters.find(key); it != m.filters.end()) return &it->second;
  // Positions here are those of the compact key, not of the filter settings: key byte 4, for
  // example, is settings byte 6. Any change to the order in copy_filter_key must be made here too.
  gxcore::CopyFilterKey generator;
  generator.depth_source = key.bytes[0];
  generator.yuv = key.bytes[1];
  generator.three_rows = key.bytes[2];
  generator.mask_9bit = key.bytes[3];
  generator.gamma = key.bytes[4];
  generator.keep_alpha = key.bytes[5];
  // Constant because the depth target holds reversed depth, the same convention gx_z24 undoes for
  // the conversions.
  generator.depth_reversed = 1;
  const wgpu::BindGroupLayout& layout = key.bytes[0] ? m.filter_depth_layout : m.filter_colour_layout;
  wgpu::RenderPipeline pipeline =
      make_pipeline(m.device.device, gxcore::gxcore_copy_filter_wgsl(generator), gxcore::kCopyFilterLabel,
                    layout, wgpu::TextureFormat::RGBA8Unorm);
  // A null pipeline is not stored, so the next copy with this key tries to build it again.
  if (!pipeline) return nullptr;
  return &m.filters.emplace(key, std::move(pipeline)).first->second;
}

}  // namespace

// Settings are picked by byte position, so moving a field in CopyFilterParams silently changes
// what the key distinguishes. Settings outside the key must not alter the shader: half_scale, for
// one, only selects the sampler at encode time.
CopyFilterPipelineKey copy_filter_key(const CopyFilterParams& params) {
  uint8_t bytes[sizeof(CopyFilterParams)];
  std::memcpy(bytes, &params, sizeof bytes);
  return {{bytes[1], bytes[2], bytes[4], bytes[5], bytes[6], bytes[7]}};
}

void copy_conv_initialize() {
  CopyConvDevice device;
  device.device = gpu::device();
  device.core_features = gpu::capabilities().core_features_and_limits;
  device.efb_format = gpu::graphics_config().surface_config.format;
  copy_conv_initialize(device);
}

void copy_conv_initialize(const CopyConvDevice& device) {
  Module& m = module();
  // Everything from an earlier start is released first, so pipelines of a previous device are not
  // mixed with the new one and the filter map starts empty.
  m = Module{};
  m.device = device;
  const wgpu::Device& d = device.device;
  m.colour_layout = make_layout(d, "TexCopyConv Bind Group Layout", false, wgpu::ShaderStage::Vertex);
  m.depth_layout = make_layout(d, "TexCopyConv Depth Bind Group Layout", true, wgpu::ShaderStage::Vertex);
  m.blit = make_pipeline(d, colour_shader("c"), "TexCopyConv Blit", m.colour_layout, device.efb_format);
  for (const Conversion& c : kColourConversions) {
    // Guards the table against a palette format, 8 to 10, whose integer target the RGBA8 pipelines
    // built here could not write. None of the present rows is in that range.
    if (conversion_output_format(c.format) != wgpu::TextureFormat::RGBA8Unorm) {
      log_fatal(kLog, "Output format mismatch for {}", c.format);
    }
    m.conversions[c.format] =
        make_pipeline(d, colour_shader(c.body), c.label, m.colour_layout, wgpu::TextureFormat::RGBA8Unorm);
  }
  // Without the core feature set a fragment cannot load depth: no depth
  // conversions then.
  if (device.core_features) {
    for (const Conversion& c : kDepthConversions) {
      m.conversions[c.format] =
          make_pipeline(d, depth_shader(c.body), c.label, m.depth_layout, wgpu::TextureFormat::RGBA8Unorm);
    }
  }
  m.nearest = make_sampler(d, "TexCopyConv Nearest Sampler", wgpu::FilterMode::Nearest);
  m.linear = make_sampler(d, "TexCopyConv Linear Sampler", wgpu::FilterMode::Linear);
}

// Assigning an empty module releases the handles; from then on copy_conv_available answers false
// for every format.
void copy_conv_shutdown() { module() = Module{}; }

// A format counts as available when its pipeline was entered at start, so depth formats answer
// false on a device without the core feature set.
bool copy_conv_available(uint32_t format) { return module().conversions.contains(format); }

void copy_conv_encode(const wgpu::CommandEncoder& encoder, const CopyConvRequest& request) {
  const auto it = module().conversions.find(request.copy_format);
  if (it == module().conversions.end())
    log_fatal(kLog, "No copy conversion pipeline for format {}", request.copy_format);
  encode_with(encoder, request, it->second);
}

void copy_conv_encode_blit(const wgpu::CommandEncoder& encoder, const CopyConvRequest& request) {
  encode_with(encoder, request, module().blit);
}

// Turns a pixel rectangle (x, y, width, height) into fractions of the given size. For 640 x 528
// and the rectangle 0, 264, 640, 264, the offset is (0, 0.5), the size (1, 0.5) and the pixel
// height 1/528. With both clamps on, sampling is bounded to 0.5 and 1.0 vertically; with a clamp
// off, that side opens to the texture's edge, 0 or 1. A zero width or height returns the default
// block and avoids the division.
gxcore::CopyFilterUniforms copy_filter_uniform_block(const CopyFilterParams& params, uint32_t width,
                                                     uint32_t height, const uint32_t rect[4]) {
  gxcore::CopyFilterUniforms u;
  if (width == 0 || height == 0) return u;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  u.src_offset[0] = rect[0] / w;
  u.src_offset[1] = rect[1] / h;
  u.src_size[0] = rect[2] / w;
  u.src_size[1] = rect[3] / h;
  for (int i = 0; i < 3; ++i) u.filter_coefficients[i] = params.filter_sums[i];
  u.gamma_rcp = params.gamma;
  u.clamp_tb[0] = params.clamp_top ? rect[1] / h : 0.0f;
  u.clamp_tb[1] = params.clamp_bottom ? rect[1] / h + rect[3] / h : 1.0f;
  u.pixel_height = 1.0f / h;
  return u;
}

BufferRange copy_filter_uniforms(const CopyFilterParams& params, uint32_t width, uint32_t height,
                                 const uint32_t rect[4]) {
  // The empty range has size 0, which copy_filter_encode takes as a reason to decline the copy.
  if (width == 0 || height == 0) return {};
  const gxcore::CopyFilterUniforms block = copy_filter_uniform_block(params, width, height, rect);
  return push_uniform(&block, sizeof block);
}

// A false return means nothing was recorded, so the caller may still take another path for the
// same request. All checks and the pipeline lookup therefore come before the pass is begun.
bool copy_filter_encode(const wgpu::CommandEncoder& encoder, const CopyConvRequest& request) {
  const CopyFilterParams& params = request.filter;
  if (!params.filter_on || !request.copy_target || !request.copy_target->view || !request.source_view)
    return false;
  // A converted format is converted, not filtered.
  if (copy_conv_available(request.copy_format)) return false;
  if (request.target_width == 0 || request.target_height == 0 || request.copy_filter_uniform.size == 0)
    return false;
  const wgpu::RenderPipeline* pipeline = filter_pipeline(copy_filter_key(params));
  if (pipeline == nullptr) return false;
  const Module& m = module();
  wgpu::BindGroupEntry entries[3] = {};
  entries[0] = {.binding = 0, .sampler = params.half_scale ? m.linear : m.nearest};
  entries[1] = {.binding = 1, .textureView = request.source_view};
  // Three entries serve colour and depth sources alike, because both filter layouts include the
  // sampler.
  entries[2] = {.binding = 2,
                .buffer = uniform_buffer(),
                .offset = request.copy_filter_uniform.offset,
                .size = request.copy_filter_uniform.size};
  wgpu::BindGroupDescriptor desc{.layout = params.depth_copy ? m.filter_depth_layout : m.filter_colour_layout,
                                 .entryCount = 3,
                                 .entries = entries};
  const wgpu::BindGroup group = m.device.device.CreateBindGroup(&desc);
  draw_into(encoder, *request.copy_target, "EfbCopyFilter Pass", *pipeline, group);
  return true;
}

// A declined filter falls through to the next path. With the filter on and format 0,
// copy_filter_encode returns false because I4 has a conversion, and the conversion draws instead.
// With the filter off, an unlisted format of equal size reaches the end and nothing is recorded.
bool copy_encode(const wgpu::CommandEncoder& encoder, const CopyConvRequest& request) {
  if (request.filter.filter_on && copy_filter_encode(encoder, request)) return true;
  if (copy_conv_available(request.copy_format)) {
    copy_conv_encode(encoder, request);
    return true;
  }
  if (request.size_differs) {
    copy_conv_encode_blit(encoder, request);
    return true;
  }
  return false;
}

size_t copy_filter_pipeline_count() { return module().filters.size(); }

}  // namespace vantor::gfx
