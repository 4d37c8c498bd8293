// The completion-callback queue: enqueue, the hold-back, the start of a
// delivery, the card clear and the Tome-copy drain. The dispatcher carries a
// started delivery through its four stages at the 0x7FFF0000 sentinel.
#include "sdk/os/completion_queue.h"

#include <cstdio>

#include "machine/boot/guest_symbols.h"
#include "machine/cpu/guest_call.h"
#include "machine/cpu/machine.h"
#include "machine/hle/hooks.h"
#include "machine/hw/interrupts.h"
#include "machine/memory/guest_memory.h"
#include "platform/clock.h"
#include "platform/log_line.h"
#include "sdk/os/completion_state.h"
#include "sdk/upper_hooks.h"

namespace {

// Guest OS words at fixed addresses.
constexpr uint32_t OS_CURRENT_THREAD = 0x800000E4;
constexpr uint32_t THREAD_STATE_OFFSET = 0x2C8;
constexpr uint16_t THREAD_READY = 1;
constexpr uint16_t THREAD_RUNNING = 2;
constexpr uint32_t MSR_EE = 0x8000;

// A thread that keeps running is given its callback after this many
// dispatches that saw it with interrupts enabled, or after the time limit.
constexpr uint32_t HOLD_SIGHTINGS = 64;
constexpr uint64_t HOLD_NS = 999'999'999;
constexpr uint64_t HOLD_DISPATCHES = 0x7FFFFFF;
constexpr uint32_t TOME_COPY_DRAIN_MAX = 4096;

uint64_t host_now_ns() { return monotonic_ns(); }

// Game thread only, like the queue.
CompletionClock clock_in_use{host_now_ns, uses_wall_clock};
uint64_t dispatch_counter = 0;

bool interrupts_enabled(const Machine* m) { return (m->cpu.msr & MSR_EE) != 0; }

bool holds_back(Machine* m, const CompletionHold& hold) {
  if (hold.requesting_thread == 0 || hold.sightings >= HOLD_SIGHTINGS) return false;
  uint16_t state = mem_read16(m, hold.requesting_thread + THREAD_STATE_OFFSET);
  if (state != THREAD_READY && state != THREAD_RUNNING) return false;
  if (clock_in_use.wall_clock()) return clock_in_use.now_ns() - hold.queue_time_ns <= HOLD_NS;
  return dispatch_counter - hold.queue_dispatch <= HOLD_DISPATCHES;
}

}  // namespace

void completion_set_clock(const CompletionClock* clock) {
  clock_in_use = clock != nullptr ? *clock : CompletionClock{host_now_ns, uses_wall_clock};
}

bool completion_enqueue(Machine* m, uint32_t function, int32_t first, int32_t second) {
  if (function == 0) return true;
  if (sdk_tome_copy_turn()) {
    TomeCopyCallbacks& list = tome_copy_callbacks;
    if (list.count >= COMPLETION_QUEUE_SIZE) {
      log_topic("tome-copy", "too many callbacks in its turn");
      return false;
    }
    list.entries[list.count++] = {function, first, second};
    return true;
  }
  CompletionQueue& q = completion_queue;
  if (q.count >= COMPLETION_QUEUE_SIZE) {
    log_topic("card", "completion callback queue overflow");
    return false;
  }
  uint32_t slot = (q.head + q.count) % COMPLETION_QUEUE_SIZE;
  q.entries[slot] = {function, first, second};
  CompletionHold& hold = q.holds[slot];
  hold = {};
  hold.card = m == nullptr;
  if (m != nullptr) {
    hold.requesting_thread = interrupts_enabled(m) ? mem_read32(m, OS_CURRENT_THREAD) : 0;
    hold.queue_time_ns = clock_in_use.now_ns();
    hold.queue_dispatch = dispatch_counter;
  }
  ++q.count;
  if (hle_switches.card_log) {
    log_topic("card", "queued callback=0x%08X channel=%d result=%d depth=%u", function, first, second,
              q.count);
  }
  return true;
}

void completion_restamp(Machine* m) {
  CompletionQueue& q = completion_queue;
  const uint32_t thread = interrupts_enabled(m) ? mem_read32(m, OS_CURRENT_THREAD) : 0;
  const uint64_t now = clock_in_use.now_ns();
  for (uint32_t i = 0; i < q.count && i < COMPLETION_QUEUE_SIZE; ++i) {
    CompletionHold& hold = q.holds[(q.head + i) % COMPLETION_QUEUE_SIZE];
    hold.requesting_thread = thread;
    hold.sightings = 0;
    hold.queue_time_ns = now;
    hold.queue_dispatch = dispatch_counter;
  }
}

bool completion_wait_for_room(Machine*) {
  // During the Tome-copy turn the list is drained after every guest call;
  // the turn's own limit answers there.
  if (sdk_tome_copy_turn() || completion_queue.count < COMPLETION_QUEUE_SIZE) return false;
  hook_flags.pc_set = 1;
  return true;
}

void completion_clear() {
  CompletionQueue& q = completion_queue;
  CompletionQueue kept{};
  for (uint32_t i = 0; i < q.count; ++i) {
    uint32_t slot = (q.head + i) % COMPLETION_QUEUE_SIZE;
    if (q.holds[slot].card != 0) continue;
    kept.entries[kept.count] = q.entries[slot];
    kept.holds[kept.count] = q.holds[slot];
    ++kept.count;
  }
  q = kept;
  // A delivery under way keeps its flag: a second one must not start inside
  // it and save the interrupted context over the first's.
  if (callback_injection.step == 0) callback_injection.in_progress = 0;
}

bool hle_deliver_callback(Machine* m) {
  ++dispatch_counter;
  CompletionQueue& q = completion_queue;
  if (m == nullptr || q.count == 0) return false;
  if (!interrupts_enabled(m)) return false;

  uint32_t current = mem_read32(m, OS_CURRENT_THREAD);
  for (uint32_t i = 0; i < q.count; ++i) {
    CompletionHold& hold = q.holds[(q.head + i) % COMPLETION_QUEUE_SIZE];
    if (hold.requesting_thread == current && hold.sightings < HOLD_SIGHTINGS) ++hold.sightings;
  }
  if (callback_injection.in_progress != 0) return false;
  // Strict queue order: a held head holds every later entry too.
  if (holds_back(m, q.holds[q.head])) return false;

  uint32_t context = save_exception_context(m);
  if (context == 0) return false;

  const CompletionCallback& entry = q.entries[q.head];
  CallbackInjection& inj = callback_injection;
  inj.callback = entry.function;
  inj.channel = entry.channel;
  inj.result = entry.result;
  q.holds[q.head] = {};
  q.head = (q.head + 1) % COMPLETION_QUEUE_SIZE;
  --q.count;
  inj.saved_context = context;
  inj.step = 1;
  inj.in_progress = 1;
  m->cpu.pc = guest_symbol_address("OSDisableScheduler");
  m->cpu.lr = INJECT_RESUME;
  return true;
}

void completion_drain_tome_copy(Machine* m) {
  TomeCopyCallbacks& list = tome_copy_callbacks;
  uint32_t ran = 0;
  // A callback may queue another; those go in the same drain.
  while (list.count != 0 && ran < TOME_COPY_DRAIN_MAX) {
    CompletionCallback entry = list.entries[0];
    for (uint32_t i = 1; i < list.count; ++i) list.entries[i - 1] = list.entries[i];
    --list.count;
    ++ran;
    const uint32_t args[2] = {static_cast<uint32_t>(entry.channel), static_cast<uint32_t>(entry.result)};
    uint32_t result = 0;
    if (!guest_call(m, entry.function, args, 2, 0.0, &result)) {
      log_topic("tome-copy", "callback 0x%08X did not return", entry.function);
    }
  }
}
