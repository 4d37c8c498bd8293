// The GX runtime's timing counters (DOL_GX_TIME): where the decode side, the
// plan workers and the main loop spend their time, and the three lines the
// frame end prints per present. Every counter is a relaxed atomic, so any
// thread may add while the presenting thread takes them. Nothing is timed
// while the switch is off.
#pragma once

#include <cstdint>

// Read once at start-up (main thread, before the threads start).
void gx_timing_configure(bool on);
bool gx_timing_on();
uint64_t gx_timing_now_ns();

enum GxTimeTotal : uint32_t {
  TIME_DECODE,       // GX bytes through the front end
  TIME_PLAN,         // draws the main thread planned itself
  TIME_WORKER_PLAN,  // draws the plan workers planned
  TIME_SUBMIT,       // draw submission
  TIME_PLAN_WAIT,    // the main thread waiting for a worker's plan
  TIME_NEXT,         // the main loop taking the next slot
  TIME_PRE,          // the main loop's claim and plan before a slot runs
  TIME_RELEASE,      // the main loop handing a slot back
  TIME_TOTALS,
};
void gx_time_add(GxTimeTotal total, uint64_t ns);

// What the main loop ran, by slot kind.
enum GxItemKind : uint32_t { ITEM_DRAW, ITEM_COPY, ITEM_PRESENT, ITEM_OTHER, ITEM_KINDS };
void gx_time_item(GxItemKind kind, uint64_t ns);

// The duration of the last present call (main thread).
void gx_time_set_present(uint64_t ns);

// Running totals kept elsewhere that the "[gx-time]" line shows as increases.
struct GxTimeSources {
  uint64_t frame_wait_ns;  // the game thread at frame ends
  uint64_t idle_ns;        // the main thread waiting for slots
  uint64_t ring_full_ns;   // the producer waiting for ring space
  uint64_t pace_ns;        // the last pacing sleep
  uint64_t latency_ns;     // the last pacing lateness
  uint64_t xfb_locks;
  uint64_t state_changes;
};

// The "[gx-items]", "[gx-upload]" (with statistics), "[gx-main]" and
// "[gx-time]" lines of present `frame` at `now_ns`; zeroes what they
// printed. `stats` is the renderer's nine statistics, or null.
void gx_timing_log(uint64_t frame, const uint32_t* stats, const GxTimeSources& sources, uint64_t now_ns);
// Back to the start-up state (tests).
void gx_timing_reset();
