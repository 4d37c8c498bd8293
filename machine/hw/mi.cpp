// The MI register model: plain storage under the shared halfword rule.
#include "machine/hw/mi.h"

#include "machine/hw/halfword_registers.h"

// Stores guest writes to the MI window as host-order halfwords and reads them back; the shared
// halfword code judges size and alignment and reaches the array through the lambdas.
MiRegisters mi_registers;

void mi_reset(MiRegisters* mi) {
  if (mi != nullptr) *mi = MiRegisters{};
}

bool mi_read(const MiRegisters* mi, uint32_t address, uint32_t size, uint64_t* out) {
  if (mi == nullptr) return false;
  auto get = [mi](uint32_t offset, uint16_t* value) {
    *value = mi->reg[offset / 2];
    return true;
  };
  // The subtraction is unsigned, so an address below MI_BASE turns into a huge offset beyond
  // MI_WINDOW_SIZE.
  return halfword_registers::read(MI_WINDOW_SIZE, address - MI_BASE, size, out, get);
}

bool mi_write(MiRegisters* mi, uint32_t address, uint32_t size, uint64_t value) {
  if (mi == nullptr) return false;
  auto get = [mi](uint32_t offset, uint16_t* reg) {
    *reg = mi->reg[offset / 2];
    return true;
  };
  auto put = [mi](uint32_t offset, uint16_t reg) {
    mi->reg[offset / 2] = reg;
    return true;
  };
  return halfword_registers::write(MI_WINDOW_SIZE, address - MI_BASE, size, value, get, put);
}
