// The DOL loader as the program boots with it: header checks, then every
// section placed into a Machine's RAM and the BSS cleared.
#include <vector>

#include "fuzz/fuzz_input.h"
#include "machine/boot/dol.h"
#include "machine/cpu/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small enough to clear each run, large enough for sections to land.
  static std::vector<uint8_t> ram(0x200000);
  Machine m{};
  m.ram = ram.data();
  m.ram_size = uint32_t(ram.size());
  DolHeader header{};
  load_dol(&m, fuzz_input_file("dol", data, size).c_str(), &header);
  return 0;
}
