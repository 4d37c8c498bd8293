// The gx-plan worker threads' body: claims published ring slots in any order,
// plans the draw slots among them and marks every claimed slot planned for
// the main loop, which consumes them in ring order.
#pragma once

#include <atomic>

#include "gx_runtime/plan/layout/draw_plan.h"

// Runs until `stop` is set (by the thread that stops the workers, after the
// last slot was consumed; it then wakes them with ring_plan_workers_wake_all).
// `gaps` is this worker's own counter record. Returns 0.
int gx_plan_worker(GapCounter* gaps, const std::atomic<bool>* stop);
