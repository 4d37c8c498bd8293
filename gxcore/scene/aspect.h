// The aspect vote, the horizontal squeeze of draws for wide outputs and the
// shift of centred 2D layers towards the screen edges. The frame presenter
// takes the vote and sets the scale; the draw submission asks for each draw's
// scale and shift. Main thread only.
#pragma once

#include <cstdint>

#include "gx_runtime/plan/layout/draw_plan.h"
#include "gxcore/scene/draw_facts.h"

namespace vantor::gfx::gxcore {

inline constexpr uint32_t kEdgeRows = 72;  // rows of 8 EFB lines

// Once per frame end: 1 when the frame's perspective draws lean to 16:9, -1
// when they lean to 4:3 (ties too), 0 with fewer than 32 votes. Resets the
// counts and moves this frame's row table into the previous one.
int32_t gxcore_take_aspect_vote();
void gxcore_set_aspect_scale(float scale);
float gxcore_aspect_scale();
void gxcore_set_edge_shift_enabled(bool on);
bool gxcore_edge_shift_enabled();  // on from start-up
// Counts a perspective draw's projection ratio into the vote.
void gxcore_count_aspect_vote(const DrawPlan& plan, const DrawFacts& facts);

float gxcore_draw_aspect_scale(const DrawPlan& plan, const DrawFacts& facts);
float gxcore_draw_edge_shift(const DrawPlan& plan, const DrawFacts& facts, float draw_scale);
// Clip-space x range of the draw's vertices through row 0 of its position
// matrix; false without vertices.
bool gxcore_draw_ndc_x_range(const DrawPlan& plan, float& min_x, float& max_x);

// Back to the start-up state (tests).
void gxcore_reset_aspect_state();

}  // namespace vantor::gfx::gxcore
