// The translated interrupt test program under the run loop with block
// pacing: retraces come every 1024 dispatches, the guest's
// __OSDispatchInterrupt runs for each, and the interrupted loop resumes with
// its registers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/boot/dol.h"
#include "machine/boot/guest_symbols.h"
#include "machine/cpu/machine.h"
#include "machine/cpu/run_loop.h"
#include "machine/hw/interrupts.h"
#include "machine/hw/video_timing.h"
#include "machine/memory/guest_memory.h"
#include "translated/regions.h"

namespace {

constexpr uint32_t RESULTS = 0x80390000;
constexpr uint32_t CONTEXT = 0x803A0000;  // the running thread's context record
constexpr uint32_t VI_DI0 = 0xCC002030, PI_MASK = 0xCC003004;

uint32_t read32(uint32_t address) { return be_load32(g_machine.ram + (address - GUEST_CACHED_BASE)); }

// The bus as far as this program reaches it: the interrupt registers.
uint64_t bus_read(Machine*, uint32_t address, uint8_t size) {
  return interrupt_bus_claims(address) ? interrupt_bus_read(address, size) : 0;
}
void bus_write(Machine*, uint32_t address, uint64_t value, uint8_t size) {
  if (interrupt_bus_claims(address)) interrupt_bus_write(address, size, value);
}

uint32_t dispatches = 0;
uint32_t handler = 0;
std::vector<uint32_t> handler_dispatches;
bool count_dispatch(Machine*, uint32_t pc) {
  ++dispatches;
  if (pc == handler) handler_dispatches.push_back(dispatches);
  return false;
}

TEST(InterruptProgram, RetracesReachTheGuestHandlerEveryThousandBlocks) {
  ASSERT_TRUE(machine_init(&g_machine));
  DolHeader header{};
  ASSERT_TRUE(load_dol(&g_machine, KV_IRQ_DOL, &header));
  open_entry_map();
  fastmem_flags = FASTMEM_LOADS | FASTMEM_STORES | FASTMEM_GATHER;
  g_machine.unhandled_hook = fallback_instruction;
  g_machine.mmio_read = bus_read;
  g_machine.mmio_write = bus_write;
  g_machine.dispatch_hook = count_dispatch;
  handler = guest_symbol_address("__OSDispatchInterrupt");
  ASSERT_NE(handler, 0u);

  ::setenv("KV_FRAME_BLOCKS", "1000", 1);
  interrupts_init();
  ::unsetenv("KV_FRAME_BLOCKS");
  interrupt_bus_write(VI_DI0, 4, 0x10000000);
  interrupt_bus_write(PI_MASK, 4, PI_CAUSE_VI);

  be_store32(g_machine.ram + (OS_CURRENT_CONTEXT - GUEST_CACHED_BASE), CONTEXT);
  g_machine.cpu.pc = guest_symbol_address("irq_loop");
  g_machine.cpu.msr = MSR_FP;
  g_machine.cpu.gpr[1] = 0x817FFF00;
  RunRequest request{};
  request.machine = &g_machine;
  request.max_blocks = 3500;
  run_loop(&request);

  EXPECT_STREQ(request.stop_reason, STOP_MAX_BLOCKS);
  EXPECT_EQ(handler_dispatches, (std::vector<uint32_t>{1024, 2048, 3072}));
  EXPECT_EQ(read32(RESULTS), 3u);
  EXPECT_EQ(read32(RESULTS + 8), 4u);                // the external-interrupt exception
  EXPECT_NE(read32(RESULTS + 4) & PI_CAUSE_VI, 0u);  // the handler saw the retrace's cause
  EXPECT_EQ(uint32_t(interrupt_bus_read(0xCC003000, 4)) & PI_CAUSE_VI, 0u);  // and acknowledged it
  const uint32_t first = read32(RESULTS + 16), second = read32(RESULTS + 20), third = read32(RESULTS + 24);
  EXPECT_GT(first, 0u);
  EXPECT_GT(second, first);  // the loop resumed with its own r31
  EXPECT_GT(third, second);
  EXPECT_GT(g_machine.cpu.gpr[31], third);
  EXPECT_NE(g_machine.cpu.msr & MSR_EE, 0u);
  EXPECT_EQ(g_machine.cpu.tb, 3 * 675000u);
  machine_release(&g_machine);
  fastmem_flags = 0;
}

}  // namespace
