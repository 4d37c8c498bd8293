// Call mode for the scale program, as the translated-code benchmark drives
// its programs.
#include "bench/scale/scale_harness.h"

#include <algorithm>
#include <cstring>

#include "machine/cpu/machine.h"
#include "machine/cpu/run_loop.h"
#include "machine/memory/guest_memory.h"
#include "translated/regions.h"

namespace {
// Runs functions of a guest program from the host, all through the global g_machine. scale_prepare
// must succeed first. Each scale_call then sets pc, lr and r1 and runs until the guest function
// returns to the sentinel address, so guest memory and the other registers carry over from one
// call to the next.
constexpr uint32_t kStackTop = 0x817FFF00;
}  // namespace

bool scale_prepare(const char* dol_path, DolHeader* header, std::string& error) {
  if (!machine_init(&g_machine)) {
    error = "machine_init failed";
    return false;
  }
  *header = DolHeader{};
  if (!load_dol(&g_machine, dol_path, header)) {
    error = std::string("cannot load ") + dol_path;
    return false;
  }
  fastmem_flags = FASTMEM_LOADS | FASTMEM_STORES | FASTMEM_GATHER;
  open_entry_map();
  g_machine.unhandled_hook = fallback_instruction;
  g_machine.cpu.msr = MSR_FP;
  g_machine.cpu.hid2 = HID2_LSQE | HID2_PSE;
  g_machine.cpu.gqr[0] = 0;
  return true;
}

bool scale_call(uint32_t address, uint32_t* result) {
  g_machine.cpu.pc = address;
  g_machine.cpu.lr = CALL_MODE_SENTINEL;
  g_machine.cpu.gpr[1] = kStackTop;
  RunRequest request{};
  request.machine = &g_machine;
  request.max_blocks = RUN_NO_BLOCK_LIMIT;
  request.call_address = address;
  run_loop(&request);
  *result = g_machine.cpu.gpr[3];
  return std::strcmp(request.stop_reason, STOP_CALL_RETURNED) == 0;
}

uint32_t scale_text_end(const DolHeader& header) {
  uint32_t end = 0;
  for (int i = 0; i < DOL_TEXT_SECTIONS; ++i) {
    // An empty section is skipped because its address could still raise the end. Sections may come
    // in any order, and a DOL with no text gives 0.
    if (header.text_size[i] != 0) end = std::max(end, header.text_address[i] + header.text_size[i]);
  }
  return end;
}

void scale_release() { machine_release(&g_machine); }
