// The paired-single instructions' two-lane form against their scalar form:
// each lanes_* function of paired_lanes.c runs its instruction over a table
// of inputs; its region code (two lanes) and its entry copies (the scalar
// form) must leave the same bits, the first difference named.
#include <gtest/gtest.h>

#include <string>

#include "machine/boot/guest_symbols.h"
#include "machine/cpu/run_loop.h"
#include "tests/translated/forms_harness.h"

namespace {

TEST(PairedLanes, TwoLaneFormGivesTheScalarFormsBits) {
  forms::Harness harness;
  std::string error;
  ASSERT_TRUE(harness.prepare(KV_GUEST_DOL, {}, error)) << error;
  const CpuState start = forms::standard_seeds()[0].cpu;
  unsigned functions = 0;
  for (uint32_t i = 0; i < guest_symbol_count; ++i) {
    const std::string name = guest_symbols[i].name;
    if (!name.starts_with("lanes_")) continue;
    ++functions;
    const forms::Outcome lanes =
        harness.run(guest_symbols[i].address, forms::Form::Region, nullptr, start, 1000);
    ASSERT_EQ(lanes.stop, STOP_CALL_RETURNED) << name;
    EXPECT_FALSE(lanes.pages.empty()) << name << " wrote nothing";
    const forms::Outcome scalar =
        harness.run(guest_symbols[i].address, forms::Form::Entry, nullptr, start, 1000);
    EXPECT_EQ(harness.difference(scalar, lanes), "") << name;
  }
  EXPECT_EQ(functions, 26u);
  harness.release();
}

}  // namespace
