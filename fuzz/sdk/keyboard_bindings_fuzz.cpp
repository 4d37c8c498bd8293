// libFuzzer target: the reader of keyboard_bindings.dat ("KBND") over random bytes, through the same
// entry the unit tests feed the seeds to. Seeds: fuzz/corpus/keyboard_bindings.
#include <cstddef>
#include <cstdint>

#include "sdk/pad/devices/pad_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return keyboard_bindings_fuzz_one(data, size);
}
