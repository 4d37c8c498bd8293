// The planner's result for one draw, kept in its ring slot beside the draw
// record and read by the renderer's draw submission. The planner fills it;
// until the planner exists a plan carries only its validity.
#pragma once

#include <cstdint>

struct DrawPlan {
  uint8_t valid = 0;
  const char* rejected = nullptr;  // why the draw cannot be drawn, or null
};

// Counters of what the planner and the sinks ignored or failed on, one
// record per planning thread, summed for the gap report.
struct GapCounter {
  uint64_t efb_copy_ignored = 0;
  uint64_t efb_copies = 0;
  uint64_t xfb_copies = 0;
  uint64_t depth_copies = 0;
};
