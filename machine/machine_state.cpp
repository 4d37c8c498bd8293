// Machine-state files. Writing is not available yet: every write reports
// failure, so a requested snapshot is logged as failed.
#include "machine/machine_state.h"

bool machine_state_write(const char*, const CpuState*, const MachineStateSection*, uint32_t) { return false; }
