// The plan's vertex constants that come from the XF state (position and
// normal rows, channel colours, generator matrices), its textures, samplers
// and TMEM use, and the texture sizes of the pixel constants. Pure; called by
// every plan thread.
#pragma once

#include <cstdint>

#include "gx_runtime/frontend/draw_xf.h"
#include "gx_runtime/plan/layout/draw_plan.h"
#include "gx_runtime/sink/consuming_sink.h"
#include "gx_runtime/sink/gxcore_sink.h"

namespace gxruntime::plan {

// Row r of the XF matrix memory: rows 0-29 are valid when their whole
// position matrix was written, rows 30-62 when all four words were; rows
// above 62 are zero and invalid.
bool xf_matrix_row(const XfRawBlock& xf, const gxruntime::vantor_recomp::XfUniform& uniform,
                   uint32_t complete_matrix_mask, uint32_t row, float out[4]);

// Position and normal rows, channel colours, generator matrices and the
// post-matrix check, into the plan's vertex constants.
void plan_xf_constants(const XfRawBlock& xf, const gxruntime::vantor_recomp::XfUniform& uniform,
                       const DrawRecord& record, DrawPlan* plan, GapCounter* gaps);

// Used maps, the single texture and its sampler, per-map samplers and TMEM
// layouts, and the per-map texture records of a textured draw.
void plan_textures(const gxruntime::gxcore::GxCoreState& s, const DrawRecord& record, DrawPlan* plan,
                   GapCounter* gaps);

// Texture sizes in texels of each map the planning wrote a texture for
// into the pixel constants (1 x 1 for a texture without a size); the other
// maps keep the sizes the constants hold (the planner's 1 x 1).
void plan_texture_sizes(DrawPlan* plan);

}  // namespace gxruntime::plan
