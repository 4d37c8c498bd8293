// The three palette conversion pipelines and their pass.
#include "gfx/conversions/palette_conv.h"

#include "gfx/gpu.h"
#include "gfx/log.h"

#include <string>

namespace vantor::gfx {
namespace {

// Turns index textures into colours on the GPU with three render pipelines that share one vertex
// stage and differ in how the index is read. Initialisation builds the pipelines, their layouts
// and a sampler into one static Module; encoding then picks a pipeline by the conversion's kind
// and records a single-triangle pass into the caller's encoder. The kind indexes the variant
// table, the layouts and the pipelines alike, so their order must stay the same. The Module has no
// lock, so initialisation and shutdown must not overlap an encode.
constinit LogModule kLog{"vantor::gfx::tex_palette_conv"};

// One oversized triangle covers the target without a diagonal seam. Its corners reach -3 and 3 in
// clip space while uv runs to 2, so the visible square from -1 to 1 gets uv 0 to 1, with (0, 0) at
// the top left. Binding 1 is left out because its texture type depends on the variant;
// create_pipeline appends it.
constexpr const char* kPrefix = R"(
struct VsOut { @builtin(position) pos: vec4f, @location(0) uv: vec2f };
@vertex fn vs_main(@builtin(vertex_index) i: u32) -> VsOut {
  var pos = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  var uv = array<vec2f, 3>(vec2f(0.0, 0.0), vec2f(0.0, 2.0), vec2f(2.0, 0.0));
  var o: VsOut;
  o.pos = vec4f(pos[i], 0.0, 1.0);
  o.uv = uv[i];
  return o;
}
@group(0) @binding(0) var samp: sampler;
@group(0) @binding(2) var palette: texture_2d<f32>;
)";

struct Variant {
  const char* label;
  const char* source;  // the source binding
  const char* index;   // the index from the loaded texel `t`
  // Must agree with `source`: texture_2d<i32> needs Sint, and a mismatch between shader and layout
  // fails pipeline creation.
  wgpu::TextureSampleType sample_type;
};

// Entries stand in the order of PaletteVariant. The float variants scale a normalised red back to
// an index: red 1.0 gives 255 in the second and 15 in the third.
constexpr Variant kVariants[3] = {
    {"TexPaletteConv Direct", "texture_2d<i32>", "t.r", wgpu::TextureSampleType::Sint},
    {"TexPaletteConv FromFloat8", "texture_2d<f32>", "i32(t.r * 255.0)",
     wgpu::TextureSampleType::UnfilterableFloat},
    {"TexPaletteConv FromFloat4", "texture_2d<f32>", "i32(t.r * 15.0)",
     wgpu::TextureSampleType::UnfilterableFloat},
};

// Made at start-up, used by the render worker only.
struct Module {
  wgpu::Device device;
  wgpu::BindGroupLayout layouts[3];
  wgpu::RenderPipeline pipelines[3];
  wgpu::Sampler sampler;
};

Module& module() {
  static Module m;
  return m;
}

// Needs m.device to be set already, and fills slot n of both layouts and pipelines.
void create_pipeline(Module& m, uint32_t n) {
  const Variant& v = kVariants[n];
  // The uv is scaled by the source size and floored to a texel: with source and destination 64
  // wide, the centre of pixel 10 gives 10.5 / 64 * 64, hence texel 10. The index then serves as
  // the x coordinate in row 0 of the palette.
  const std::string code = std::string(kPrefix) + "@group(0) @binding(1) var src: " + v.source +
                           ";\n"
                           "@fragment fn fs_main(in: VsOut) -> @location(0) vec4f {\n"
                           "  let size = vec2f(textureDimensions(src));\n"
                           "  let t = textureLoad(src, vec2i(floor(in.uv * size)), 0);\n"
                           "  return textureLoad(palette, vec2i(" +
                           v.index + ", 0), 0);\n}\n";
  wgpu::ShaderSourceWGSL wgsl{};
  // Only a pointer is stored, so `code` has to live until CreateShaderModule has returned.
  wgsl.code = code.c_str();
  wgpu::ShaderModuleDescriptor module_desc{.nextInChain = &wgsl, .label = v.label};
  const wgpu::ShaderModule shader = m.device.CreateShaderModule(&module_desc);
  wgpu::BindGroupLayoutEntry entries[3] = {};
  entries[0].binding = 0;
  entries[0].visibility = wgpu::ShaderStage::Fragment;
  // A non-filtering slot accepts the sampler made at start-up, whose filters stay at their nearest
  // default; a linear filter there would fail bind group validation.
  entries[0].sampler.type = wgpu::SamplerBindingType::NonFiltering;
  entries[1].binding = 1;
  entries[1].visibility = wgpu::ShaderStage::Fragment;
  entries[1].texture.sampleType = v.sample_type;
  entries[2].binding = 2;
  entries[2].visibility = wgpu::ShaderStage::Fragment;
  entries[2].texture.sampleType = wgpu::TextureSampleType::UnfilterableFloat;
  const std::string layout_label = std::string(v.label) + " Bind Group Layout";
  wgpu::BindGroupLayoutDescriptor layout_desc{
      .label = layout_label.c_str(), .entryCount = 3, .entries = entries};
  m.layouts[n] = m.device.CreateBindGroupLayout(&layout_desc);
  wgpu::PipelineLayoutDescriptor pipeline_layout{.bindGroupLayoutCount = 1,
                                                 .bindGroupLayouts = &m.layouts[n]};
  // No blend state is set, so the palette's colour and alpha replace the target's. The destination
  // view must be RGBA8Unorm to match the pipeline.
  wgpu::ColorTargetState target{.format = wgpu::TextureFormat::RGBA8Unorm,
                                .writeMask = wgpu::ColorWriteMask::All};
  wgpu::FragmentState fragment{
      .module = shader, .entryPoint = "fs_main", .targetCount = 1, .targets = &target};
  wgpu::RenderPipelineDescriptor desc{};
  desc.label = v.label;
  desc.layout = m.device.CreatePipelineLayout(&pipeline_layout);
  desc.vertex.module = shader;
  desc.vertex.entryPoint = "vs_main";
  desc.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  desc.fragment = &fragment;
  m.pipelines[n] = m.device.CreateRenderPipeline(&desc);
}

}  // namespace

void palette_conv_initialize() { palette_conv_initialize(gpu::device()); }

void palette_conv_initialize(const wgpu::Device& device) {
  Module& m = module();
  // Drops the objects of an earlier initialisation, so none of them can be mixed with those of the
  // new device.
  m = Module{};
  m.device = device;
  for (uint32_t n = 0; n < 3; ++n) create_pipeline(m, n);
  wgpu::SamplerDescriptor desc{};
  desc.label = "TexPaletteConv Sampler";
  desc.lodMaxClamp = 32.0f;
  desc.maxAnisotropy = 1;
  m.sampler = device.CreateSampler(&desc);
}

// Leaves the pipelines null, which makes a later palette_conv_encode return without recording a
// pass.
void palette_conv_shutdown() { module() = Module{}; }

void palette_conv_encode(const wgpu::CommandEncoder& encoder, const PaletteConversion& conversion) {
  // Checked before the kind is used as an index into the three-element arrays.
  if (conversion.kind > 2) log_fatal(kLog, "invalid palette conv variant {}", conversion.kind);
  const Module& m = module();
  const SharedTexture& source = conversion.textures[0];
  const SharedTexture& destination = conversion.textures[1];
  const SharedTexture& palette = conversion.textures[2];
  // A conversion lacking a texture or its pipeline is skipped whole, and its destination is not
  // even cleared.
  if (!source || !destination || !palette || !m.pipelines[conversion.kind]) return;
  wgpu::BindGroupEntry entries[3] = {};
  entries[0] = {.binding = 0, .sampler = m.sampler};
  entries[1] = {.binding = 1, .textureView = source->view};
  entries[2] = {.binding = 2, .textureView = palette->view};
  wgpu::BindGroupDescriptor group_desc{
      .layout = m.layouts[conversion.kind], .entryCount = 3, .entries = entries};
  // Built for each conversion since the views change; the layout has to be the one the chosen
  // pipeline was created with.
  const wgpu::BindGroup group = m.device.CreateBindGroup(&group_desc);
  wgpu::RenderPassColorAttachment colour{};
  colour.view = destination->view;
  // The triangle covers the whole target, so the old contents need not be loaded.
  colour.loadOp = wgpu::LoadOp::Clear;
  colour.storeOp = wgpu::StoreOp::Store;
  colour.clearValue = {0.0, 0.0, 0.0, 0.0};
  wgpu::RenderPassDescriptor desc{
      .label = "TexPaletteConv Pass", .colorAttachmentCount = 1, .colorAttachments = &colour};
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&desc);
  pass.SetPipeline(m.pipelines[conversion.kind]);
  pass.SetBindGroup(0, group);
  // No vertex buffer is bound: vs_main derives the three corners from the vertex index.
  pass.Draw(3, 1, 0, 0);
  pass.End();
}

}  // namespace vantor::gfx
