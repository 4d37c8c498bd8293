// The serial interface's registers, 0xCC006400-0xCC0064FF, kept as guest
// bytes. Pad input reaches the game through the PADRead emulation, so no
// bytes are exchanged with any device: a transfer completes at once, and the
// per-retrace poll only raises the channels' read-status bits.
//
// Served by the interrupt bus handlers; saved by the "INTR" state block.
// Game thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t SI_BASE = 0xCC006400;
inline constexpr uint32_t SI_WINDOW_SIZE = 0x100;
inline constexpr uint32_t SI_CHANNELS = 4;
inline constexpr uint32_t SI_COMCSR_OFFSET = 0x34;  // communication control
inline constexpr uint32_t SI_STATUS_OFFSET = 0x38;

struct SiRegisters {
  uint8_t bytes[SI_WINDOW_SIZE];  // guest (big-endian) byte order
};
static_assert(sizeof(SiRegisters) == 256);

// The SI of the run.
extern SiRegisters si_registers;

void si_reset(SiRegisters* si);
bool si_claims(uint32_t address);
// Refused (0, nothing written) for a missing record, a size of 0 or an access
// past the window.
uint64_t si_read(SiRegisters* si, uint32_t address, uint32_t size);
void si_write(SiRegisters* si, uint32_t address, uint32_t size, uint64_t value);
// Raises the read-status bit of each channel in the mask (bit k: channel k);
// once per retrace with mask 15.
void si_poll(SiRegisters* si, uint8_t channel_mask);
// Transfer complete with its mask, or read status with its mask.
bool si_interrupt_pending(const SiRegisters* si);
