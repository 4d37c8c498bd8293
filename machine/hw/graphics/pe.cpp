// The PE register model.
#include "machine/hw/graphics/pe.h"

#include "machine/hw/graphics/efb_access.h"
#include "machine/hw/halfword_registers.h"

// Keeps the registers as an array of halfwords and leaves splitting or joining wider accesses to
// halfword_registers, which gets small callbacks for one halfword each. Reads of the bounding box
// come from the linked EFB record, not from the array.
PeRegisters pe_registers;

void pe_reset(PeRegisters* pe) {
  if (pe == nullptr) return;
  // Clears the array alone, so the link set by pe_link_efb survives.
  for (uint16_t& r : pe->reg) r = 0;
}

void pe_link_efb(PeRegisters* pe, EfbAccess* efb) {
  if (pe != nullptr) pe->efb = efb;
}

bool pe_bbox_read(const EfbAccess* efb, uint32_t offset, uint16_t* out) {
  // Offset 0x14 becomes index 2, the smallest y.
  if (efb == nullptr || out == nullptr || offset < PE_BBOX_OFFSET || offset > PE_BBOX_OFFSET + 6 ||
      (offset & 1) != 0) {
    return false;
  }
  *out = efb_bbox_value(efb, (offset - PE_BBOX_OFFSET) / 2);
  return true;
}

bool pe_read(const PeRegisters* pe, uint32_t address, uint32_t size, uint64_t* out) {
  if (pe == nullptr) return false;
  // With no EFB linked, pe_bbox_read fails and the box offsets fall back to the stored halfwords.
  auto get = [pe](uint32_t offset, uint16_t* value) {
    if (offset == PE_INTERRUPT_OFFSET) return false;
    if (pe_bbox_read(pe->efb, offset, value)) return true;
    *value = pe->reg[offset / 2];
    return true;
  };
  // An address below PE_BASE wraps to a huge offset, which lies past the window.
  return halfword_registers::read(PE_WINDOW_SIZE, address - PE_BASE, size, out, get);
}

bool pe_write(PeRegisters* pe, uint32_t address, uint32_t size, uint64_t value) {
  if (pe == nullptr) return false;
  // Only the refusal matters to `get` here: a write stores, even into the
  // bounding-box registers, whose reads keep showing the EFB's box.
  auto get = [pe](uint32_t offset, uint16_t* reg) {
    if (offset == PE_INTERRUPT_OFFSET) return false;
    *reg = pe->reg[offset / 2];
    return true;
  };
  auto put = [pe](uint32_t offset, uint16_t reg) {
    pe->reg[offset / 2] = reg;
    return true;
  };
  return halfword_registers::write(PE_WINDOW_SIZE, address - PE_BASE, size, value, get, put);
}

void pe_set_token(uint16_t token) { pe_registers.reg[PE_TOKEN_OFFSET / 2] = token; }
