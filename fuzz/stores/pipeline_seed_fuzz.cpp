// libFuzzer target: the bundled pipeline seed ("initial_pipeline_cache.db")
// of a fresh cache, read through the read-only SDL file layer and merged.
// Seeds: fuzz/corpus/pipeline_seed (seed databases with rows, good and broken).
#include <cstddef>
#include <cstdint>

#include "gfx/cache/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vantor::gfx::cache::pipeline_seed_fuzz_one(data, size);
}
