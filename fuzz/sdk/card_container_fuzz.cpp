// libFuzzer target: the memory-card container check over random files,
// through the same entry the unit tests feed the seeds to.
// Seeds: fuzz/corpus/card_container (containers as the card tests build them).
#include <cstddef>
#include <cstdint>

#include "sdk/card/card_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return card_container_fuzz_one(data, size);
}
