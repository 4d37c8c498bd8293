// The memory interface's registers, 0xCC004000-0xCC00407F: sixty-four 16-bit
// registers with no behaviour; each reads what was last written. Accesses
// follow the PE's rule (machine/hw/halfword_registers.h).
//
// Reached through the MI row of the bus; saved by the "MMIO" state block.
// Game thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t MI_BASE = 0xCC004000;
inline constexpr uint32_t MI_WINDOW_SIZE = 0x80;

struct MiRegisters {
  uint16_t reg[MI_WINDOW_SIZE / 2];  // by offset / 2, host order
};
static_assert(sizeof(MiRegisters) == 128);

// The MI of the run.
extern MiRegisters mi_registers;

void mi_reset(MiRegisters* mi);
// False for a refused access (past the window, odd 2- and 4-byte addresses,
// other sizes), which the bus reports as unmapped.
bool mi_read(const MiRegisters* mi, uint32_t address, uint32_t size, uint64_t* out);
bool mi_write(MiRegisters* mi, uint32_t address, uint32_t size, uint64_t value);
