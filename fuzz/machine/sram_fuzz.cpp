// The SRAM file as start-up loads it (a file of any length and contents).
#include <cstdio>
#include <string>

#include "fuzz/fuzz_input.h"
#include "machine/hw/serial/sram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sram_reset();
  const std::string& path = fuzz_input_file("sram", data, size);
  sram_load(path.c_str());
  // A file of the wrong size is kept aside: the next input finds none.
  std::remove((path + ".damaged").c_str());
  uint16_t sum = 0, inverse = 0;
  sram_checksums(sram_state.image, &sum, &inverse);
  return 0;
}
