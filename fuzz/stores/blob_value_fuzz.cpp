// libFuzzer target: the GPU blob cache's decoding of one stored row (its size
// column, compressed flag and value bytes, raw or a zstd frame), through the
// same entry the unit tests feed the seeds to.
// Seeds: fuzz/corpus/blob_value (size as 8 little-endian bytes, the flag
// byte, then the value).
#include <cstddef>
#include <cstdint>

#include "gfx/cache/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vantor::gfx::cache::blob_value_fuzz_one(data, size);
}
