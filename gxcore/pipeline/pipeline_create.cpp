// GXCore pipeline creation (see pipeline_create.h).
#include "gxcore/pipeline/pipeline_create.h"

#include "gfx/frame/frame.h"
#include "gfx/gpu.h"
#include "gxcore/pipeline/draw_data.h"
#include "gxcore/pipeline/layouts.h"
#include "gxcore/pipeline/pipeline_state.h"

#include <atomic>
#include <bit>
#include <mutex>
#include <vector>

namespace vantor::gfx::gxcore {

namespace {

// Set at start-up before the first build; read by the building threads.
std::atomic<ShaderSourceFn> g_shader_source{nullptr};

// The vertex-uniform layout, made once by whichever thread asks first.
std::mutex g_vertex_layout_mutex;
wgpu::BindGroupLayout g_vertex_layout;
// Compared with the caller's device on each request; a different device replaces the layout. Both
// variables change together under the mutex.
wgpu::Device g_vertex_layout_device;

}  // namespace

// Until a source is stored, the one-argument gxcore_create_pipeline returns an empty pipeline.
void gxcore_set_shader_source(ShaderSourceFn source) { g_shader_source.store(source); }

uint8_t gxcore_layout_texture_mask(const ShaderConfig& config) {
  // The map number is lost when only one map is sampled: 0b100 becomes 1, while 0b110 has two bits
  // and stays as it is.
  const uint8_t mask = gxcore_texture_map_mask(config);
  return std::popcount(mask) < 2 ? 1 : mask;
}

wgpu::BindGroupLayout gxcore_vertex_uniform_layout(const wgpu::Device& device) {
  std::lock_guard lock(g_vertex_layout_mutex);
  if (g_vertex_layout && g_vertex_layout_device.Get() == device.Get()) return g_vertex_layout;
  wgpu::BindGroupLayoutEntry entries[2] = {};
  // In binding order: the vertex constants at binding 0, the shared constants at binding 1.
  const uint32_t sizes[2] = {kVertexConstantsSize, kSharedConstantsSize};
  for (uint32_t i = 0; i < 2; ++i) {
    entries[i].binding = i;
    entries[i].visibility = wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment;
    entries[i].buffer.type = wgpu::BufferBindingType::Uniform;
    // Two dynamic buffers mean that each SetBindGroup with this layout must pass exactly two
    // offsets, in binding order.
    entries[i].buffer.hasDynamicOffset = true;
    // A stated minimum lets WebGPU check the bound range when the bind group is made instead of at
    // each draw.
    entries[i].buffer.minBindingSize = sizes[i];
  }
  wgpu::BindGroupLayoutDescriptor desc{};
  desc.label = "GXCore Vertex Uniform Bind Group Layout";
  desc.entryCount = 2;
  desc.entries = entries;
  g_vertex_layout = device.CreateBindGroupLayout(&desc);
  g_vertex_layout_device = device;
  return g_vertex_layout;
}

void reset_gxcore_vertex_uniform_layout() {
  std::lock_guard lock(g_vertex_layout_mutex);
  g_vertex_layout = nullptr;
  g_vertex_layout_device = nullptr;
}

// Builds from its arguments plus the two cached layouts. The descriptors hold raw pointers to
// locals (attributes, blend, colour, fragment, depth), so these must stay in scope and unmoved
// until CreateRenderPipeline returns.
wgpu::RenderPipeline gxcore_create_pipeline(const PipelineConfig& config, const PipelineTargets& targets,
                                            const std::string& wgsl) {
  const ShaderConfig& shader = config.shader;
  const wgpu::Device& device = targets.device;

  // 1. The module.
  wgpu::ShaderSourceWGSL source{};
  // Borrowed text: `wgsl` has to outlive the CreateShaderModule call.
  source.code = wgsl.c_str();
  wgpu::ShaderModuleDescriptor module_desc{.nextInChain = &source, .label = "GXCore Shader Module"};
  const wgpu::ShaderModule module = device.CreateShaderModule(&module_desc);

  // 2-3. The layout: 2 groups, plus pixel constants with full TEV, plus the
  // texture group when textured.
  std::vector<wgpu::BindGroupLayout> groups = {targets.static_layout, gxcore_vertex_uniform_layout(device)};
  // A group's index is its position in this vector, so the order of the pushes matters: textures
  // land at group 3 with full TEV and at group 2 without it. Draws must bind to the same indices.
  if (shader.full_tev) groups.push_back(targets.uniform_layout);
  // The mask is the reduced layout mask, not the sampled-map mask, so single-texture shaders share
  // one layout whichever map they sample.
  if (shader.textured) groups.push_back(gxcore_texture_layout(device, gxcore_layout_texture_mask(shader)));
  wgpu::PipelineLayoutDescriptor layout_desc{};
  layout_desc.label = "GXCore Pipeline Layout";
  layout_desc.bindGroupLayoutCount = groups.size();
  layout_desc.bindGroupLayouts = groups.data();
  const wgpu::PipelineLayout layout = device.CreatePipelineLayout(&layout_desc);

  // 4. Vertices.
  const std::vector<wgpu::VertexAttribute> attributes = gxcore_vertex_attributes(shader);
  wgpu::VertexBufferLayout vertex_buffer{};
  vertex_buffer.stepMode = wgpu::VertexStepMode::Vertex;
  vertex_buffer.arrayStride = kVertexStride;
  vertex_buffer.attributeCount = attributes.size();
  vertex_buffer.attributes = attributes.data();

  // 5. Depth.
  wgpu::DepthStencilState depth{};
  depth.format = targets.depth_format;
  depth.depthWriteEnabled =
      gxcore_depth_writes(config) ? wgpu::OptionalBool::True : wgpu::OptionalBool::False;
  depth.depthCompare = gxcore_depth_compare(config);
  depth.stencilReadMask = 0xFFFFFFFF;
  depth.stencilWriteMask = 0xFFFFFFFF;

  // 6-7. Colour target and blending.
  const bool glow = config.glow_variant == 1;
  // Kept as a named local because the colour target below stores a pointer into it.
  const std::optional<wgpu::BlendState> blend = gxcore_blend_state(config, targets.dual_source);
  wgpu::ColorTargetState colour{};
  // A pipeline's colour format must equal that of the attachment it draws to; glow variant 1
  // therefore ignores the surface format and needs a 16-bit float target.
  colour.format = glow ? wgpu::TextureFormat::RGBA16Float : targets.colour_format;
  colour.writeMask = gxcore_color_write_mask(config);
  // Left null without a blend state, which makes the fragment colour replace the target's.
  if (blend) colour.blend = &*blend;
  wgpu::FragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = "fs_main";
  fragment.targetCount = 1;
  fragment.targets = &colour;

  // 8-10.
  wgpu::RenderPipelineDescriptor desc{};
  desc.label = "GXCore Pipeline";
  desc.layout = layout;
  desc.vertex.module = module;
  desc.vertex.entryPoint = "vs_main";
  desc.vertex.bufferCount = 1;
  desc.vertex.buffers = &vertex_buffer;
  // GX strips and fans have no topology of their own here, so index data has to describe separate
  // triangles; a list also requires the strip index format below to be Undefined.
  desc.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  desc.primitive.frontFace = wgpu::FrontFace::CW;
  desc.primitive.cullMode = gxcore_cull_mode(config, targets.no_cull);
  desc.primitive.stripIndexFormat = wgpu::IndexFormat::Undefined;
  desc.depthStencil = &depth;
  // WebGPU does not accept a count of 0, so a record with 0 is built as single-sampled. The count
  // must match the render pass.
  desc.multisample.count = config.sample_count == 0 ? 1 : config.sample_count;
  desc.multisample.mask = 0xFFFFFFFF;
  desc.multisample.alphaToCoverageEnabled = false;
  desc.fragment = &fragment;
  return device.CreateRenderPipeline(&desc);
}

// Gathers the running renderer's state and hands it to the overload above. The globals are read on
// the calling thread at build time, so they must be set up before the first build.
wgpu::RenderPipeline gxcore_create_pipeline(const PipelineConfig& config) {
  const ShaderSourceFn source = g_shader_source.load();
  if (!source) return {};
  PipelineTargets targets;
  targets.device = vantor::gpu::device();
  targets.static_layout = shared_buffers().static_layout;
  targets.uniform_layout = shared_buffers().uniform_layout;
  targets.colour_format = vantor::gpu::graphics_config().surface_config.format;
  targets.depth_format = vantor::gpu::graphics_config().depth_format;
  targets.dual_source = vantor::gpu::graphics_config().dual_source_blending;
  targets.no_cull = gxcore_no_cull();
  // The generator and the blend state get the same dual-source flag. If they differed, blending
  // could name a second fragment output that the shader does not declare.
  return gxcore_create_pipeline(config, targets, source(config.shader, targets.dual_source));
}

}  // namespace vantor::gfx::gxcore
