// PowerPC runtime helpers: exception entry, traps, sc, rfi, mftb, the
// dispatch and unhandled hooks, dcbz_l with its tags, and the slow quantized
// loads and stores.
#include "machine/cpu/ppc_runtime.h"

#include "machine/memory/guest_memory.h"
#include "tests/support/guest_memory_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using test_support::GuestMemoryBuilder;
using test_support::TestMachine;

// Each test gets a machine of its own, so register state carries over only inside a test. Tests
// that loop over a table therefore reset what the previous row changed before they call a helper
// again.
class PpcRuntimeTest : public ::testing::Test {
 protected:
  PpcRuntimeTest() : mem_(*machine_) {}
  Machine* m() { return machine_.get(); }
  CpuState& cpu() { return machine_->cpu; }

  // Must stay declared before mem_: members are built in declaration order, and the constructor
  // hands *machine_ to mem_.
  TestMachine machine_;
  GuestMemoryBuilder mem_;
};

// Exception entry as every raising helper does it: SRR0/SRR1, MSR cleared
// (LE from ILE), the vector, and the pending word with the program reason in
// its high half.
TEST_F(PpcRuntimeTest, RaiseTrapEntersTheProgramVector) {
  // One row gives the MSR before the trap, then the expected SRR1, MSR and vector address after
  // it.
  struct Case {
    uint32_t msr;
    uint32_t srr1;
    uint32_t new_msr;
    uint32_t pc;
  };
  // SRR1 takes the low half of the old MSR plus the reason bit: 0x00019032 gives 0x9032 |
  // 0x00020000 = 0x00029032. Of the old MSR, the new one keeps ILE, ME and IP, and LE is set only
  // when ILE was: 0x00019032 becomes 0x00011001. In the last row LE was set but ILE was not, so
  // nothing is left.
  const Case cases[] = {
      {0x00009032, 0x00029032, 0x00001000, 0x00000700},  // EE ME IR DR RI
      {0x00009072, 0x00029072, 0x00001040, 0xFFF00700},  // ... and IP: high vectors
      {0x00019032, 0x00029032, 0x00011001, 0x00000700},  // ILE: LE set, ILE itself not in SRR1
      {0x0004E031, 0x0002E031, 0x00000000, 0x00000700},  // POW EE PR FP ... all cleared
  };
  for (const Case& c : cases) {
    cpu().msr = c.msr;
    cpu().pending = 0;
    raise_trap(m(), SRR1_PROGRAM_TRAP, 0x80004000);
    SCOPED_TRACE(testing::Message() << std::hex << "msr 0x" << c.msr);
    EXPECT_EQ(cpu().srr0, 0x80004000u);
    EXPECT_EQ(cpu().srr1, c.srr1);
    EXPECT_EQ(cpu().msr, c.new_msr);
    EXPECT_EQ(cpu().pc, c.pc);
    // The low half is the program kind, 1. The high half is 0x00020000, the same reason bit that
    // SRR1 received.
    EXPECT_EQ(cpu().pending, 0x0002000000000001u);
  }
}

// The TO bits select comparisons and the trap is taken when one selected comparison holds: 0x10
// signed less, 0x08 signed greater, 0x04 equal, 0x02 unsigned less, 0x01 unsigned greater. 0x1B is
// 0x1F without the 0x04 bit, so equal operands do not trap.
TEST_F(PpcRuntimeTest, TrapCondition) {
  struct Case {
    uint8_t to;
    uint32_t a;
    uint32_t b;
    bool taken;
  };
  const Case cases[] = {
      {0x10, 0xFFFFFFFF, 1, true},                                // -1 < 1 signed
      {0x10, 1, 0xFFFFFFFF, false}, {0x08, 1, 0xFFFFFFFF, true},  // 1 > -1 signed
      {0x02, 1, 0xFFFFFFFF, true},                                // 1 < 0xFFFFFFFF unsigned
      {0x02, 0xFFFFFFFF, 1, false}, {0x01, 0xFFFFFFFF, 1, true}, {0x04, 5, 5, true},
      {0x04, 5, 6, false},          {0x1B, 5, 5, false},  // every condition but equality
      {0x1F, 5, 5, true},                                 // trap always
      {0x00, 0, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trap_condition(c.to, c.a, c.b), c.taken) << std::hex << int(c.to) << " " << c.a << " " << c.b;
  }
}

TEST_F(PpcRuntimeTest, SystemCallReturnsPastTheInstruction) {
  cpu().msr = 0x00009032;
  exec_sc(m(), 0x80001000);
  // SRR0 holds the address after the sc, 0x80001000 + 4, so an rfi resumes behind it. A trap
  // stores its own address instead. SRR1 is the old MSR with no reason bit added.
  EXPECT_EQ(cpu().srr0, 0x80001004u);
  EXPECT_EQ(cpu().srr1, 0x00009032u);
  EXPECT_EQ(cpu().pc, 0x00000C00u);
  EXPECT_EQ(cpu().pending, uint64_t(PENDING_SYSTEM_CALL));
}

// The low half of MSR comes from SRR1 while ILE stays from the current MSR: 0xB032 | 0x10000 =
// 0x1B032. The low two bits of SRR0 are dropped, so 0x80003102 resumes at 0x80003100.
TEST_F(PpcRuntimeTest, RfiRestoresMsrAndPc) {
  cpu().srr1 = 0x0000B032;
  cpu().msr = 0x00011000;  // ILE, ME
  cpu().srr0 = 0x80003102;
  exec_rfi(m(), 0x80000500);
  EXPECT_EQ(cpu().msr, 0x0001B032u);
  EXPECT_EQ(cpu().pc, 0x80003100u);
  EXPECT_EQ(cpu().pending, 0u);

  // POW never survives, whichever side it comes from.
  cpu().srr1 = 0x00042000;
  cpu().msr = 0x00040000;
  exec_rfi(m(), 0x80000500);
  EXPECT_EQ(cpu().msr, 0x00002000u);
}

// A refused rfi is itself a program exception. SRR0 is overwritten with the address of the rfi, so
// the 0x80003100 it would have returned to is lost, and SRR1 becomes 0xC000 | 0x00040000. That bit
// is the privileged reason here, although the same bit in an MSR value is POW.
TEST_F(PpcRuntimeTest, RfiInProblemStateIsPrivileged) {
  cpu().msr = MSR_PR | MSR_EE;
  cpu().srr0 = 0x80003100;
  exec_rfi(m(), 0x80000500);
  EXPECT_EQ(cpu().srr0, 0x80000500u);
  EXPECT_EQ(cpu().srr1, 0x0004C000u);
  EXPECT_EQ(cpu().pc, 0x700u);
  EXPECT_EQ(cpu().pending, 0x0004000000000001u);
}

// Register 268 reads the low word of the time base and 269 the high word. Another number, here
// 287, raises an illegal instruction exception and returns 0. Reading does not advance tb.
TEST_F(PpcRuntimeTest, Mftb) {
  cpu().tb = 0x0000001234567890;
  EXPECT_EQ(exec_mftb(m(), 268, 0x80001000), 0x34567890u);
  EXPECT_EQ(exec_mftb(m(), 269, 0x80001000), 0x00000012u);
  EXPECT_EQ(cpu().pending, 0u);
  EXPECT_EQ(exec_mftb(m(), 287, 0x80001000), 0u);
  EXPECT_EQ(cpu().pending, 0x0008000000000001u);
  EXPECT_EQ(cpu().srr0, 0x80001000u);
  EXPECT_EQ(cpu().tb, 0x0000001234567890u);
}

// True means that MSR_FP is set and the caller may go on. False means that the exception has
// already been entered, so the caller must return without touching pc, which now holds the vector.
TEST_F(PpcRuntimeTest, FpUnavailableCheck) {
  cpu().msr = MSR_FP;
  EXPECT_TRUE(fp_unavailable_check(m(), 0x80001000));
  EXPECT_EQ(cpu().pending, 0u);
  EXPECT_EQ(cpu().pc, 0u);

  cpu().msr = MSR_IP | MSR_EE;
  EXPECT_FALSE(fp_unavailable_check(m(), 0x80001000));
  EXPECT_EQ(cpu().pc, 0xFFF00800u);
  EXPECT_EQ(cpu().srr0, 0x80001000u);
  // EE and IP from the old MSR, 0x8000 | 0x0040. IP also moves the vector from 0x00000800 to
  // 0xFFF00800.
  EXPECT_EQ(cpu().srr1, 0x00008040u);
  EXPECT_EQ(cpu().pending, uint64_t(PENDING_FP_UNAVAILABLE));  // no reason in the high half
}

struct HookLog {
  uint32_t word = 0;
  uint32_t address = 0;
  int calls = 0;
  uint32_t pc = 0;
};
// The hooks below are free functions with no access to the fixture, so they leave what they saw
// here. The log outlives a test: one that counts calls has to clear it first.
HookLog hook_log;

void record_unhandled(Machine*, uint32_t word, uint32_t address) {
  hook_log.word = word;
  hook_log.address = address;
  ++hook_log.calls;
}
// Decides by bit 0x1000 alone: 0x80001000 is claimed and 0x80002000 is not, which lets one hook
// show both answers.
bool claim_odd_pages(Machine*, uint32_t pc) {
  hook_log.pc = pc;
  return (pc & 0x1000) != 0;
}

// An installed hook takes the instruction over completely, and the helper raises nothing itself.
// Without a hook the same word enters the program vector with the illegal instruction reason,
// 0x00080000.
TEST_F(PpcRuntimeTest, UnhandledInstructionGoesToTheHookOrIsIllegal) {
  hook_log = {};
  machine_->unhandled_hook = record_unhandled;
  unhandled_instruction(m(), 0x7C0004AC, 0x80001234);
  EXPECT_EQ(hook_log.calls, 1);
  EXPECT_EQ(hook_log.word, 0x7C0004ACu);
  EXPECT_EQ(hook_log.address, 0x80001234u);
  EXPECT_EQ(cpu().pending, 0u);

  machine_->unhandled_hook = nullptr;
  unhandled_instruction(m(), 0x7C0004AC, 0x80001234);
  EXPECT_EQ(cpu().pending, 0x0008000000000001u);
  EXPECT_EQ(cpu().srr0, 0x80001234u);
  EXPECT_EQ(cpu().pc, 0x700u);
}

TEST_F(PpcRuntimeTest, CallDispatchHook) {
  // With no hook installed the answer is false, the same as from a hook that declines the PC.
  EXPECT_FALSE(call_dispatch_hook(m(), 0x80001000));
  machine_->dispatch_hook = claim_odd_pages;
  EXPECT_TRUE(call_dispatch_hook(m(), 0x80001000));
  EXPECT_EQ(hook_log.pc, 0x80001000u);
  EXPECT_FALSE(call_dispatch_hook(m(), 0x80002000));
}

// dcbz_l ----------------------------------------------------------------

std::vector<uint32_t> mmio_writes;
// Checks the value and the width on the spot and keeps only the address, so the vector shows the
// order of the writes.
void record_mmio_write(Machine*, uint32_t address, uint64_t value, uint8_t size) {
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(size, 4);
  mmio_writes.push_back(address);
}

TEST_F(PpcRuntimeTest, DcbzLAllocatesAndZeroesTheLine) {
  cpu().hid2 = HID2_LCE;
  // The fill covers a line on each side of the target, so the two byte checks at 0x8000401F and
  // 0x80004040 would show a write outside the 32 bytes.
  mem_.fill(0x80004000, 0x60, 0xEE);
  // The address is rounded down to its 32-byte line: 0x80004031 becomes 0x80004020.
  exec_dcbz_l(m(), 0x80004031, 0x80001000);  // line 0x80004020, index 1
  EXPECT_EQ(cpu().pending, 0u);
  EXPECT_EQ(cpu().lc_tag_valid[1], 1);
  EXPECT_EQ(cpu().lc_tag[1], 0x80004020u);
  EXPECT_EQ(mem_.get8(0x8000401F), 0xEE);
  for (uint32_t a = 0x80004020; a < 0x80004040; a += 4) EXPECT_EQ(mem_.get32(a), 0u);
  EXPECT_EQ(mem_.get8(0x80004040), 0xEE);

  // 16 KB further on: the same index, a new line; the tag is replaced.
  exec_dcbz_l(m(), 0x80008020, 0x80001000);
  EXPECT_EQ(cpu().pending, 0u);
  EXPECT_EQ(cpu().lc_tag[1], 0x80008020u);
  EXPECT_EQ(cpu().hid2 & HID2_DCHERR, 0u);
}

// A dcbz_l on a line that is already tagged is an error, but the line is zeroed all the same. The
// first call allocates the line and the second one hits it.
TEST_F(PpcRuntimeTest, DcbzLOnAnAllocatedLineRaisesOneMachineCheck) {
  cpu().hid2 = HID2_LCE | HID2_DCHEE;
  cpu().msr = 0x00009032;  // EE ME IR DR RI
  exec_dcbz_l(m(), 0x80004020, 0x80001000);
  EXPECT_EQ(cpu().pending, 0u);

  // Dirtied again because the first call left zeros; otherwise the zero checks below would pass
  // even if the second call wrote nothing.
  mem_.fill(0x80004020, 32, 0xEE);
  exec_dcbz_l(m(), 0x80004020, 0x80001004);
  EXPECT_EQ(cpu().hid2 & HID2_DCHERR, HID2_DCHERR);
  EXPECT_EQ(cpu().pending, uint64_t(PENDING_MACHINE_CHECK));
  EXPECT_EQ(cpu().pc, 0x200u);
  EXPECT_EQ(cpu().srr0, 0x80001004u);
  // The old MSR plus the machine check bit 0x00200000.
  EXPECT_EQ(cpu().srr1, 0x00209032u);
  EXPECT_EQ(cpu().msr, 0x00000000u);  // ME cleared too
  EXPECT_EQ(mem_.get32(0x80004020), 0u);
  EXPECT_EQ(mem_.get32(0x8000403C), 0u);

  // DCHERR is already set: no new exception, the line is still zeroed.
  cpu().pending = 0;
  // The exception entry cleared EE and ME. They are set again so that only the DCHERR bit can be
  // what holds back a second exception.
  cpu().msr = 0x00009032;
  mem_.fill(0x80004020, 32, 0xEE);
  exec_dcbz_l(m(), 0x80004020, 0x80001008);
  EXPECT_EQ(cpu().pending, 0u);
  // Still the address of the earlier hit, not 0x80001008: the third call did not enter an
  // exception.
  EXPECT_EQ(cpu().srr0, 0x80001004u);
  EXPECT_EQ(mem_.get32(0x8000403C), 0u);
}

TEST_F(PpcRuntimeTest, DcbzLHitWithoutEeOrMeOnlySetsTheErrorBit) {
  // The machine check needs ME and EE together, so each value has just one of them. The error bit
  // is recorded either way.
  for (uint32_t msr : {uint32_t(MSR_ME), uint32_t(MSR_EE)}) {
    cpu() = CpuState{};
    cpu().hid2 = HID2_LCE | HID2_DCHEE;
    cpu().msr = msr;
    exec_dcbz_l(m(), 0x80004020, 0x80001000);
    exec_dcbz_l(m(), 0x80004020, 0x80001000);
    EXPECT_EQ(cpu().hid2 & HID2_DCHERR, HID2_DCHERR);
    EXPECT_EQ(cpu().pending, 0u);
  }
}

// The two refusals are set up apart: problem state with LCE set gives the privileged reason, and
// supervisor state with LCE clear gives the illegal one. A refused dcbz_l changes neither the tag
// nor the memory.
TEST_F(PpcRuntimeTest, DcbzLRefusals) {
  cpu().msr = MSR_PR;
  cpu().hid2 = HID2_LCE;
  exec_dcbz_l(m(), 0x80004020, 0x80001000);
  EXPECT_EQ(cpu().pending, 0x0004000000000001u);  // privileged

  cpu() = CpuState{};
  mem_.fill(0x80004020, 32, 0xEE);
  exec_dcbz_l(m(), 0x80004020, 0x80001000);  // LCE clear
  EXPECT_EQ(cpu().pending, 0x0008000000000001u);
  EXPECT_EQ(cpu().lc_tag_valid[1], 0);
  EXPECT_EQ(mem_.get32(0x80004020), 0xEEEEEEEEu);
}

TEST_F(PpcRuntimeTest, DcbzLInTheLockedCacheRegionWritesWordsInOrder) {
  mmio_writes.clear();
  machine_->mmio_write = record_mmio_write;
  cpu().hid2 = HID2_LCE;
  // 0xE0000044 is rounded down to the line at 0xE0000040, which is then cleared by eight 4-byte
  // writes through the mmio_write hook, lowest address first.
  exec_dcbz_l(m(), 0xE0000044, 0x80001000);
  EXPECT_EQ(mmio_writes, (std::vector<uint32_t>{0xE0000040, 0xE0000044, 0xE0000048, 0xE000004C, 0xE0000050,
                                                0xE0000054, 0xE0000058, 0xE000005C}));
}

// Quantized loads and stores ---------------------------------------------

uint32_t load_gqr(uint32_t type, int32_t scale) { return (uint32_t(scale & 0x3F) << 24) | (type << 16); }
uint32_t store_gqr(uint32_t type, int32_t scale) { return (uint32_t(scale & 0x3F) << 8) | type; }

TEST_F(PpcRuntimeTest, PsqLoadSlowElements) {
  struct Case {
    uint32_t type;
    int32_t scale;
    uint32_t first;   // the raw element bits at ea
    uint32_t second;  // ... and after it
    double ps0;
    double ps1;
  };
  // A load divides by 2^scale. Type 4 is an unsigned byte, 5 an unsigned halfword, 6 a signed
  // byte, 7 a signed halfword and 0 a float: 0xFF00 with scale 8 is 65280 / 256 = 255.0 as type 5
  // but -1.0 as type 7.
  const Case cases[] = {
      {7, 8, 0xFF00, 0x0100, -1.0, 1.0},  // -256 / 2^8, 256 / 2^8
      {5, 8, 0xFF00, 0x0080, 255.0, 0.5},
      {4, 0, 0xFF, 0x01, 255.0, 1.0},
      {6, 0, 0xFF, 0x80, -1.0, -128.0},
      {6, -2, 0x03, 0xFD, 12.0, -12.0},  // a negative scale multiplies
      {7, 31, 0x0001, 0x7FFF, 0x1p-31, 0x7FFFp-31},
      {7, -32, 0x0001, 0x8000, 0x1p32, -0x1p47},
      {0, 8, 0x3F800000, 0xC0200000, 1.0, -2.5},  // floats ignore the scale
  };
  for (const Case& c : cases) {
    const uint32_t ea = 0x80002000;
    switch (quant_element_size(c.type)) {
      case 1:
        mem_.u8(ea, uint8_t(c.first)).u8(ea + 1, uint8_t(c.second));
        break;
      case 2:
        mem_.u16(ea, uint16_t(c.first)).u16(ea + 2, uint16_t(c.second));
        break;
      default:
        mem_.u32(ea, c.first).u32(ea + 4, c.second);
        break;
    }
    cpu() = CpuState{};
    cpu().hid2 = HID2_LSQE | HID2_PSE;
    cpu().gqr[3] = load_gqr(c.type, c.scale);
    psq_load_slow(m(), 5, ea, false, 3, false, 0x80001000);
    SCOPED_TRACE(testing::Message() << "type " << c.type << " scale " << c.scale);
    EXPECT_EQ(cpu().pending, 0u);
    EXPECT_EQ(cpu().ps0[5], c.ps0);
    EXPECT_EQ(cpu().ps1[5], c.ps1);
    // With the W argument set only the first element is read, and ps1 becomes 1.0 whatever follows
    // in memory.
    psq_load_slow(m(), 6, ea, true, 3, false, 0x80001000);
    EXPECT_EQ(cpu().ps0[6], c.ps0);
    EXPECT_EQ(cpu().ps1[6], 1.0);
  }
}

TEST_F(PpcRuntimeTest, PsqSlowEnableAndTypeTests) {
  struct Case {
    uint32_t hid2;
    uint32_t type;
    bool indexed;
    uint32_t ea;
    uint64_t pending;
  };
  // The float rows also fix the alignment rule at four bytes: 0x80002004 is accepted although the
  // pair is eight bytes long, and 0x80002002 is not.
  const Case cases[] = {
      {HID2_LSQE | HID2_PSE, 0, false, 0x80002004, 0},
      {HID2_PSE, 0, false, 0x80002004, 0x0008000000000001},  // non-indexed needs LSQE
      {HID2_PSE, 0, true, 0x80002004, 0},                    // indexed: PSE is enough
      {HID2_LSQE, 0, true, 0x80002004, 0x0008000000000001},  // no PSE
      {HID2_LSQE | HID2_PSE, 1, false, 0x80002004, 0x0008000000000001},
      {HID2_LSQE | HID2_PSE, 3, false, 0x80002004, 0x0008000000000001},
      {HID2_LSQE | HID2_PSE, 0, false, 0x80002002, uint64_t(PENDING_ALIGNMENT)},
      {HID2_LSQE | HID2_PSE, 7, false, 0x80002001, 0},  // integers: no alignment rule
  };
  for (bool store : {false, true}) {
    for (const Case& c : cases) {
      cpu() = CpuState{};
      cpu().hid2 = c.hid2;
      cpu().gqr[1] = store ? store_gqr(c.type, 0) : load_gqr(c.type, 0);
      // A value that zeroed memory cannot produce. A refused load must leave 7.0 in ps0, and a
      // refused store must leave the zeros in memory.
      cpu().ps0[2] = 7.0;
      cpu().ps1[2] = 7.0;
      mem_.fill(0x80002000, 16, 0);
      if (store) {
        psq_store_slow(m(), 2, c.ea, false, 1, c.indexed, 0x80001000);
      } else {
        psq_load_slow(m(), 2, c.ea, false, 1, c.indexed, 0x80001000);
      }
      SCOPED_TRACE(testing::Message() << (store ? "store" : "load") << std::hex << " hid2 0x" << c.hid2
                                      << " type " << c.type << " ea 0x" << c.ea);
      EXPECT_EQ(cpu().pending, c.pending);
      if (c.pending != 0) {
        EXPECT_EQ(cpu().srr0, 0x80001000u);
        EXPECT_EQ(cpu().pc, c.pending == PENDING_ALIGNMENT ? 0x600u : 0x700u);
        // Only the alignment exception records the effective address. After a program exception
        // DAR keeps the 0 of the fresh state.
        EXPECT_EQ(cpu().dar, c.pending == PENDING_ALIGNMENT ? c.ea : 0u);
        EXPECT_EQ(cpu().ps0[2], 7.0);           // nothing loaded
        EXPECT_EQ(mem_.get64(0x80002000), 0u);  // nothing stored
      }
    }
  }
}

TEST_F(PpcRuntimeTest, PsqStoreSlowQuantizes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    uint32_t type;
    int32_t scale;
    double value;
    uint32_t stored;
  };
  // A store multiplies by 2^scale, clamps to the range of the type and truncates toward zero: -2.5
  // becomes -2, stored as 0xFE, and 300.7 becomes 0xFF. NaN is stored as the largest value of the
  // type, not as zero.
  const Case cases[] = {
      {4, 0, 300.7, 0xFF},        {4, 0, -3.5, 0x00},   {4, 0, 2.9, 0x02},       {4, 0, nan, 0xFF},
      {4, 0, inf, 0xFF},          {4, 0, -inf, 0x00},   {6, 0, -200.0, 0x80},    {6, 0, -2.5, 0xFE},
      {6, 0, nan, 0x7F},          {6, 0, 127.9, 0x7F},  {5, 0, 70000.5, 0xFFFF}, {5, 0, -1.0, 0x0000},
      {5, 0, nan, 0xFFFF},        {7, 0, inf, 0x7FFF},  {7, 0, -inf, 0x8000},    {7, 0, -40000.0, 0x8000},
      {7, 0, nan, 0x7FFF},        {7, 8, -1.0, 0xFF00},  // times 2^8
      {7, -4, 100.0, 0x0006},                            // 100 / 16 = 6.25, truncated
      {5, 31, 1.0, 0xFFFF},                              // 2^31 saturates
      {0, 8, 1.5, 0x3FC00000},                           // floats ignore the scale
      {0, 0, 1e-40, 0x00000000},                         // single denormal: +0
      {0, 0, -1e-40, 0x00000000},                        // ... the sign is dropped too
      {0, 0, -0.0, 0x80000000},                          // a true zero keeps its sign
      {0, 0, 1e39, 0x7F800000},                          // overflow to infinity
  };
  for (const Case& c : cases) {
    cpu() = CpuState{};
    cpu().hid2 = HID2_LSQE | HID2_PSE;
    cpu().gqr[0] = store_gqr(c.type, c.scale);
    cpu().ps0[1] = c.value;
    cpu().ps1[1] = c.value;
    // The pattern differs from zero so that a stored zero is visible, and the byte just past the
    // element shows whether a second one was written.
    mem_.fill(0x80002000, 16, 0xAA);
    psq_store_slow(m(), 1, 0x80002000, true, 0, false, 0x80001000);
    SCOPED_TRACE(testing::Message() << "type " << c.type << " scale " << c.scale << " value " << c.value);
    EXPECT_EQ(cpu().pending, 0u);
    const uint32_t size = quant_element_size(c.type);
    const uint32_t stored = size == 1   ? mem_.get8(0x80002000)
                            : size == 2 ? mem_.get16(0x80002000)
                                        : mem_.get32(0x80002000);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(mem_.get8(0x80002000 + size), 0xAA);  // W: one element only
  }
}

TEST_F(PpcRuntimeTest, PsqStoreSlowWritesBothElements) {
  cpu().hid2 = HID2_LSQE | HID2_PSE;
  cpu().gqr[2] = store_gqr(7, 0);
  cpu().ps0[4] = -2.0;
  cpu().ps1[4] = 3.0;
  mem_.fill(0x80002000, 8, 0xAA);
  psq_store_slow(m(), 4, 0x80002000, false, 2, false, 0x80001000);
  // Halfword -2 is 0xFFFE and lies at the lower address, with 3 right behind it. The pair takes
  // four bytes, so the byte at offset 4 keeps its fill.
  EXPECT_EQ(mem_.get32(0x80002000), 0xFFFE0003u);
  EXPECT_EQ(mem_.get8(0x80002004), 0xAA);
}

}  // namespace
