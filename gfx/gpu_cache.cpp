// The GPU blob cache. No database is kept yet: every look-up misses and
// stores are dropped, so Dawn simply compiles again on each run.
#include "gfx/gpu_cache.h"

namespace vantor::gpu::cache {

size_t load(const void*, size_t, void*, size_t) { return 0; }
void store(const void*, size_t, const void*, size_t) {}
void close() {}

}  // namespace vantor::gpu::cache
