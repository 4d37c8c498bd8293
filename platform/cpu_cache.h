// The processor's caches, as the frame ring sizes itself by them.
#pragma once

#include <cstdint>

// The size in bytes of the largest cache of level 2 or higher of any
// processor; 0 when nothing can be read.
uint64_t largest_cpu_cache_bytes();
