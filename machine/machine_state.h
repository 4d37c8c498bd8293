// Machine-state files ("SLOD"): the CpuState and named memory sections, for
// the deterministic snapshot harness (--snapshot-out, --restore).
#pragma once

#include <cstdint>

#include "machine/machine.h"

struct MachineStateSection {
  const char* name;  // up to 15 characters, e.g. "MEM1"
  uint8_t* data;
  uint64_t size;
};

// Writes the state and the sections to `path`; false on any failure.
bool machine_state_write(const char* path, const CpuState* state, const MachineStateSection* sections,
                         uint32_t count);
