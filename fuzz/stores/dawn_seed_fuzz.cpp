// libFuzzer target: the bundled Dawn cache seed ("dawn_cache_seed.db") of a
// fresh blob cache, attached and copied in.
// Seeds: fuzz/corpus/dawn_seed (seed databases with blobs, good and broken).
#include <cstddef>
#include <cstdint>

#include "gfx/cache/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vantor::gfx::cache::dawn_seed_fuzz_one(data, size);
}
