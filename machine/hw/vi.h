// The video interface's registers, 0xCC002000-0xCC00207F, kept as guest
// bytes, with the two behaviours the game relies on: display interrupt 0
// (0xCC002030), which every retrace raises into the PI cause register, and
// the top-field frame-buffer register (0xCC00201C), whose writes tell the GX
// runtime which frame buffer to show.
//
// vi_pi_read and vi_pi_write serve the VI window and the PI cause and mask
// registers (machine/hw/pi.h) for the interrupt bus handlers. Game thread only.
#pragma once

#include <cstdint>

#include "machine/hw/pi.h"

inline constexpr uint32_t VI_TOP_FIELD_OFFSET = 0x1C;
inline constexpr uint32_t VI_BOTTOM_FIELD_OFFSET = 0x24;
inline constexpr uint32_t VI_DISPLAY_INTERRUPT_0 = 0x30;

// All 0, the cause 0x00010000.
void vi_pi_reset(ViPiRegisters* r);
// The VI window or the PI window.
bool vi_pi_claims(uint32_t address);
// Refreshes the VI cause bit from display interrupt 0, then: the cause or
// mask, or the size bytes (1-8) of the VI window big-endian; 0 otherwise.
uint64_t vi_pi_read(ViPiRegisters* r, uint32_t address, uint32_t size);
void vi_pi_write(ViPiRegisters* r, uint32_t address, uint32_t size, uint64_t value);
// Every retrace: display interrupt 0's status set; the VI cause follows its
// enable bit.
void vi_raise_retrace(ViPiRegisters* r);
// Hands the top-field frame-buffer address to the GX runtime and flushes;
// an address of 0 is not passed on.
void vi_notify_frame_buffer(ViPiRegisters* r);
