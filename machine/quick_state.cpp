// Quick-state service. Nothing queues requests yet: the queue is always empty.
#include "machine/quick_state.h"

std::atomic<bool> quick_state_pending{false};

void quick_state_poll_triggers(uint64_t) {}

bool quick_state_service(Machine*) {
  quick_state_pending.store(false, std::memory_order_relaxed);
  return false;
}
