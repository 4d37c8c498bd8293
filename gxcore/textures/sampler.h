// The WebGPU sampler of a texture map, from the sampler state the planner
// decoded out of the map's mode registers. The draw submission hands the
// description to the renderer's sampler cache.
#pragma once

#include "gx_runtime/plan/layout/draw_texture.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>

namespace vantor::gfx::gxcore {

// `max_anisotropy` is the renderer's setting (below 2: no anisotropy).
wgpu::SamplerDescriptor gxcore_sampler_descriptor(const SamplerState& state, uint16_t max_anisotropy);
// The same with the setting of the running renderer.
wgpu::SamplerDescriptor gxcore_sampler_descriptor(const SamplerState& state);

// A texture with mips of its own (a pack picture) is sampled over all of
// them, trilinear, and as sharp as the renderer allows when it magnifies
// linearly.
SamplerState gxcore_sampler_for_mips(SamplerState state, uint32_t mip_count);

}  // namespace vantor::gfx::gxcore
