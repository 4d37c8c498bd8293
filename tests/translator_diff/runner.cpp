// Runs the translated console build of a random program: loads its DOL, calls
// its entry in call mode as far as it goes and prints the checksum the program
// left, in the form its native build prints it. tools/translator-diff links
// one of these with each program's generated units.
//
//   translator_diff_runner PROGRAM.dol
//
// Exit code 0 with the checksum printed; 3 when the program stopped short of
// its end (the stop reason printed instead); 2 for bad arguments or a DOL
// that does not load.
#include <cstdio>
#include <cstring>

#include "machine/boot/dol.h"
#include "machine/cpu/machine.h"
#include "machine/cpu/run_loop.h"
#include "machine/memory/guest_memory.h"
#include "translated/regions.h"

extern "C" {
#include "tests/translator_diff/diff_abi.h"
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: translator_diff_runner PROGRAM.dol\n");
    return 2;
  }
  if (!machine_init(&g_machine)) return 2;
  DolHeader header{};
  if (!load_dol(&g_machine, argv[1], &header)) {
    std::fprintf(stderr, "[diff] cannot load %s\n", argv[1]);
    return 2;
  }
  fastmem_flags = FASTMEM_LOADS | FASTMEM_STORES | FASTMEM_GATHER;
  open_entry_map();
  g_machine.unhandled_hook = fallback_instruction;
  CpuState& c = g_machine.cpu;
  c.msr = MSR_FP;
  c.hid2 = HID2_LSQE | HID2_PSE;
  c.gpr[1] = 0x817FFF00;
  c.pc = header.entry;
  c.lr = CALL_MODE_SENTINEL;
  RunRequest request{};
  request.machine = &g_machine;
  request.max_blocks = RUN_NO_BLOCK_LIMIT;
  request.call_address = header.entry;
  run_loop(&request);
  const uint8_t* result = g_machine.ram + (DIFF_RESULT_ADDRESS - GUEST_CACHED_BASE);
  if (std::strcmp(request.stop_reason, STOP_CALL_RETURNED) != 0 ||
      be_load32(result + 4) != DIFF_RESULT_DONE) {
    std::printf("stopped: %s at pc=0x%08X\n", request.stop_reason, c.pc);
    return 3;
  }
  std::printf("checksum = %08X\n", be_load32(result));
  machine_release(&g_machine);
  return 0;
}
