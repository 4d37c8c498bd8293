// The gx-plan worker loop; see plan_worker.h.
#include "gx_runtime/plan/run/plan_worker.h"

#include <algorithm>

#include "gx_runtime/plan/steps/planner.h"
#include "gx_runtime/ring/frame_ring.h"
#include "gx_runtime/runtime_signals.h"
#include "gx_runtime/timing/gx_timing.h"

namespace {

// The most slots one claim takes. A worker that finds a backlog takes its
// share of it in one claim rather than one compare-and-exchange on the
// shared index per slot; a short run keeps the main loop, which consumes
// in order, from waiting on the end of a long one.
constexpr uint64_t kMaxRun = 4;

bool work_or_stop(const std::atomic<bool>* stop) {
  return stop->load(std::memory_order_acquire) || ring_claimed() < ring_published();
}

// This worker's share of the `queued` unclaimed slots.
uint64_t run_length(uint64_t queued) {
  const uint64_t planners = static_cast<uint64_t>(std::max(ring_plan_workers(), 1)) + 1;
  return std::clamp<uint64_t>(queued / planners, 1, kMaxRun);
}

}  // namespace

int gx_plan_worker(GapCounter* gaps, const std::atomic<bool>* stop) {
  while (!stop->load(std::memory_order_acquire)) {
    const uint64_t c = ring_claimed();
    const uint64_t published = ring_published();
    if (c >= published) {
      ring_plan_worker_wait([stop] { return work_or_stop(stop); });
      continue;
    }
    const uint64_t run = run_length(published - c);
    if (!ring_try_claim_run(c, run)) continue;
    // More published than this run: a sleeping fellow takes the next, and
    // it wakes the one after, so a burst wakes the workers in a chain
    // instead of one at a time by the publisher.
    if (ring_published() - c > run && ring_plan_workers_sleeping() > 0) ring_plan_worker_wake_one();
    const bool quit = gx_quit_requested.load(std::memory_order_relaxed);
    for (uint64_t i = c; i < c + run; ++i) {
      RingSlot* slot = ring_slot_at(i);
      // While quitting, the main loop drops draws: they need no plan.
      if (slot->type == SLOT_DRAW && !quit) {
        const uint64_t start = gx_timing_on() ? gx_timing_now_ns() : 0;
        plan_ring_slot(slot, gaps);
        if (start != 0) gx_time_add(TIME_WORKER_PLAN, gx_timing_now_ns() - start);
      }
      // Every claimed slot is marked, whatever its type, so the main loop
      // never waits on one; each as soon as it is planned, since the main
      // loop may be waiting on the first.
      slot->state.store(SLOT_PLANNED, std::memory_order_release);
    }
  }
  return 0;
}
