// The rows of the SDK emulation's hook tables as the hook installer reads
// them: which SDK function the host takes over, by guest symbol name, and
// with which host function. The tables themselves are the SDK emulation's
// (sdk/hle_tables.h).
#pragma once

#include <cstddef>

struct Machine;

struct HleEntry {
  const char* name;  // the guest symbol name
  void (*function)(Machine* m);
};

struct HleTable {
  const HleEntry* rows;
  size_t count;
};
