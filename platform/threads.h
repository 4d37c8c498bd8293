// Named threads with a stack size of their own, and the placement the GX
// threads ask for (kept off throttled and efficiency cores). On Linux the
// placement has nothing to ask of the system and does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct Thread {
  uint64_t handle = 0;  // 0: not started
};

// Starts body(arg) on a thread of that name (cut to 15 characters) and stack
// size; a handle of 0 when the system refused.
Thread thread_start(const char* name, size_t stack_bytes, void (*body)(void*), void* arg);
void thread_join(Thread* thread);

// The calling thread's placement: no power throttling, performance cores.
void thread_place_current();
// The performance-core restriction alone.
void thread_restrict_to_performance_cores();

// How many logical cores the machine has (at least 1).
uint32_t logical_core_count();

// The calling thread gives way to every other (the slow background workers:
// the texture packs' decoders, the lightmaps' smoothing). Ignored where the
// system refuses.
void thread_lower_current_priority();

}  // namespace platform
