// The machine-state (SLOD) reader: checked whole before the CPU record and
// the caller's sections are written, as the loader calls it.
#include <vector>

#include "fuzz/fuzz_input.h"
#include "machine/state/machine_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CpuState state;
  static std::vector<uint8_t> mem1(0x1000), aram(0x100), small(4);
  MachineStateSection sections[] = {{"MEM1", mem1.data(), mem1.size()},
                                    {"ARAM", aram.data(), aram.size()},
                                    {"LCKC", small.data(), small.size()}};
  bool mismatch = false;
  machine_state_read(fuzz_input_file("slod", data, size).c_str(), &state, sections, 3, &mismatch);
  return 0;
}
