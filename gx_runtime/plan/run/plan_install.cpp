// The planner's functions behind the GX threads' plan table.
#include "gx_runtime/plan/run/plan_install.h"

#include <atomic>

#include "gx_runtime/plan/run/plan_worker.h"
#include "gx_runtime/plan/steps/planner.h"
#include "gx_runtime/ring/frame_ring.h"
#include "gx_runtime/threads/gx_threads.h"

namespace {

std::atomic<bool> workers_stop{false};  // set by the main thread, read by the workers

void worker(GapCounter* gaps) { gx_plan_worker(gaps, &workers_stop); }

void stop_workers() {
  workers_stop.store(true);
  ring_plan_workers_wake_all();
}

void reset_workers() { workers_stop.store(false); }

}  // namespace

void gx_plan_install_planner() {
  const GxPlanHooks hooks{plan_ring_slot, gxcore_plan_sync, plan_finish_in_order,
                          worker,         stop_workers,     reset_workers};
  gx_plan_install(&hooks);
}
