// The draw planner: turns one decoded draw (its register snapshot and draw
// record) into a DrawPlan the renderer submits without looking at GX state
// again. Runs on the plan workers, out of order, and on the main thread in
// the synchronous set-up; what depends on draw order is left to
// gxcore_plan_fixup on the main thread.
#pragma once

#include "gx_runtime/plan/layout/draw_plan.h"
#include "gx_runtime/sink/consuming_sink.h"
#include "gx_runtime/sink/gxcore_sink.h"

struct RingSlot;

// The rejection reasons, in the order they are checked.
inline constexpr const char* PLAN_REJECT_CULL_ALL = "cull-all state";
inline constexpr const char* PLAN_REJECT_NO_VCD = "VCD/VAT not yet seen";
inline constexpr const char* PLAN_REJECT_NO_PROJECTION = "projection never captured";
inline constexpr const char* PLAN_REJECT_NO_PAYLOAD = "draw carried no payload";
inline constexpr const char* PLAN_REJECT_GENMODE_CULL = "genMode culls all";
inline constexpr const char* PLAN_REJECT_WALK = "VCD/VAT walk underivable";
inline constexpr const char* PLAN_REJECT_STRIDE = "walk stride != frontend stride";
inline constexpr const char* PLAN_REJECT_TOPOLOGY = "unknown primitive topology";
// The vertex decode's own texts come after these, in the order its checks meet
// them: "indexed attr has no resolved array", "indexed element outside
// resolved array", "payload overrun"; then the line and point expansion's.
inline constexpr const char* PLAN_REJECT_LINE_POINT = "line/point expansion empty";

// Plans into a freshly reset plan. `nbt` and `zfreeze` are the running state
// of the synchronous path; with `defer` the order-dependent parts become
// requests for gxcore_plan_fixup instead.
void gxcore_plan_new(const gxruntime::gxcore::GxCoreState& state, DrawPlan* plan, const DrawRecord& record,
                     GapCounter* gaps, NbtState* nbt, ZFreezePlane* zfreeze, bool defer);
// The same on a reused plan (a ring slot's).
void gxcore_plan_draw(const gxruntime::gxcore::GxCoreState& state, DrawPlan* plan, const DrawRecord& record,
                      GapCounter* gaps, NbtState* nbt, ZFreezePlane* zfreeze, bool defer);
// How many vertex walks this thread derived (its cache missed).
uint64_t plan_walk_derivations();
// Main thread, once per draw slot in ring order, before submission.
void gxcore_plan_fixup(DrawPlan* plan, NbtState* nbt, ZFreezePlane* zfreeze, GapCounter* gaps);

// The GxCoreSink's synchronous planner hook: plans at once, in draw order,
// with the sink's counters and running state.
void gxcore_plan_sync(const gxruntime::gxcore::GxCoreState& state, const DrawRecord& record, GapCounter* gaps,
                      NbtState* nbt, ZFreezePlane* zfreeze, DrawPlan* plan);

// Forgets the normal/binormal/tangent and z-freeze state carried from one
// draw to the next (a quick state's GX state is loaded). Main thread.
void plan_reset_carried_state();

// Plans one draw slot with deferred completion and computes the plan keys.
void plan_ring_slot(RingSlot* slot, GapCounter* gaps);
// The three plan keys of a planned plan (all 0 when it was rejected).
void plan_compute_keys(DrawPlan* plan);
// Main thread, right before submission: the in-order completion against the
// main thread's running state, counted in its record `gaps`, then the keys
// it affects.
void plan_finish_in_order(DrawPlan* plan, GapCounter* gaps);
