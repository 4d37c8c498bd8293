// The EFB clear pipeline's shader, its build and the clear draw.
#include "gx/gpu/efb_clear.h"

#include "gfx/cache/pipeline_cache.h"
#include "gfx/frame/encode.h"
#include "gfx/frame/hooks.h"
#include "gfx/gpu.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace vantor::gx {
namespace {

using vantor::gfx::clear::PipelineConfig;

// One triangle over the whole target at z = 0; the viewport's depth range
// turns that into the clear depth, the blend constant into the colour.
constexpr const char* kShader = R"(
@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> @builtin(position) vec4f {
  var corners = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  return vec4f(corners[index], 0.0, 1.0);
}

@fragment
fn fs_main() -> @location(0) vec4f {
  return vec4f(1.0, 1.0, 1.0, 1.0);
}
)";

// A stored row is taken only as the recorder writes one: version 2, a sample
// count WebGPU knows, flags of 0 or 1 and the zero byte.
bool config_valid(const void* record) {
  // The record is examined as plain bytes, so a flag byte of 2, say, is tested as a number before
  // anything uses it as a PipelineConfig field.
  uint8_t bytes[sizeof(PipelineConfig)];
  std::memcpy(bytes, record, sizeof bytes);
  uint32_t version = 0;
  uint32_t samples = 0;
  std::memcpy(&version, bytes + offsetof(PipelineConfig, version), 4);
  std::memcpy(&samples, bytes + offsetof(PipelineConfig, sample_count), 4);
  // Reads three one-byte flags in a row from colour_write on, so those fields must stay adjacent
  // in the struct.
  const uint8_t* flags = bytes + offsetof(PipelineConfig, colour_write);
  // A stored row with two samples, for example, is turned down here.
  return version == 2 && (samples == 1 || samples == 4) && flags[0] <= 1 && flags[1] <= 1 && flags[2] <= 1 &&
         bytes[offsetof(PipelineConfig, zero)] == 0;
}

void execute_clear_command(const vantor::gfx::DrawCommand& draw, const wgpu::RenderPassEncoder& pass,
                           uint32_t width, uint32_t height) {
  clear_execute_draw(*draw.as<vantor::gfx::ClearDrawData>(), pass, width, height);
}

}  // namespace

// Colour without alpha gives red, green and blue; neither gives None, with which a pipeline can
// still write depth.
wgpu::ColorWriteMask colour_write_mask(bool colour, bool alpha) {
  wgpu::ColorWriteMask mask = wgpu::ColorWriteMask::None;
  if (colour) mask |= wgpu::ColorWriteMask::Red | wgpu::ColorWriteMask::Green | wgpu::ColorWriteMask::Blue;
  if (alpha) mask |= wgpu::ColorWriteMask::Alpha;
  return mask;
}

wgpu::RenderPipeline gx_create_efb_clear_pipeline(const PipelineConfig& config, const ClearTargets& targets) {
  const wgpu::Device& device = targets.device;
  // Without a device nothing can be made, so the caller gets an empty pipeline.
  if (!device) return {};
  wgpu::ShaderSourceWGSL wgsl{};
  wgsl.code = kShader;
  // The WGSL source hangs on the descriptor by pointer and must live until CreateShaderModule
  // returns.
  const wgpu::ShaderModuleDescriptor module_desc{.nextInChain = &wgsl, .label = "EFB Clear Module"};
  const wgpu::ShaderModule module = device.CreateShaderModule(&module_desc);
  // The shader reads no resources, so the layout has no bind groups and the clear does not depend
  // on what earlier draws bound.
  const wgpu::PipelineLayoutDescriptor layout_desc{.bindGroupLayoutCount = 0};
  const wgpu::PipelineLayout layout = device.CreatePipelineLayout(&layout_desc);

  // Source x constant + destination x 0: the constant, in the channels the
  // write mask lets through.
  const wgpu::BlendComponent constant{.operation = wgpu::BlendOperation::Add,
                                      .srcFactor = wgpu::BlendFactor::Constant,
                                      .dstFactor = wgpu::BlendFactor::Zero};
  // The shader outputs 1 in each channel, so the product is exactly the constant, for alpha as
  // well as colour.
  const wgpu::BlendState blend{.color = constant, .alpha = constant};
  const wgpu::ColorTargetState target{
      .format = targets.colour_format,
      .blend = &blend,
      .writeMask = colour_write_mask(config.colour_write, config.alpha_write)};
  wgpu::FragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = "fs_main";
  fragment.targetCount = 1;
  fragment.targets = &target;

  wgpu::DepthStencilState depth{};
  depth.format = targets.depth_format;
  depth.depthWriteEnabled = config.depth_write ? wgpu::OptionalBool::True : wgpu::OptionalBool::False;
  // Always lets the clear replace any stored depth, nearer or farther. With depth_write off the
  // depth stays untouched.
  depth.depthCompare = wgpu::CompareFunction::Always;

  const std::string label = fmt::format("EFB Clear Pipeline (color {}, alpha {}, depth {})",
                                        config.colour_write, config.alpha_write, config.depth_write);
  wgpu::RenderPipelineDescriptor desc{};
  // The descriptor keeps pointers to this string and to the depth and fragment states, so they
  // must outlive the CreateRenderPipeline call.
  desc.label = label.c_str();
  desc.layout = layout;
  desc.vertex.module = module;
  desc.vertex.entryPoint = "vs_main";
  desc.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  // With culling off, the winding of the triangle's corners does not matter.
  desc.primitive.cullMode = wgpu::CullMode::None;
  desc.depthStencil = &depth;
  // Must equal the sample count of the pass the clear is drawn in.
  desc.multisample.count = config.sample_count;
  desc.multisample.mask = 0xFFFFFFFF;
  desc.fragment = &fragment;
  return device.CreateRenderPipeline(&desc);
}

wgpu::RenderPipeline gx_create_efb_clear_pipeline(const PipelineConfig& config) {
  const vantor::gpu::GraphicsConfig& graphics = vantor::gpu::graphics_config();
  return gx_create_efb_clear_pipeline(
      config, {vantor::gpu::device(), graphics.surface_config.format, graphics.depth_format});
}

void clear_execute_draw(const vantor::gfx::ClearDrawData& draw, const wgpu::RenderPassEncoder& pass,
                        uint32_t width, uint32_t height) {
  // The size is tested first, so an empty target returns without asking for the pipeline. Unlike
  // gx_execute_draw, a missing pipeline is not counted here.
  if (width == 0 || height == 0 || !vantor::gfx::bind_pipeline(draw.pipeline, pass)) return;
  const wgpu::Color colour{draw.colour[0], draw.colour[1], draw.colour[2], draw.colour[3]};
  pass.SetBlendConstant(&colour);
  // A depth range outside 0..1 is refused by the device with the whole pass.
  const float depth = std::isnan(draw.depth) ? 0.0f : std::clamp(draw.depth, 0.0f, 1.0f);
  // Both ends of the depth range are the same, so the triangle's z of 0 lands exactly on the clear
  // depth: 0.25 to 0.25 writes 0.25.
  pass.SetViewport(0.0f, 0.0f, float(width), float(height), depth, depth);
  // The viewport, scissor and blend constant stay set on the pass after this draw, so a later draw
  // that needs other values must set its own.
  pass.SetScissorRect(0, 0, width, height);
  // Three vertices come from the vertex index alone; no vertex buffer is needed.
  pass.Draw(3, 1, 0, 0);
}

void gx_efb_clear_install() {
  vantor::gfx::set_pipeline_creator(
      vantor::gfx::ShaderType::Clear,
      [](const void* record) {
        // The record is read in place, not copied, so it must be aligned for PipelineConfig and
        // stay valid for the whole call. The lambda also settles which overload is meant.
        return gx_create_efb_clear_pipeline(*static_cast<const PipelineConfig*>(record));
      },
      config_valid);
  vantor::gfx::frame_hooks().execute_draw[size_t(vantor::gfx::ShaderType::Clear)] = execute_clear_command;
}

}  // namespace vantor::gx
