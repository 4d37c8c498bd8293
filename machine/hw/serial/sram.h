// The battery-backed SRAM behind EXI channel 0, device 1: 64 bytes of system
// settings that the guest reads and writes with EXI transfers, kept between
// runs in the SRAM file (exactly the 64 bytes, guest byte order, no header).
// Loaded once at start-up, written back whenever the guest deselects the SRAM
// after changing it. Game thread only.
#pragma once

#include <cstdint>

#include "machine/hw/serial/exi.h"

inline constexpr uint32_t SRAM_SIZE = 64;
inline constexpr uint32_t SRAM_PATH_MAX = 1023;

struct SramState {
  uint8_t image[SRAM_SIZE];      // guest byte order
  uint8_t selected;              // channel 0's chip select was last seen on device 1
  uint8_t command_received;      // the command word of this selection arrived
  uint8_t address_valid;         // ... and addressed the SRAM
  uint32_t offset;               // next data byte; keeps counting past 63
  uint8_t dirty;                 // the guest wrote a byte since the last save
  char path[SRAM_PATH_MAX + 1];  // empty: no file
};

// The SRAM of the run.
extern SramState sram_state;

// The default image (checksums 0x0044 / 0xFFB8 over byte 0x11 = 0x40 and byte
// 0x13 = 0x04), with the transfer state cleared. The path is kept. From here
// on the SRAM follows channel 0's chip select (exi_set_chip_select_listener).
void sram_reset();

// The checksum pair over the big-endian words at 0x0C, 0x0E, 0x10, 0x12: their
// sum and the sum of their complements, each modulo 65536.
void sram_checksums(const uint8_t image[SRAM_SIZE], uint16_t* sum, uint16_t* inverse);

// The EXI device callback (attached with no user pointer); always completes.
bool sram_transfer(void* user, ExiTransfer* transfer);

// The chip-select step of every write to channel 0's status: a change of
// selection starts a new command; a deselection after a change saves the file.
void sram_chip_select(uint32_t status_value);

// Sets the file path (null, empty or longer than 1023 characters: no file,
// the last with a "[sram]" line) and loads a 64-byte file over
// the image; forces byte 0x11 bit 6 on, recomputing the checksums when it was
// off. A missing or short file leaves the image as it is.
void sram_load(const char* path);

// Writes the image through "<path>.tmp" and a replacing rename. False, with a
// "[sram]" line and no temporary file left behind, when any step failed; the
// old file is then untouched.
bool sram_save();
