// The tables a translation made with kv-translate's --forms carries, for the
// check that runs each guest function in every form of its code (its region
// code, its leaf function where it is one, its entry copies) and compares
// what each leaves behind. Such a translation's entry copies hold every
// word, block starts included, so that a run may stay in them throughout.
// Only the test programs are translated so; nothing in the program reads
// these.
#pragma once

#include <cstdint>

// One part of a region's entry copy: it runs the words [begin, end) from
// `pc`, and returns true where the region's main copy would go on at `pc`
// (a jump to a block start or a re-dispatch), false where it would leave.
struct EntryPart {
  uint32_t begin;
  uint32_t end;
  bool (*run)();
};

// A generated unit's copy of the leaf function at `entry`.
struct LeafFunction {
  uint32_t entry;
  void (*run)();
};

// In address order.
extern const EntryPart entry_parts[];
extern const uint32_t entry_part_count;
// Each unit's copies, a list ending in {0, nullptr}; the lists end in null.
extern const LeafFunction* const leaf_lists[];
