// Diagnostic logs that describe a frame's draws, each behind its own
// environment switch (read once): the per-frame draw kinds with their flat
// counts (VANTOR_SHADOW_FRAMEDRAWS), the projection runs and blend counts of
// every 60th frame (VANTOR_GLOW_LOG), and the dump of one frame's draws
// (VANTOR_DRAW_DUMP, VANTOR_DRAW_DUMP_EVERY). Called from the scene
// bookkeeping and, after the pipelines are chosen, from the draw submission.
#pragma once

#include <cstdint>

#include "gx_runtime/plan/layout/draw_plan.h"
#include "gxcore/scene/draw_facts.h"

namespace vantor::gfx::gxcore {

// Before the shadow bookkeeping.
void gxcore_log_frame_draws(const DrawPlan& plan, const DrawFacts& facts, bool flat);
// After the shadow bookkeeping, for draws it kept.
void gxcore_log_glow_runs(const DrawFacts& facts);
// Once the draw's pipelines are chosen: the draw dump and the blend counts.
void gxcore_scene_after_pipelines(const DrawPlan& plan, const DrawFacts& facts, bool glow_pipeline);

// Reads the switches again and forgets all texts and counts (tests).
void gxcore_reset_scene_diagnostics();

}  // namespace vantor::gfx::gxcore
