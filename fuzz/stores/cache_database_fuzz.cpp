// libFuzzer target: opening a damaged cache database. The bytes become both
// the pipeline cache database and the GPU blob cache of one run, through the
// same entry the unit tests feed the seeds to.
// Seeds: fuzz/corpus/cache_database (whole database files, good and broken).
#include <cstddef>
#include <cstdint>

#include "gfx/cache/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vantor::gfx::cache::cache_database_fuzz_one(data, size);
}
