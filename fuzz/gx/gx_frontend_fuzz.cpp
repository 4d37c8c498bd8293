// libFuzzer target: the GX stream front end and draw decoding over random
// FIFO streams split at random append boundaries, through the same entry the
// tests feed the seeds to.
// Seeds: fuzz/corpus/gx_frontend (small streams of draws, copies, textures).
#include <cstddef>
#include <cstdint>

#include "gx_runtime/frontend/retail_frontend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return gx_frontend_fuzz_one(data, size);
}
