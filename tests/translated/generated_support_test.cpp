// The support header of generated code without the translator: the region
// call protocol of region_dispatch_helper driven by hand-written region
// functions, the budgeted step, the accessors' direct and slow paths, and the
// integer helpers at their edges.
#include <gtest/gtest.h>

#include <cstring>

#include "translated/generated_support.h"

using namespace generated_support;

namespace {

constexpr uint32_t kCallerBase = REGION_BASE;              // region 0
constexpr uint32_t kCalleeBase = REGION_BASE + REGION_SIZE;  // region 1

// What the hand-written callee does when entered.
enum class Callee { ReturnToCaller, StayOutside, RaiseException, SpendBudget, RecordDepth };
Callee callee_mode = Callee::ReturnToCaller;
uint32_t depth_seen = 0;

void callee_region(Machine* m) {
  depth_seen = region_depth;
  switch (callee_mode) {
    case Callee::ReturnToCaller: m->cpu.pc = m->cpu.lr; break;
    case Callee::StayOutside: m->cpu.pc = kCalleeBase + 0x40; break;
    case Callee::RaiseException:
      m->cpu.pending |= PENDING_PROGRAM;
      m->cpu.pc = 0x700;
      break;
    case Callee::SpendBudget:
      chain_budget = 0;
      m->cpu.pc = m->cpu.lr;
      break;
    case Callee::RecordDepth: m->cpu.pc = m->cpu.lr; break;
  }
}

class GeneratedSupport : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_init(&g_machine));
    std::memset(entry_map, 0, ENTRY_MAP_SIZE);
    for (uint32_t a = 0x80003000; a < 0x80240000; a += 4) entry_map[entry_map_index(a)] = 1;
    saved_ = region_table[1];
    region_table[1] = callee_region;
    callee_mode = Callee::ReturnToCaller;
    chain_budget = 100;
    region_depth = 0;
    g_machine.cpu.lr = kCallerBase + 0x104;
    g_machine.cpu.pc = kCalleeBase;
  }
  void TearDown() override {
    region_table[1] = saved_;
    std::memset(entry_map, 0, ENTRY_MAP_SIZE);
    machine_release(&g_machine);
    fastmem_flags = 0;
  }
  bool call_callee() { return region_dispatch_helper(&g_machine, kCalleeBase, kCallerBase, REGION_SIZE); }
  RecompiledRegion* saved_ = nullptr;
};

TEST_F(GeneratedSupport, RegionCallThatComesBackSpendsTwoUnitsAndRestoresDepth) {
  callee_mode = Callee::RecordDepth;
  EXPECT_TRUE(call_callee());
  EXPECT_EQ(chain_budget, 98u);
  EXPECT_EQ(depth_seen, 1u);
  EXPECT_EQ(region_depth, 0u);
  EXPECT_EQ(g_machine.cpu.pc, kCallerBase + 0x104);
}

TEST_F(GeneratedSupport, RegionCallRefusals) {
  struct Case {
    const char* what;
    uint32_t depth;
    uint32_t budget;
    Callee mode;
    bool unenterable_target;
    bool unenterable_return;
    uint32_t budget_after;
  };
  const Case cases[] = {
      {"depth 16 makes no call", 16, 100, Callee::ReturnToCaller, false, false, 100},
      {"no budget makes no call", 0, 0, Callee::ReturnToCaller, false, false, 0},
      {"hooked target leaves after one unit", 0, 100, Callee::ReturnToCaller, true, false, 99},
      {"exception pending in the callee", 0, 100, Callee::RaiseException, false, false, 99},
      {"pc left outside the caller", 0, 100, Callee::StayOutside, false, false, 99},
      {"budget spent by the callee", 0, 100, Callee::SpendBudget, false, false, 0},
      {"hooked return point", 0, 100, Callee::ReturnToCaller, false, true, 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_machine.cpu.pending = 0;
    g_machine.cpu.lr = kCallerBase + 0x104;
    g_machine.cpu.pc = kCalleeBase;
    entry_map[entry_map_index(kCalleeBase)] = 1;
    entry_map[entry_map_index(kCallerBase + 0x104)] = 1;
    region_depth = c.depth;
    chain_budget = c.budget;
    callee_mode = c.mode;
    if (c.unenterable_target) entry_map[entry_map_index(kCalleeBase)] = 0;
    if (c.unenterable_return) entry_map[entry_map_index(kCallerBase + 0x104)] = 0;
    EXPECT_FALSE(call_callee());
    EXPECT_EQ(chain_budget, c.budget_after);
    EXPECT_EQ(region_depth, c.depth);
  }
  region_depth = 0;
}

TEST_F(GeneratedSupport, TargetsWithoutCodeAreRefused) {
  // The gap between the low region and region 0, a misaligned word, and a
  // word above the translated range.
  for (const uint32_t t : {0x80005600u, 0x800068E2u, REGION_END, 0x81800000u}) {
    chain_budget = 10;
    EXPECT_FALSE(region_dispatch_helper(&g_machine, t, kCallerBase, REGION_SIZE)) << std::hex << t;
  }
}

TEST_F(GeneratedSupport, BudgetedStep) {
  chain_budget = 1;
  EXPECT_TRUE(budget_step(kCallerBase));
  EXPECT_EQ(chain_budget, 0u);
  EXPECT_FALSE(budget_step(kCallerBase)) << "an empty budget leaves";
  chain_budget = 5;
  entry_map[entry_map_index(kCallerBase)] = 0;
  EXPECT_FALSE(budget_step(kCallerBase));
  EXPECT_EQ(chain_budget, 4u) << "a hooked target still costs its unit";
  EXPECT_FALSE(entry_enterable(0x81800000u)) << "no entry-map byte above 24 MiB";
}

TEST_F(GeneratedSupport, AccessorsUseTheWindowOnlyWhenAllowed) {
  fastmem_flags = FASTMEM_LOADS | FASTMEM_STORES | FASTMEM_GATHER;
  guest_write32(0x817FFFFC, 0x11223344);
  EXPECT_EQ(be_load32(g_machine.ram + 0x17FFFFC), 0x11223344u);
  EXPECT_EQ(guest_read32(0x817FFFFC), 0x11223344u);
  EXPECT_EQ(guest_read8(0x817FFFFF), 0x44u);
  guest_write16(0x80000010, 0xBEEF);
  EXPECT_EQ(guest_read16(0x80000010), 0xBEEFu);
  guest_write64(0x80000018, 0x0102030405060708ull);
  EXPECT_EQ(guest_read64(0x80000018), 0x0102030405060708ull);
  EXPECT_EQ(guest_read32(0xC0000018), 0x01020304u) << "the uncached mirror goes through the slow path";
  // A held reservation sends stores to the slow path, which clears it in its granule.
  g_machine.cpu.reserve_addr = 0x80000100;
  g_machine.cpu.reserve_valid = 1;
  guest_write32(0x80000104, 7);
  EXPECT_EQ(g_machine.cpu.reserve_valid, 0);
  EXPECT_EQ(guest_read32(0x80000104), 7u);
  fastmem_flags = 0;
  guest_write8(0x80000200, 0x5A);
  EXPECT_EQ(guest_read8(0x80000200), 0x5Au);
}

TEST(GeneratedHelpers, IntegerEdges) {
  EXPECT_EQ(divw(0x80000000u, 0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(divw(5, 0), 0u);
  EXPECT_EQ(divw(0xFFFFFFFBu, 0), 0xFFFFFFFFu);
  EXPECT_EQ(divw(0xFFFFFFF9u, 2), 0xFFFFFFFDu);
  EXPECT_EQ(divwu(9, 0), 0u);
  EXPECT_EQ(slw(1, 64), 1u);
  EXPECT_EQ(srw(0xFFFFFFFFu, 32), 0u);
  EXPECT_EQ(sraw(0x80000000u, 40), 0xFFFFFFFFu);
  EXPECT_EQ(sraw_carry(0x80000000u, 40), 1u);
  EXPECT_EQ(sraw_carry(0x7FFFFFFFu, 40), 0u);
  EXPECT_EQ(sraw_carry(0xFFFFFFFEu, 1), 0u);
  EXPECT_EQ(sraw_carry(0xFFFFFFFFu, 1), 1u);
  EXPECT_EQ(sraw_carry(0xFFFFFFFFu, 0), 0u);
  EXPECT_EQ(cntlzw(0), 32u);
  EXPECT_EQ(mulhw(0x80000000u, 0x80000000u), 0x40000000u);
}

TEST(GeneratedHelpers, RecordAndCrFields) {
  CpuState c{};
  c.cr = 0x0FFFFFFFu;
  c.xer = 0x80000000u;
  record(c, 0);
  EXPECT_EQ(c.cr, 0x3FFFFFFFu);
  c.xer = 0;
  record(c, 0x80000000u);
  EXPECT_EQ(c.cr, 0x8FFFFFFFu);
  set_cr_field(c, 7, 0x2);
  EXPECT_EQ(c.cr & 0xF, 0x2u);
  set_cr_bit(c, 6, 0);
  EXPECT_EQ(c.cr, 0x8DFFFFF2u);
  EXPECT_EQ(cr_bit(c, 0), 1u);
}

}  // namespace
