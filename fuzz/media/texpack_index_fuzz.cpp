// libFuzzer target: the texture-pack index over random folder listings (one
// path a line), built in two orders that must agree. Seeds:
// fuzz/corpus/texpack_index.
#include <cstddef>
#include <cstdint>

#include "textures/packs/pack_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return texpack_index_fuzz_one(data, size);
}
