// libFuzzer target: --restore-mem, a raw image of main memory read over
// guest RAM (main_memory_restore): any file up to the memory's size loads,
// a longer one is refused with RAM untouched.
// Seeds: fuzz/corpus/restore_mem (a short image and a whole one).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "machine/cpu/machine.h"
#include "machine/state/machine_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small main memory keeps the runs fast; the sizes are checked alike.
  static std::vector<uint8_t> ram(0x10000);
  std::fill(ram.begin(), ram.end(), uint8_t{0xA5});
  Machine m{};
  m.ram = ram.data();
  m.ram_size = static_cast<uint32_t>(ram.size());
  const bool loaded = main_memory_restore(&m, fuzz_input_file("mem1.bin", data, size).c_str());
  if (loaded != (size <= ram.size())) std::abort();
  if (loaded && size != 0 && std::memcmp(ram.data(), data, size) != 0) std::abort();
  if (!loaded && ram[0] != 0xA5) std::abort();
  return 0;
}
