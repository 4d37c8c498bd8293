// Runs guest functions of a program translated with kv-translate --forms in
// each form of their code, from the same start, and tells the first
// difference between what two runs left behind: the region code (entered as
// the run loop enters it), each unit's copy of its leaf function (called as
// a leaf call calls it), and the entry copies alone (the run loop's dispatch
// sent to them at every word, through the dispatch hook). Used by the forms
// check of every test and bench program and by the guest tests' tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/cpu/machine.h"
#include "translated/forms.h"
#include "translated/guest_access.h"

namespace forms {

enum class Form : uint8_t { Region, Leaf, Entry };

// "region", "leaf" or "entry copy".
const char* form_name(Form form);

inline constexpr uint32_t kPageSize = 4096;

// What a run left behind: how it stopped, the CPU state, and the pages of
// guest RAM that differ from the start image, in address order.
struct Outcome {
  std::string stop;
  CpuState cpu{};
  std::vector<std::pair<uint32_t, std::array<uint8_t, kPageSize>>> pages;  // (guest address, bytes)
};

// The register values a run starts from, beside those of the start image:
// pointers into guest RAM in some argument registers, small counts in
// others, values of every class in the floating-point registers.
struct Seed {
  const char* name;
  CpuState cpu{};
};
std::vector<Seed> standard_seeds();

class Harness {
 public:
  // Loads the DOL into g_machine, opens the entry map, runs each setup
  // function once and takes the start image of RAM. False with `error` set.
  bool prepare(const char* dol, const std::vector<std::string>& setup, std::string& error);
  void release();

  // The copies of the leaf function at `entry`, none when it is no leaf.
  std::vector<const LeafFunction*> leaves(uint32_t entry) const;

  // Runs the function at `address` in `form` (the copy `leaf` for Form::Leaf)
  // from the start image, with the CPU state `start` (its pc and lr are set
  // here), for at most `max_blocks` dispatches. RAM stays as the run left it
  // until the next run.
  Outcome run(uint32_t address, Form form, const LeafFunction* leaf, const CpuState& start,
              uint64_t max_blocks);

  // The first difference of `b` from `a` ("r3 0x00000006, not 0x00000005",
  // "word 0x80400010 ..."), or empty when they agree.
  std::string difference(const Outcome& a, const Outcome& b) const;

 private:
  std::vector<uint8_t> image_;
  GatherWriteRoute* route_ = nullptr;  // the gather route before prepare
  std::vector<uint32_t> dirty_;        // pages the last run changed
};

// The big-endian word at `address` of the RAM a run left.
uint32_t ram_word(uint32_t address);

}  // namespace forms
