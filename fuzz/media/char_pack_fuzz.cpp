// libFuzzer target: a character pack's 1024-byte header from the disc through
// its limits and the choice of a part among its entries, through the same
// entry the unit tests feed the seeds to.
// Seeds: fuzz/corpus/char_pack (a header, then the part asked).
#include <cstddef>
#include <cstdint>

#include "coop/character/move_sets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return char_pack_fuzz_one(data, size);
}
