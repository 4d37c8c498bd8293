// The program's shadows unit on the renderer's device, as the renderer
// core's frame hooks call it (render worker): the view the frame end
// encodes, the block moved into that view's camera, the caster pass and its
// tiles, the mask, the air, the probe's dump, output and maps, and the
// release of its GPU objects before the device goes. The lighting blocks
// travel as the gxcore renderer's bytes.
#pragma once

#include "gfx/frame/packet.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <span>
#include <vector>

namespace vantor::post {

// -1 the whole frame, else the split view being encoded.
int32_t shadow_current_view();
void shadow_set_current_view(int32_t view);
// The block as the output being encoded sees it (bytes that are no block
// are handed on as they are).
void shadow_view_lighting(std::vector<uint8_t>* out, const std::vector<uint8_t>& block);
void shadow_encode_casters(wgpu::RenderPassEncoder* atlas, const wgpu::CommandEncoder& encoder,
                           const std::vector<uint8_t>& block);
void shadow_set_tile(const wgpu::RenderPassEncoder& atlas, const std::vector<uint8_t>& block, uint32_t tile);
void shadow_encode_mask(const wgpu::CommandEncoder& encoder, const std::vector<uint8_t>& block,
                        const gfx::RenderPass& pass);
void volumetric_encode(const wgpu::CommandEncoder& encoder, const std::vector<uint8_t>& block,
                       const gfx::RenderPass& pass);
void shadow_probe_dump(const wgpu::CommandEncoder& encoder, const std::vector<uint8_t>& block);
void shadow_probe_set_output(uint64_t frame, int32_t kind, int32_t view, float phase,
                             std::span<const uint8_t> uniforms);
void shadow_probe_start_maps(const wgpu::CommandEncoder& handed_on);
void shadows_shutdown();

}  // namespace vantor::post
