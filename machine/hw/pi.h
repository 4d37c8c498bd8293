// The processor interface's interrupt registers: the cause register
// (0xCC003000) that every device feeds and the mask register (0xCC003004).
// They share one record with the VI registers (machine/hw/vi.h), since both
// are served by the same interrupt bus handlers and saved by the "INTR"
// state block. The PI FIFO registers are machine/hw/graphics/pi_fifo.h's.
//
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t PI_BASE = 0xCC003000;
inline constexpr uint32_t PI_WINDOW_SIZE = 0x40;
inline constexpr uint32_t PI_CAUSE_ADDRESS = 0xCC003000;
inline constexpr uint32_t PI_MASK_ADDRESS = 0xCC003004;
inline constexpr uint32_t PI_CAUSE_RESET = 0x00010000;  // bit 16, which nothing here changes

inline constexpr uint32_t VI_BASE = 0xCC002000;
inline constexpr uint32_t VI_WINDOW_SIZE = 0x80;

struct ViPiRegisters {
  uint8_t vi[VI_WINDOW_SIZE];  // 0xCC002000-0xCC00207F in guest (big-endian) byte order
  uint32_t cause;              // 0xCC003000
  uint32_t mask;               // 0xCC003004
};
static_assert(sizeof(ViPiRegisters) == 136);
static_assert(offsetof(ViPiRegisters, cause) == 128);
static_assert(offsetof(ViPiRegisters, mask) == 132);

// The VI and PI of the run.
extern ViPiRegisters vi_pi_registers;

// ORs the bits into the cause when on, else clears them.
void pi_set_cause(ViPiRegisters* r, uint32_t bits, bool on);
uint32_t pi_cause(const ViPiRegisters* r);
uint32_t pi_mask(const ViPiRegisters* r);
// (cause AND mask) is not 0.
bool pi_interrupt_pending(const ViPiRegisters* r);
// Cause bit 0x400, the PE finish.
void pi_raise_pe_finish(ViPiRegisters* r);

// The cause and mask registers by address: a cause write clears the bits
// written as 1; other PI addresses read 0 and ignore writes.
uint32_t pi_register_read(const ViPiRegisters* r, uint32_t address);
void pi_register_write(ViPiRegisters* r, uint32_t address, uint32_t value);
