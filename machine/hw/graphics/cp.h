// The command processor's registers, 0xCC000000-0xCC00007F: status, control,
// clear, performance select and the FIFO registers (as sixteen 16-bit
// halves). The graphics work itself is done by the GX runtime; this model
// keeps the masks and write-one-to-clear bits the SDK's code relies on, and
// the FIFO base that the write-gather pipe compares with its own.
//
// Reached through the CP row of the bus; saved by the "MMIO" state block.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t CP_BASE = 0xCC000000;
inline constexpr uint32_t CP_WINDOW_SIZE = 0x80;
inline constexpr uint32_t CP_FIFO_OFFSET = 0x20;  // first of the sixteen FIFO halves
inline constexpr uint32_t CP_FIFO_HALVES = 16;

// Bits of the control register (0xCC000002) that other parts look at.
inline constexpr uint16_t CP_CONTROL_PE_TOKEN_DEFER = 0x0002;

struct CpRegisters {
  uint16_t status;       // 0x00
  uint16_t control;      // 0x02
  uint16_t clear;        // 0x04
  uint16_t perf_select;  // 0x06
  uint16_t reg_0a;       // 0x0A
  uint16_t reserved;
  // 0x20-0x3E: base, end, high and low watermark, read-write distance,
  // write pointer, read pointer, breakpoint; low half first.
  uint16_t fifo[CP_FIFO_HALVES];
};
static_assert(sizeof(CpRegisters) == 44);
static_assert(offsetof(CpRegisters, control) == 2);
static_assert(offsetof(CpRegisters, reg_0a) == 8);
static_assert(offsetof(CpRegisters, fifo) == 12);

// The CP of the run.
extern CpRegisters cp_registers;

// Everything 0 but the status, 0x000C.
void cp_reset(CpRegisters* cp);
bool cp_claims(uint32_t address);

// By the window's access rules: sizes 1, 2 and 4 inside the window, 2 and 4
// at even addresses, 4 reaching two registers big-endian; anything else reads
// 0 and writes nothing.
uint32_t cp_read(const CpRegisters* cp, uint32_t address, uint32_t size);
void cp_write(CpRegisters* cp, uint32_t address, uint32_t size, uint32_t value);

// One 16-bit register by its offset, through its read or write rule.
uint16_t cp_register_read(const CpRegisters* cp, uint32_t offset);
void cp_register_write(CpRegisters* cp, uint32_t offset, uint16_t value);

// (half 0x22 << 16) | half 0x20; 0 until the guest writes it.
uint32_t cp_fifo_base(const CpRegisters* cp);
