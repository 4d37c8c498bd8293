// The PI interrupt cause and mask registers.
#include "machine/hw/pi.h"

// Combines device interrupt causes with the guest's mask: devices set or clear cause bits through
// pi_set_cause, the guest acknowledges and masks them by address, and pi_interrupt_pending
// compares the two.
ViPiRegisters vi_pi_registers;

namespace {
constexpr uint32_t PI_CAUSE_PE_FINISH_BIT = 0x00000400;
}

void pi_set_cause(ViPiRegisters* r, uint32_t bits, bool on) {
  if (r == nullptr) return;
  if (on) {
    r->cause |= bits;
  } else {
    r->cause &= ~bits;
  }
}

uint32_t pi_cause(const ViPiRegisters* r) { return r != nullptr ? r->cause : 0; }
uint32_t pi_mask(const ViPiRegisters* r) { return r != nullptr ? r->mask : 0; }
// A masked cause stays recorded: cause 0x400 with mask 0x100 is not pending, but becomes so once
// the mask gains 0x400.
bool pi_interrupt_pending(const ViPiRegisters* r) { return r != nullptr && (r->cause & r->mask) != 0; }
void pi_raise_pe_finish(ViPiRegisters* r) { pi_set_cause(r, PI_CAUSE_PE_FINISH_BIT, true); }

uint32_t pi_register_read(const ViPiRegisters* r, uint32_t address) {
  if (r == nullptr) return 0;
  switch (address) {
    case PI_CAUSE_ADDRESS:
      return r->cause;
    case PI_MASK_ADDRESS:
      return r->mask;
    default:
      return 0;
  }
}

void pi_register_write(ViPiRegisters* r, uint32_t address, uint32_t value) {
  if (r == nullptr) return;
  switch (address) {
    case PI_CAUSE_ADDRESS:
      // With cause 0x500, writing 0x400 leaves 0x100.
      r->cause &= ~value;
      return;  // write one to clear
    case PI_MASK_ADDRESS:
      r->mask = value;
      return;
    default:
      return;
  }
}
