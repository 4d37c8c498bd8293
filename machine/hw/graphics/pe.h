// The pixel engine's registers, 0xCC001000-0xCC00101F: sixteen 16-bit
// registers, among them the token register (0x0E) and the bounding box
// (0x10-0x16), which reads the EFB access window's box. The interrupt word at
// 0xCC00100A is not here: the PE row declines it and the interrupt bus row
// serves it.
//
// Reached through the PE row of the bus; saved by the "MMIO" state block.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct EfbAccess;

inline constexpr uint32_t PE_BASE = 0xCC001000;
inline constexpr uint32_t PE_WINDOW_SIZE = 0x20;
inline constexpr uint32_t PE_INTERRUPT_OFFSET = 0x0A;
inline constexpr uint32_t PE_TOKEN_OFFSET = 0x0E;
inline constexpr uint32_t PE_BBOX_OFFSET = 0x10;  // left, right, top, bottom

struct PeRegisters {
  uint16_t reg[PE_WINDOW_SIZE / 2];  // by offset / 2, host order
  EfbAccess* efb;                    // the bounding box's source; none until pe_link_efb
};
static_assert(offsetof(PeRegisters, efb) == 32);

// The PE of the run.
extern PeRegisters pe_registers;

// Every register 0; the EFB link is kept.
void pe_reset(PeRegisters* pe);
void pe_link_efb(PeRegisters* pe, EfbAccess* efb);
// False for an access the model refuses (so the bus goes on with the next
// rows): the interrupt word, past the window, odd 2- and 4-byte addresses,
// other sizes.
bool pe_read(const PeRegisters* pe, uint32_t address, uint32_t size, uint64_t* out);
bool pe_write(PeRegisters* pe, uint32_t address, uint32_t size, uint64_t value);
// The bounding-box register at the offset (0x10-0x16) from the EFB record.
bool pe_bbox_read(const EfbAccess* efb, uint32_t offset, uint16_t* out);
// Writes the token register of `pe_registers`; the token delivery calls it.
void pe_set_token(uint16_t token);
