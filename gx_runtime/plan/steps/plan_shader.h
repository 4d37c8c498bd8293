// The shader record of a draw from its BP registers and the XF values its
// draw carries: texture-coordinate generators, vertex attribute presence,
// colour channels and lighting modes, TEV stages, indirect stages and the
// alpha test. Pure; called by every plan thread.
#pragma once

#include <cstdint>

#include "gx_runtime/frontend/draw_xf.h"
#include "gx_runtime/plan/layout/draw_plan.h"
#include "gx_runtime/sink/consuming_sink.h"
#include "gx_runtime/sink/gxcore_sink.h"

namespace gxruntime::plan {

// An XF register of 0x1009-0x1012 or 0x1018-0x1057 from a raw block; false
// (and 0) when it was never written or lies outside those ranges.
bool xf_register(const XfRawBlock& xf, uint32_t address, uint32_t* value);

// The generator, vertex, channel, lighting-mode, TEV and indirect fields of
// `config`, which holds the template.
void plan_shader_config(const gxruntime::gxcore::GxCoreState& s, const XfRawBlock& xf, const VertexWalk& walk,
                        const DrawRecord& record, ShaderConfig& config, GapCounter* gaps);

// True when the channel's control was written and its colour or alpha part
// is lit or takes its material from the register.
bool plan_channel_lit(const ShaderConfig& config, uint32_t channel);

inline constexpr uint32_t NEEDS_NORMAL = 1;
inline constexpr uint32_t NEEDS_TANGENT = 2;
inline constexpr uint32_t NEEDS_BINORMAL = 4;
// The vectors a draw takes from the carried state because its vertices lack
// them.
uint32_t gxcore_normal_needs(const ShaderConfig& config);

// The texture maps the draw samples: those of the TEV stages with texturing
// on and of the indirect stages in use; map 0 alone without a TEV
// configuration or when no stage samples.
uint32_t gxcore_used_texmaps(const ShaderConfig& config);

}  // namespace gxruntime::plan
