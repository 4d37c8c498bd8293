// The bind group layouts GXCore pipelines share: the texture layout of each
// texture mask (two entries per map: texture at 2m, sampler at 2m + 1).
// Layouts are made on first use by whichever thread builds a pipeline (the
// main thread, the pipeline builder) and are kept to shutdown; the cache is
// guarded by one mutex so each is created once.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <cstdint>

namespace vantor::gfx::gxcore {

// Mask 0 is taken as map 0 alone: every textured pipeline binds 0 and 1.
wgpu::BindGroupLayout gxcore_texture_layout(const wgpu::Device& device, uint8_t mask);
// Drops the cached layouts (device loss, shutdown, tests).
void reset_gxcore_layouts();
uint32_t gxcore_texture_layout_count();

}  // namespace vantor::gfx::gxcore
