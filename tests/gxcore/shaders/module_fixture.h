// Builds a GXCore render pipeline from a generated module on the software
// GPU with the bind group layouts the pipelines use (vertex uniforms at
// group 1, pixel constants at 2 for full TEV, textures after them), so a
// module that does not compile or does not fit its layout counts as a device
// error.
#pragma once

#include "gx_runtime/plan/layout/uniform_blocks.h"
#include "gxcore/pipeline/layouts.h"
#include "gxcore/pipeline/pipeline_state.h"
#include "gxcore/shaders/shader_source.h"
#include "tests/support/gpu_fixture.h"

#include <bit>
#include <vector>

namespace gxcore_test {

// The sizes come from the C++ structs, so the minimum binding sizes below follow any change to
// those structs.
inline constexpr uint64_t kVertexConstantsSize = sizeof(vantor::gfx::gxcore::VertexShaderConstants);
inline constexpr uint64_t kSharedConstantsSize = sizeof(vantor::gfx::gxcore::VertexSharedConstants);
inline constexpr uint64_t kPixelConstantsSize = sizeof(vantor::gfx::gxcore::PixelShaderConstants);

// `textures` stays null unless the config is textured. `pixel` is always created, but enters
// `pipeline` only for full TEV.
struct ModuleLayouts {
  wgpu::BindGroupLayout statics, vertex, pixel, textures;
  wgpu::PipelineLayout pipeline;
};

// `entries` is taken by value, so the pointer in the descriptor stays valid through the call. An
// empty list gives a layout without bindings.
inline wgpu::BindGroupLayout uniform_layout(const wgpu::Device& device,
                                            std::vector<wgpu::BindGroupLayoutEntry> entries) {
  wgpu::BindGroupLayoutDescriptor desc{.entryCount = entries.size(), .entries = entries.data()};
  return device.CreateBindGroupLayout(&desc);
}

inline wgpu::BindGroupLayoutEntry uniform_entry(uint32_t binding, uint64_t size) {
  wgpu::BindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment;
  e.buffer.type = wgpu::BufferBindingType::Uniform;
  e.buffer.hasDynamicOffset = true;
  // With a nonzero minimum, pipeline creation checks the size the module's uniform variable needs
  // against it, so a WGSL struct that outgrows its C++ counterpart raises a validation error.
  e.buffer.minBindingSize = size;
  return e;
}

// With fewer than two maps in use the mask becomes 1, since a lone map binds at slot 0 whatever
// its number: map 5 alone (0x20) gives 1, while maps 3 and 5 (0x28) keep their mask.
inline uint8_t layout_mask(const vantor::gfx::gxcore::ShaderConfig& config) {
  const uint8_t mask = vantor::gfx::gxcore::gxcore_texture_map_mask(config);
  return std::popcount(mask) < 2 ? 1 : mask;
}

inline ModuleLayouts module_layouts(const wgpu::Device& device,
                                    const vantor::gfx::gxcore::ShaderConfig& config) {
  ModuleLayouts l;
  l.statics = uniform_layout(device, {});
  l.vertex = uniform_layout(device,
                            {uniform_entry(0, kVertexConstantsSize), uniform_entry(1, kSharedConstantsSize)});
  l.pixel = uniform_layout(device, {uniform_entry(0, kPixelConstantsSize)});
  // A layout's position in this vector is its group index. The empty `statics` layout holds index
  // 0 so that `vertex` lands at 1; textures land at 3 after the pixel constants, or at 2 without
  // them.
  std::vector<wgpu::BindGroupLayout> groups = {l.statics, l.vertex};
  if (config.full_tev) groups.push_back(l.pixel);
  if (config.textured) {
    l.textures = vantor::gfx::gxcore::gxcore_texture_layout(device, layout_mask(config));
    groups.push_back(l.textures);
  }
  wgpu::PipelineLayoutDescriptor desc{.bindGroupLayoutCount = groups.size(),
                                      .bindGroupLayouts = groups.data()};
  l.pipeline = device.CreatePipelineLayout(&desc);
  return l;
}

// The pipeline for `config` drawing into one RGBA8 target with a depth
// buffer; `errors` counts the validation and internal errors its creation
// raised.
inline wgpu::RenderPipeline module_pipeline(Gpu& g, const vantor::gfx::gxcore::ShaderConfig& config,
                                            const std::string& code, const ModuleLayouts& layouts,
                                            int& errors) {
  using namespace vantor::gfx::gxcore;
  // Both scopes open before the module is made, so that compile errors are caught along with
  // pipeline errors. Scopes form a stack: Validation is popped first, then Internal.
  g.device.PushErrorScope(wgpu::ErrorFilter::Internal);
  g.device.PushErrorScope(wgpu::ErrorFilter::Validation);
  const wgpu::ShaderModule module = make_module(code, g.device);
  const PipelineConfig record = make_pipeline_config(config, 1);
  const auto blend = gxcore_blend_state(record, g.dual_source);
  // The target points into `blend`, which therefore has to outlive the CreateRenderPipeline call;
  // null turns blending off.
  wgpu::ColorTargetState colour{.format = wgpu::TextureFormat::RGBA8Unorm,
                                .blend = blend ? &*blend : nullptr};
  wgpu::FragmentState fragment{
      .module = module, .entryPoint = "fs_main", .targetCount = 1, .targets = &colour};
  wgpu::DepthStencilState depth{.format = wgpu::TextureFormat::Depth32Float,
                                .depthWriteEnabled = wgpu::OptionalBool::True,
                                .depthCompare = wgpu::CompareFunction::Always};
  // `buffer` keeps a pointer into this vector, so it must stay alive and unresized until the
  // pipeline is created.
  const std::vector<wgpu::VertexAttribute> attributes = gxcore_vertex_attributes(config);
  wgpu::VertexBufferLayout buffer{
      .stepMode = wgpu::VertexStepMode::Vertex,
      .arrayStride = kVertexStride,
      .attributeCount = attributes.size(),
      .attributes = attributes.data(),
  };
  wgpu::RenderPipelineDescriptor desc{};
  desc.label = "GXCore Pipeline";
  // An explicit layout makes creation check the module's bindings against it; an automatic one
  // would be derived from the module and hide a mismatch.
  desc.layout = layouts.pipeline;
  desc.vertex.module = module;
  desc.vertex.entryPoint = "vs_main";
  desc.vertex.bufferCount = 1;
  desc.vertex.buffers = &buffer;
  desc.fragment = &fragment;
  desc.depthStencil = &depth;
  wgpu::RenderPipeline pipeline = g.device.CreateRenderPipeline(&desc);
  errors = 0;
  // One pop for each push above. The callback writes to `errors` by reference, so each pop is
  // waited for before the function returns. A scope reports just its first error, which limits the
  // count to 2.
  for (int scope = 0; scope < 2; ++scope) {
    wait(g.instance, g.device.PopErrorScope(wgpu::CallbackMode::WaitAnyOnly, [&](wgpu::PopErrorScopeStatus,
                                                                                 wgpu::ErrorType type,
                                                                                 wgpu::StringView message) {
      if (type == wgpu::ErrorType::NoError) return;
      // A StringView need not end in a null byte, so the length is passed explicitly.
      std::fprintf(stderr, "pipeline error: %.*s\n", static_cast<int>(message.length), message.data);
      ++errors;
    }));
  }
  // A failed creation can still return a non-null, invalid pipeline object, so callers need to
  // check `errors` too.
  return pipeline;
}

}  // namespace gxcore_test
