// The forms check of one translated program (kv_forms_check): every function
// its symbol table names runs from the same start in its region code, in
// each unit's copy of its leaf function where it is one, and in its entry
// copies alone, once for each standard seed; every run must leave the
// registers, CR, XER, FPSCR, LR, CTR and the memory it wrote as the region
// code's run did. A run of the region code that stops at the block limit is
// not compared (counted as skipped); the counts are printed at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "machine/boot/guest_symbols.h"
#include "machine/cpu/run_loop.h"
#include "tests/translated/forms_harness.h"
#include "translated/regions.h"

namespace {

// Enough for the benchmark programs' longest call; a loop that a seed sends
// round for ever stops here.
constexpr uint64_t kBlockLimit = 3000;

std::vector<std::string> setup_functions() {
  std::vector<std::string> out;
  std::stringstream list(KV_FORMS_SETUP);
  for (std::string name; std::getline(list, name, ',');) {
    if (!name.empty()) out.push_back(name);
  }
  return out;
}

bool translated(uint32_t a) {
  return (a - LOW_REGION_BEGIN < LOW_REGION_END - LOW_REGION_BEGIN) || (a >= REGION_BASE && a < REGION_END);
}

TEST(TranslatedForms, EveryFunctionLeavesTheSameInEveryForm) {
  forms::Harness harness;
  std::string error;
  ASSERT_TRUE(harness.prepare(KV_FORMS_DOL, setup_functions(), error)) << error;
  const std::vector<forms::Seed> seeds = forms::standard_seeds();
  std::set<uint32_t> done;
  unsigned functions = 0, leaves = 0, runs = 0, unfinished = 0, differing = 0;
  for (uint32_t i = 0; i < guest_symbol_count; ++i) {
    const uint32_t address = guest_symbols[i].address;
    if (!translated(address) || (address & 3) != 0 || !done.insert(address).second) continue;
    const char* name = guest_symbols[i].name;
    const std::vector<const LeafFunction*> copies = harness.leaves(address);
    ++functions;
    leaves += copies.empty() ? 0 : 1;
    for (const forms::Seed& seed : seeds) {
      const forms::Outcome region = harness.run(address, forms::Form::Region, nullptr, seed.cpu, kBlockLimit);
      ++runs;
      if (region.stop == STOP_MAX_BLOCKS) {
        ++unfinished;
        continue;
      }
      auto compare = [&](forms::Form form, const LeafFunction* leaf, size_t copy) {
        const forms::Outcome other = harness.run(address, form, leaf, seed.cpu, kBlockLimit);
        ++runs;
        const std::string d = harness.difference(region, other);
        if (d.empty()) return;
        ++differing;
        ADD_FAILURE() << name << " (0x" << std::hex << address << std::dec << ", " << seed.name << "), "
                      << forms::form_name(form) << (leaf ? " copy " + std::to_string(copy) : std::string())
                      << ": " << d;
      };
      for (size_t k = 0; k < copies.size(); ++k) compare(forms::Form::Leaf, copies[k], k);
      compare(forms::Form::Entry, nullptr, 0);
    }
  }
  harness.release();
  std::printf(
      "[forms] %u functions (%u of them leaf functions), %u runs; %u region runs stopped at the "
      "block limit and were not compared; %u runs differed\n",
      functions, leaves, runs, unfinished, differing);
  EXPECT_GT(functions, 0u);
}

}  // namespace
