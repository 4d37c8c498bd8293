// libFuzzer target: the seven co-op quick-state block loaders over random
// bytes of their sizes, through the same entry the unit tests feed the seeds
// to (the loaders the quick-state reader calls with a file's block).
// Seeds: fuzz/corpus/coop_blocks (the row's index, then the block).
#include <cstddef>
#include <cstdint>

#include "coop/coop_quick_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return coop_block_fuzz_one(data, size);
}
