// The disc interface's registers, 0xCC006000-0xCC006027: ten 32-bit
// registers. No drive stands behind them (disc reads are served at the SDK
// function level), so every command ends at once with the error interrupt;
// the model keeps the status and cover bits, their masks and the
// write-one-to-clear interrupt bits that the SDK's code relies on.
//
// Reached through the DI row of the bus, which refreshes the DI interrupt
// cause after every access; saved by the "MMIO" state block. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;

inline constexpr uint32_t DI_BASE = 0xCC006000;
inline constexpr uint32_t DI_WINDOW_SIZE = 0x28;

// Status (0xCC006000) bits: each interrupt sits one bit above its mask.
enum DiStatusBit : uint32_t {
  DI_STATUS_BREAK = 1u << 0,
  DI_STATUS_ERROR_MASK = 1u << 1,
  DI_STATUS_ERROR = 1u << 2,
  DI_STATUS_TRANSFER_MASK = 1u << 3,
  DI_STATUS_TRANSFER = 1u << 4,
  DI_STATUS_BREAK_MASK = 1u << 5,
  DI_STATUS_BREAK_DONE = 1u << 6,
};
// Cover (0xCC006004) bits.
enum DiCoverBit : uint32_t {
  DI_COVER_OPEN = 1u << 0,
  DI_COVER_MASK = 1u << 1,
  DI_COVER_INTERRUPT = 1u << 2,
};
inline constexpr uint32_t DI_CONTROL_START = 1u << 0;

struct DiRegisters {
  uint32_t status;       // 0x00
  uint32_t cover;        // 0x04
  uint32_t command[3];   // 0x08-0x10
  uint32_t dma_address;  // 0x14
  uint32_t dma_length;   // 0x18
  uint32_t control;      // 0x1C
  uint32_t immediate;    // 0x20
  uint32_t config;       // 0x24
};
static_assert(sizeof(DiRegisters) == 40);
static_assert(offsetof(DiRegisters, dma_address) == 0x14);
static_assert(offsetof(DiRegisters, control) == 0x1C);
static_assert(offsetof(DiRegisters, config) == 0x24);

// The DI of the run.
extern DiRegisters di_registers;

// Everything 0 but the cover, 1 (open), and the configuration, 1.
void di_reset(DiRegisters* di);
bool di_claims(uint32_t address);
// Only 4-byte accesses at multiples of 4 are served; others read 0 and write
// nothing.
uint32_t di_read(const DiRegisters* di, uint32_t address, uint32_t size);
void di_write(DiRegisters* di, Machine* m, uint32_t address, uint32_t size, uint32_t value);
// Runs the command in the registers: with no drive it ends at once with the
// error interrupt.
void di_execute(DiRegisters* di, Machine* m);
// Sets the cover open or closed, raising the cover interrupt on a change.
void di_cover_update(DiRegisters* di, bool closed);
bool di_interrupt_pending(const DiRegisters* di);
