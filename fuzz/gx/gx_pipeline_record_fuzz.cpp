// libFuzzer target: stored GX pipeline records, as the pipeline cache reads
// them back, through the configuration check and the WGSL generator; each
// is refused or generates.
// Seeds: fuzz/corpus/gx_pipeline_record (made by fuzz_seed_maker).
#include <cstddef>
#include <cstdint>

#include "gx/shader/config_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vantor::gx::gx_pipeline_record_fuzz_one(data, size);
}
