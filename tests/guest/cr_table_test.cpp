// The condition-register table: each row of cr_rows.S writes CR0 other than
// through a compare, reads it other than through a compare, or both (in a
// loop, across slow paths, across calls), and leaves three words. Every row
// runs in its region code, in each copy of its leaf function and in its
// entry copies alone; each run must leave the words the instruction set
// gives, and all it leaves must agree with the region code's run.
#include <gtest/gtest.h>

#include <array>
#include <format>

#include "machine/boot/guest_symbols.h"
#include "machine/cpu/run_loop.h"
#include "tests/translated/forms_harness.h"

namespace {

constexpr uint32_t kResults = 0x80500000;

struct Row {
  const char* function;
  std::array<uint32_t, 3> words;
  bool leaf;
};

// clang-format off
const Row kRows[] = {
    // mcrf cr0,cr7 after compares into CR0 and CR7; again, read by bne;
    // mcrf cr0,cr1 with CR7 set apart.
    {"cr_row_mcrf_into_cr0",       {0x20000002, 0x00000001, 0x80000008}, true},
    {"cr_row_mcrf_from_cr0",       {0x80000080, 0x20000080, 0x88000080}, true},
    {"cr_row_mtcrf",               {0x40000000, 0x00000002, 0x80000003}, true},
    {"cr_row_mcrxr",               {0x00000001, 0xA0000000, 0x00000000}, true},
    {"cr_row_mcrfs",               {0x50000000, 0x00000001, 0x55000000}, true},
    {"cr_row_cr_logical_into_cr0", {0x00000001, 0x50000008, 0x70000008}, true},
    {"cr_row_cr_logical_from_cr0", {0x80000003, 0x40000007, 0x20000107}, true},
    {"cr_row_stwcx",               {0x20000000, 0x00000002, 0x30000000}, true},
    {"cr_row_fcmp",                {0x80000000, 0x00000001, 0x10000002}, true},
    {"cr_row_record",              {0x80000000, 0x00000002, 0x50000090}, true},
    {"cr_row_paired_compare",      {0x80000000, 0x00000001, 0x40020000}, true},
    {"cr_row_loop",                {0x40000004, 0xA000001A, 0x00000010}, true},
    {"cr_row_slow_path",           {0x20000002, 0x00000001, 0x20000002}, true},
    {"cr_row_calls",               {0x20000002, 0x44000002, 0x24000002}, false},
};
// clang-format on

TEST(ConditionRegisterTable, EveryRowGivesItsWordsInEveryForm) {
  forms::Harness harness;
  std::string error;
  ASSERT_TRUE(harness.prepare(KV_GUEST_DOL, {}, error)) << error;
  CpuState start = forms::standard_seeds()[0].cpu;
  start.gpr[3] = kResults;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.function);
    const uint32_t address = guest_symbol_address(row.function);
    ASSERT_NE(address, 0u);
    const std::vector<const LeafFunction*> copies = harness.leaves(address);
    EXPECT_EQ(!copies.empty(), row.leaf);
    auto words = [] {
      return std::array<uint32_t, 3>{forms::ram_word(kResults), forms::ram_word(kResults + 4),
                                     forms::ram_word(kResults + 8)};
    };
    const forms::Outcome region = harness.run(address, forms::Form::Region, nullptr, start, 1000);
    ASSERT_EQ(region.stop, STOP_CALL_RETURNED);
    EXPECT_EQ(words(), row.words) << "region";
    auto check = [&](forms::Form form, const LeafFunction* leaf) {
      const forms::Outcome other = harness.run(address, form, leaf, start, 1000);
      EXPECT_EQ(words(), row.words) << forms::form_name(form);
      EXPECT_EQ(harness.difference(region, other), "") << forms::form_name(form);
    };
    for (const LeafFunction* leaf : copies) check(forms::Form::Leaf, leaf);
    check(forms::Form::Entry, nullptr);
  }
  harness.release();
}

}  // namespace
