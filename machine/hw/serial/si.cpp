// The SI register model.
#include "machine/hw/serial/si.h"

#include "machine/memory/guest_memory.h"

// Models the serial interface as 256 guest-order bytes on which a few registers have side effects.
// A write goes to si_write, which treats communication control and status specially and stores the
// rest as plain bytes; si_poll raises the per-channel read-status bits, and reading a channel's
// input buffer lowers its bit. Bit 28 of communication control sums up those bits, so si_read,
// si_write and si_poll bring it up to date for si_interrupt_pending.
SiRegisters si_registers;

namespace {

// Communication control (0xCC006434) bits.
constexpr uint32_t COMCSR_TRANSFER_COMPLETE = 1u << 31;
constexpr uint32_t COMCSR_TRANSFER_MASK = 1u << 30;
constexpr uint32_t COMCSR_READ_STATUS = 1u << 28;
constexpr uint32_t COMCSR_READ_STATUS_MASK = 1u << 27;
constexpr uint32_t COMCSR_START = 1u << 0;
// Taken from a written value: both masks, the output and input lengths and
// the channel; the rest keeps its old value.
constexpr uint32_t COMCSR_WRITABLE = 0x487F7F06;

// Status (0xCC006438): channel k's read-status bit is bit 29 - 8k; the low
// four bits of each byte are the channel's error bits.
constexpr uint32_t STATUS_READ_STATUS_ALL = 0x20202020;
constexpr uint32_t STATUS_KEEP_ON_WRITE = 0xF0F0F0F0;
constexpr uint32_t STATUS_WRITE_BIT31 = 1u << 31;

// The two input-buffer registers of each channel.
constexpr uint32_t INPUT_BUFFER_OFFSETS[SI_CHANNELS][2] = {
    {0x04, 0x08}, {0x10, 0x14}, {0x1C, 0x20}, {0x28, 0x2C}};

uint32_t read_status_bit(uint32_t channel) { return 1u << (29 - 8 * channel); }

uint32_t get32(const SiRegisters* si, uint32_t offset) { return be_load32(si->bytes + offset); }
void put32(SiRegisters* si, uint32_t offset, uint32_t value) { be_store32(si->bytes + offset, value); }

void refresh_read_status(SiRegisters* si) {
  uint32_t comcsr = get32(si, SI_COMCSR_OFFSET);
  if ((get32(si, SI_STATUS_OFFSET) & STATUS_READ_STATUS_ALL) != 0) {
    comcsr |= COMCSR_READ_STATUS;
  } else {
    comcsr &= ~COMCSR_READ_STATUS;
  }
  put32(si, SI_COMCSR_OFFSET, comcsr);
}

int input_buffer_channel(uint32_t offset) {
  for (uint32_t c = 0; c < SI_CHANNELS; ++c) {
    if (offset == INPUT_BUFFER_OFFSETS[c][0] || offset == INPUT_BUFFER_OFFSETS[c][1]) return int(c);
  }
  return -1;
}

// The subtraction in the last test cannot wrap, whereas offset + size could. Callers form the
// offset by unsigned subtraction, so an address below the base becomes huge and fails here; offset
// 0xFC passes with 4 bytes and fails with 8.
bool fits(uint32_t offset, uint32_t size) {
  return size != 0 && offset < SI_WINDOW_SIZE && size <= SI_WINDOW_SIZE - offset;
}

}  // namespace

void si_reset(SiRegisters* si) {
  if (si != nullptr) *si = SiRegisters{};
}

bool si_claims(uint32_t address) { return (address & 0xFFFFFF00u) == SI_BASE; }

uint64_t si_read(SiRegisters* si, uint32_t address, uint32_t size) {
  const uint32_t offset = address - SI_BASE;
  if (si == nullptr || !fits(offset, size) || size > 8) return 0;
  uint64_t value = 0;
  for (uint32_t i = 0; i < size; ++i) value = (value << 8) | si->bytes[offset + i];
  if (size == 4) {
    if (const int channel = input_buffer_channel(offset); channel >= 0) {
      // Either input-buffer register acknowledges its channel, after the value has been gathered.
      // Bit 28 drops once no channel's bit is left, so with channels 0 and 1 raised a read at 0x04
      // leaves it set.
      put32(si, SI_STATUS_OFFSET, get32(si, SI_STATUS_OFFSET) & ~read_status_bit(uint32_t(channel)));
      refresh_read_status(si);
    }
  }
  return value;
}

void si_write(SiRegisters* si, uint32_t address, uint32_t size, uint64_t value) {
  const uint32_t offset = address - SI_BASE;
  if (si == nullptr || !fits(offset, size) || size > 8) return;
  const uint32_t v = uint32_t(value);
  if (size == 4 && offset == SI_COMCSR_OFFSET) {
    const uint32_t old = get32(si, SI_COMCSR_OFFSET);
    uint32_t comcsr = (v & COMCSR_WRITABLE) | (old & ~COMCSR_WRITABLE);
    if ((v & COMCSR_TRANSFER_COMPLETE) != 0) comcsr &= ~COMCSR_TRANSFER_COMPLETE;
    // Runs after the acknowledgement above, so a write of 0x80000001 clears the old completion and
    // still ends with the bit set.
    if ((v & COMCSR_START) != 0) {
      // No device answers: the transfer completes at once, without data.
      comcsr &= ~COMCSR_START;
      comcsr |= COMCSR_TRANSFER_COMPLETE;
    }
    put32(si, SI_COMCSR_OFFSET, comcsr);
  } else if (size == 4 && offset == SI_STATUS_OFFSET) {
    // A written 1 clears an error bit and a written 0 leaves it: old 0x28000000 with v 0x08000000
    // gives 0x20000000. The read-status bits lie in the kept upper halves of the bytes, so this
    // write cannot clear them.
    uint32_t status = get32(si, SI_STATUS_OFFSET) & (~v | STATUS_KEEP_ON_WRITE);
    if ((v & STATUS_WRITE_BIT31) != 0) status &= ~STATUS_WRITE_BIT31;
    put32(si, SI_STATUS_OFFSET, status);
  } else {
    for (uint32_t i = 0; i < size; ++i) si->bytes[offset + i] = uint8_t(value >> (8 * (size - 1 - i)));
  }
  // A write of another size may have altered either register as plain bytes, so bit 28 is derived
  // again whichever branch ran.
  refresh_read_status(si);
}

void si_poll(SiRegisters* si, uint8_t channel_mask) {
  if (si == nullptr) return;
  uint32_t status = get32(si, SI_STATUS_OFFSET);
  for (uint32_t c = 0; c < SI_CHANNELS; ++c) {
    if ((channel_mask & (1u << c)) != 0) status |= read_status_bit(c);
  }
  put32(si, SI_STATUS_OFFSET, status);
  refresh_read_status(si);
}

bool si_interrupt_pending(const SiRegisters* si) {
  if (si == nullptr) return false;
  const uint32_t comcsr = get32(si, SI_COMCSR_OFFSET);
  const bool transfer = (comcsr & COMCSR_TRANSFER_COMPLETE) != 0 && (comcsr & COMCSR_TRANSFER_MASK) != 0;
  const bool read_status = (comcsr & COMCSR_READ_STATUS) != 0 && (comcsr & COMCSR_READ_STATUS_MASK) != 0;
  return transfer || read_status;
}
