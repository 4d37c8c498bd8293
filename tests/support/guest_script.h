// Hand-written stand-ins for translated code, for tests of the run loop,
// host-to-guest calls and hooks: a GuestScript maps guest block addresses to
// host steps, and while it is installed every region function (the low
// region and all region_table slots) runs the step of the machine's pc, or
// returns at once, as a region does for a pc that is not one of its words.
//
// This file defines the test programs' `low_region`; a test program that
// links translated code must not use it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "machine/cpu/machine.h"
#include "translated/regions.h"

namespace test_support {

class GuestScript {
 public:
  using Step = std::function<void(Machine*)>;

  // Installs itself into the region globals (saving what was there) and
  // resets chain_budget and region_depth.
  GuestScript();
  // Puts the saved region globals back (scripts nest: the enclosing one is
  // active again).
  ~GuestScript();
  GuestScript(const GuestScript&) = delete;
  GuestScript& operator=(const GuestScript&) = delete;

  // The block at `pc` runs `step`.
  GuestScript& at(uint32_t pc, Step step);
  // Common blocks: jump to `target`; return to lr.
  GuestScript& jump(uint32_t pc, uint32_t target);
  GuestScript& ret(uint32_t pc);

  // Blocks that ran, in order of entry.
  const std::vector<uint32_t>& entered() const { return entered_; }
  int runs_of(uint32_t pc) const;

  // The region function that the script installs.
  static void region(Machine* m);

 private:
  std::map<uint32_t, Step> steps_;
  std::vector<uint32_t> entered_;
  RecompiledRegion* saved_table_[REGION_COUNT];
  GuestScript* previous_ = nullptr;
};

}  // namespace test_support
