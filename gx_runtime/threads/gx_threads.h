// The GX threads: the game thread that runs the guest, the decode thread,
// the plan workers, and the main thread's submit and present loop that
// consumes the frame ring in order. Started and joined by gx_threads_start
// (gx_runtime.h) on the main thread.
#pragma once

#include <cstdint>

#include "gx_runtime/plan/layout/draw_plan.h"
#include "gx_runtime/sink/efb_copy_record.h"

struct RingSlot;
struct DrawRecord;
namespace gxruntime::gxcore {
struct GxCoreState;
}

// Whether the GX threads run (the threaded mode). The dispatcher and the
// write-gather pipe ask it on the game thread.
bool gx_threads_running();

// The draw planner's side, filled by the planner at start-up. Empty slots:
// every draw is valid as decoded and there are no plan workers.
struct GxPlanHooks {
  // Plans a draw slot on the calling thread with that thread's counters.
  void (*plan_slot)(RingSlot* slot, GapCounter* gaps);
  // Plans one draw at once (the single-threaded mode: the render sink's
  // planner, with the sink's counters and running state).
  void (*plan_draw)(const gxruntime::gxcore::GxCoreState& state, const DrawRecord& record, GapCounter* gaps,
                    NbtState* nbt, ZFreezePlane* zfreeze, DrawPlan* plan);
  // The in-order half of a plan, on the main thread, with its counters.
  void (*finish_in_order)(DrawPlan* plan, GapCounter* gaps);
  // A plan worker's body until the stop flag is raised.
  void (*worker)(GapCounter* gaps);
  void (*stop_workers)();
  void (*reset_workers)();
};
void gx_plan_install(const GxPlanHooks* hooks);
class HookCensus;
// The live slots by name, for the census of program entry.
void gx_plan_hooks_census(HookCensus& census);
const GxPlanHooks& gx_plan_hooks();

// The plan worker count for `cores` logical cores and the DOL_GX_PLAN_WORKERS
// text (null: unset): 0 to 8.
int32_t gx_plan_worker_count_for(uint32_t cores, const char* override_text);
// The draw-join limit for the DOL_GX_JOIN_VERTS text (null: unset).
uint32_t gx_join_limit_for(const char* text);
// Whether the settings ask for the single-threaded mode.
bool gx_single_threaded_for(const char* thread_text, const char* core_text, bool renderer_up,
                            bool frontend_active, bool trace_armed);

// The main thread's loop over the ring until the stop slot.
void gx_main_loop();

// What the main loop counted.
struct GxMainLoopCounts {
  uint64_t draws_submitted;
  uint64_t draws_rejected;
  uint64_t copies;
  uint64_t presents;
  uint64_t closures;
  uint64_t main_planned;  // draws the main thread planned itself
};
GxMainLoopCounts gx_main_loop_counts();
void gx_main_loop_reset_counts();

// Called by the main loop after each presented frame.
using GxFrameTick = void (*)();
void gx_main_loop_set_frame_tick(GxFrameTick tick);

// Plan workers started by the last gx_threads_start.
int32_t gx_plan_workers_started();

// The single-threaded mode's callbacks of the render sink (installed by the
// runtime's start-up, and again when the threads end): a planned draw
// submitted and counted as the main loop counts its draws, a copy carried
// out at once.
void gx_submit_planned_draw(const DrawRecord* record, DrawPlan* plan, void* user);
void gx_execute_copy_direct(const EfbCopyRecord* record, void* user);

// Every planner counter record summed: the main thread's, the sink's (the
// single-threaded mode's) and every worker's. Any thread, at any time: the
// counts are read as they stand.
GapCounter gxcore_gap_totals();
// Publishes the counters of what the renderer ignored or defaulted into the
// gap registry (the gxcore path only), with the skipped plans and the draws
// the renderer rejected; a kind whose sum is 0 records nothing. After the
// threads ended.
void gxcore_report_gaps();
// A new run reports again (start-up of the threads, tests).
void gxcore_report_gaps_rearm();
