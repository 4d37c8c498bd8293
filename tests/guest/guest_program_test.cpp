// Runs the translated guest test program through the run loop in call mode.
// Every guest function named selfcheck_* is one test (twice: with the direct
// memory path and with every access through the slow path); each verdict the
// program writes is one expectation, named as the program names it. The
// probes that must stop the run (sc, traps, refused instructions) and those
// that need the host's part (the time base, a hooked word, the budget and
// depth counts) are tests of their own. Also here: a second translation of
// the same DOL gives the same bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "machine/boot/dol.h"
#include "machine/boot/guest_symbols.h"
#include "machine/cpu/machine.h"
#include "machine/cpu/ppc_runtime.h"
#include "machine/cpu/run_loop.h"
#include "machine/memory/guest_memory.h"
#include "translated/guest_access.h"
#include "translated/regions.h"

extern "C" {
#include "tests/guest/guest_abi.h"
}

namespace {

constexpr uint32_t kStackTop = 0x817FFF00;
constexpr uint64_t kBlockLimit = 2'000'000;

uint32_t symbol(const char* name) {
  const uint32_t address = guest_symbol_address(name);
  EXPECT_NE(address, 0u) << "the guest program has no function " << name;
  return address;
}

uint32_t read32(uint32_t address) { return be_load32(g_machine.ram + (address - GUEST_CACHED_BASE)); }

std::string read_string(uint32_t address) {
  std::string out;
  if (address < GUEST_CACHED_BASE || address - GUEST_CACHED_BASE >= g_machine.ram_size) return "(bad name)";
  for (uint32_t a = address; a - GUEST_CACHED_BASE < g_machine.ram_size && out.size() < 200; ++a) {
    const char ch = static_cast<char>(g_machine.ram[a - GUEST_CACHED_BASE]);
    if (ch == '\0') break;
    out += ch;
  }
  return out;
}

class GuestProgram : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_init(&g_machine));
    DolHeader header{};
    ASSERT_TRUE(load_dol(&g_machine, KV_GUEST_DOL, &header));
    ASSERT_EQ(header.entry, 0x80005308u);
    fastmem_flags = FASTMEM_LOADS | FASTMEM_STORES | FASTMEM_GATHER;
    open_entry_map();
    g_machine.unhandled_hook = fallback_instruction;
    g_machine.cpu.msr = MSR_FP;
    chain_budget = 0;
    region_depth = 0;
  }
  void TearDown() override {
    machine_release(&g_machine);
    fastmem_flags = 0;
  }

  // Calls the guest function in call mode, as --call does.
  RunRequest call(uint32_t address, uint64_t max_blocks = kBlockLimit) {
    std::memset(g_machine.ram + (GUEST_RESULTS_ADDRESS - GUEST_CACHED_BASE), 0, sizeof(GuestResults));
    g_machine.cpu.pc = address;
    g_machine.cpu.lr = CALL_MODE_SENTINEL;
    g_machine.cpu.gpr[1] = kStackTop;
    return resume(max_blocks);
  }
  RunRequest resume(uint64_t max_blocks = kBlockLimit) {
    RunRequest request{};
    request.machine = &g_machine;
    request.max_blocks = max_blocks;
    request.call_address = g_machine.cpu.pc;
    run_loop(&request);
    return request;
  }
  uint32_t low_pending() const { return static_cast<uint32_t>(g_machine.cpu.pending); }

  // Every verdict the last call wrote, as one expectation each.
  void expect_verdicts(uint32_t minimum) {
    const uint32_t base = GUEST_RESULTS_ADDRESS;
    const uint32_t count = read32(base);
    ASSERT_GE(count, minimum) << "the program wrote fewer verdicts than it checks";
    ASSERT_LE(count, GUEST_MAX_VERDICTS);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t v = base + 16 + 16 * i;
      EXPECT_EQ(read32(v + 4), 1u) << read_string(read32(v)) << ": got 0x" << std::hex << read32(v + 8)
                                   << ", want 0x" << read32(v + 12);
    }
  }
};

// One selfcheck_* function of the program.
class SelfCheck : public GuestProgram {
 public:
  SelfCheck(uint32_t address, uint8_t flags) : address_(address), flags_(flags) {}
  void TestBody() override {
    fastmem_flags = flags_;
    const RunRequest r = call(address_);
    ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED) << "pc=0x" << std::hex << g_machine.cpu.pc;
    EXPECT_EQ(region_depth, 0u);
    expect_verdicts(1);
  }

 private:
  uint32_t address_;
  uint8_t flags_;
};

const bool self_checks_registered = [] {
  for (uint32_t i = 0; i < guest_symbol_count; ++i) {
    const std::string name = guest_symbols[i].name;
    if (!name.starts_with("selfcheck_")) continue;
    const uint32_t address = guest_symbols[i].address;
    // The three settings of the start-up switches: everything direct, a
    // store watch (loads direct, stores slow), and no direct path at all.
    for (const auto& [suite, flags] : {std::pair<const char*, uint8_t>{"GuestSelfCheckDirect", 7},
                                       std::pair<const char*, uint8_t>{"GuestSelfCheckStoreWatch", 5},
                                       std::pair<const char*, uint8_t>{"GuestSelfCheckSlowPath", 0}}) {
      testing::RegisterTest(suite, name.substr(10).c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            [=]() -> GuestProgram* { return new SelfCheck(address, flags); });
    }
  }
  return true;
}();

TEST_F(GuestProgram, TimeBaseHalves) {
  g_machine.cpu.tb = (uint64_t{GUEST_TB_UPPER} << 32) | GUEST_TB_LOWER;
  const RunRequest r = call(symbol("mftb_check"));
  ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
  expect_verdicts(2);
  EXPECT_EQ(g_machine.cpu.tb, (uint64_t{GUEST_TB_UPPER} << 32) | GUEST_TB_LOWER)
      << "reading the time base changed it";
}

TEST_F(GuestProgram, RefusedTimeBaseNumberRaisesAtItsOwnAddress) {
  const RunRequest r = call(symbol("asm_mftb_bad_probe"));
  EXPECT_STREQ(r.stop_reason, STOP_CALL_EXCEPTION);
  EXPECT_EQ(low_pending(), PENDING_PROGRAM);
  EXPECT_EQ(g_machine.cpu.pending >> 32, SRR1_PROGRAM_ILLEGAL);
  EXPECT_EQ(g_machine.cpu.srr0, symbol("asm_mftb_bad_site"));
  EXPECT_EQ(g_machine.cpu.gpr[3], 0u) << "rD is written before the pending test";
}

TEST_F(GuestProgram, SystemCallLeavesAndResumesAfterTheSc) {
  const uint32_t site = symbol("asm_sc_site");
  RunRequest r = call(symbol("asm_sc_probe"));
  ASSERT_STREQ(r.stop_reason, STOP_CALL_EXCEPTION);
  EXPECT_EQ(low_pending(), PENDING_SYSTEM_CALL);
  EXPECT_EQ(g_machine.cpu.srr0, site + 4);
  EXPECT_EQ(g_machine.cpu.pc, VECTOR_SYSTEM_CALL);
  EXPECT_EQ(g_machine.cpu.gpr[3], 5u);
  // Serve it as the run mode does: clear the kind, return from the call.
  g_machine.cpu.pending &= ~PENDING_KIND_MASK;
  exec_rfi(&g_machine, g_machine.cpu.pc);
  EXPECT_EQ(g_machine.cpu.pc, site + 4);
  r = resume();
  ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
  EXPECT_EQ(g_machine.cpu.gpr[3], 7u);
  EXPECT_EQ(g_machine.cpu.msr, MSR_FP);
}

TEST_F(GuestProgram, TakenTrapRaisesAtTheTrapAndUntakenOnesFallThrough) {
  const RunRequest r = call(symbol("asm_trap_probe"));
  EXPECT_STREQ(r.stop_reason, STOP_CALL_EXCEPTION);
  EXPECT_EQ(g_machine.cpu.gpr[3], 1u) << "an untaken trap stopped the run";
  EXPECT_EQ(low_pending(), PENDING_PROGRAM);
  EXPECT_EQ(g_machine.cpu.pending >> 32, SRR1_PROGRAM_TRAP);
  EXPECT_EQ(g_machine.cpu.srr0, symbol("asm_trap_site"));
  EXPECT_EQ(g_machine.cpu.pc, VECTOR_PROGRAM);
}

TEST_F(GuestProgram, UntranslatableWordStopsTheCall) {
  const RunRequest r = call(symbol("asm_unknown_probe"));
  EXPECT_STREQ(r.stop_reason, STOP_CALL_EXCEPTION);
  EXPECT_EQ(low_pending(), PENDING_PROGRAM);
  EXPECT_EQ(g_machine.cpu.gpr[3], 4u);
}

TEST_F(GuestProgram, LongLoopSpendsTheBudgetAndReturnsToTheRunLoop) {
  const RunRequest r = call(symbol("asm_long_loop"));
  ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
  EXPECT_EQ(g_machine.cpu.gpr[3], 5000u);
  // 4999 loop edges at 1024 per dispatch: four full budgets and a fifth
  // dispatch that ends with the return to the sentinel.
  EXPECT_EQ(r.blocks_executed, 5u);
  EXPECT_EQ(g_machine.cpu.ctr, 0u);
}

// Translated code holds CR0 apart from the rest of CR: every way out of it
// (here a spent budget) leaves the last compare's result there, calls into
// another region and into a leaf find it in CR, and what they leave in it
// comes back. The other fields keep their values throughout.
TEST_F(GuestProgram, CompareResultsReachCrOnEveryWayOut) {
  g_machine.cpu.cr = 0x0ABCDEF1u;
  g_machine.cpu.xer = 0x80000000u;  // SO
  RunRequest r = call(symbol("asm_cr0_loop_probe"), 1);
  ASSERT_STREQ(r.stop_reason, STOP_MAX_BLOCKS);
  EXPECT_EQ(g_machine.cpu.cr, 0x9ABCDEF1u) << "LT and SO, from the last compare before the budget ran out";
  r = resume();
  ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
  EXPECT_EQ(g_machine.cpu.cr, 0x3ABCDEF1u) << "EQ and SO";

  g_machine.cpu.cr = 0x0ABCDEF1u;
  g_machine.cpu.xer = 0;
  r = call(symbol("asm_cr0_call_probe"));
  ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
  EXPECT_EQ(g_machine.cpu.gpr[3], 0x2ABCDEF1u) << "CR as the callee in another region found it";
  EXPECT_EQ(g_machine.cpu.gpr[4], 0x4ABCDEF1u) << "CR after that call";
  EXPECT_EQ(g_machine.cpu.gpr[5], 0x8ABCDEF1u) << "CR as the leaf found it";
  EXPECT_EQ(g_machine.cpu.gpr[6], 0x4ABCDEF1u) << "CR after the leaf, on the branch its result took";
  EXPECT_EQ(g_machine.cpu.cr, 0x4ABCDEF1u);
}

TEST_F(GuestProgram, ShortFunctionRunsInOneDispatch) {
  g_machine.cpu.gpr[3] = 40;
  g_machine.cpu.gpr[4] = 2;
  const RunRequest r = call(symbol("low_add"));
  ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
  EXPECT_EQ(g_machine.cpu.gpr[3], 42u);
  EXPECT_EQ(r.blocks_executed, 1u);
}

TEST_F(GuestProgram, CallsNestedBeyondSixteenRegionsUnwindAndGoOn) {
  const RunRequest r = call(symbol("deep_calls"));
  ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
  EXPECT_EQ(g_machine.cpu.gpr[3], 40u);
  EXPECT_EQ(region_depth, 0u);
  // 40 nested region calls cannot run in one dispatch of at most 16 levels.
  EXPECT_GE(r.blocks_executed, 3u);
}

bool hook_called = false;
uint32_t hooked_address = 0;
bool answer_hooked_word(Machine* m, uint32_t pc) {
  if (pc != hooked_address) return false;
  hook_called = true;
  m->cpu.gpr[3] = GUEST_HOOK_ANSWER;
  m->cpu.pc = m->cpu.lr;
  return true;
}

TEST_F(GuestProgram, CallOfAHookedWordReturnsToTheRunLoop) {
  hooked_address = symbol("hook_target");
  entry_map[entry_map_index(hooked_address)] = 0;
  refresh_region_floors();
  g_machine.dispatch_hook = answer_hooked_word;
  for (const char* caller : {"call_hooked", "call_hooked_through_pointer"}) {
    SCOPED_TRACE(caller);
    hook_called = false;
    const RunRequest r = call(symbol(caller));
    ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
    EXPECT_TRUE(hook_called);
    EXPECT_EQ(g_machine.cpu.gpr[3], GUEST_HOOK_ANSWER + 100);
    EXPECT_GE(r.blocks_executed, 3u) << "the caller, the hook and the return point are separate dispatches";
  }
}

TEST_F(GuestProgram, HookedWordWithoutHostCodeRunsTheGuestCodeThere) {
  entry_map[entry_map_index(symbol("hook_target"))] = 0;
  refresh_region_floors();
  const RunRequest r = call(symbol("call_hooked"));
  ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
  EXPECT_EQ(g_machine.cpu.gpr[3], 101u);
  EXPECT_GE(r.blocks_executed, 2u);
}

TEST_F(GuestProgram, RegionEntryRefusesAddressesThatAreNotItsWords) {
  RecompiledRegion* region0 = region_table[0];
  ASSERT_NE(region0, nullptr);
  for (const uint32_t pc : {REGION_BASE - 4, REGION_BASE + 2, REGION_BASE + REGION_SIZE}) {
    g_machine.cpu.pc = pc;
    chain_budget = 7;
    region0(&g_machine);
    EXPECT_EQ(g_machine.cpu.pc, pc);
    EXPECT_EQ(chain_budget, CHAIN_BUDGET_RESET) << "the budget is reset at depth 0 before the test";
  }
  g_machine.cpu.pc = LOW_REGION_END;
  low_region(&g_machine);
  EXPECT_EQ(g_machine.cpu.pc, LOW_REGION_END);
  // At depth 1 the caller's budget is kept.
  region_depth = 1;
  chain_budget = 9;
  g_machine.cpu.pc = REGION_BASE + 2;
  region0(&g_machine);
  EXPECT_EQ(chain_budget, 9u);
  region_depth = 0;
}

TEST_F(GuestProgram, RegionWithoutCodeFallsThroughToItsEnd) {
  // Region 5 holds no text in the test program.
  const uint32_t base = REGION_BASE + 5 * REGION_SIZE;
  g_machine.cpu.pc = base + 8;
  region_table[5](&g_machine);
  EXPECT_EQ(g_machine.cpu.pc, base + REGION_SIZE);
}

// The delay loop leaf function (12 passes) entered with k units of budget
// left, as delay_caller arranges; the first dispatch ends either after the
// whole call or at the loop head. The same for a loop that loads, which has
// a copy without the load's test: its sum of 2^i over the passes run tells
// how many ran.
TEST_F(GuestProgram, LeafDelayLoopSpendsOneUnitPerLoopEdge) {
  struct Row {
    uint32_t k;
    bool head_hooked;
    uint32_t ctr, budget, pc;  // after the first dispatch; pc 0: the call returned
  } rows[] = {
      {24, false, 0, 13, 0}, {11, false, 0, 0, 0},  {3, false, 8, 0, 1},
      {0, false, 11, 0, 1},  {24, true, 11, 23, 1}, {0, true, 11, 0, 1},
  };
  for (const bool loads : {false, true}) {
    const uint32_t head = symbol(loads ? "leaf_sum_words_head" : "leaf_delay_head");
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message()
                   << "loads=" << loads << " k=" << row.k << " hooked=" << row.head_hooked);
      entry_map[entry_map_index(head)] = row.head_hooked ? 0 : 1;
      refresh_region_floors();
      g_machine.cpu.gpr[3] = CHAIN_BUDGET_RESET - row.k;
      RunRequest r = call(symbol(loads ? "sum_words_caller" : "delay_caller"), 1);
      EXPECT_EQ(g_machine.cpu.ctr, row.ctr);
      EXPECT_EQ(chain_budget, row.budget);
      if (loads) EXPECT_EQ(g_machine.cpu.gpr[3], (1u << (12 - row.ctr)) - 1) << "the passes run";
      if (row.pc == 0) {
        EXPECT_EQ(g_machine.cpu.pc, CALL_MODE_SENTINEL) << "the call ran to its end in one dispatch";
        continue;
      }
      EXPECT_EQ(g_machine.cpu.pc, head);
      // The region copy runs the remaining passes and returns to the caller.
      r = resume();
      ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
      EXPECT_EQ(g_machine.cpu.ctr, 0u);
      if (loads) EXPECT_EQ(g_machine.cpu.gpr[3], 0xFFFu);
    }
  }
}

// Counted loops whose CTR a constant sets (0, that is 2^32 passes, 1, 2, 16
// and 17, on either side of the count below which the loop keeps a single
// copy without the load's test) or a register (3 and 40 passes), each
// entered with budget to spare, just enough for its edges, one short, one
// unit, none, and with its head hooked. The first dispatch ends after the
// call or at the loop head with CTR, the budget, the passes run and the sum
// of their loads as one unit an edge gives them; resumed, the loop runs to
// its end.
TEST_F(GuestProgram, CountedLoopsStopAtTheEdgeTheirBudgetEnds) {
  auto sum = [](uint64_t passes) {
    uint32_t s = 0;
    for (uint64_t i = 0; i < passes; ++i) s += 1u << (i & 15);
    return s;
  };
  struct Loop {
    const char* name;
    uint32_t ctr;  // on entry
  } loops[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"16", 16}, {"17", 17}, {"any", 3}, {"any", 40}};
  for (const Loop& loop : loops) {
    const std::string name = loop.name;
    const uint32_t head = symbol(("leaf_count_" + name + "_head").c_str());
    const uint64_t passes = loop.ctr == 0 ? uint64_t{1} << 32 : loop.ctr, edges = passes - 1;
    std::vector<std::pair<uint64_t, bool>> entries = {{0, false}, {1, false}, {24, true}};
    if (edges < 1000) {
      for (const uint64_t k : {edges + 5, edges, edges - 1})
        if (k < 1000) entries.emplace_back(k, false);
    }
    for (const auto& [k, hooked] : entries) {
      SCOPED_TRACE(testing::Message()
                   << "loop " << name << " ctr=" << loop.ctr << " k=" << k << " hooked=" << hooked);
      entry_map[entry_map_index(head)] = hooked ? 0 : 1;
      refresh_region_floors();
      g_machine.cpu.gpr[12] = loop.ctr;
      g_machine.cpu.gpr[3] = CHAIN_BUDGET_RESET - static_cast<uint32_t>(k);
      RunRequest r = call(symbol(("count_caller_" + name).c_str()), 1);
      // A hooked head takes its first edge through the dispatch, spending a unit.
      const uint64_t taken = hooked ? 0 : std::min(k, edges);
      const uint64_t run = taken + 1;
      EXPECT_EQ(g_machine.cpu.gpr[3], static_cast<uint32_t>(run)) << "the passes run";
      EXPECT_EQ(g_machine.cpu.gpr[5], sum(run)) << "their loads";
      EXPECT_EQ(g_machine.cpu.ctr, static_cast<uint32_t>(passes - run));
      if (run == passes) {
        EXPECT_EQ(g_machine.cpu.pc, CALL_MODE_SENTINEL) << "the call ran to its end in one dispatch";
        EXPECT_EQ(chain_budget, k - edges);
        continue;
      }
      EXPECT_EQ(g_machine.cpu.pc, head);
      EXPECT_EQ(chain_budget, hooked ? k - 1 : 0);
      if (loop.ctr == 0) continue;  // 2^32 passes are too many to finish
      r = resume();
      ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
      EXPECT_EQ(g_machine.cpu.ctr, 0u);
      EXPECT_EQ(g_machine.cpu.gpr[3], loop.ctr);
      EXPECT_EQ(g_machine.cpu.gpr[5], sum(passes));
    }
    entry_map[entry_map_index(head)] = 1;
    refresh_region_floors();
  }
}

TEST_F(GuestProgram, FpInstructionInALeafWithFloatingPointOffReturnsAtTheVector) {
  g_machine.cpu.msr = 0;
  g_machine.cpu.ps0[1] = 3.0;
  const RunRequest r = call(symbol("fp_leaf_caller"));
  EXPECT_STREQ(r.stop_reason, STOP_CALL_EXCEPTION);
  EXPECT_EQ(low_pending(), PENDING_FP_UNAVAILABLE);
  EXPECT_EQ(g_machine.cpu.srr0, symbol("leaf_fadds"));
  EXPECT_EQ(g_machine.cpu.pc, VECTOR_FP_UNAVAILABLE);
  EXPECT_EQ(g_machine.cpu.gpr[3], 9u) << "the caller went on after the leaf call";
  EXPECT_EQ(g_machine.cpu.ps0[1], 3.0);
}

TEST_F(GuestProgram, FpLoadWithFloatingPointOffTouchesNothing) {
  g_machine.cpu.msr = 0;
  g_machine.cpu.ps0[1] = 3.0;
  g_machine.cpu.gpr[3] = 0x80300000;
  be_store64(g_machine.ram + 0x300000, 0x3FF0000000000000ull);
  const RunRequest r = call(symbol("lfd_probe"));
  EXPECT_STREQ(r.stop_reason, STOP_CALL_EXCEPTION);
  EXPECT_EQ(low_pending(), PENDING_FP_UNAVAILABLE);
  EXPECT_EQ(g_machine.cpu.srr0, symbol("lfd_site"));
  EXPECT_EQ(g_machine.cpu.ps0[1], 3.0);
  EXPECT_EQ(g_machine.cpu.gpr[3], 0x80300000u);
}

TEST_F(GuestProgram, FpLoadInACountedLoopWithFloatingPointOffRaisesInTheFirstPass) {
  g_machine.cpu.msr = 0;
  g_machine.cpu.gpr[3] = 0x80300000;
  g_machine.cpu.gpr[4] = 8;
  const RunRequest r = call(symbol("fp_loop_probe"));
  EXPECT_STREQ(r.stop_reason, STOP_CALL_EXCEPTION);
  EXPECT_EQ(low_pending(), PENDING_FP_UNAVAILABLE);
  EXPECT_EQ(g_machine.cpu.srr0, symbol("fp_loop_site"));
  EXPECT_EQ(g_machine.cpu.gpr[5], 1u) << "the add before the load ran once";
  EXPECT_EQ(g_machine.cpu.gpr[3], 0x80300000u - 4) << "the load's update did not";
}

TEST_F(GuestProgram, QuantizedLoadWithUpdateThatRaisesInALeafKeepsRa) {
  g_machine.cpu.hid2 = HID2_LSQE | HID2_PSE;
  g_machine.cpu.gqr[0] = 0;
  g_machine.cpu.gpr[3] = 0x80300000;
  const RunRequest r = call(symbol("psq_leaf_caller"));
  EXPECT_STREQ(r.stop_reason, STOP_CALL_EXCEPTION);
  EXPECT_EQ(low_pending(), PENDING_ALIGNMENT);
  EXPECT_EQ(g_machine.cpu.dar, 0x80300002u);
  EXPECT_EQ(g_machine.cpu.srr0, symbol("leaf_psq_lu"));
  EXPECT_EQ(g_machine.cpu.gpr[3], 0x80300000u);
}

TEST_F(GuestProgram, QuantizedAccessesWithPairedSinglesOnlyAreIllegal) {
  for (const char* probe : {"psq_load_probe", "psq_store_probe"}) {
    SCOPED_TRACE(probe);
    g_machine.cpu.pending = 0;
    g_machine.cpu.msr = MSR_FP;
    g_machine.cpu.hid2 = HID2_PSE;
    g_machine.cpu.gpr[3] = 0x80300000;
    const RunRequest r = call(symbol(probe));
    EXPECT_STREQ(r.stop_reason, STOP_CALL_EXCEPTION);
    EXPECT_EQ(low_pending(), PENDING_PROGRAM);
    EXPECT_EQ(g_machine.cpu.pending >> 32, SRR1_PROGRAM_ILLEGAL);
  }
}

TEST_F(GuestProgram, QuantizedStoreWhileAReservationIsHeldTakesTheSlowPath) {
  g_machine.cpu.hid2 = HID2_LSQE | HID2_PSE;
  g_machine.cpu.gqr[0] = 0;
  g_machine.cpu.ps0[1] = 1.0;
  g_machine.cpu.ps1[1] = 2.0;
  g_machine.cpu.gpr[3] = 0x80300000;
  g_machine.cpu.reserve_addr = 0x80300000;
  g_machine.cpu.reserve_valid = 1;
  reservation_sync(&g_machine);
  const RunRequest r = call(symbol("psq_store_probe"));
  ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
  EXPECT_EQ(g_machine.cpu.reserve_valid, 0) << "only the slow write clears the reservation";
  EXPECT_EQ(read32(0x80300000), 0x3F800000u);
  EXPECT_EQ(read32(0x80300004), 0x40000000u);
}

// What reached the gather pipe's entry and what reached the bus.
struct PipeStore {
  bool bus;
  uint32_t address;
  uint64_t value;
  uint8_t size;
  bool operator==(const PipeStore&) const = default;
};
std::vector<PipeStore> pipe_stores;
void record_gather(Machine*, uint32_t address, uint64_t value, uint8_t size) {
  pipe_stores.push_back({false, address, value, size});
}
void record_bus(Machine*, uint32_t address, uint64_t value, uint8_t size) {
  pipe_stores.push_back({true, address, value, size});
}

TEST_F(GuestProgram, StoresToTheWriteGatherWindowTakeTheGatherRouteWhenAllowed) {
  GatherWriteRoute* const saved = gather_write_route;
  gather_write_route = record_gather;
  g_machine.mmio_write = record_bus;
  for (const uint8_t flags : {uint8_t{7}, uint8_t{5}, uint8_t{0}}) {
    SCOPED_TRACE(testing::Message() << "fastmem_flags " << int{flags});
    fastmem_flags = flags;
    const bool gather = flags & FASTMEM_GATHER;
    pipe_stores.clear();
    g_machine.cpu.gpr[3] = 0xCC008000;
    g_machine.cpu.gpr[4] = 0x11223344;
    ASSERT_STREQ(call(symbol("gather_store_probe")).stop_reason, STOP_CALL_RETURNED);
    const std::vector<PipeStore> words = {{!gather, 0xCC008000, 0x11223344, 4},
                                          {!gather, 0xCC00801F, 0x44, 1},
                                          {true, 0xCC008020, 0x11223344, 4},
                                          {!gather, 0xCC008002, 0x3344, 2}};
    EXPECT_EQ(pipe_stores, words);

    // psq_st of two floats: two 4-byte gather writes while all eight bytes
    // lie in the window; at 0xCC008018 they would cross its end.
    g_machine.cpu.hid2 = HID2_LSQE | HID2_PSE;
    g_machine.cpu.gqr[0] = 0;
    g_machine.cpu.ps0[1] = 1.0;
    g_machine.cpu.ps1[1] = 2.0;
    for (const uint32_t ea : {0xCC008000u, 0xCC008018u}) {
      pipe_stores.clear();
      g_machine.cpu.gpr[3] = ea;
      ASSERT_STREQ(call(symbol("psq_store_probe")).stop_reason, STOP_CALL_RETURNED);
      const bool routed = gather && ea == 0xCC008000u;
      const std::vector<PipeStore> pair = {{!routed, ea, 0x3F800000, 4}, {!routed, ea + 4, 0x40000000, 4}};
      EXPECT_EQ(pipe_stores, pair) << std::hex << ea;
    }
  }
  gather_write_route = saved;
}

// A device register whose write changes the memory switches, as a hook may.
std::vector<PipeStore> bus_accesses;
uint8_t switches_after_write = 0;
void switching_write(Machine*, uint32_t address, uint64_t value, uint8_t size) {
  bus_accesses.push_back({true, address, value, size});
  fastmem_flags = switches_after_write;
}
uint64_t recording_read(Machine*, uint32_t address, uint8_t size) {
  bus_accesses.push_back({false, address, 0, size});
  return 0x5A5A5A5A;
}

TEST_F(GuestProgram, AccessesAfterADeviceChangesTheSwitchesTakeTheirNewRoute) {
  g_machine.mmio_write = switching_write;
  g_machine.mmio_read = recording_read;
  // With 16 MiB of RAM the words at 0x81400000 reach the bus only by the slow path.
  const uint32_t ram_size = g_machine.ram_size;
  g_machine.ram_size = 0x01000000;
  constexpr uint32_t kHigh = 0x81400000, kDevice = 0xCC003000;
  for (const auto& [from, to] : {std::pair<uint8_t, uint8_t>{7, 0}, {0, 7}, {7, 5}, {5, 7}, {3, 6}}) {
    SCOPED_TRACE(testing::Message() << "switches " << int{from} << " then " << int{to});
    fastmem_flags = from;
    switches_after_write = to;
    bus_accesses.clear();
    std::memset(g_machine.ram + (kHigh - GUEST_CACHED_BASE), 0, 8);
    g_machine.cpu.gpr[3] = kHigh;
    g_machine.cpu.gpr[4] = kDevice;
    g_machine.cpu.gpr[6] = 0x11223344;
    ASSERT_STREQ(call(symbol("switch_change_probe")).stop_reason, STOP_CALL_RETURNED);
    std::vector<PipeStore> want;
    if (!(from & FASTMEM_STORES)) want.push_back({true, kHigh, 0x11223344, 4});
    want.push_back({true, kDevice, 0x11223344, 4});
    if (!(to & FASTMEM_STORES)) want.push_back({true, kHigh + 4, 0x11223344, 4});
    if (!(to & FASTMEM_LOADS)) want.insert(want.end(), {{false, kHigh, 0, 4}, {false, kHigh + 6, 0, 2}});
    EXPECT_EQ(bus_accesses, want);
    // A direct load sees what a direct store left in the buffer.
    const uint32_t first = (from & FASTMEM_STORES) ? 0x11223344 : 0;
    const uint32_t second = (to & FASTMEM_STORES) ? 0x3344 : 0;
    EXPECT_EQ(g_machine.cpu.gpr[5], (to & FASTMEM_LOADS) ? first : 0x5A5A5A5Au);
    EXPECT_EQ(g_machine.cpu.gpr[7], (to & FASTMEM_LOADS) ? second : 0x5A5Au);
  }
  g_machine.ram_size = ram_size;
}

TEST_F(GuestProgram, BdnzLowersCtrFirstAndWraps) {
  struct Row {
    uint32_t ctr, branched, ctr_after;
  } rows[] = {{1, 0, 0}, {0, 1, 0xFFFFFFFF}, {2, 1, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "ctr=" << row.ctr);
    g_machine.cpu.gpr[3] = row.ctr;
    ASSERT_STREQ(call(symbol("asm_bdnz_probe")).stop_reason, STOP_CALL_RETURNED);
    EXPECT_EQ(g_machine.cpu.gpr[3], row.branched);
    EXPECT_EQ(g_machine.cpu.ctr, row.ctr_after);
  }
}

TEST_F(GuestProgram, DcbzLockedZeroesItsLineOrLeavesWithTheException) {
  for (uint32_t a = 0x80300000; a < 0x80300040; a += 4)
    be_store32(g_machine.ram + (a - GUEST_CACHED_BASE), 0xA5A5A5A5);
  g_machine.cpu.hid2 = HID2_LCE;
  g_machine.cpu.gpr[3] = 0x80300024;
  ASSERT_STREQ(call(symbol("asm_dcbz_l_probe")).stop_reason, STOP_CALL_RETURNED);
  EXPECT_EQ(g_machine.cpu.gpr[3], 1u);
  for (uint32_t a = 0x80300000; a < 0x80300040; a += 4) {
    EXPECT_EQ(read32(a), a >= 0x80300020 ? 0u : 0xA5A5A5A5u) << std::hex << a;
  }
  // Without the locked cache the helper raises and the block goes no further.
  g_machine.cpu.hid2 = 0;
  g_machine.cpu.gpr[3] = 0x80300004;
  const RunRequest r = call(symbol("asm_dcbz_l_probe"));
  EXPECT_STREQ(r.stop_reason, STOP_CALL_EXCEPTION);
  EXPECT_EQ(low_pending(), PENDING_PROGRAM);
  EXPECT_EQ(g_machine.cpu.srr0, symbol("asm_dcbz_l_site"));
  EXPECT_EQ(g_machine.cpu.gpr[3], 0x80300004u);
  EXPECT_EQ(read32(0x80300000), 0xA5A5A5A5u);
}

// The pc each hardware-register read found, in order.
std::vector<uint32_t> read_pcs;
uint64_t record_read_pc(Machine* m, uint32_t, uint8_t) {
  read_pcs.push_back(m->cpu.pc);
  return 0;
}

TEST_F(GuestProgram, EntryInTheMiddleOfABlockKeepsPcUntilTheNextBlockStart) {
  g_machine.mmio_read = record_read_pc;
  const uint32_t start = symbol("asm_block_start"), middle = symbol("asm_block_middle");
  const uint32_t next = symbol("asm_block_next");
  struct Row {
    uint32_t entry;
    std::vector<uint32_t> pcs;
  } rows[] = {
      {start, {start, start, next}},
      {middle, {middle, next}},
      {symbol("asm_computed_middle"), {middle, next}},  // through bctr
  };
  for (const uint8_t flags : {7, 5, 0}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << std::hex << row.entry << " flags " << int{flags});
      fastmem_flags = flags;
      read_pcs.clear();
      g_machine.cpu.gpr[3] = 0xCC000100;
      ASSERT_STREQ(call(row.entry).stop_reason, STOP_CALL_RETURNED);
      EXPECT_EQ(read_pcs, row.pcs);
    }
  }
}

// Whether some entry copy of the program has a label at `address`: an entry
// there runs the entry copy.
bool in_entry_copy(uint32_t address) {
  char label[16];
  std::snprintf(label, sizeof label, "M_%08X:", address);
  for (const auto& file : std::filesystem::directory_iterator(KV_GUEST_GENERATED_DIR)) {
    if (!file.path().filename().string().starts_with("entry_")) continue;
    std::ifstream in(file.path());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.find(label) != std::string::npos) return true;
  }
  return false;
}

// The entry copies' forms: the accesses in order, the rotate, float
// arithmetic in place, the return, a loop's edge back and a computed call
// into the region and out of it.
TEST_F(GuestProgram, EntryCopiesRunTheirFormsAsTheMainCopyWould) {
  const uint32_t forms = symbol("asm_entry_forms_middle"), loop = symbol("asm_entry_loop_middle");
  const uint32_t calls = symbol("asm_entry_call_middle");
  for (const uint32_t a : {forms, loop, calls}) EXPECT_TRUE(in_entry_copy(a)) << std::hex << a;
  constexpr uint32_t kBuffer = 0x80300000;
  uint8_t* const buffer = g_machine.ram + (kBuffer - GUEST_CACHED_BASE);
  for (const uint8_t flags : {7, 5, 0}) {
    SCOPED_TRACE(testing::Message() << "flags " << int{flags});
    fastmem_flags = flags;
    std::memset(buffer, 0, 72);
    be_store32(buffer, 0x11223344);
    be_store32(buffer + 4, 0x8001AB00);
    be_store32(buffer + 20, std::bit_cast<uint32_t>(1.5f));
    const uint64_t two = std::bit_cast<uint64_t>(2.0);
    be_store32(buffer + 24, static_cast<uint32_t>(two >> 32));
    be_store32(buffer + 28, static_cast<uint32_t>(two));
    CpuState& c = g_machine.cpu;
    c.gpr[3] = kBuffer;
    ASSERT_STREQ(call(forms).stop_reason, STOP_CALL_RETURNED);
    EXPECT_EQ(c.gpr[5], 0x11223344u);
    EXPECT_EQ(c.gpr[6], 0xFFFF8001u) << "lha extends the sign";
    EXPECT_EQ(c.gpr[7], 0xABu);
    EXPECT_EQ(c.gpr[8], 0x44332211u);
    EXPECT_EQ(c.gpr[12], 0x11223344u) << "the indexed load reads what stwbrx stored before it";
    EXPECT_EQ(c.gpr[11], 0x11u);
    EXPECT_EQ(read32(kBuffer + 48), 0x11223344u);
    EXPECT_EQ(read32(kBuffer + 52), 0x8001AB00u);
    EXPECT_EQ(c.ps0[1], 3.0);
    EXPECT_EQ(c.ps1[1], 3.0) << "fadds writes both slots";
    EXPECT_EQ(c.ps0[2], 6.0);
    EXPECT_EQ(read32(kBuffer + 56), std::bit_cast<uint32_t>(3.0f));
    const uint64_t six = std::bit_cast<uint64_t>(6.0);
    EXPECT_EQ(read32(kBuffer + 64), static_cast<uint32_t>(six >> 32));
    EXPECT_EQ(read32(kBuffer + 68), static_cast<uint32_t>(six));

    c.gpr[3] = 0;
    c.gpr[4] = 0;
    c.ctr = 3;
    ASSERT_STREQ(call(loop).stop_reason, STOP_CALL_RETURNED);
    EXPECT_EQ(c.gpr[3], 2u);
    EXPECT_EQ(c.gpr[4], 6u);
    EXPECT_EQ(c.ctr, 0u);

    for (const auto& [callee, result] : {std::pair{symbol("asm_entry_callee"), 5u + 1 + 10},
                                         std::pair{symbol("low_add"), 5u + symbol("low_add") + 10}}) {
      c.gpr[3] = 5;
      c.gpr[4] = callee;
      ASSERT_STREQ(call(calls).stop_reason, STOP_CALL_RETURNED);
      EXPECT_EQ(c.gpr[3], result) << std::hex << callee;
      EXPECT_EQ(region_depth, 0u);
    }
  }
}

TEST_F(GuestProgram, LeafGetterAndConditionalReturn) {
  fastmem_flags = 0;  // the getter's load goes through the slow read
  g_machine.cpu.gpr[13] = 0x80300000 + 21496;
  be_store32(g_machine.ram + 0x300000, 0x12345678);
  for (const auto& [r4, r3] : {std::pair<uint32_t, uint32_t>{0, 5}, {1, 6}}) {
    g_machine.cpu.gpr[4] = r4;
    const RunRequest r = call(symbol("leaf_callers"));
    ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
    EXPECT_EQ(r.blocks_executed, 1u);
    EXPECT_EQ(g_machine.cpu.gpr[12], 0x12345678u);
    EXPECT_EQ(g_machine.cpu.gpr[3], r3) << "r4=" << r4;
  }
}

// A return drops the low two bits of lr; whether it stays in the region is
// decided on lr as it is, which gives the same answer.
TEST_F(GuestProgram, ReturnDropsTheLowBitsOfLr) {
  const uint32_t getter = symbol("leaf_getter");
  g_machine.cpu.gpr[13] = 0x80300000 + 21496;
  be_store32(g_machine.ram + 0x300000, 0x12345678);
  g_machine.cpu.pc = getter;
  g_machine.cpu.lr = CALL_MODE_SENTINEL | 3;
  RunRequest r = resume();
  ASSERT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
  EXPECT_EQ(g_machine.cpu.gpr[3], 0x12345678u);
  // Inside the region: the return's budgeted step finds the hooked word.
  const uint32_t back = symbol("leaf_callers");
  entry_map[entry_map_index(back)] = 0;
  refresh_region_floors();
  g_machine.cpu.pc = getter;
  g_machine.cpu.lr = back | 3;
  r = resume(1);
  EXPECT_EQ(g_machine.cpu.pc, back);
  EXPECT_EQ(chain_budget, CHAIN_BUDGET_RESET - 1);
}

std::vector<char> read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GuestTranslation, SecondTranslationGivesTheSameBytes) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kv-translate-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const std::string cmd =
      std::string(KV_TRANSLATE_EXE) + " " + KV_GUEST_DOL + " " + dir.string() + " --units 4 --forms";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KV_GUEST_GENERATED_DIR)) {
    ++files;
    EXPECT_EQ(read_all(entry.path()), read_all(dir / entry.path().filename())) << entry.path().filename();
  }
  EXPECT_EQ(files, 9u);  // four units, their entry copies and the region table
  std::filesystem::remove_all(dir);
}

}  // namespace
