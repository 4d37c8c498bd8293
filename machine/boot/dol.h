// The game's executable (a DOL file: up to 7 text and 11 data sections with
// their load addresses, a BSS range and an entry point) loaded into guest RAM,
// and the boot block that the console's start-up code leaves in low memory
// for the game's OS. Called by program_main before the hardware is set up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/cpu/machine.h"

inline constexpr int DOL_TEXT_SECTIONS = 7;
inline constexpr int DOL_DATA_SECTIONS = 11;
inline constexpr uint32_t DOL_HEADER_SIZE = 0x100;
// The longest DOL read (24 MB: more than guest memory can hold once the
// game's arenas are counted). A longer file is refused from its size.
inline constexpr uint32_t DOL_MAX_SIZE = 0x1800000;

// The file's header: big-endian words at these offsets, read through the
// byte-order helpers (never copied as a host struct).
struct DolFileHeader {
  uint32_t text_offset[DOL_TEXT_SECTIONS];
  uint32_t data_offset[DOL_DATA_SECTIONS];
  uint32_t text_address[DOL_TEXT_SECTIONS];
  uint32_t data_address[DOL_DATA_SECTIONS];
  uint32_t text_size[DOL_TEXT_SECTIONS];
  uint32_t data_size[DOL_DATA_SECTIONS];
  uint32_t bss_address;
  uint32_t bss_size;
  uint32_t entry;
  uint8_t padding[28];
};
static_assert(sizeof(DolFileHeader) == DOL_HEADER_SIZE);
static_assert(offsetof(DolFileHeader, text_offset) == 0x00);
static_assert(offsetof(DolFileHeader, data_offset) == 0x1C);
static_assert(offsetof(DolFileHeader, text_address) == 0x48);
static_assert(offsetof(DolFileHeader, data_address) == 0x64);
static_assert(offsetof(DolFileHeader, text_size) == 0x90);
static_assert(offsetof(DolFileHeader, data_size) == 0xAC);
static_assert(offsetof(DolFileHeader, bss_address) == 0xD8);
static_assert(offsetof(DolFileHeader, bss_size) == 0xDC);
static_assert(offsetof(DolFileHeader, entry) == 0xE0);
static_assert(offsetof(DolFileHeader, padding) == 0xE4);

// The parsed header, host byte order. A section of size 0 is absent.
struct DolHeader {
  uint32_t text_offset[DOL_TEXT_SECTIONS];
  uint32_t text_address[DOL_TEXT_SECTIONS];
  uint32_t text_size[DOL_TEXT_SECTIONS];
  uint32_t data_offset[DOL_DATA_SECTIONS];
  uint32_t data_address[DOL_DATA_SECTIONS];
  uint32_t data_size[DOL_DATA_SECTIONS];
  uint32_t bss_address;
  uint32_t bss_size;
  uint32_t entry;
};

// The end of the OS arena and the first stack frame that the boot block sets.
inline constexpr uint32_t BOOT_ARENA_HIGH = 0x817FEC60;
inline constexpr uint32_t BOOT_STACK_POINTER = 0x817FFF00;

// Reads the DOL at `path` and loads it: the BSS range cleared, then every
// section copied to its address in header order. Every range is checked
// before guest RAM is touched; a DOL that does not fit is refused with one
// line on stderr, and RAM is left as it was. `header` gets
// the parsed header (all zero when the file could not be read).
bool load_dol(Machine* m, const char* path, DolHeader* header);
// The same for a DOL already in memory (taken off the disc when it could not
// be written out): `bytes` must hold at least the header.
bool load_dol_bytes(Machine* m, const std::vector<uint8_t>& bytes, DolHeader* header);

// Why the bytes are not a DOL, in words for the user ("its text[2] ... lies
// past the end of the file"), or empty: every section of a size not 0 lies
// in the file past the header and in the cached mirror of guest memory, and
// there is a text section. The checks a DOL passes before the machine starts.
std::string dol_image_problem(const uint8_t* bytes, size_t size);
// Why the DOL is not the one this program's translated code was made from:
// another entry, or other code (dol_text_fingerprint). Empty when it is, and
// always in a program without translated code.
std::string dol_build_problem(const uint8_t* bytes, size_t size);

// Writes the boot information into low memory and sets r1 and msr; pc is left
// for the caller to set to the entry point.
void boot_block_setup(Machine* m, const DolHeader& header);
