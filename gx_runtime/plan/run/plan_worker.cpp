// The gx-plan worker loop; see plan_worker.h.
#include "gx_runtime/plan/run/plan_worker.h"
#include "gx_runtime/timing/gx_timing.h"

#include <thread>

#include "gx_runtime/plan/steps/planner.h"
#include "gx_runtime/ring/frame_ring.h"
#include "gx_runtime/runtime_signals.h"

namespace {

// Passes spent polling before a worker sleeps; a publish that comes in the
// meantime is taken without a wake-up.
constexpr int kSpinPasses = 256;

bool work_or_stop(const std::atomic<bool>* stop) {
  return stop->load(std::memory_order_acquire) || ring_claimed() < ring_published();
}

void wait_for_work(const std::atomic<bool>* stop) {
  for (int pass = 0; pass < kSpinPasses; ++pass) {
    if (work_or_stop(stop)) return;
    std::this_thread::yield();
  }
  ring_plan_worker_sleep([stop] { return work_or_stop(stop); });
}

}  // namespace

int gx_plan_worker(GapCounter* gaps, const std::atomic<bool>* stop) {
  while (!stop->load(std::memory_order_acquire)) {
    uint64_t c = ring_claimed();
    if (c >= ring_published()) {
      wait_for_work(stop);
      continue;
    }
    if (!ring_try_claim(c)) continue;
    // More published than this one: a sleeping fellow takes the next, and
    // it wakes the one after, so a burst wakes the workers in a chain
    // instead of one at a time by the publisher.
    if (ring_published() - c >= 2 && ring_plan_workers_sleeping() > 0) ring_plan_worker_wake_one();
    RingSlot* slot = ring_slot_at(c);
    // While quitting, the main loop drops draws: they need no plan.
    if (slot->type == SLOT_DRAW && !gx_quit_requested.load(std::memory_order_relaxed)) {
      const uint64_t start = gx_timing_on() ? gx_timing_now_ns() : 0;
      plan_ring_slot(slot, gaps);
      if (start != 0) gx_time_add(TIME_WORKER_PLAN, gx_timing_now_ns() - start);
    }
    // Every claimed slot is marked, whatever its type, so the main loop
    // never waits on one.
    slot->state.store(SLOT_PLANNED, std::memory_order_release);
  }
  return 0;
}
