// The state of the completion-callback queue and of the callback being
// delivered into the guest, shared by the queue's functions, the dispatcher
// (which advances a delivery at the 0x7FFF0000 sentinel) and the 'HLE '
// quick-state block. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct CompletionCallback {
  uint32_t function;  // guest address of the callback
  int32_t channel;    // r3
  int32_t result;     // r4
};
static_assert(sizeof(CompletionCallback) == 12);
static_assert(offsetof(CompletionCallback, channel) == 4);
static_assert(offsetof(CompletionCallback, result) == 8);

// Why a queued callback may be held back; not saved in quick states.
struct CompletionHold {
  uint32_t requesting_thread;  // guest thread current at the enqueue; 0 none
  uint32_t sightings;          // 0..64
  uint64_t queue_time_ns;
  uint64_t queue_dispatch;
  // 1 for a memory-card callback (queued without a Machine); a card mount
  // clears those and keeps the disc's. Zero after a quick-state load, so a
  // restored entry is never dropped by a later clear.
  uint8_t card = 0;
};

inline constexpr uint32_t COMPLETION_QUEUE_SIZE = 32;

struct CompletionQueue {
  CompletionCallback entries[COMPLETION_QUEUE_SIZE];
  CompletionHold holds[COMPLETION_QUEUE_SIZE];
  uint32_t head;   // 0..31
  uint32_t count;  // 0..32
};
extern CompletionQueue completion_queue;

// The delivery in flight: step 1..4 is the next thing the 0x7FFF0000
// sentinel does; 0 idle.
struct CallbackInjection {
  uint32_t step;
  uint32_t saved_context;  // guest address of the interrupted thread's context
  uint32_t callback;
  int32_t channel;
  int32_t result;
  uint8_t in_progress;
};
extern CallbackInjection callback_injection;

// Callbacks queued while the co-op world's Tome-copy turn runs; the turn runs
// them itself, in order, after each of its guest calls.
struct TomeCopyCallbacks {
  CompletionCallback entries[COMPLETION_QUEUE_SIZE];
  uint32_t count;
};
extern TomeCopyCallbacks tome_copy_callbacks;
