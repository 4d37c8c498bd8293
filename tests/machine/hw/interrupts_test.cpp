// Interrupts, retrace and video timing: the timed-event table, both pacings,
// delivery into the guest OS (through the run loop with hand-written region
// functions), the context record and the FPU switch, the PE finish and
// tokens, the interrupt bus and the "INTR" block.
#include "machine/hw/interrupts.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/boot/guest_symbols.h"
#include "machine/cpu/run_loop.h"
#include "machine/hw/graphics/pe.h"
#include "machine/hw/serial/exi.h"
#include "machine/hw/video_timing.h"
#include "machine/memory/guest_memory.h"
#include "platform/clock.h"
#include "tests/support/guest_memory_builder.h"
#include "tests/support/guest_script.h"

namespace {

using test_support::GuestMemoryBuilder;
using test_support::GuestScript;
using test_support::TestMachine;

// These are the guest's register addresses, so the tests reach the interrupt registers through the
// same bus reads and writes a guest program would use. PE_IC is accessed as a 2-byte register, the
// other three as 4-byte ones.
constexpr uint32_t PI_CAUSE = 0xCC003000, PI_MASK = 0xCC003004, VI_DI0 = 0xCC002030, PE_IC = 0xCC00100A;
// Writing this value to VI_DI0 does two things: it keeps the interrupt enabled, and because bit 31
// is zero in it, it also clears the status bit. That is why the same write serves both as setup
// and as acknowledgement.
constexpr uint32_t VI_DI0_ENABLE = 0x10000000;
constexpr uint32_t CONTEXT = 0x80004000;
// With this size, cached main memory runs from 0x80000000 to 0x80FFFFFF. The context cases near
// the end of RAM are worked out from it.
constexpr uint32_t TEST_RAM = 0x01000000;

uint32_t cause() { return uint32_t(interrupt_bus_read(PI_CAUSE, 4)); }

// The code under test keeps its state in globals such as interrupt_timing, video_timing and
// pe_registers, and takes its switches from the process environment. Each test therefore starts by
// clearing the variables, dropping the remembered switches and running interrupts_init again. A
// test that changes a variable later has to repeat the matching step, or the old value stays in
// force.
class InterruptsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"KV_FRAME_BLOCKS", "KV_PE_FINISH_US", "KV_PE_FINISH_UNSAFE", "KV_IRQ_LOG", "KV_SPEED_LOG"}) {
      ::unsetenv(name);
    }
    // This has to come after the variables are gone, since a switch remembered from an earlier
    // test would otherwise outlive its variable.
    interrupts_switches_reset();
    init_pacing(nullptr);
    // The word at 0x800000D4 points to the current context record. Delivery and the FPU switch
    // both find the record through it, so it must be set before either runs.
    mem.u32(0x800000D4, CONTEXT);
  }
  void TearDown() override { ::unsetenv("KV_FRAME_BLOCKS"); }

  // The pacing is chosen from the environment while interrupts_init runs, so the variable is set
  // first. A null pointer gives wall-clock pacing; a positive number gives block pacing with that
  // many dispatches per retrace.
  static void init_pacing(const char* frame_blocks) {
    if (frame_blocks != nullptr) {
      ::setenv("KV_FRAME_BLOCKS", frame_blocks, 1);
    } else {
      ::unsetenv("KV_FRAME_BLOCKS");
    }
    interrupts_init();
  }
  // Runs the timing step at once.
  void timing_step() {
    // Timing work is done once per INTERRUPT_TIMING_STEP dispatches. With the count one short of
    // that, the single retrace_tick below completes a step.
    interrupt_timing.dispatch_count = INTERRUPT_TIMING_STEP - 1;
    retrace_tick(machine.get());
  }

  TestMachine machine{TEST_RAM};
  // The builder is constructed from the machine, so it must stay declared after it.
  GuestMemoryBuilder mem{*machine};
};

// The arguments of timed_event_schedule are id, delay and period, where period 0 means one-shot.
// Ids 5 and 7 tie at tick 10, and 5 wins because it was scheduled first into an empty table and so
// has the lower slot.
TEST_F(InterruptsTest, TimedEventsPopEarliestFirstAndLowestSlotOnTies) {
  video_timing_reset();
  timed_events_clear();
  ASSERT_TRUE(timed_event_schedule(5, 10, 0));
  ASSERT_TRUE(timed_event_schedule(7, 10, 0));
  ASSERT_TRUE(timed_event_schedule(9, 4, 4));
  uint32_t id = 0;
  uint64_t due = 0;
  EXPECT_FALSE(timed_event_pop_due(&id, &due));  // nothing due at tick 0
  // Advancing only moves the clock; events are handed out by the pops. Id 9 pops at 4, 8 and 12,
  // re-armed each time from its own due tick and not from the current tick 12, so a late caller
  // loses no period.
  timed_events_advance(12);
  struct Pop {
    uint32_t id;
    uint64_t due;
  } expected[] = {{9, 4}, {9, 8}, {5, 10}, {7, 10}, {9, 12}};  // three periods behind: three pops
  for (const Pop& p : expected) {
    ASSERT_TRUE(timed_event_pop_due(&id, &due));
    EXPECT_EQ(id, p.id);
    EXPECT_EQ(due, p.due);
  }
  EXPECT_FALSE(timed_event_pop_due(&id, &due));
  EXPECT_EQ(timed_event_find(5), nullptr);  // one-shot events end
  ASSERT_NE(timed_event_find(9), nullptr);
  EXPECT_EQ(timed_event_find(9)->due, 16u);
  // Id 9 is the only event left, so the table's stored minimum has to match its due tick.
  EXPECT_EQ(video_timing.earliest_due, 16u);
}

TEST_F(InterruptsTest, AFullTableRefusesNewIdsButReschedulesKnownOnes) {
  timed_events_clear();
  for (uint32_t i = 0; i < TIMED_EVENT_SLOTS; ++i) ASSERT_TRUE(timed_event_schedule(100 + i, 1, 0));
  // A byte copy of the whole table shows that a refused call changes nothing at all, including the
  // stored earliest due tick.
  const VideoTiming before = video_timing;
  EXPECT_FALSE(timed_event_schedule(999, 1, 0));
  EXPECT_EQ(std::memcmp(&before, &video_timing, sizeof before), 0);
  // Id 100 already has a slot, so a full table is no obstacle: the entry is reused and its due
  // tick counted afresh from now.
  EXPECT_TRUE(timed_event_schedule(100, 50, 0));
  EXPECT_EQ(timed_event_find(100)->due, video_timing.now + 50);
}

TEST_F(InterruptsTest, ConfigureTakesDefaultsForZerosAndKeepsGuestTime) {
  video_timing_reset();
  video_timing_advance(12345);
  // A zero period becomes 1, which puts the first retrace one tick after the kept time, at 12346.
  video_timing_configure(0, 0, 0);
  EXPECT_EQ(video_timing.now, 12345u);
  EXPECT_EQ(video_timing_retrace_period(), 1u);
  EXPECT_EQ(video_timing.ticks_per_field, 675000u);
  ASSERT_NE(timed_event_find(RETRACE_EVENT_ID), nullptr);
  EXPECT_EQ(timed_event_find(RETRACE_EVENT_ID)->due, 12346u);
  video_timing_configure(10, 50, 1000);
  // Ticks per field are the third argument divided by the second: 1000 / 50 = 20.
  EXPECT_EQ(video_timing.ticks_per_field, 20u);
}

// The value is read like a C integer literal: 0x3E8 is 1000, a leading zero means octal so 010 is
// 8, and trailing letters are dropped so 250x is 250. Unset, empty, zero or non-numeric text all
// select the wall clock, whose period is 1,000,000 guest ticks.
TEST_F(InterruptsTest, FrameBlocksChoosesThePacing) {
  struct Case {
    const char* value;
    bool wall_clock;
    uint64_t period;
  } cases[] = {
      {nullptr, true, 1000000}, {"", true, 1000000},    {"0", true, 1000000}, {"blocks", true, 1000000},
      {"1000", false, 1000},    {"0x3E8", false, 1000}, {"010", false, 8},    {"250x", false, 250},
  };
  for (const Case& c : cases) {
    init_pacing(c.value);
    EXPECT_EQ(uses_wall_clock(), c.wall_clock) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(video_timing_retrace_period(), c.period) << (c.value ? c.value : "(unset)");
  }
}

// A period is 1000 dispatches, but due events are looked at only on steps of 128. The retrace due
// at 1000 is thus served at 8 * 128 = 1024, and the one due at 5000 at 40 * 128 = 5120. Due ticks
// stay multiples of 1000, so the lateness does not add up.
TEST_F(InterruptsTest, BlockPacingRetracesAtTheTimingStepAfterEachPeriod) {
  init_pacing("1000");
  std::vector<uint32_t> retraces;
  uint64_t tb = machine->cpu.tb;
  for (uint32_t dispatch = 1; dispatch <= 5200; ++dispatch) {
    retrace_tick(machine.get());
    if (machine->cpu.tb != tb) {
      // The time base moves only with retraces, by one field each. A jump of exactly 675000
      // therefore also shows that no step served two of them.
      EXPECT_EQ(machine->cpu.tb - tb, 675000u);
      tb = machine->cpu.tb;
      retraces.push_back(dispatch);
    }
  }
  EXPECT_EQ(retraces, (std::vector<uint32_t>{1024, 2048, 3072, 4096, 5120}));
}

TEST_F(InterruptsTest, AWallClockStallAdvancesGuestTimeByATenthOfASecondAtMost) {
  // Moving the last reading two seconds back imitates a stalled game thread without waiting for
  // it.
  interrupt_timing.last_wall_ns = monotonic_ns() - 2000000000ull;
  const uint64_t tb = machine->cpu.tb;
  timing_step();
  // The stall is cut to 0.1 s, which is 6,000,000 guest ticks or six periods of 1,000,000, so six
  // fields are added to the time base.
  EXPECT_EQ(machine->cpu.tb - tb, 6 * 675000u);
  // Nanoseconds become ticks at 3 per 50 ns, and the carry is the remainder of that division, so
  // it must stay below 50.
  EXPECT_LT(interrupt_timing.tick_carry, 50u);
}

TEST_F(InterruptsTest, RetraceRaisesTheViCauseOnlyWhenEnabled) {
  // A period of 128 equals one timing step, so each timing_step call gives exactly one retrace.
  init_pacing("128");
  timing_step();
  EXPECT_EQ(cause() & PI_CAUSE_VI, 0u);
  EXPECT_EQ(interrupt_bus_read(VI_DI0, 4) & 0x80000000, 0x80000000u);  // status set anyway
  interrupt_bus_write(VI_DI0, 4, VI_DI0_ENABLE);
  timing_step();
  EXPECT_NE(cause() & PI_CAUSE_VI, 0u);
  interrupt_bus_write(VI_DI0, 4, VI_DI0_ENABLE);  // the guest acknowledges
  EXPECT_EQ(cause() & PI_CAUSE_VI, 0u);
  // This bit of the cause word stays set whatever the display interrupt does, which is why the
  // tests mask the word with one cause bit and do not compare it with zero.
  EXPECT_EQ(cause() & 0x00010000, 0x00010000u);
}

TEST_F(InterruptsTest, DeliveryNeedsExternalInterruptsEnabledAndAWholeContextRecord) {
  const uint32_t handler = guest_symbol_address("__OSDispatchInterrupt");
  // Delivery jumps to this symbol's address. Zero would mean the lookup found nothing, and the
  // checks on pc would then prove little.
  ASSERT_NE(handler, 0u);
  init_pacing("128");
  interrupt_bus_write(VI_DI0, 4, VI_DI0_ENABLE);
  interrupt_bus_write(PI_MASK, 4, PI_CAUSE_VI);
  // The record is 712 bytes, so with 16 MB of RAM the last address where it fits whole is
  // 0x80FFFD38; one byte further is refused. The display interrupt is never acknowledged between
  // cases, so it is pending in all of them and only msr and context decide the outcome.
  struct Case {
    uint32_t msr;
    uint32_t context;
    bool delivered;
  } cases[] = {
      {MSR_FP, CONTEXT, false},  // EE clear: nothing, however much is pending
      {MSR_EE | MSR_FP, CONTEXT, true},
      {MSR_EE, 0x00004000, false},                   // not a cached address
      {MSR_EE, 0xC0004000, false},                   // outside main memory
      {MSR_EE, 0x80000000 + TEST_RAM - 712, true},   // the last whole record
      {MSR_EE, 0x80000000 + TEST_RAM - 711, false},  // would run past the end of RAM
      {MSR_EE, 0x80000000 + TEST_RAM - 4, false},
  };
  for (const Case& c : cases) {
    mem.u32(0x800000D4, c.context);
    machine->cpu.msr = c.msr;
    machine->cpu.pc = 0x80010000;
    // A marker value: delivery overwrites r3 with an argument, so finding 0x33 in the record
    // proves the registers were saved before that.
    machine->cpu.gpr[3] = 0x33;
    timing_step();
    EXPECT_NE(cause() & PI_CAUSE_VI, 0u);  // the cause stays until the guest clears it
    EXPECT_EQ(machine->cpu.pc, c.delivered ? handler : 0x80010000u) << std::hex << c.msr << " " << c.context;
    if (c.delivered) {
      // The handler takes two arguments: 4, the OS number of the external interrupt exception, in
      // r3, and the context record's address in r4.
      EXPECT_EQ(machine->cpu.gpr[3], 4u);
      EXPECT_EQ(machine->cpu.gpr[4], c.context);
      EXPECT_EQ(machine->cpu.srr0, 0x80010000u);
      EXPECT_EQ(machine->cpu.srr1, c.msr);
      // EE is cleared so the handler is not interrupted in turn, and FP so that its first
      // floating-point use goes through the lazy FPU switch. The old value survives in SRR1.
      EXPECT_EQ(machine->cpu.msr & (MSR_EE | MSR_FP), 0u);
      EXPECT_EQ(mem.get32(c.context + OS_CONTEXT_SRR0), 0x80010000u);
      EXPECT_EQ(mem.get32(c.context + OS_CONTEXT_GPR + 12), 0x33u);
      EXPECT_EQ(mem.get16(c.context + OS_CONTEXT_STATE) & 2, 2);
    } else {
      // A refused delivery must leave the processor as it was; clearing EE here would lock out
      // later interrupts without any handler to turn them on again.
      EXPECT_EQ(machine->cpu.msr, c.msr);
    }
  }
}

TEST_F(InterruptsTest, SaveExceptionContextWritesTheRecord) {
  CpuState& cpu = machine->cpu;
  for (uint32_t i = 0; i < 32; ++i) cpu.gpr[i] = 0x1000 + i;
  for (uint32_t i = 0; i < 8; ++i) cpu.gqr[i] = 0x2000 + i;
  cpu.cr = 0x11, cpu.lr = 0x22, cpu.ctr = 0x33, cpu.xer = 0x44, cpu.pc = 0x80012340, cpu.msr = 0xB032;
  // State starts at 1 and must end at 3: the save adds its own bit 2 and keeps the bit that says
  // floating-point values are stored.
  mem.u16(CONTEXT + OS_CONTEXT_STATE, 1);
  ASSERT_EQ(save_exception_context(machine.get()), CONTEXT);
  // The general registers start at offset 0 of the record, 4 bytes each, so r31 is at 124 and
  // holds 0x1000 + 31 = 0x101F.
  EXPECT_EQ(mem.get32(CONTEXT + 31 * 4), 0x101Fu);
  EXPECT_EQ(mem.get32(CONTEXT + OS_CONTEXT_CR), 0x11u);
  EXPECT_EQ(mem.get32(CONTEXT + OS_CONTEXT_LR), 0x22u);
  EXPECT_EQ(mem.get32(CONTEXT + OS_CONTEXT_CTR), 0x33u);
  EXPECT_EQ(mem.get32(CONTEXT + OS_CONTEXT_XER), 0x44u);
  EXPECT_EQ(mem.get32(CONTEXT + OS_CONTEXT_SRR1), 0xB032u);
  EXPECT_EQ(mem.get32(CONTEXT + OS_CONTEXT_GQR + 28), 0x2007u);
  EXPECT_EQ(mem.get16(CONTEXT + OS_CONTEXT_STATE), 3);
  EXPECT_EQ(mem.get64(CONTEXT + OS_CONTEXT_FPR), 0u);  // FPRs are saved lazily
  // Only EE (0x8000) and FP (0x2000) are dropped: 0xB032 - 0xA000 = 0x1032.
  EXPECT_EQ(cpu.msr, 0x1032u);
}

// The word at 0x800000D8 names the context whose values are in the FPU, while 0x800000D4 names the
// one now running. When they differ, the registers are saved to the first and loaded from the
// second, and the ownership word is moved along.
TEST_F(InterruptsTest, FpuSwitchSavesTheOwnerAndLoadsTheCurrentContext) {
  constexpr uint32_t OWNER = 0x80005000;
  CpuState& cpu = machine->cpu;
  // The live registers and the stored record hold different values for every index, so a swapped
  // direction, bank or register number would show in the checks.
  for (uint32_t i = 0; i < 32; ++i) {
    cpu.ps0[i] = 1.5 + i;
    cpu.ps1[i] = -2.5 - i;
    mem.f64(CONTEXT + OS_CONTEXT_FPR + 8 * i, 100.0 + i);
    mem.f64(CONTEXT + OS_CONTEXT_PS1 + 8 * i, 200.0 + i);
  }
  cpu.fpscr = 0xA5;
  // State bit 1 marks the record's floating-point part as filled, so there is something to load
  // from it.
  mem.u32(CONTEXT + OS_CONTEXT_FPSCR, 0x5A)
      .u16(CONTEXT + OS_CONTEXT_STATE, 1)
      .u32(CONTEXT + OS_CONTEXT_SRR1, 0x9000);
  mem.u32(0x800000D8, OWNER);
  cpu.pending = PENDING_FP_UNAVAILABLE;
  cpu.srr0 = 0x80012344;
  cpu.srr1 = 0x9032;
  cpu.msr = 0x1000;
  switch_fpu_context(machine.get());

  // Memory gives back raw 64-bit words, so expected doubles are compared by their bits. Register
  // 31 held 1.5 + 31 = 32.5.
  EXPECT_EQ(mem.get64(OWNER + OS_CONTEXT_FPR + 8 * 31), std::bit_cast<uint64_t>(32.5));
  EXPECT_EQ(mem.get64(OWNER + OS_CONTEXT_PS1), std::bit_cast<uint64_t>(-2.5));
  EXPECT_EQ(mem.get32(OWNER + OS_CONTEXT_FPSCR), 0xA5u);
  EXPECT_EQ(mem.get16(OWNER + OS_CONTEXT_STATE) & 1, 1);
  EXPECT_EQ(cpu.ps0[7], 107.0);
  EXPECT_EQ(cpu.ps1[31], 231.0);
  EXPECT_EQ(cpu.fpscr, 0x5Au);
  EXPECT_EQ(mem.get32(0x800000D8), CONTEXT);
  // FP (0x2000) is also added to the saved SRR1, 0x9000 becoming 0xB000, so that a later return
  // through this record keeps the FPU on.
  EXPECT_EQ(mem.get32(CONTEXT + OS_CONTEXT_SRR1), 0xB000u);
  EXPECT_EQ(cpu.pending, 0u);
  // Execution resumes at SRR0, so the instruction that found the FPU unavailable is run again,
  // this time with FP set.
  EXPECT_EQ(cpu.pc, 0x80012344u);
  EXPECT_NE(cpu.msr & MSR_FP, 0u);

  // The owner again: nothing moves, the FPU is just handed back.
  cpu.ps0[0] = 9.0;
  cpu.pending = PENDING_FP_UNAVAILABLE;
  cpu.srr1 = 0x8032;
  // CONTEXT now owns the FPU. The register holds 9.0 and the record 100.0, so a needless load
  // would change the first and a needless save the second.
  switch_fpu_context(machine.get());
  EXPECT_EQ(cpu.ps0[0], 9.0);
  EXPECT_EQ(mem.get64(CONTEXT + OS_CONTEXT_FPR), std::bit_cast<uint64_t>(100.0));
}

TEST_F(InterruptsTest, PeFinishIsHeldUntilTheDrawDoneQueueHasAMessage) {
  constexpr uint32_t QUEUE = 0x80006000;
  // The retrace period is far longer than the test runs, so no retrace mixes with the finish.
  init_pacing("100000");
  set_draw_done_queue(QUEUE);
  schedule_pe_finish();
  EXPECT_EQ(interrupt_timing.pe_finish_pending, 4096u);
  uint32_t dispatch = 0;
  // 8192 dispatches are twice the delay of 4096, so the finish has long been due and only the
  // empty queue holds it back.
  for (; dispatch < 8192; ++dispatch) retrace_tick(machine.get());
  EXPECT_EQ(cause() & PI_CAUSE_PE_FINISH, 0u);
  EXPECT_EQ(interrupt_timing.pe_finish_pending, 1u);  // held back, tried at every step
  // The word at offset 0x1C of the queue is its message count; anything but zero releases the
  // finish.
  mem.u32(QUEUE + 0x1C, 1);
  // 128 dispatches are one whole timing step, enough for a held finish to be tried once more.
  for (uint32_t i = 0; i < 128; ++i) retrace_tick(machine.get());
  EXPECT_NE(cause() & PI_CAUSE_PE_FINISH, 0u);
  EXPECT_EQ(interrupt_timing.pe_finish_pending, 0u);
}

TEST_F(InterruptsTest, UnsafePeFinishDoesNotWaitForTheDrawDoneQueue) {
  ::setenv("KV_PE_FINISH_UNSAFE", "1", 1);
  // Switches are remembered once read, so the reset must follow the change of the variable, here
  // and again after it is removed.
  interrupts_switches_reset();
  init_pacing("100000");
  set_draw_done_queue(0x80006000);  // holds no message
  schedule_pe_finish();
  for (uint32_t i = 0; i < 4096; ++i) retrace_tick(machine.get());
  ::unsetenv("KV_PE_FINISH_UNSAFE");
  interrupts_switches_reset();
  EXPECT_NE(cause() & PI_CAUSE_PE_FINISH, 0u);
  EXPECT_EQ(interrupt_timing.pe_finish_pending, 0u);
}

TEST_F(InterruptsTest, PeFinishWithoutAQueueFallsDueAfter4096Dispatches) {
  init_pacing("100000");
  schedule_pe_finish();
  schedule_pe_finish();  // already pending: no restart
  // These are 4095 dispatches. The next one is both the end of the delay and a timing step, since
  // 4096 = 32 * 128, so the finish is raised on it exactly. Had the second schedule restarted the
  // count, this would still pass only if nothing had been counted in between, as is the case here.
  for (uint32_t i = 1; i < 4096; ++i) retrace_tick(machine.get());
  EXPECT_EQ(cause() & PI_CAUSE_PE_FINISH, 0u);
  retrace_tick(machine.get());
  EXPECT_NE(cause() & PI_CAUSE_PE_FINISH, 0u);
  interrupt_bus_write(PE_IC, 2, 0x8);  // acknowledge the finish
  EXPECT_EQ(cause() & PI_CAUSE_PE_FINISH, 0u);
  // Raising directly skips both the delay and the queue check.
  raise_pe_finish();
  EXPECT_NE(cause() & PI_CAUSE_PE_FINISH, 0u);
}

TEST_F(InterruptsTest, DeferredTokensKeepTheNewestEightInOrder) {
  set_pe_token_deferral(true);
  for (uint16_t t = 1; t <= 9; ++t) set_pe_token(t);
  EXPECT_EQ(cause() & PI_CAUSE_PE_TOKEN, 0u);
  // Nine tokens go into eight places, so the oldest is dropped and tokens 2 to 9 remain, which is
  // i + 2 at index i.
  ASSERT_EQ(interrupt_timing.token_count, 8u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(interrupt_timing.tokens[i], i + 2);
  // Turning deferral off delivers what was held, oldest first, so the token register ends with the
  // newest value, 9.
  set_pe_token_deferral(false);
  EXPECT_EQ(interrupt_timing.token_count, 0u);
  EXPECT_EQ(pe_registers.reg[PE_TOKEN_OFFSET / 2], 9);
  EXPECT_NE(cause() & PI_CAUSE_PE_TOKEN, 0u);
  interrupt_bus_write(PE_IC, 2, 0x4);
  EXPECT_EQ(cause() & PI_CAUSE_PE_TOKEN, 0u);
  set_pe_token(10);  // not deferred: at once
  EXPECT_NE(cause() & PI_CAUSE_PE_TOKEN, 0u);
}

TEST_F(InterruptsTest, PeInterruptWordKeepsOnlyTheEnableBits) {
  // Bits 0x4 and 0x8 acknowledge the token and the finish and are not stored; of 0xF only the two
  // enable bits read back.
  interrupt_bus_write(PE_IC, 2, 0x000F);
  EXPECT_EQ(interrupt_bus_read(PE_IC, 2), 0x0003u);
  // The addresses sit on the edges of each claimed range: 0x80 bytes from 0xCC002000, 0x40 from
  // 0xCC003000 and 0x100 from 0xCC006400. From the PE registers the interrupt word at 0xCC00100A
  // is claimed, but not its neighbour at 0xCC001008.
  struct Case {
    uint32_t address;
    bool claimed;
  } cases[] = {{0xCC00100A, true},  {0xCC001008, false}, {0xCC002000, true}, {0xCC00207F, true},
               {0xCC002080, false}, {0xCC003000, true},  {0xCC00303F, true}, {0xCC003040, false},
               {0xCC006400, true},  {0xCC0064FF, true},  {0xCC006500, false}};
  for (const Case& c : cases) EXPECT_EQ(interrupt_bus_claims(c.address), c.claimed) << std::hex << c.address;
}

TEST_F(InterruptsTest, ExiAndDiInterruptsFollowTheirModels) {
  exi_reset(&exi_registers);
  uint64_t ignored = 0;
  exi_region_read(&exi_registers, machine.get(), 0xCC006800, 4, &ignored);
  EXPECT_EQ(cause() & PI_CAUSE_EXI, 0u);  // connect interrupt raised but masked
  exi_region_write(&exi_registers, machine.get(), 0xCC006800, 4, EXI_STATUS_EXT_MASK);
  EXPECT_NE(cause() & PI_CAUSE_EXI, 0u);
  // Writing a one to the interrupt bit clears it, while the mask bit in the same word must be
  // written again to stay set.
  exi_region_write(&exi_registers, machine.get(), 0xCC006800, 4, EXI_STATUS_EXT_MASK | EXI_STATUS_EXT_INT);
  EXPECT_EQ(cause() & PI_CAUSE_EXI, 0u);
  // The DI cause simply follows the level given here; it goes away when the level drops, with no
  // acknowledgement on the bus.
  set_di_interrupt(true);
  EXPECT_NE(cause() & PI_CAUSE_DI, 0u);
  set_di_interrupt(false);
  EXPECT_EQ(cause() & PI_CAUSE_DI, 0u);
}

TEST_F(InterruptsTest, IntrBlockRoundTripsAndKeepsRetracesRunning) {
  init_pacing("1000");
  interrupt_bus_write(PI_MASK, 4, 0x1234);
  // 3000 is not a multiple of 128: the last step was at 2944, so the state is saved 56 dispatches
  // into a step, with a retrace due soon.
  for (int i = 0; i < 3000; ++i) retrace_tick(machine.get());
  set_pe_token_deferral(true);
  set_pe_token(77);
  std::vector<uint8_t> saved(intr_block_size());
  intr_block_save(saved.data());
  const uint64_t saved_now = video_timing.now;

  init_pacing("1000");
  // The init before this has wiped the live state, so an equal second save means that loading
  // brought back everything the block holds.
  intr_block_load(saved.data());
  std::vector<uint8_t> again(intr_block_size());
  intr_block_save(again.data());
  EXPECT_EQ(saved, again);
  EXPECT_EQ(interrupt_bus_read(PI_MASK, 4), 0x1234u);
  EXPECT_EQ(interrupt_timing.tokens[0], 77);

  // A state of block pacing loaded into a wall-clock run keeps its guest
  // time and retraces one wall-clock period later.
  init_pacing(nullptr);
  intr_block_load(saved.data());
  EXPECT_EQ(video_timing.now, saved_now);
  EXPECT_EQ(video_timing_retrace_period(), 1000000u);
  ASSERT_NE(timed_event_find(RETRACE_EVENT_ID), nullptr);
  // The saved due tick counted dispatches and means nothing on the wall clock, so the event is set
  // up anew from the kept time.
  EXPECT_EQ(timed_event_find(RETRACE_EVENT_ID)->due, saved_now + 1000000);

  // A block whose retrace event was stopped, pushed far away or made
  // one-shot still gets retraces every period.
  struct Broken {
    // Each case damages the retrace event in one way: inactive, due 2^40 ticks ahead, one-shot, or
    // with a period of 7 that does not fit the pacing. Without repair the first three would stop
    // retraces for good or nearly so, and the guest would wait for them forever.
    uint8_t active;
    uint64_t due_ahead;
    uint64_t period;
  } broken[] = {{0, 500, 1000}, {1, 1ull << 40, 1000}, {1, 500, 0}, {1, 500, 7}};
  for (const Broken& b : broken) {
    std::vector<uint8_t> block = saved;
    VideoTiming vt;
    // The VideoTiming copy starts 392 bytes into the block. The test patches raw bytes there, so a
    // change to the block's layout has to change this offset in both copies.
    std::memcpy(&vt, block.data() + 392, sizeof vt);
    for (TimedEvent& e : vt.slots) {
      if (e.id == RETRACE_EVENT_ID) e.active = b.active, e.due = vt.now + b.due_ahead, e.period = b.period;
    }
    // The largest possible value says that nothing is ever due, so retraces resume only if loading
    // works out the earliest tick again.
    vt.earliest_due = ~0ull;
    std::memcpy(block.data() + 392, &vt, sizeof vt);
    init_pacing("1000");
    intr_block_load(block.data());
    const TimedEvent* r = timed_event_find(RETRACE_EVENT_ID);
    ASSERT_NE(r, nullptr) << int(b.active) << " " << b.due_ahead << " " << b.period;
    EXPECT_EQ(r->period, 1000u);
    EXPECT_LE(r->due, video_timing.now + 1000);
    const uint64_t tb = machine->cpu.tb;
    // 2048 dispatches are more than two periods of 1000, so at least one retrace must fall within
    // them.
    for (int i = 0; i < 2048; ++i) retrace_tick(machine.get());
    EXPECT_GT(machine->cpu.tb, tb) << int(b.active) << " " << b.due_ahead << " " << b.period;
  }
}

TEST_F(InterruptsTest, LogSwitchesPrintDeliveriesFinishesAndSpeed) {
  ::setenv("KV_IRQ_LOG", "1", 1);
  ::setenv("KV_SPEED_LOG", "1", 1);
  interrupts_switches_reset();
  init_pacing("1");  // a retrace every dispatch: 128 per timing step
  interrupt_bus_write(VI_DI0, 4, VI_DI0_ENABLE);
  interrupt_bus_write(PI_MASK, 4, PI_CAUSE_VI);
  // With EE on, the step's retraces lead to a delivery, which is what the first log line reports,
  // along with the interrupted pc.
  machine->cpu.msr = MSR_EE;
  machine->cpu.pc = 0x80010000;
  testing::internal::CaptureStderr();
  timing_step();
  raise_pe_finish();
  const std::string log = testing::internal::GetCapturedStderr();
  ::unsetenv("KV_IRQ_LOG");
  ::unsetenv("KV_SPEED_LOG");
  interrupts_switches_reset();
  EXPECT_NE(log.find("[irq] deliver cause=0x00010100 mask=0x00000100 pc=0x80010000\n"), std::string::npos)
      << log;
  // The finish adds 0x400 to the cause word already logged, 0x00010100 becoming 0x00010500.
  EXPECT_NE(log.find("[irq] PE finish raised: cause=0x00010500 mask=0x00000100\n"), std::string::npos) << log;
  // The speed line is printed per 60 retraces, and the 128 of this one step are enough for it.
  EXPECT_NE(log.find("[speed] 60 retraces in "), std::string::npos) << log;
  EXPECT_NE(log.find("% speed)\n"), std::string::npos) << log;
}

TEST_F(InterruptsTest, GuestSpeedIsAtLeastOne) {
  const uint32_t factors[][2] = {{0, 1}, {1, 1}, {2, 2}, {4, 4}};
  for (const auto& f : factors) {
    set_guest_speed(f[0]);
    EXPECT_EQ(interrupt_timing.speed, f[1]) << f[0];
  }
  // The speed is global, so it is put back for the tests that follow.
  set_guest_speed(1);
}

// A guest program under the run loop: a loop with external interrupts on
// and the VI interrupt enabled receives a retrace every 1000 blocks (at the
// next timing step), and its __OSDispatchInterrupt runs, acknowledges the
// display interrupt and returns to the interrupted code through the context.
TEST_F(InterruptsTest, AGuestProgramReceivesRetracesAtTheirDispatches) {
  constexpr uint32_t LOOP = 0x80010000;
  const uint32_t handler = guest_symbol_address("__OSDispatchInterrupt");
  ASSERT_NE(handler, 0u);
  init_pacing("1000");
  interrupt_bus_write(VI_DI0, 4, VI_DI0_ENABLE);
  interrupt_bus_write(PI_MASK, 4, PI_CAUSE_VI);

  GuestScript script;
  std::vector<uint32_t> handler_dispatches;
  uint32_t dispatches = 0;
  script.at(LOOP, [&](Machine* m) {
    ++dispatches;
    m->cpu.pc = LOOP;
  });
  script.at(handler, [&](Machine* m) {
    ++dispatches;
    // The count includes the handler's own block, so the recorded number is the dispatch at which
    // it ran: the retrace due at 1000 shows up as 1024.
    handler_dispatches.push_back(dispatches);
    EXPECT_EQ(m->cpu.gpr[3], 4u);
    EXPECT_NE(uint32_t(interrupt_bus_read(PI_CAUSE, 4)) & PI_CAUSE_VI, 0u);
    interrupt_bus_write(VI_DI0, 4, VI_DI0_ENABLE);  // clear the status bit
    const uint32_t context = m->cpu.gpr[4];
    // This does by hand what a return from interrupt does. Restoring SRR1 turns EE back on, so the
    // status bit must already be clear or the same interrupt would be delivered again.
    m->cpu.pc = mem_read32(m, context + OS_CONTEXT_SRR0);
    m->cpu.msr = mem_read32(m, context + OS_CONTEXT_SRR1);
  });

  machine->cpu.pc = LOOP;
  machine->cpu.msr = MSR_EE | MSR_FP;
  RunRequest request{};
  request.machine = machine.get();
  // 3500 blocks cover the retraces due at 1000, 2000 and 3000 but end before the fourth, due at
  // 4000.
  request.max_blocks = 3500;
  run_loop(&request);
  EXPECT_STREQ(request.stop_reason, STOP_MAX_BLOCKS);
  EXPECT_EQ(handler_dispatches, (std::vector<uint32_t>{1024, 2048, 3072}));
  EXPECT_EQ(machine->cpu.tb, 3 * 675000u);
}

// This clock counts only time the calling thread spends running, so sleep does not add to it.
uint64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return uint64_t(t.tv_sec) * 1'000'000'000 + uint64_t(t.tv_nsec);
}

// Waiting for retraces in wall-clock pacing, side by side: a guest that polls
// the display interrupt's status spins the game thread; one that dozes with
// the retrace interrupt on sleeps it. Medians of rounds of the thread's CPU
// time per retrace (not wall time: the machine may be busy).
TEST_F(InterruptsTest, ADozingGuestSleepsUntilTheRetraceInterrupt) {
  constexpr uint32_t POLL = 0x80010000, DOZE = 0x80010100;
  constexpr uint32_t VI_DI0_STATUS = 0x80000000;
  constexpr uint32_t RETRACES = 4;
  constexpr int ROUNDS = 3;
  const uint32_t handler = guest_symbol_address("__OSDispatchInterrupt");
  ASSERT_NE(handler, 0u);

  // Runs one of the two guest loops for RETRACES retraces and returns its average CPU time per
  // retrace in nanoseconds. At 60 retraces a second, the six runs of four take about 0.4 s
  // altogether.
  auto cpu_per_retrace = [&](uint32_t loop) {
    init_pacing(nullptr);
    interrupt_bus_write(VI_DI0, 4, VI_DI0_ENABLE);
    // The polling guest keeps the interrupt masked, so its handler never runs and it sees retraces
    // by the status bit alone.
    interrupt_bus_write(PI_MASK, 4, loop == DOZE ? PI_CAUSE_VI : 0);
    RunRequest request{};
    uint32_t retraces = 0, blocks = 0, seen = 0;
    bool woken_dozing = false;
    auto counted = [&] {
      // Lowering the limit to the blocks already run makes the run loop stop after the current
      // one. This relies on the loop reading max_blocks from the request each time, and on every
      // script function counting its block.
      if (++retraces == RETRACES) request.max_blocks = blocks;
    };
    GuestScript script;
    script.at(POLL, [&](Machine* m) {
      ++blocks;
      if ((interrupt_bus_read(VI_DI0, 4) & VI_DI0_STATUS) != 0) {
        interrupt_bus_write(VI_DI0, 4, VI_DI0_ENABLE);
        counted();
      }
      m->cpu.pc = POLL;
    });
    script.at(DOZE, [&](Machine* m) {
      ++blocks;
      // The guest dozes only if no retrace has come since its last pass. After a wake-up it makes
      // one pass awake, records the new count, and dozes again on the next.
      if (retraces == seen) m->cpu.msr |= MSR_EE | MSR_POW;
      seen = retraces;
      m->cpu.pc = DOZE;
    });
    script.at(handler, [&](Machine* m) {
      ++blocks;
      const uint32_t context = m->cpu.gpr[4];
      // POW must be clear both in the live MSR and in the saved SRR1; left in the latter, it would
      // put the guest back to sleep on return.
      woken_dozing = woken_dozing || (m->cpu.msr & MSR_POW) != 0 ||
                     (mem_read32(m, context + OS_CONTEXT_SRR1) & MSR_POW) != 0;
      interrupt_bus_write(VI_DI0, 4, VI_DI0_ENABLE);
      m->cpu.pc = mem_read32(m, context + OS_CONTEXT_SRR0);
      // EE is left off on return, so the loop itself decides when to accept interrupts again, as
      // it sets EE together with POW.
      m->cpu.msr = mem_read32(m, context + OS_CONTEXT_SRR1) & ~MSR_EE;
      counted();
    });
    machine->cpu.pc = loop;
    machine->cpu.msr = MSR_FP;
    request.machine = machine.get();
    request.max_blocks = ~uint64_t{0};
    const uint64_t before = thread_cpu_ns();
    run_loop(&request);
    const uint64_t spent = thread_cpu_ns() - before;
    EXPECT_STREQ(request.stop_reason, STOP_MAX_BLOCKS);
    EXPECT_EQ(retraces, RETRACES);
    EXPECT_FALSE(woken_dozing) << "an interrupt leaves MSR.POW clear";
    return spent / RETRACES;
  };
  std::vector<uint64_t> polls, dozes;
  // The two kinds alternate within each round, so a busy spell of the host affects both, and the
  // median of three drops one outlier.
  for (int round = 0; round < ROUNDS; ++round) {
    polls.push_back(cpu_per_retrace(POLL));
    dozes.push_back(cpu_per_retrace(DOZE));
  }
  std::ranges::sort(polls);
  std::ranges::sort(dozes);
  const uint64_t poll = polls[ROUNDS / 2], doze = dozes[ROUNDS / 2];
  std::printf("game thread CPU per retrace: polling %.3f ms, dozing %.3f ms\n", poll / 1e6, doze / 1e6);
  EXPECT_LT(doze * 5, poll);
  EXPECT_LT(doze, 2'000'000u);  // a few wake-ups of a few microseconds each
}

// A doze that no interrupt can end (external interrupts off), or one in block
// pacing (guest time runs by dispatches), is not slept.
TEST_F(InterruptsTest, ADozeIsNotSleptWhenNoInterruptCanEndIt) {
  constexpr uint32_t LOOP = 0x80010000;
  constexpr uint64_t BLOCKS = 400;  // 1.6 s if each slept its 4 ms slice
  struct Case {
    const char* name;
    const char* frame_blocks;
    uint32_t msr;
  } cases[] = {
      {"interrupts off", nullptr, MSR_POW | MSR_FP},
      {"block pacing", "1000000", MSR_POW | MSR_EE | MSR_FP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    init_pacing(c.frame_blocks);
    interrupt_bus_write(PI_MASK, 4, 0);
    GuestScript script;
    script.jump(LOOP, LOOP);
    machine->cpu.pc = LOOP;
    machine->cpu.msr = c.msr;
    RunRequest request{};
    request.machine = machine.get();
    request.max_blocks = BLOCKS;
    const auto start = std::chrono::steady_clock::now();
    run_loop(&request);
    EXPECT_STREQ(request.stop_reason, STOP_MAX_BLOCKS);
    // The limit is half the 1.6 s that sleeping in every block would take, which leaves room for a
    // slow host.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
  }
}

// An interrupt that came while interrupts were off ends the doze at the
// first block with them on, not at the next timing step (in either pacing).
TEST_F(InterruptsTest, APendingInterruptEndsADozeAtOnce) {
  constexpr uint32_t LOOP = 0x80010000;
  const uint32_t handler = guest_symbol_address("__OSDispatchInterrupt");
  ASSERT_NE(handler, 0u);
  for (const char* frame_blocks : {"128", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(frame_blocks != nullptr ? "block pacing" : "wall-clock pacing");
    init_pacing(frame_blocks);
    interrupt_bus_write(PI_MASK, 4, PI_CAUSE_PE_FINISH);
    // Acknowledging first makes sure that the finish checked below is the one raised here and not
    // one left from the previous round.
    interrupt_bus_write(PE_IC, 2, 0x8);
    raise_pe_finish();
    ASSERT_NE(cause() & PI_CAUSE_PE_FINISH, 0u);
    GuestScript script;
    // One block turns on interrupts and dozes together, with the finish already pending.
    script.at(LOOP, [](Machine* m) { m->cpu.msr |= MSR_EE | MSR_POW; });
    script.at(handler, [](Machine*) {});
    machine->cpu.pc = LOOP;
    machine->cpu.msr = MSR_FP;
    RunRequest request{};
    request.machine = machine.get();
    // Only two blocks may run, far fewer than a timing step, so the handler is entered only if the
    // doze itself checks for pending interrupts.
    request.max_blocks = 2;
    run_loop(&request);
    EXPECT_EQ(script.entered(), (std::vector<uint32_t>{LOOP, handler}));
    EXPECT_EQ(machine->cpu.msr & (MSR_EE | MSR_POW), 0u);
  }
}

// Wall-clock pacing against a host clock and an audio model stepped by hand.

uint64_t fake_now = 0;
// The rate is in audio chunks per second: at 4000, 10 ms are worth 40 chunks.
uint32_t fake_rate = 4000;
bool fake_dsp = false;
uint32_t pumps = 0;
uint64_t fake_clock() { return fake_now; }
uint32_t fake_audio_rate() { return fake_rate; }
void fake_pump(Machine*) { ++pumps; }
bool fake_dsp_pending() { return fake_dsp; }

// Replaces the host clock and audio model with the globals above, so elapsed time, chunk counts
// and remainders can be checked exactly. The host must be installed before the base SetUp and
// taken out again at the end, or later tests would run on a clock that stands still.
class WallClockTest : public InterruptsTest {
 protected:
  void SetUp() override {
    fake_now = 1'000'000'000;
    fake_rate = 4000;
    fake_dsp = false;
    pumps = 0;
    const TimingHost host{fake_clock, fake_audio_rate, fake_pump, fake_dsp_pending};
    interrupts_set_timing_host(&host);
    InterruptsTest::SetUp();  // interrupts_init takes the fake clock's time
  }
  void TearDown() override {
    set_guest_speed(1);
    ::unsetenv("KV_PE_FINISH_US");
    interrupts_switches_reset();
    interrupts_set_timing_host(nullptr);
    InterruptsTest::TearDown();
  }
  // One timing step gap_ns after the last; the guest ticks it advanced.
  uint64_t step_after(uint64_t gap_ns) {
    fake_now += gap_ns;
    // The count restarts here, so after several steps it tells only what the last one pumped.
    pumps = 0;
    const uint64_t before = video_timing.now;
    timing_step();
    return video_timing.now - before;
  }
};

TEST_F(WallClockTest, AudioCreditPumpsChunksAndHoldsBackWhileTheDspWaits) {
  constexpr uint64_t MS = 1'000'000;
  // One chunk costs 1,000,000,000 credit, and each nanosecond earns the rate times the speed. A
  // gap of 300,000 ns at 4000 earns 1.2e9, which pumps one chunk and leaves 200,000,000; another
  // 200,000 ns earns 0.8e9 and completes the next. With the DSP waiting, 0.2 s owe 800 chunks, and
  // pumping 321 brings that to 479, just under the limit of 480.
  struct Case {
    const char* name;
    uint32_t speed;
    uint32_t rate;
    bool dsp;
    std::vector<uint64_t> gaps;
    uint32_t pumps;  // in the last step
    // At normal speed this is the elapsed time at 60 ticks per microsecond. In fast-forward it
    // follows the chunks pumped, 15,000 ticks each at a rate of 4000: 80 chunks give 1,200,000.
    uint64_t ticks;  // of the last step
    uint64_t credit;
  } cases[] = {
      {"normal speed", 1, 4000, false, {10 * MS}, 40, 600'000, 0},
      {"48 kHz output", 1, 6000, false, {10 * MS}, 60, 600'000, 0},
      {"a part chunk carries", 1, 4000, false, {300'000}, 1, 18'000, 200'000'000},
      {"the carry completes", 1, 4000, false, {300'000, 200'000}, 1, 12'000, 0},
      {"DSP waits: nothing owed runs ahead", 1, 4000, true, {10 * MS}, 0, 600'000, 40'000'000'000},
      // 0.2 s owed: chunks run until less than 0.12 s (480 chunks) is owed.
      {"DSP waits: more than 0.12 s owed",
       1,
       4000,
       true,
       {100 * MS, 100 * MS},
       321,
       6'000'000,
       479'000'000'000},
      {"DSP waits at fast-forward: capped at 0.12 s",
       4,
       4000,
       true,
       {100 * MS},
       0,
       6'000'000,
       480'000'000'000},
      // Fast-forward advances guest time by the audio produced.
      {"double speed", 2, 4000, false, {10 * MS}, 80, 1'200'000, 0},
      {"fast-forward", 4, 4000, false, {10 * MS}, 160, 2'400'000, 0},
      {"a stall is cut to 0.1 s", 1, 4000, false, {2000 * MS}, 400, 6'000'000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    init_pacing(nullptr);
    set_guest_speed(c.speed);
    fake_rate = c.rate;
    fake_dsp = c.dsp;
    uint64_t ticks = 0;
    for (uint64_t gap : c.gaps) ticks = step_after(gap);
    EXPECT_EQ(pumps, c.pumps);
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(interrupt_timing.audio_credit, c.credit);
  }
}

// The fake clock jumps a whole second, yet only the 300 dispatches count, so block pacing gives
// the same run on any host.
TEST_F(WallClockTest, BlockPacingPumpsOncePerDispatchWhateverTheClock) {
  init_pacing("1000");
  fake_now += 1'000'000'000;
  for (int i = 0; i < 300; ++i) retrace_tick(machine.get());
  EXPECT_EQ(pumps, 300u);
  EXPECT_EQ(interrupt_timing.audio_credit, 0u);
}

TEST_F(WallClockTest, RetracesComeEverySixtiethOfASecond) {
  const uint64_t tb = machine->cpu.tb;
  EXPECT_EQ(step_after(16'666'666), 999'999u);  // 1/60 s less a nanosecond: no retrace yet
  // 16,666,666 ns * 3 = 49,999,998, which divided by 50 gives 999,999 ticks and a remainder of 48.
  EXPECT_EQ(interrupt_timing.tick_carry, 48u);
  EXPECT_EQ(machine->cpu.tb, tb);
  // One more nanosecond makes 48 + 3 = 51, which is one tick with 1 carried. Without the carry,
  // short steps would lose time steadily.
  EXPECT_EQ(step_after(1), 1u);  // the carried remainder completes the tick
  EXPECT_EQ(machine->cpu.tb, tb + 675'000);
  for (int i = 0; i < 100; ++i) step_after(10'000'000);
  // The 100 steps add exactly one second, 60,000,000 ticks or 60 retraces, to the one already
  // counted.
  EXPECT_EQ(machine->cpu.tb, tb + 61 * 675'000);
}

TEST_F(WallClockTest, PeFinishFallsDueOnTheClockAndWaitsOutAStall) {
  interrupt_bus_write(PI_MASK, 4, 0);
  schedule_pe_finish();
  step_after(100'000);
  EXPECT_EQ(cause() & PI_CAUSE_PE_FINISH, 0u);
  // Elapsed gaps add up: 100 us and 150 us reach the default delay of 250 us.
  step_after(150'000);  // 250 us after scheduling
  EXPECT_NE(cause() & PI_CAUSE_PE_FINISH, 0u);
  EXPECT_EQ(interrupt_timing.pe_finish_pending, 0u);

  // A stall of the game thread does not count towards the delay.
  interrupt_bus_write(PE_IC, 2, 0x8);
  schedule_pe_finish();
  step_after(5'000'000);
  EXPECT_EQ(cause() & PI_CAUSE_PE_FINISH, 0u);
  // The 5 ms step used up none of the delay, so all 250 us are still to go and 249 us are not yet
  // enough.
  step_after(249'000);
  EXPECT_EQ(cause() & PI_CAUSE_PE_FINISH, 0u);
  step_after(1'000);
  EXPECT_NE(cause() & PI_CAUSE_PE_FINISH, 0u);

  // KV_PE_FINISH_US sets the delay, read at the first schedule.
  ::setenv("KV_PE_FINISH_US", "1000", 1);
  // The earlier schedules have already fixed the delay at its default, so it must be forgotten
  // before the new value can be read.
  interrupts_switches_reset();
  interrupt_bus_write(PE_IC, 2, 0x8);
  schedule_pe_finish();
  // A gap of 999 us still counts in full, unlike the 5 ms one above, so the last microsecond
  // completes the 1000.
  step_after(999'000);
  EXPECT_EQ(cause() & PI_CAUSE_PE_FINISH, 0u);
  step_after(1'000);
  EXPECT_NE(cause() & PI_CAUSE_PE_FINISH, 0u);
}

}  // namespace
