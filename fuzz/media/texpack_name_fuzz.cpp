// libFuzzer target: the texture-pack file name grammar over random names,
// through the same parser the pack index uses. Seeds: fuzz/corpus/texpack_name.
#include <cstddef>
#include <cstdint>

#include "textures/packs/pack_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return texpack_name_fuzz_one(data, size);
}
