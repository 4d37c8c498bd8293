// The queue of SDK completion callbacks and their delivery into the guest.
// The memory-card and disc functions finish on the host at once, inside the
// call; the game expects the callback later, from an interrupt, once the
// calling thread has gone to wait for it. The queue holds a callback back
// while the thread that asked for it still runs (64 sightings or one second)
// and then delivers the oldest one between blocks the way the guest OS runs
// an interrupt handler: interrupted context saved, scheduler off around the
// callback, a reschedule, the interrupted context reloaded.
//
// Game thread only.
#pragma once

#include <cstdint>

struct Machine;

// Queues {function, r3, r4}. `m` is the disc functions' Machine (its current
// thread holds the callback back); the card functions pass none. A function
// of 0 queues nothing and answers true. False when the ring (or the Tome-copy
// list during that turn) is full: nothing changes.
bool completion_enqueue(Machine* m, uint32_t function, int32_t first, int32_t second);

// For a function that must not lose its callback (the disc's): true when
// the ring is full, in which case it has left the guest at the function's
// entry (PC unchanged, the dispatcher told not to return), so that the call
// is made again once a delivery has made room. The caller then returns at
// once without doing its work.
bool completion_wait_for_room(Machine* m);

// After a quick-state load: every callback the state left queued is held
// back again as if queued now, by the thread current now (none while
// interrupts are off), at this clock and dispatch count.
void completion_restamp(Machine* m);

// Forgets the queued memory-card callbacks (a card was mounted or both were
// unmounted); disc callbacks stay queued in their order.
void completion_clear();

// Called by the run loop before every block's dispatch, through the hook
// layer's services table. True when it started a delivery (it changed the PC and LR).
bool hle_deliver_callback(Machine* m);

// Runs the callbacks queued during the Tome-copy turn, oldest first, each to
// its return; at most 4096 per drain. Called by the turn after each of its
// guest calls.
void completion_drain_tome_copy(Machine* m);

// Where the hold-back reads the time; tests put their own clock here.
struct CompletionClock {
  uint64_t (*now_ns)();  // monotonic nanoseconds
  bool (*wall_clock)();  // guest time follows the wall clock
};
// Null restores the host's clock.
void completion_set_clock(const CompletionClock* clock);
