// libFuzzer target: two bodies' bone arrays from the disc laid in guest
// memory, the first's bones matched to the second's (names, places, the head
// and face rules), through the same entry the unit tests feed the seeds to.
// Seeds: fuzz/corpus/bone_fit (two bodies of equal length).
#include <cstddef>
#include <cstdint>

#include "coop/character/body_fit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return bone_fit_fuzz_one(data, size);
}
