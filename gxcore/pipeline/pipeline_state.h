// The fixed-function parts of a GXCore render pipeline worked out from its
// record: depth compare and writes, colour write mask, blend state, cull mode
// and the vertex attributes the generated vertex stage reads. The pipeline
// creation assembles them; the draw submission asks whether a draw is culled
// whole.
#pragma once

#include "gxcore/config/pipeline_config.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantor::gfx::gxcore {

// The vertex record every GXCore pipeline reads, 156 bytes a vertex.
inline constexpr uint32_t kVertexStride = 156;

// The depth range is reversed (near 1, far 0), so the GX compares flip.
wgpu::CompareFunction gxcore_depth_compare(const PipelineConfig& config);
bool gxcore_depth_writes(const PipelineConfig& config);
wgpu::ColorWriteMask gxcore_color_write_mask(const PipelineConfig& config);

// Dual-source blending needs both the destination-alpha form and the
// device's feature; without the feature the shader writes one output.
bool gxcore_dual_source(const PipelineConfig& config, bool device_has_dual_source);
wgpu::BlendFactor gxcore_blend_factor(uint8_t gx_factor, bool destination, bool dual_source);
std::optional<wgpu::BlendState> gxcore_blend_state(const PipelineConfig& config, bool device_has_dual_source);

// GX cull mode 3 drops every triangle: the pipeline culls nothing and the
// submission skips the draw instead.
wgpu::CullMode gxcore_cull_mode(const PipelineConfig& config, bool no_cull_setting);
bool gxcore_cull_drops_all(const PipelineConfig& config);
// DOL_GXCORE_NOCULL: only its presence counts. Read once.
bool gxcore_no_cull();

std::vector<wgpu::VertexAttribute> gxcore_vertex_attributes(const ShaderConfig& config);

}  // namespace vantor::gfx::gxcore
