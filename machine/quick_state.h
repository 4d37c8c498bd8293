// Quick states: requests queued by the menus, the problem report and the
// guest's reset, served by the run loop between blocks.
#pragma once

#include <atomic>
#include <cstdint>

#include "machine/machine.h"

// Set whenever a request is queued, cleared when the queue is found empty or
// its last request is taken. Written under the queue lock from any thread;
// read by the run loop before every block.
extern std::atomic<bool> quick_state_pending;

// Keys and trigger files; the run loop calls it once every 4096 counted
// blocks (0 included), in run mode only.
void quick_state_poll_triggers(uint64_t block_count);

// Serves the oldest request. True when a state was loaded or the machine was
// restarted from the boot state, so the run loop begins its iteration again.
bool quick_state_service(Machine* m);
