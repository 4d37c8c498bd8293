// libFuzzer target: the reader of gamepad mapping files ("CTRL"), read for each of the four ports over random
// bytes, through the same entry the unit tests feed the seeds to. Seeds: fuzz/corpus/controller_mapping.
#include <cstddef>
#include <cstdint>

#include "sdk/pad/devices/pad_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return controller_mapping_fuzz_one(data, size);
}
