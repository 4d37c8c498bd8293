// The access rule that the PE and MI register files share: registers are
// host-order 16-bit values by even offset; a 2-byte access at an even
// address reaches one register; a 4-byte access at an even address reaches
// the registers at the offset (low half of the value) and the offset + 2
// (high half), the opposite order from the CP; a byte access reaches the
// register at offset & ~1, the odd address being its high byte. Anything
// else, or an access past the window, is refused.
//
// `get` and `put` serve one register by offset; `get` answers false to refuse
// it, and every write asks `get` first.
#pragma once

#include <cstdint>

namespace halfword_registers {

template <typename Get>
bool read(uint32_t window, uint32_t offset, uint32_t size, uint64_t* out, Get get) {
  if (size == 0 || offset >= window || size > window - offset) return false;
  uint16_t low = 0;
  uint16_t high = 0;
  uint64_t value = 0;
  switch (size) {
    case 1:
      if (!get(offset & ~1u, &low)) return false;
      value = (offset & 1) != 0 ? low >> 8 : low & 0xFF;
      break;
    case 2:
      if ((offset & 1) != 0 || !get(offset, &low)) return false;
      value = low;
      break;
    case 4:
      if ((offset & 1) != 0 || !get(offset, &low) || !get(offset + 2, &high)) return false;
      value = (uint64_t(high) << 16) | low;
      break;
    default:
      return false;
  }
  if (out != nullptr) *out = value;
  return true;
}

template <typename Get, typename Put>
bool write(uint32_t window, uint32_t offset, uint32_t size, uint64_t value, Get get, Put put) {
  if (size == 0 || offset >= window || size > window - offset) return false;
  uint16_t reg = 0;
  switch (size) {
    case 1:
      if (!get(offset & ~1u, &reg)) return false;
      reg = (offset & 1) != 0 ? uint16_t((reg & 0x00FF) | ((value & 0xFF) << 8))
                              : uint16_t((reg & 0xFF00) | (value & 0xFF));
      return put(offset & ~1u, reg);
    case 2:
      return (offset & 1) == 0 && get(offset, &reg) && put(offset, uint16_t(value));
    case 4:
      // Both halves are checked before either is written.
      if ((offset & 1) != 0 || !get(offset, &reg) || !get(offset + 2, &reg)) return false;
      return put(offset, uint16_t(value)) && put(offset + 2, uint16_t(value >> 16));
    default:
      return false;
  }
}

}  // namespace halfword_registers
