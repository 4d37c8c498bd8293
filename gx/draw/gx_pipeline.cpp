// The GX pipelines, the execution of recorded GX draws and their entries in
// the pipeline cache and the frame hooks (see gx_pipeline.h).
#include "gx/draw/gx_pipeline.h"

#include <fmt/format.h>
#include <xxhash.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "gfx/cache/pipeline_cache.h"
#include "gfx/frame/bind_groups.h"
#include "gfx/frame/encode.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"
#include "gfx/gpu.h"
#include "gfx/log.h"
#include "gx/draw/gx_draw.h"
#include "gx/gpu/efb_clear.h"
#include "gx/shader/config_check.h"
#include "gx/shader/gx_shader.h"
#include "gx/textures/texture_binding.h"

namespace vantor::gx {

namespace {

// Builds a WebGPU render pipeline from a PipelineConfig and replays recorded GX draws with it.
// gx_pipelines_install enters both halves: the pipeline cache gets the gx_create_pipeline that
// takes a raw record, which adds the running renderer's device and formats and hands over to the
// other overload, and the frame hook reaches gx_execute_draw through execute_gx_command. What the
// pipeline cannot hold, the uniform offset, the texture group and the blend constant, is set on
// the pass draw by draw. The blend and cull helpers turn GX numbers into WebGPU enums and end in
// log_fatal for numbers they have no translation for.
constexpr LogModule kLog{"vantor::gx"};

// GX depth functions against the reversed depth range the renderer draws
// with: GX "less" is WebGPU "greater".
constexpr wgpu::CompareFunction kDepthCompare[8] = {
    wgpu::CompareFunction::Never,        wgpu::CompareFunction::Greater, wgpu::CompareFunction::Equal,
    wgpu::CompareFunction::GreaterEqual, wgpu::CompareFunction::Less,    wgpu::CompareFunction::NotEqual,
    wgpu::CompareFunction::LessEqual,    wgpu::CompareFunction::Always,
};
// Factors 2 and 3 mean the other side's colour: the destination's here, the source's in
// kDestinationFactor. The two tables therefore cannot be merged or swapped.
constexpr wgpu::BlendFactor kSourceFactor[8] = {
    wgpu::BlendFactor::Zero,     wgpu::BlendFactor::One,
    wgpu::BlendFactor::Dst,      wgpu::BlendFactor::OneMinusDst,
    wgpu::BlendFactor::SrcAlpha, wgpu::BlendFactor::OneMinusSrcAlpha,
    wgpu::BlendFactor::DstAlpha, wgpu::BlendFactor::OneMinusDstAlpha,
};
constexpr wgpu::BlendFactor kDestinationFactor[8] = {
    wgpu::BlendFactor::Zero,     wgpu::BlendFactor::One,
    wgpu::BlendFactor::Src,      wgpu::BlendFactor::OneMinusSrc,
    wgpu::BlendFactor::SrcAlpha, wgpu::BlendFactor::OneMinusSrcAlpha,
    wgpu::BlendFactor::DstAlpha, wgpu::BlendFactor::OneMinusDstAlpha,
};

wgpu::BlendComponent blend_component(wgpu::BlendOperation op, wgpu::BlendFactor src, wgpu::BlendFactor dst) {
  return {.operation = op, .srcFactor = src, .dstFactor = dst};
}

wgpu::BlendComponent colour_blend(const PipelineConfig& c) {
  using Op = wgpu::BlendOperation;
  using F = wgpu::BlendFactor;
  switch (c.blendMode) {
    case 0:
      return blend_component(Op::Add, F::One, F::Zero);
    case 1:
      // Both factors index eight-entry tables, so they are checked before the lookup. Factors 4
      // and 5, for example, give SrcAlpha and OneMinusSrcAlpha, which is ordinary alpha blending.
      if (c.blendSrc >= 8) log_fatal(kLog, "invalid blend factor {}", c.blendSrc);
      if (c.blendDst >= 8) log_fatal(kLog, "invalid blend factor {}", c.blendDst);
      return blend_component(Op::Add, kSourceFactor[c.blendSrc], kDestinationFactor[c.blendDst]);
    // Only logic ops that reduce to constant factors can be drawn as a blend: clear keeps neither
    // side, copy keeps the source, no-op keeps the destination. The default relies on log_fatal
    // not returning, or control would run on into case 3.
    case 2:
      switch (c.logicOp) {
        case 0:  // clear
          return blend_component(Op::Add, F::Zero, F::Zero);
        case 3:  // copy
          return blend_component(Op::Add, F::One, F::Zero);
        case 5:  // no-op
          return blend_component(Op::Add, F::Zero, F::One);
        default:
          log_fatal(kLog, "unsupported logic op {}", c.logicOp);
      }
    // Reverse subtract is destination minus source: 0.75 in the target and 0.25 from the shader
    // leave 0.5.
    case 3:
      return blend_component(Op::ReverseSubtract, F::One, F::One);
    default:
      log_fatal(kLog, "unsupported blend mode {}", c.blendMode);
  }
}

wgpu::CullMode cull_mode(uint32_t mode) {
  switch (mode) {
    case 0:
      return wgpu::CullMode::None;
    case 1:
      return wgpu::CullMode::Front;
    case 2:
      return wgpu::CullMode::Back;
    default:
      log_fatal(kLog, "unsupported cull mode {}", mode);
  }
}

// The bias the device takes: the GX bias negated (the depth range is
// reversed), rounded away from zero.
int32_t device_depth_bias(float bias) {
  // The device takes a whole number, and rounding outwards keeps a small bias from vanishing: 0.1
  // becomes -1, 1.25 becomes -2 and -1.25 becomes 2.
  const float v = -bias;
  // NaN and infinity have no integer value and casting them is undefined, so they count as no
  // bias.
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(v >= 0.0f ? std::ceil(v) : std::floor(v));
}

void execute_gx_command(const gfx::DrawCommand& draw, const wgpu::RenderPassEncoder& pass, uint32_t width,
                        uint32_t height) {
  gx_execute_draw(draw, pass, width, height);
}

const wgpu::BindGroup* empty_texture_bind_group() { return gx_empty_texture_bind_group(); }

}  // namespace

wgpu::RenderPipeline gx_create_pipeline(const PipelineConfig& config, const GxPipelineTargets& targets) {
  const wgpu::ShaderModule module = create_gx_shader_module(&config.shader, targets.device, targets.instance);
  if (!module) return {};
  // The first hash covers the whole configuration, the second only its shader part, so pipelines
  // that share a shader show the same second number.
  const std::string label =
      fmt::format("GX Pipeline {:x} shader {:x}", XXH3_64bits_withSeed(&config, sizeof(config), 1),
                  XXH3_64bits_withSeed(&config.shader, sizeof(config.shader), 0));

  wgpu::DepthStencilState depth{};
  depth.format = targets.depth_format;
  const bool test = config.depthTest != 0;
  // Depth is written only while the test is on. With the test off the compare function becomes
  // Always, so each fragment passes and the stored depth stays as it was.
  depth.depthWriteEnabled =
      test && config.depthWrite != 0 ? wgpu::OptionalBool::True : wgpu::OptionalBool::False;
  // Checked even with the test off, so an out-of-range function is fatal whether or not the table
  // is read.
  if (config.depthFunc >= 8) log_fatal(kLog, "invalid depth fn {}", config.depthFunc);
  depth.depthCompare = test ? kDepthCompare[config.depthFunc] : wgpu::CompareFunction::Always;
  depth.stencilReadMask = 0xFFFFFFFF;
  depth.stencilWriteMask = 0xFFFFFFFF;
  depth.depthBias = device_depth_bias(std::bit_cast<float>(config.depthBiasBits));
  depth.depthBiasSlopeScale = -std::bit_cast<float>(config.depthBiasSlopeBits);
  depth.depthBiasClamp = targets.core_features ? std::bit_cast<float>(config.depthBiasClampBits) : 0.0f;

  wgpu::BlendState blend{};
  blend.color = colour_blend(config);
  // With a destination alpha set, the stored alpha is the shader's alpha times the blend constant
  // and nothing of the old value, while colour keeps its own blend. gx_execute_draw supplies the
  // constant for such draws.
  blend.alpha =
      config.dstAlpha == kDstAlphaOff
          ? blend.color
          : blend_component(wgpu::BlendOperation::Add, wgpu::BlendFactor::Constant, wgpu::BlendFactor::Zero);
  const wgpu::ColorTargetState target{
      .format = targets.colour_format,
      .blend = &blend,
      .writeMask = colour_write_mask(config.colorWrite != 0, config.alphaWrite != 0)};
  wgpu::FragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = "fs_main";
  fragment.targetCount = 1;
  fragment.targets = &target;

  // The descriptor points at the label, the depth state and the fragment state, and through that
  // at the target and blend. All these locals must live until CreateRenderPipeline returns.
  wgpu::RenderPipelineDescriptor desc{};
  desc.label = label.c_str();
  desc.layout = targets.layout;
  desc.vertex.module = module;
  desc.vertex.entryPoint = "vs_main";
  desc.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  // Culling is judged against this winding: clockwise triangles are the front, so cull mode 1
  // drops them and mode 2 drops the others.
  desc.primitive.frontFace = wgpu::FrontFace::CW;
  desc.primitive.cullMode = cull_mode(config.cullMode);
  desc.depthStencil = &depth;
  // WebGPU accepts the pipeline only in a pass with the same sample count and attachment formats.
  desc.multisample.count = config.sampleCount;
  desc.multisample.mask = 0xFFFFFFFF;
  desc.fragment = &fragment;
  return targets.device.CreateRenderPipeline(&desc);
}

wgpu::RenderPipeline gx_create_pipeline(const void* record) {
  PipelineConfig config;
  // Copied out rather than cast, so the record needs no particular alignment.
  std::memcpy(&config, record, sizeof(config));
  const gpu::GraphicsConfig& graphics = gpu::graphics_config();
  return gx_create_pipeline(
      config, {gpu::device(), gpu::instance(), graphics.surface_config.format, graphics.depth_format,
               gx_pipeline_layout(), gpu::capabilities().core_features_and_limits});
}

void gx_execute_draw(const gfx::DrawCommand& draw, const wgpu::RenderPassEncoder& pass, uint32_t, uint32_t) {
  const GxDrawData& d = *draw.as<GxDrawData>();
  // Without a bound pipeline nothing may be drawn, so the draw is counted as skipped and leaves
  // before it touches other pass state.
  if (!gfx::bind_pipeline(d.pipeline, pass)) {
    gfx::count_draw_without_pipeline();
    return;
  }
  const gfx::SharedBuffers& shared = gfx::shared_buffers();
  const uint32_t offset = d.uniforms.offset;
  // The uniform group is shared between draws; the dynamic offset alone selects this draw's block.
  pass.SetBindGroup(1, shared.uniform_group, 1, &offset);
  // Handle 0, or a handle whose lookup finds no group, leaves group 2 as the pass has it.
  if (d.bind_group != 0)
    if (const wgpu::BindGroup group = gfx::lookup_bind_group(d.bind_group)) pass.SetBindGroup(2, group);
  if (d.dst_alpha != kDstAlphaOff) {
    // A value of 128 gives 128 / 255, about 0.502. The colour parts can stay zero because
    // colour_blend never uses the Constant factor.
    const wgpu::Color constant{0.0, 0.0, 0.0, double(d.dst_alpha & 0xFF) / 255.0};
    pass.SetBlendConstant(&constant);
  }
  // An index count of zero marks a draw without indices. No vertex buffer is bound in either
  // branch, and the pipeline declares none, so the shader works from the vertex index and its bind
  // groups.
  if (d.index_count != 0) {
    pass.SetIndexBuffer(shared.buffers[size_t(gfx::Slice::Indices)], wgpu::IndexFormat::Uint16,
                        d.indices.offset, d.indices.size);
    pass.DrawIndexed(d.index_count, d.instance_count, 0, 0, 0);
  } else {
    pass.Draw(d.vertex_count, d.instance_count, 0, 0);
  }
}

void gx_pipelines_install() {
  // The name is overloaded; the cache's slot takes the overload with the untyped record.
  gfx::set_pipeline_creator(gfx::ShaderType::Gx, gx_create_pipeline, gx_pipeline_config_valid);
  gfx::FrameHooks& hooks = gfx::frame_hooks();
  hooks.execute_draw[size_t(gfx::ShaderType::Gx)] = execute_gx_command;
  hooks.empty_texture_bind_group = empty_texture_bind_group;
  hooks.forget_staged_arrays = gx_forget_staged_arrays;
}

}  // namespace vantor::gx
