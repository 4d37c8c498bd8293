/*
 * Runs scripted steps in place of translated blocks. Construction saves the region table and
 * points its slots at region(), which looks up the machine's pc in the active script, records the
 * entry and runs the step. Scripts are chained through previous_, so they must be destroyed in
 * reverse order of construction.
 */
#include "tests/support/guest_script.h"

#include <algorithm>
#include <cstring>

namespace test_support {

namespace {
GuestScript* active_script = nullptr;
}  // namespace

GuestScript::GuestScript() {
  std::memcpy(saved_table_, region_table, sizeof saved_table_);
  for (auto& slot : region_table) slot = &GuestScript::region;
  chain_budget = 0;
  region_depth = 0;
  previous_ = active_script;
  active_script = this;
}

GuestScript::~GuestScript() {
  std::memcpy(region_table, saved_table_, sizeof saved_table_);
  active_script = previous_;
}

GuestScript& GuestScript::at(uint32_t pc, Step step) {
  steps_[pc] = std::move(step);
  return *this;
}

GuestScript& GuestScript::jump(uint32_t pc, uint32_t target) {
  return at(pc, [target](Machine* m) { m->cpu.pc = target; });
}

GuestScript& GuestScript::ret(uint32_t pc) {
  return at(pc, [](Machine* m) { m->cpu.pc = m->cpu.lr; });
}

int GuestScript::runs_of(uint32_t pc) const { return int(std::count(entered_.begin(), entered_.end(), pc)); }

void GuestScript::region(Machine* m) {
  // Only an outermost entry renews the budget, and it does so even when no step matches the pc.
  if (region_depth == 0) chain_budget = CHAIN_BUDGET_RESET;
  GuestScript* s = active_script;
  if (s == nullptr) return;
  auto it = s->steps_.find(m->cpu.pc);
  if (it == s->steps_.end()) return;
  s->entered_.push_back(m->cpu.pc);
  // Copy: a step may add steps to the script.
  Step step = it->second;
  step(m);
}

}  // namespace test_support

void low_region(Machine* m) { test_support::GuestScript::region(m); }
