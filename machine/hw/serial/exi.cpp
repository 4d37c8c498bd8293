// EXI register model. Transfers run synchronously inside the control write
// that starts them: the only device answers at once.
#include "machine/hw/serial/exi.h"

#include "machine/hw/interrupts.h"

ExiRegisters exi_registers;

namespace {

// Bits of status that a write sets as given, per channel: the masks, the
// clock and the chip select everywhere; the device-connect mask only where a
// device can be connected (channels 0 and 1).
constexpr uint32_t STATUS_WRITABLE = 0x3F5;

bool register_at(uint32_t address, uint32_t size, uint32_t* channel, uint32_t* offset) {
  if (!exi_claims(address) || size != 4) return false;
  const uint32_t rel = address - EXI_BASE;
  *channel = rel / EXI_CHANNEL_STRIDE;
  *offset = rel % EXI_CHANNEL_STRIDE;
  return *offset % 4 == 0;
}

void write_status(ExiChannel& ch, uint32_t index, uint32_t value) {
  uint32_t writable = STATUS_WRITABLE;
  uint32_t clear = EXI_STATUS_EXI_INT | EXI_STATUS_TC_INT;
  if (index < 2) {
    writable |= EXI_STATUS_EXT_MASK;
    clear |= EXI_STATUS_EXT_INT;
  }
  if (index == 0) writable |= EXI_STATUS_ROM_DISABLE;
  uint32_t status = (ch.status & ~writable) | (value & writable);
  status &= ~(value & clear);
  ch.status = status;
}

void run_transfer(ExiRegisters* exi, Machine* m, uint32_t index) {
  ExiChannel& ch = exi->channel[index];
  if (exi->device == nullptr) return;  // nothing answers: the transfer stays running
  ExiTransfer t{};
  t.machine = m;
  t.channel = index;
  t.chip_select = (ch.status >> 7) & 7;
  t.type = (ch.control >> 2) & 3;
  t.dma = (ch.control & EXI_CONTROL_DMA) != 0 ? 1 : 0;
  t.length = t.dma != 0 ? ch.dma_length : ((ch.control >> 4) & 3) + 1;
  t.dma_address = ch.dma_address;
  t.data = &ch.data;
  if (exi->device(exi->device_user, &t)) {
    ch.control &= ~EXI_CONTROL_START;
    ch.status |= EXI_STATUS_TC_INT;
  }
}

}  // namespace

namespace {
// Set once by the SRAM; it outlives exi_reset, which clears only the registers.
ExiChipSelectFn chip_select_listener = nullptr;
}  // namespace

void exi_set_chip_select_listener(ExiChipSelectFn listener) { chip_select_listener = listener; }

void exi_reset(ExiRegisters* exi) {
  *exi = ExiRegisters{};
  exi->channel[0].status = 0x00000800;
  exi->channel[1].status = 0x00000880;
}

void exi_attach_device(ExiRegisters* exi, ExiDeviceFn device, void* user) {
  exi->device = device;
  exi->device_user = user;
}

bool exi_claims(uint32_t address) { return address >= EXI_BASE && address - EXI_BASE < EXI_WINDOW_SIZE; }

uint32_t exi_read(ExiRegisters* exi, uint32_t address, uint32_t size) {
  uint32_t index = 0;
  uint32_t offset = 0;
  if (exi == nullptr || !register_at(address, size, &index, &offset)) return 0;
  const ExiChannel& ch = exi->channel[index];
  switch (offset) {
    case 0x00:
      return ch.status;
    case 0x04:
      return ch.dma_address;
    case 0x08:
      return ch.dma_length;
    case 0x0C:
      return ch.control;
    default:
      return ch.data;
  }
}

void exi_write(ExiRegisters* exi, Machine* m, uint32_t address, uint32_t size, uint32_t value) {
  uint32_t index = 0;
  uint32_t offset = 0;
  if (exi == nullptr || !register_at(address, size, &index, &offset)) return;
  ExiChannel& ch = exi->channel[index];
  switch (offset) {
    case 0x00:
      write_status(ch, index, value);
      break;
    case 0x04:
      ch.dma_address = value;
      break;
    case 0x08:
      ch.dma_length = value;
      break;
    case 0x0C:
      ch.control = value;
      if ((value & EXI_CONTROL_START) != 0) run_transfer(exi, m, index);
      break;
    default:
      ch.data = value;
      break;
  }
}

bool exi_interrupt_pending(const ExiRegisters* exi) {
  if (exi == nullptr) return false;
  for (const ExiChannel& ch : exi->channel) {
    const uint32_t s = ch.status;
    if ((s & EXI_STATUS_EXT_MASK) != 0 && (s & EXI_STATUS_EXT_INT) != 0) return true;
    if ((s & EXI_STATUS_EXI_MASK) != 0 && (s & EXI_STATUS_EXI_INT) != 0) return true;
    if ((s & EXI_STATUS_TC_MASK) != 0 && (s & EXI_STATUS_TC_INT) != 0) return true;
  }
  return false;
}

bool exi_region_read(void* context, Machine*, uint32_t address, uint8_t size, uint64_t* out) {
  if (!exi_claims(address)) return false;
  auto* exi = static_cast<ExiRegisters*>(context);
  if (out != nullptr) *out = exi_read(exi, address, size);
  set_exi_interrupt(exi_interrupt_pending(exi));
  return true;
}

bool exi_region_write(void* context, Machine* m, uint32_t address, uint8_t size, uint64_t value) {
  if (!exi_claims(address)) return false;
  auto* exi = static_cast<ExiRegisters*>(context);
  // Any size: the SRAM follows the chip select the guest writes, even when
  // the register model ignores the access.
  if (address == EXI_BASE && chip_select_listener != nullptr) chip_select_listener(uint32_t(value));
  exi_write(exi, m, address, size, uint32_t(value));
  set_exi_interrupt(exi_interrupt_pending(exi));
  return true;
}
