// Host-to-guest calls on hand-written region functions: arguments, the
// sentinel and the block limit, system calls inside the call, the state
// restored after every outcome, nesting through a hook, and the logs.
#include "machine/cpu/guest_call.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/cpu/ppc_runtime.h"
#include "machine/cpu/run_loop.h"
#include "machine/hw/interrupts.h"
#include "tests/support/guest_script.h"

namespace {

using test_support::GuestScript;
using testing::HasSubstr;

// Runs guest_call and guest_call_limited on a Machine with 16 MB of zeroed RAM, where the guest
// code is a set of C++ lambdas that a GuestScript ties to addresses. Each lambda stands for one
// block: it edits registers and sets pc to the next block. The call loads lr with
// GUEST_CALL_SENTINEL, so a block that copies lr to pc ends it. The fixture keeps a copy of the
// CPU state from before the call, and most tests finish by comparing against it.
constexpr uint32_t F = 0x80010000;  // the called function
constexpr uint32_t G = 0x80010100;
constexpr uint32_t HOOKED = 0x80020000;
constexpr uint32_t NO_CODE = 0x80005800;

// m_ only borrows the storage of ram_, so the vector must not be resized once SetUp has run.
class GuestCallTest : public testing::Test {
 protected:
  void SetUp() override {
    ram_.assign(0x01000000, 0);
    m_.ram = ram_.data();
    m_.ram_size = uint32_t(ram_.size());
    CpuState& c = m_.cpu;
    // Each register gets its own value, so an untouched one is recognisable: r5 holds 0x1005.
    for (int i = 0; i < 32; ++i) {
      c.gpr[i] = 0x1000 + uint32_t(i);
      c.ps0[i] = i;
      c.ps1[i] = -i;
    }
    // Not a multiple of 16, so that the alignment of the stack pointer shows.
    c.gpr[1] = 0x80F0001C;
    c.pc = 0x80030000;
    c.lr = 0x80030040;
    c.ctr = 7, c.cr = 0x22000000, c.xer = 0x20000000, c.fpscr = 0x4, c.msr = MSR_FP | MSR_EE;
    // Taken last, so it holds all the values above; a test that changes m_.cpu afterwards no
    // longer matches it.
    before_ = c;
  }
  void TearDown() override {
    // The variables go before the reset, so that a switch turned on by one test does not carry
    // over into the next.
    unsetenv("KV_GUEST_CALL_LOG");
    unsetenv("KV_COOP_TOME_COPY");
    guest_call_switches_reset();
  }
  // Everything a call saves is as it was.
  void expect_restored() {
    // Compares the bytes from the start of CpuState through the 4-byte msr. srr0 and srr1 are
    // outside the range because an exception inside the call may change them.
    EXPECT_EQ(std::memcmp(&m_.cpu, &before_, offsetof(CpuState, msr) + 4), 0);
    // Only the kind bits are compared, since the high half may keep an exception's reason.
    EXPECT_EQ(m_.cpu.pending & PENDING_KIND_MASK, before_.pending & PENDING_KIND_MASK);
  }

  std::vector<uint8_t> ram_;
  Machine m_{};
  CpuState before_{};
  GuestScript script_;
};

TEST_F(GuestCallTest, ArgumentsStackAndResult) {
  CpuState seen{};
  script_.at(F, [&seen](Machine* m) {
    // The whole state is copied on entry because the call puts the registers back before the
    // checks run.
    seen = m->cpu;
    m->cpu.gpr[3] = m->cpu.gpr[3] + m->cpu.gpr[10];
    m->cpu.gpr[11] = 0xDEAD;
    m->cpu.pc = m->cpu.lr;
  });
  const uint32_t args[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint32_t result = 0;
  ASSERT_TRUE(guest_call(&m_, F, args, 9, 2.5, &result));
  EXPECT_EQ(result, 1u + 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(seen.gpr[3 + i], args[i]);
  EXPECT_EQ(seen.gpr[11], 0x100Bu);  // the ninth argument goes nowhere
  EXPECT_EQ(seen.ps0[1], 2.5);
  EXPECT_EQ(seen.ps1[1], 2.5);
  // 0x80F0001C becomes 0x80F00010, and 0x800 less is 0x80EFF810.
  EXPECT_EQ(seen.gpr[1], 0x80F00010u - 0x800);  // aligned down to 16, then 2 KB below
  EXPECT_EQ(seen.lr, GUEST_CALL_SENTINEL);
  expect_restored();
}

TEST_F(GuestCallTest, ArgumentCounts) {
  std::vector<uint32_t> seen;
  script_.at(F, [&seen](Machine* m) {
    seen.assign(m->cpu.gpr + 3, m->cpu.gpr + 11);
    m->cpu.pc = m->cpu.lr;
  });
  const uint32_t args[3] = {0xA, 0xB, 0xC};
  ASSERT_TRUE(guest_call(&m_, F, args, 2, 0.0, nullptr));
  // Only the count decides: args holds three values, but with a count of 2 r5 keeps 0x1005.
  EXPECT_EQ(seen, (std::vector<uint32_t>{0xA, 0xB, 0x1005, 0x1006, 0x1007, 0x1008, 0x1009, 0x100A}));
  // A negative count passes nothing, so r3 keeps its 0x1003.
  ASSERT_TRUE(guest_call(&m_, F, args, -1, 0.0, nullptr));
  EXPECT_EQ(seen[0], 0x1003u);
}

TEST_F(GuestCallTest, Outcomes) {
  struct Case {
    const char* name;
    uint32_t address;
    uint32_t limit;
    bool returned;
  };
  // F -> G -> return: the return is made by the second block.
  script_.jump(F, G).ret(G);
  script_.at(HOOKED, [](Machine* m) { m->cpu.pending |= PENDING_ALIGNMENT; });
  script_.jump(HOOKED + 4, NO_CODE);
  // The limit is tested before pc is compared with the sentinel, so arriving there costs one more
  // step. F, G and the sentinel need 3; with 2 the call fails although both blocks have run.
  const Case cases[] = {
      {"the sentinel itself", GUEST_CALL_SENTINEL, 1, true},
      {"a limit of 0, even for the sentinel", GUEST_CALL_SENTINEL, 0, false},
      {"returns within the limit", F, 3, true},
      {"returns on the limit-th block", F, 2, false},
      {"limit reached first", F, 1, false},
      {"an exception", HOOKED, 10, false},
      {"a pc without code", HOOKED + 4, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t result = 0x5555;
    EXPECT_EQ(guest_call_limited(&m_, c.address, nullptr, 0, 0.0, &result, c.limit), c.returned);
    // No block here changes r3, so success gives 0x1003; a failed call leaves the caller's result
    // unwritten.
    EXPECT_EQ(result, c.returned ? 0x1003u : 0x5555u);
    expect_restored();
  }
}

TEST_F(GuestCallTest, SystemCallInsideTheCallIsReturnedFrom) {
  // exec_sc is given the address of the system call itself, and the call has to go on at the next
  // word, F + 4, instead of stopping as for other exceptions.
  script_.at(F, [](Machine* m) { exec_sc(m, F); });
  script_.at(F + 4, [](Machine* m) {
    m->cpu.gpr[3] = 77;
    m->cpu.pc = m->cpu.lr;
  });
  uint32_t result = 0;
  interrupt_timing.dispatch_count = 0;
  EXPECT_TRUE(guest_call(&m_, F, nullptr, 0, 0.0, &result));
  EXPECT_EQ(result, 77u);
  EXPECT_EQ(interrupt_timing.dispatch_count, 0u);  // no retrace between the blocks of a call
  expect_restored();
}

TEST_F(GuestCallTest, ExceptionLeavesItsReasonInTheHighHalf) {
  script_.at(F, [](Machine* m) { raise_trap(m, SRR1_PROGRAM_TRAP, F); });
  EXPECT_FALSE(guest_call(&m_, F, nullptr, 0, 0.0, nullptr));
  expect_restored();
  EXPECT_EQ(m_.cpu.pending, uint64_t(SRR1_PROGRAM_TRAP) << 32);
  EXPECT_EQ(m_.cpu.srr0, F);  // srr0/srr1 stay as the function left them
}

TEST_F(GuestCallTest, FpuIsSwitchedOnForTheCall) {
  // Changed after before_ was taken, so expect_restored would fail on msr; this test compares msr
  // and pc itself.
  m_.cpu.msr = MSR_EE;
  uint32_t msr_seen = 0;
  script_.at(F, [&msr_seen](Machine* m) {
    msr_seen = m->cpu.msr;
    m->cpu.pc = m->cpu.lr;
  });
  EXPECT_TRUE(guest_call(&m_, F, nullptr, 0, 0.0, nullptr));
  EXPECT_NE(msr_seen & MSR_FP, 0u);
  // The switch happened before the state was saved, so it stays.
  EXPECT_EQ(m_.cpu.msr, MSR_EE | MSR_FP);
  EXPECT_EQ(m_.cpu.pc, before_.pc);
}

TEST_F(GuestCallTest, CallsNestThroughAHook) {
  // F calls the hooked word; its hook calls G through a guest call of its
  // own and hands G's result back to F.
  m_.dispatch_hook = [](Machine* m, uint32_t pc) {
    // Returning false leaves other addresses to the scripted blocks.
    if (pc != HOOKED) return false;
    const uint32_t arg = m->cpu.gpr[3] * 10;
    uint32_t inner = 0;
    // The inner call restores the registers it found, so lr still holds F + 4 when the hook
    // returns through it.
    if (!guest_call(m, G, &arg, 1, 0.0, &inner)) return false;
    m->cpu.gpr[3] = inner;
    m->cpu.pc = m->cpu.lr;
    return true;
  };
  script_.at(F, [](Machine* m) {
    m->cpu.gpr[31] = m->cpu.lr;  // keep F's return address as a guest would
    m->cpu.lr = F + 4;
    m->cpu.pc = HOOKED;
  });
  script_.at(F + 4, [](Machine* m) {
    m->cpu.gpr[3] += 1;
    m->cpu.pc = m->cpu.gpr[31];
  });
  script_.at(G, [](Machine* m) {
    m->cpu.gpr[3] += 5;
    m->cpu.pc = m->cpu.lr;
  });
  const uint32_t arg = 4;
  uint32_t result = 0;
  EXPECT_TRUE(guest_call(&m_, F, &arg, 1, 0.0, &result));
  // 4 x 10 = 40 from the hook, + 5 in G, + 1 back in F.
  EXPECT_EQ(result, 46u);
  expect_restored();
}

TEST_F(GuestCallTest, LogsOnlyTheFirst40Calls) {
  setenv("KV_GUEST_CALL_LOG", "1", 1);
  // The reset has to follow setenv for the new value to be picked up.
  guest_call_switches_reset();
  script_.jump(F, G).ret(G);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 45; ++i) guest_call(&m_, F, nullptr, 0, 0.0, nullptr);
  // A stopped call past the first 40 must add no line either.
  guest_call_limited(&m_, F, nullptr, 0, 0.0, nullptr, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  int lines = 0;
  for (size_t at = err.find("[guest-call]"); at != std::string::npos; at = err.find("[guest-call]", at + 1))
    ++lines;
  EXPECT_EQ(lines, 40);
  EXPECT_THAT(err, HasSubstr("[guest-call] 0x80010000 returned after 2 blocks (pc 0x0BADF010)\n"));
}

TEST_F(GuestCallTest, StoppedCallLine) {
  setenv("KV_COOP_TOME_COPY", "1", 1);
  guest_call_switches_reset();
  script_.jump(F, NO_CODE);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(guest_call(&m_, F, nullptr, 0, 0.0, nullptr));
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "[guest-call] 0x80010000 stopped after 1 blocks: pc 0x80005800 lr 0x0BADF010 exception 0 (was 0)\n");
}

}  // namespace
