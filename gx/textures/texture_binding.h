// The GX layer's shared GPU objects and the texture side of its draws: the
// sampler of a map from its mode registers, the 16-entry texture bind group
// a draw carries, the empty texture bound where a map has none, and the
// pipeline layout every GX pipeline is built with. `gx_initialize` and
// `gx_shutdown` run in the renderer core's graphics start-up and shutdown
// (main thread, render worker idle); the rest on the main thread inside the
// command processor's draws, except the layout and the empty bind group,
// which the pipeline builder and the render worker read.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <cstdint>

#include "gx/processor/layer_calls.h"
#include "gx/shader/shader_info.h"
#include "gx/state/gx_state.h"

namespace vantor::gx {

// The sampler a binding's texture is drawn with. Wrap mode 3 means nothing:
// fatal for a host-built draw, clamped (one warning) for the guest's.
wgpu::SamplerDescriptor gx_sampler_descriptor(const TextureBinding& binding, DrawOrigin origin);

// The bind group id of the draw's textures; 0 when the shader samples none.
uint64_t gx_texture_bind_group(const ShaderInfo& info, DrawOrigin origin);

// Start-up: "GX Texture Bind Group Layout", the default sampler, the 1 x 1
// empty texture, "GX Empty Texture Bind Group" and "GX Pipeline Layout"
// (the renderer core's bind group layouts 0 and 1, then the texture
// layout), on the renderer's device or on a given one (tests; without a
// device only the samplers' anisotropy is set).
void gx_initialize();
void gx_initialize(const wgpu::Device& device, const wgpu::BindGroupLayout& group0,
                   const wgpu::BindGroupLayout& group1, uint16_t max_anisotropy);
// Releases them and every cached texture, and resets the texture state.
void gx_shutdown();

const wgpu::PipelineLayout& gx_pipeline_layout();
// Null before start-up.
const wgpu::BindGroup* gx_empty_texture_bind_group();

}  // namespace vantor::gx
