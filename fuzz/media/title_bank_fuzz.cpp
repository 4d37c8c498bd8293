// libFuzzer target: the title hook's look into the title's picture bank for
// the game's Options picture, over random banks placed in a small machine,
// through the same entry the unit tests feed the seeds to.
// Seeds: fuzz/corpus/title_bank (a bank as the title holds it in memory).
#include <cstddef>
#include <cstdint>

#include "coop/menus/title_hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return title_bank_fuzz_one(data, size);
}
