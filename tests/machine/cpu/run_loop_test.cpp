// The run loop driven by hand-written region functions: stop reasons in both
// modes, pending system calls and FP-unavailable exceptions, the dispatch
// step (hook, ranges, physical PCs), the PC ring, the heap check, the
// fallback for untranslated instructions and the dumps.
#include "machine/cpu/run_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "machine/cpu/ppc_runtime.h"
#include "machine/hle/host_hooks.h"
#include "machine/hw/interrupts.h"
#include "machine/memory/guest_memory.h"
#include "tests/support/file_bytes.h"
#include "tests/support/guest_script.h"

namespace {

using test_support::GuestScript;
using testing::HasSubstr;
using testing::Not;

constexpr uint32_t TEST_RAM = 0x01000000;  // 16 MB: room for every guest address the tests use
constexpr uint32_t A = 0x80010000;
constexpr uint32_t B = 0x80010100;
constexpr uint32_t C = 0x80020000;
constexpr uint32_t NO_CODE = 0x80005800;  // between the low region and the regions

// The search moves on by one character after a match, so overlapping matches count too.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Drives run_loop() on a bare Machine over a host buffer. Test bodies register functions at guest
// addresses through a GuestScript, then start with run() or call() and inspect the returned
// request, the registers and the captured stderr.
class RunLoopTest : public testing::Test {
 protected:
  void SetUp() override {
    ram_.assign(TEST_RAM, 0);
    // The machine borrows the buffer of ram_, so the vector must not be resized while a test runs.
    m_.ram = ram_.data();
    m_.ram_size = TEST_RAM;
    // FP is on by default, so a scripted block meets the FP-unavailable exception only where a
    // test clears the MSR first.
    m_.cpu.msr = MSR_FP;
    m_.cpu.gpr[1] = 0x80F00000;
  }
  // Host hooks, environment variables and the loop's switches belong to the process, not to the
  // fixture, and would leak into the next test. The switches are reset last, when the variables
  // are already gone.
  void TearDown() override {
    host_hooks_clear();
    unsetenv("KV_PCDUMP_WORDS");
    unsetenv("KV_PCDUMP_MEM");
    run_loop_switches_reset();
  }

  // Run mode. There is no block limit by default, so the script has to stop the run itself, for
  // example with raise_program.
  RunRequest run(uint32_t start, uint64_t max_blocks = RUN_NO_BLOCK_LIMIT) {
    RunRequest r{};
    r.machine = &m_;
    r.max_blocks = max_blocks;
    return run_with(start, r);
  }
  // Takes the request by value and returns the copy that the loop filled in, so the caller's own
  // request keeps its inputs but never shows the results. Only pc is set here; other registers can
  // be prepared beforehand.
  RunRequest run_with(uint32_t start, RunRequest r) {
    m_.cpu.pc = start;
    run_loop(&r);
    return r;
  }
  // Call mode, chosen by call_address. LR holds the sentinel, so the final return of the guest
  // function lands on it and ends the run as STOP_CALL_RETURNED. The large block limit ends a
  // function that never returns.
  RunRequest call(uint32_t function, uint64_t max_blocks = 50000000) {
    RunRequest r{};
    r.machine = &m_;
    r.max_blocks = max_blocks;
    r.call_address = function;
    m_.cpu.lr = CALL_MODE_SENTINEL;
    return run_with(function, r);
  }
  // Masking the top bit turns a cached address into an offset, 0x80010000 into 0x10000, and the
  // value is stored big-endian. The offset is not checked, so the address must lie within
  // TEST_RAM.
  void put32(uint32_t address, uint32_t value) { be_store32(ram_.data() + (address & 0x7FFFFFFF), value); }
  void put16(uint32_t address, uint16_t value) { be_store16(ram_.data() + (address & 0x7FFFFFFF), value); }

  std::vector<uint8_t> ram_;
  Machine m_{};
  GuestScript script_;
};

// Sets the pending bit without entering the exception, so pc and SRR0 stay as they were. Scripts
// use it as a plain way to end a run.
void raise_program(Machine* m) { m->cpu.pending |= PENDING_PROGRAM; }

// One row of the stop-reason tables: a program, the block limit, and how the
// run must end.
struct StopCase {
  // blocks counts only those that ran through: a block that raises an exception, or a PC without
  // code, adds nothing.
  const char* name;
  std::function<void(GuestScript&)> program;
  uint64_t max_blocks;
  const char* reason;
  uint64_t blocks;
};

TEST_F(RunLoopTest, StopReasonsOfTheRunMode) {
  // In the program exception row A is counted and B, which raises, is not, so the count is 1. A
  // limit of 0 stops before the first block. A system call is normally served, but with a program
  // exception pending beside it the run stops.
  const StopCase cases[] = {
      {"limit of 0", [](GuestScript& s) { s.jump(A, B).jump(B, A); }, 0, STOP_MAX_BLOCKS, 0},
      {"block limit", [](GuestScript& s) { s.jump(A, B).jump(B, A); }, 10, STOP_MAX_BLOCKS, 10},
      {"program exception", [](GuestScript& s) { s.jump(A, B).at(B, raise_program); }, 99, STOP_CPU_EXCEPTION,
       1},
      {"system call with a program exception",
       [](GuestScript& s) { s.at(A, [](Machine* m) { m->cpu.pending |= 0x09; }); }, 99, STOP_CPU_EXCEPTION,
       0},
      {"alignment", [](GuestScript& s) { s.at(A, [](Machine* m) { m->cpu.pending |= PENDING_ALIGNMENT; }); },
       99, STOP_CPU_EXCEPTION, 0},
      {"gap between the ranges", [](GuestScript& s) { s.jump(A, NO_CODE); }, 99, STOP_NO_CODE, 1},
      {"past the last region", [](GuestScript& s) { s.jump(A, REGION_END); }, 99, STOP_NO_CODE, 1},
      {"above guest RAM and not physical", [](GuestScript& s) { s.jump(A, 0x90000000); }, 99, STOP_NO_CODE,
       1},
      {"misaligned in a region", [](GuestScript& s) { s.jump(A, 0x800068E2).jump(0x800068E2, A); }, 99,
       STOP_NO_CODE, 1},
      {"low region then out of it",
       [](GuestScript& s) { s.jump(A, 0x80003100).jump(0x80003100, 0x80005600); }, 99, STOP_NO_CODE, 2},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh script for each row, as the rows give A different successors.
    GuestScript script;
    c.program(script);
    // The previous row may have stopped on an exception whose bit is still pending, and that would
    // end this run too.
    m_.cpu.pending = 0;
    testing::internal::CaptureStderr();
    const RunRequest r = run(A, c.max_blocks);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(r.stop_reason, c.reason);
    EXPECT_EQ(r.blocks_executed, c.blocks);
    // A function is registered at the misaligned address, so this shows that the loop refuses the
    // PC before looking at what is there.
    EXPECT_EQ(script.runs_of(0x800068E2), 0);
  }
}

TEST_F(RunLoopTest, WindowClosedIsAskedBeforeEveryBlock) {
  static int asked;
  asked = 0;
  HostHooks hooks{};
  // Answers true from the fourth question on. The question comes before the block, so three blocks
  // run and the fourth is never entered. The counter is static because the lambda captures
  // nothing.
  hooks.quit_requested = [] { return ++asked > 3; };
  host_hooks_install(&hooks);
  script_.jump(A, B).jump(B, A);
  const RunRequest r = run(A);
  EXPECT_STREQ(r.stop_reason, STOP_WINDOW_CLOSED);
  EXPECT_EQ(r.blocks_executed, 3u);
  EXPECT_EQ(asked, 4);
}

// The sc in A is served by resuming at A + 4. There the FP check fails, the loop switches MSR_FP
// on and enters the same block again, which now passes and goes to B. That makes four dispatches
// but one counted block.
TEST_F(RunLoopTest, SystemCallAndFpUnavailableAreServedWithoutCounting) {
  m_.cpu.msr = 0;  // FPU off: the first FP instruction raises
  // The timing state is global, so earlier tests may have left a count in it.
  interrupt_timing.dispatch_count = 0;
  script_.at(A, [](Machine* m) { exec_sc(m, A); })
      .at(A + 4,
          [](Machine* m) {
            // On false the block has to leave at once. Setting pc to B here would overwrite the
            // state that the exception entry has just prepared.
            if (!fp_unavailable_check(m, A + 4)) return;
            m->cpu.pc = B;
          })
      .at(B, raise_program);
  const RunRequest r = run(A);
  EXPECT_STREQ(r.stop_reason, STOP_CPU_EXCEPTION);
  EXPECT_EQ(r.blocks_executed, 1u);  // only the A+4 block that went through
  EXPECT_EQ(script_.entered(), (std::vector<uint32_t>{A, A + 4, A + 4, B}));
  EXPECT_EQ(interrupt_timing.dispatch_count, 4u);  // video timing steps before every dispatch, counted or not
  EXPECT_NE(m_.cpu.msr & MSR_FP, 0u);
  EXPECT_EQ(m_.cpu.pending & PENDING_KIND_MASK, uint64_t(PENDING_PROGRAM));
}

TEST_F(RunLoopTest, SystemCallKeepsTheHighHalfOfPending) {
  // Serving a system call may clear only its own bit. The reason in the high half was there before
  // and has to come out unchanged.
  m_.cpu.pending = uint64_t(SRR1_PROGRAM_TRAP) << 32;
  script_.at(A, [](Machine* m) { exec_sc(m, A); }).jump(A + 4, B);
  // One block is enough: the sc in A is served without counting, then A + 4 runs as the counted
  // block and leaves pc at B.
  const RunRequest r = run(A, 1);
  EXPECT_STREQ(r.stop_reason, STOP_MAX_BLOCKS);
  EXPECT_EQ(m_.cpu.pc, B);
  EXPECT_EQ(m_.cpu.pending, uint64_t(SRR1_PROGRAM_TRAP) << 32);
}

// A physical PC in the code range is moved to its cached address before the block runs. The hook
// is asked first with 0x000068E0 and, as it declines, again with 0x800068E0, so a single block can
// cause two questions.
TEST_F(RunLoopTest, PhysicalPcRunsAtItsCachedMirror) {
  static std::vector<uint32_t> asked;
  asked.clear();
  m_.dispatch_hook = [](Machine*, uint32_t pc) {
    asked.push_back(pc);
    return false;
  };
  uint32_t seen = 0;
  script_.at(0x800068E0, [&seen](Machine* m) {
    seen = m->cpu.pc;
    m->cpu.pc = A;
  });
  script_.at(A, raise_program);
  const RunRequest r = run(0x000068E0);
  EXPECT_STREQ(r.stop_reason, STOP_CPU_EXCEPTION);
  EXPECT_EQ(seen, 0x800068E0u);
  EXPECT_EQ(r.recent_pcs[0], 0x000068E0u);  // the ring keeps the PC as it was dispatched
  EXPECT_EQ(asked, (std::vector<uint32_t>{0x000068E0, 0x800068E0, A}));
}

TEST_F(RunLoopTest, DispatchHookRunsInPlaceOfCode) {
  m_.dispatch_hook = [](Machine* m, uint32_t pc) {
    if (pc != A) return false;
    m->cpu.gpr[3] = 42;
    // Returns to the caller as a guest blr would. A hook that claims a PC has to move pc itself,
    // or the loop would dispatch the same address again.
    m->cpu.pc = m->cpu.lr;
    return true;
  };
  script_.at(A, raise_program);  // hooked: the guest code there never runs
  script_.at(B, [](Machine* m) {
    m->cpu.lr = C;
    m->cpu.pc = A;
  });
  script_.at(C, raise_program);
  const RunRequest r = run(B);
  EXPECT_STREQ(r.stop_reason, STOP_CPU_EXCEPTION);
  // A claimed dispatch counts like a block. C raises an exception and is therefore not counted.
  EXPECT_EQ(r.blocks_executed, 2u);  // B and the hook
  EXPECT_EQ(m_.cpu.gpr[3], 42u);
  EXPECT_EQ(script_.entered(), (std::vector<uint32_t>{B, C}));
}

TEST_F(RunLoopTest, NoCodeReportsTheBlockThatLedThere) {
  // The saved LR is read from the caller's frame, not from the frame r1 points at: the word at
  // 0x80F00000 leads to 0x80F00100, and the return address lies 4 bytes above that.
  put32(0x80F00000, 0x80F00100);  // r1's frame -> its caller's
  put32(0x80F00104, 0x80012344);  // saved LR in the caller's frame
  script_.jump(A, B).at(B, [](Machine* m) {
    m->cpu.lr = 0x80011110;
    m->cpu.pc = NO_CODE;
  });
  testing::internal::CaptureStderr();
  const RunRequest r = run(A);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(r.stop_reason, STOP_NO_CODE);
  EXPECT_THAT(err, HasSubstr("[run] left recompiled code: pc=0x80005800 reached from block 0x80010100 "
                             "(lr=0x80011110)\n"));
  EXPECT_THAT(err, HasSubstr("[run] recent block entry PCs (oldest first):\n   "));
  // The PC without code is in the ring as well, since a PC is recorded before its code is looked
  // up.
  EXPECT_THAT(err, HasSubstr(" 0x80010000 0x80010100 0x80005800\n[run] guest backchain:\n"));
  EXPECT_THAT(err, HasSubstr("[run] guest backchain:\n    #0  sp=0x80F00000 ret=0x80012344\n"));
}

// No block ran before the failure, so the message has no predecessor to name and falls back to the
// start PC.
TEST_F(RunLoopTest, NoCodeOnTheFirstBlockNamesTheStartPc) {
  testing::internal::CaptureStderr();
  run(NO_CODE);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("reached from block 0x80005800 "));
}

// recent_index keeps counting and is reduced only on access. After 30 blocks the next slot is 30 %
// 24 = 6, which is also the oldest entry, so reading from there yields blocks 6 to 29 in order.
TEST_F(RunLoopTest, RingHoldsTheLast24EntryPcs) {
  for (uint32_t i = 0; i < 30; ++i) script_.jump(A + 4 * i, A + 4 * (i + 1));
  const RunRequest r = run(A, 30);
  ASSERT_EQ(r.recent_index, 30u);
  for (uint32_t i = 0; i < RECENT_PCS; ++i) {
    EXPECT_EQ(r.recent_pcs[(r.recent_index + i) % RECENT_PCS], A + 4 * (6 + i)) << i;
  }
  EXPECT_EQ(run_loop_published_blocks(), 30u);
}

TEST_F(RunLoopTest, StopReasonsOfTheCallMode) {
  // Call mode serves nothing: a system call or an FP-unavailable exception, which run mode would
  // handle and continue from, ends the call with the block uncounted.
  const StopCase cases[] = {
      {"returns", [](GuestScript& s) { s.jump(A, B).ret(B); }, 99, STOP_CALL_RETURNED, 2},
      {"system call", [](GuestScript& s) { s.at(A, [](Machine* m) { exec_sc(m, A); }).ret(A + 4); }, 99,
       STOP_CALL_EXCEPTION, 0},
      {"fp unavailable", [](GuestScript& s) { s.at(A, [](Machine* m) { fp_unavailable_check(m, A); }); }, 99,
       STOP_CALL_EXCEPTION, 0},
      {"no code", [](GuestScript& s) { s.jump(A, NO_CODE); }, 99, STOP_CALL_NO_CODE, 1},
      {"limit", [](GuestScript& s) { s.jump(A, B).jump(B, A); }, 7, STOP_MAX_BLOCKS, 7},
  };
  // A run-mode run first, so the ring holds something the call mode must keep.
  for (uint32_t i = 0; i < 5; ++i) script_.jump(C + 4 * i, C + 4 * (i + 1));
  const RunRequest before = run(C, 5);
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    GuestScript script;
    c.program(script);
    m_.cpu.pending = 0;
    // Turns FP off for the row that needs the check to fail; the fixture had it on.
    m_.cpu.msr = 0;
    testing::internal::CaptureStderr();
    const RunRequest r = call(A, c.max_blocks);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(r.stop_reason, c.reason);
    EXPECT_EQ(r.blocks_executed, c.blocks);
    // Call mode records nothing in the ring: the index stays 0 and the PCs are still those of the
    // run from C.
    EXPECT_EQ(r.recent_index, 0u);
    EXPECT_EQ(std::vector<uint32_t>(r.recent_pcs, r.recent_pcs + RECENT_PCS),
              std::vector<uint32_t>(before.recent_pcs, before.recent_pcs + RECENT_PCS));
  }
}

TEST_F(RunLoopTest, CallModeNamesThePcWithoutHandler) {
  script_.at(A, [](Machine* m) { m->cpu.pc = NO_CODE; });
  testing::internal::CaptureStderr();
  call(A);
  // The whole output is compared, so this one line also shows that call mode prints neither the
  // recent PCs nor the back chain. The lr is the sentinel that call() put there.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[call] pc=0x80005800 has no handler (lr=0x0BADF00C)\n");
}

TEST_F(RunLoopTest, CallModeDoesNoRunModeHousekeeping) {
  static int asked;
  asked = 0;
  HostHooks hooks{};
  // Would end a run at the very first question, so STOP_CALL_RETURNED alone already shows that the
  // host was not asked.
  hooks.quit_requested = [] { return ++asked > 0; };
  host_hooks_install(&hooks);
  interrupt_timing.dispatch_count = 0;
  script_.jump(A, B).ret(B);
  const RunRequest r = call(A);
  EXPECT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(interrupt_timing.dispatch_count, 0u);  // no retrace
}

// With a period of 2 and a limit of 5 the lines come at blocks 2 and 4, with none for block 0. An
// even count means that A is next, so both lines show its address.
TEST_F(RunLoopTest, TraceLinesAtTheirPeriod) {
  script_.jump(A, B).jump(B, A);
  RunRequest r{};
  r.machine = &m_;
  r.max_blocks = 5;
  r.trace_every = 2;
  m_.cpu.lr = 0x80001234;
  testing::internal::CaptureStderr();
  run_with(A, r);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[trace] block 2 pc=0x80010000 lr=0x80001234 r1=0x80F00000\n"
            "[trace] block 4 pc=0x80010000 lr=0x80001234 r1=0x80F00000\n");
}

// The snapshot is taken between blocks. After three of them, A, B and A, the PC is B, and that is
// the address in the message. Block 4 does not trigger another one.
TEST_F(RunLoopTest, SnapshotIsTriedWhenTheCountReachesItsBlock) {
  script_.jump(A, B).jump(B, A);
  RunRequest r{};
  r.machine = &m_;
  r.max_blocks = 4;
  r.snapshot_at_block = 3;
  // The request holds only the character pointer, so the string has to outlive the run.
  const std::string path = testing::TempDir() + "run_loop_snapshot.slod";
  r.snapshot_out = path.c_str();
  testing::internal::CaptureStderr();
  run_with(A, r);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "[state] snapshot "), 1);
  EXPECT_THAT(err, HasSubstr("[state] snapshot written -> " + path + " (pc=0x80010100)\n"));
  EXPECT_TRUE(std::ifstream(path).good());
  std::remove(path.c_str());
}

TEST_F(RunLoopTest, HeapCheck) {
  constexpr uint32_t heaps = 0x80100000;
  constexpr uint32_t c1 = 0x80200000, c2 = 0x80200100, c3 = 0x80200200;
  struct Case {
    const char* name;
    uint32_t heap_count;
    uint32_t c2_prev;  // the first word of c2: c1 keeps the list whole
    int32_t heap_size;
    bool report;
  };
  // Every row but the first has the broken link. The last three still stay quiet because the walk
  // is skipped: for a count of 0, for a count of 65, which is over the accepted number, and for a
  // negative heap size, which marks a heap not in use.
  const Case cases[] = {
      {"whole list", 1, c1, 0x1000, false},          {"broken link", 1, 0x80300000, 0x1000, true},
      {"no heaps", 0, 0x80300000, 0x1000, false},    {"too many heaps", 65, 0x80300000, 0x1000, false},
      {"heap not in use", 1, 0x80300000, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop finds the heaps through these two words, the address of the descriptor array and
    // its length. A descriptor holds the size, the free list and the allocated list; a cell starts
    // with its previous and next pointers.
    put32(0x806200C0, heaps);
    put32(0x806200C4, c.heap_count);
    put32(heaps, uint32_t(c.heap_size));
    put32(heaps + 4, 0);   // free list: empty
    put32(heaps + 8, c1);  // allocated list: c1 -> c2 -> c3
    // The last two words play no part in the links. They are there because the report prints the
    // first four words of the cell.
    put32(c1, 0), put32(c1 + 4, c2), put32(c1 + 8, 0xAAAA0008), put32(c1 + 12, 0xAAAA000C);
    put32(c2, c.c2_prev), put32(c2 + 4, c3);
    put32(c3, c2), put32(c3 + 4, 0);
    script_.jump(A, B).jump(B, A);
    RunRequest r{};
    r.machine = &m_;
    // Five more checks follow the one that finds the break, so a report repeated for each block
    // would show up in the exact comparison.
    r.max_blocks = 6;
    r.heap_check = 1;
    m_.cpu.lr = 0x80001234;
    testing::internal::CaptureStderr();
    run_with(A, r);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.report) {
      // Reported once, then the check is off for the rest of the run.
      EXPECT_EQ(
          err,
          "[heap] broken at block 1 pc=0x80010100 lr=0x80001234: heap 0 allocated list, cell 0x80200000 "
          "next 0x80200100 next->prev 0x80300000; cell words 00000000 80200100 AAAA0008 AAAA000C\n");
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

// A next pointer outside RAM is a break in itself. It is reported without being followed, and the
// next->prev field is printed as 0. The descriptor's size word is left at 0, which is not
// negative, so the heap counts as in use.
TEST_F(RunLoopTest, HeapCheckReportsANextOutsideRam) {
  put32(0x806200C0, 0x80100000);
  put32(0x806200C4, 1);
  put32(0x80100004, 0x80200000);  // free list
  put32(0x80200004, 0xCC003000);  // a hardware register address: never read
  static int mmio_reads;
  mmio_reads = 0;
  m_.mmio_read = [](Machine*, uint32_t, uint8_t) -> uint64_t { return ++mmio_reads; };
  script_.jump(A, A);
  RunRequest r{};
  r.machine = &m_;
  r.max_blocks = 1;
  r.heap_check = 1;
  testing::internal::CaptureStderr();
  run_with(A, r);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("heap 0 free list, cell 0x80200000 next 0xCC003000 next->prev 0x00000000;"));
  EXPECT_EQ(mmio_reads, 0);
}

TEST_F(RunLoopTest, FallbackInstruction) {
  struct Case {
    const char* name;
    uint32_t word;
    bool refused;
  };
  // The accepted words change almost nothing: cache operations and the write to register 1013 are
  // skipped, and reading 1013 gives 0. Everything else in the table is refused.
  const Case cases[] = {
      {"mfspr r5, 1013", 0x7CB5FAA6, false}, {"mtspr 1013, r5", 0x7CB5FBA6, false},
      {"dcbst", 0x7C00186C, false},          {"dcbf", 0x7C0018AC, false},
      {"dcbi", 0x7C001BAC, false},           {"icbi", 0x7C001FAC, false},
      {"mfmsr (31/83)", 0x7CA000A6, true},   {"primary opcode 0", 0x00000000, true},
      {"fadd (63)", 0xFC22182A, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_.cpu.gpr[5] = 0x12345678;
    m_.cpu.pc = A;
    m_.cpu.pending = 0;
    testing::internal::CaptureStderr();
    // The address differs from pc on purpose. An accepted word continues at address + 4, which is
    // A + 12, while a refused one leaves pc at A and only sets the pending bit.
    fallback_instruction(&m_, c.word, A + 8);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.refused) {
      EXPECT_EQ(m_.cpu.pending, uint64_t(PENDING_PROGRAM));
      EXPECT_EQ(m_.cpu.pc, A);
      char line[80];
      std::snprintf(line, sizeof line, "[fallback] unhandled instruction 0x%08X at 0x80010008\n", c.word);
      EXPECT_EQ(err, line);
    } else {
      EXPECT_EQ(m_.cpu.pending, 0u);
      EXPECT_EQ(m_.cpu.pc, A + 12);
      EXPECT_EQ(m_.cpu.gpr[5], c.word == 0x7CB5FAA6 ? 0u : 0x12345678u);
      EXPECT_EQ(err, "");
    }
  }
}

TEST_F(RunLoopTest, FallbackRefusalStopsTheRun) {
  // The path under test runs from the block to unhandled_instruction, on to the fallback hook, and
  // back to the loop, which stops on the program bit that the hook set.
  m_.unhandled_hook = fallback_instruction;
  script_.at(A, [](Machine* m) { unhandled_instruction(m, 0x7C0004AC, A); });
  testing::internal::CaptureStderr();
  const RunRequest r = run(A);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(r.stop_reason, STOP_CPU_EXCEPTION);
}

// The variable lists hexadecimal addresses separated by commas, each with an optional count after
// a colon. Without a count one word is printed, and a count over 64 is cut to 64. An entry that
// cannot be parsed ends the list, so the valid address after zz is not printed.
TEST_F(RunLoopTest, PcDumpWords) {
  for (uint32_t i = 0; i < 100; ++i) put32(0x80001000 + 4 * i, 0x11110000 + i);
  put32(0x80002000, 0x44444444);
  struct Case {
    const char* list;
    std::vector<std::string> lines;  // the address lines, in order
    int words_on_first;
  };
  const Case cases[] = {
      {"80001000:3,80002000",
       {"[pcdump] 0x80001000: 11110000 11110001 11110002\n", "[pcdump] 0x80002000: 44444444\n"},
       3},
      {"80001000:100", {"[pcdump] 0x80001000:"}, 64},
      {"80001000:0", {"[pcdump] 0x80001000:\n"}, 0},
      {"zz,80001000", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    setenv("KV_PCDUMP_WORDS", c.list, 1);
    // The loop remembers its switches, so after changing the variable they have to be reset before
    // the next run reads them.
    run_loop_switches_reset();
    script_.jump(A, A);
    // Requested before the run starts, so the dump is served ahead of the first block and shows
    // blocks=0.
    request_pc_dump();
    testing::internal::CaptureStderr();
    run(A, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("[pcdump] pc=0x80010000 lr=0x00000000 r1=0x80F00000 msr=0x00002000 blocks=0\n"
                               "  recent:"));
    EXPECT_THAT(err, HasSubstr("[pcdump] r3-r8 "));
    EXPECT_EQ(count_of(err, "[pcdump] 0x"), int(c.lines.size()));
    size_t at = 0;
    for (const std::string& line : c.lines) {
      // Each search starts where the last line was found, so the lines must appear in the given
      // order. After a miss the position is npos and the following searches fail as well.
      at = err.find(line, at);
      EXPECT_NE(at, std::string::npos) << line;
    }
    if (!c.lines.empty()) {
      const size_t first = err.find("[pcdump] 0x");
      const std::string first_line = err.substr(first, err.find('\n', first) - first);
      EXPECT_EQ(count_of(first_line, " 1111"), c.words_on_first);
    }
  }
}

// Three blocks run but the request is consumed by the first dump. Without KV_PCDUMP_WORDS the
// register line is left out too.
TEST_F(RunLoopTest, PcDumpIsServedOnce) {
  script_.jump(A, A);
  request_pc_dump();
  testing::internal::CaptureStderr();
  run(A, 3);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "[pcdump] pc="), 1);
  EXPECT_THAT(err, Not(HasSubstr("r3-r8")));
}

TEST_F(RunLoopTest, GuestThreadList) {
  constexpr uint32_t t1 = 0x80400000, t2 = 0x80401000;
  constexpr uint32_t f1 = 0x80500000, f2 = 0x80500040, f3 = 0x80500080;
  put32(0x800000DC, t1);
  put32(0x800000E4, t1);
  // Offsets in a thread record, as the expected text shows them: 0x2C8 state, 0x2CC suspend count,
  // 0x2D0 priority, 0x2DC queue, 0x198 SRR0, 0x84 LR, 0x04 stack pointer and 0x2FC the next
  // thread, where 0 ends the list.
  put16(t1 + 0x2C8, 2), put32(t1 + 0x2CC, 0), put32(t1 + 0x2D0, 16), put32(t1 + 0x2DC, 0);
  put32(t1 + 0x198, 0x80010000), put32(t1 + 0x84, 0x80010010), put32(t1 + 0x04, 0x80F00000);
  put32(t1 + 0x2FC, t2);
  put16(t2 + 0x2C8, 4), put32(t2 + 0x2CC, uint32_t(-1)), put32(t2 + 0x2D0, 31), put32(t2 + 0x2DC, 0x80600000);
  put32(t2 + 0x198, 0x80020000), put32(t2 + 0x84, 0x80020010), put32(t2 + 0x04, f1);
  put32(t2 + 0x2FC, 0);
  // Return addresses come from the caller's frame again: f1 leads to f2 and its word at +4, f2 to
  // f3 likewise. The stack of the first thread reads as zeros, so it gets no line of calls.
  put32(f1, f2), put32(f2 + 4, 0x80030004);
  put32(f2, f3), put32(f3 + 4, 0x80030008);
  put32(f3, f3);  // a back chain that does not climb ends the walk

  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  dump_guest_threads(out, &m_);
  // The stream has to be closed before text and size are read, because only a flush or close
  // updates them. The buffer then belongs to the test, which frees it.
  std::fclose(out);
  EXPECT_EQ(
      std::string(text, size),
      "[thread] 0x80400000 (current) state=2 suspend=0 priority=16 queue=0x00000000 srr0=0x80010000 "
      "lr=0x80010010 sp=0x80F00000\n"
      "[thread] 0x80401000 state=4 suspend=-1 priority=31 queue=0x80600000 srr0=0x80020000 lr=0x80020010 "
      "sp=0x80500000\n"
      "         calls: 0x80030004 0x80030008\n");
  std::free(text);
}

TEST_F(RunLoopTest, GuestStateDumpOfTheLastRun) {
  script_.jump(A, B).jump(B, A);
  run(A, 2);
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  // No machine is passed: the dump describes the last run, which has already returned, so m_ must
  // still be alive here. Two blocks bring the PC back to A.
  dump_guest_state(out);
  std::fclose(out);
  const std::string dump(text, size);
  std::free(text);
  EXPECT_THAT(dump, HasSubstr("pc=0x80010000 lr=0x00000000 r1=0x80F00000 msr=0x00002000 blocks=2\n"
                              "recent blocks (oldest first):"));
  EXPECT_THAT(dump, HasSubstr(" 0x80010000 0x80010100\n[run] guest backchain:\n"));
}

TEST_F(RunLoopTest, DumpMem1ReplacesTheFileWhole) {
  // One byte that is not zero, so the comparison with ram_ also checks the offset and not just the
  // length.
  ram_[5] = 0x5A;
  const std::string path = testing::TempDir() + "mem1.bin";
  {
    // The braces close the stream, so the older content is on disk before the dump replaces it.
    std::ofstream(path) << "an older dump";
  }
  testing::internal::CaptureStderr();
  EXPECT_TRUE(dump_mem1(path.c_str(), &m_));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[state] MEM1 dump written -> " + path + " (16777216 bytes)\n");
  EXPECT_EQ(read_file_bytes(path), ram_);
  // No file with the added .tmp ending may be left beside the finished dump.
  EXPECT_FALSE(std::ifstream(path + ".tmp").good());
  std::remove(path.c_str());

  testing::internal::CaptureStderr();
  // A path that cannot be opened yields false and one message naming the path that was asked for.
  EXPECT_FALSE(dump_mem1("/nonexistent-dir/mem1.bin", &m_));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[state] dump-mem FAILED to open /nonexistent-dir/mem1.bin\n");
}

}  // namespace
