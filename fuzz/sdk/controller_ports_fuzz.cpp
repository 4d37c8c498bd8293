// libFuzzer target: the reader of controller_ports.dat ("CPRT") over random bytes, through the same
// entry the unit tests feed the seeds to. Seeds: fuzz/corpus/controller_ports.
#include <cstddef>
#include <cstdint>

#include "sdk/pad/devices/pad_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return controller_ports_fuzz_one(data, size);
}
