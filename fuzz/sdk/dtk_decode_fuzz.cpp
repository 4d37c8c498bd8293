// libFuzzer target: the disc audio stream decoder over random 32-byte
// blocks, through the same entry the unit tests feed the seeds to.
// Seeds: fuzz/corpus/dtk_decode (blocks as the disc-image builder makes them).
#include <cstddef>
#include <cstdint>

#include "sdk/dvd/dtk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return dtk_decode_fuzz_one(data, size);
}
