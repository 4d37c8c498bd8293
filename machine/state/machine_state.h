// Machine-state files ("SLOD"): a plain snapshot of the CpuState and a few
// named memory sections, written by the run loop for --snapshot-out and read
// by program_main for --restore. Unlike a quick state they hold no host
// state. All integers in the file are little-endian:
//
//   0   "SLOD"
//   4   u32 version, 1
//   8   u32 size of the CpuState block, 7496
//   12  u32 section count, at most 16
//   16  per section: name (16 bytes, up to 15 characters, zero-padded), u32 length
//   ..  the CpuState block, then each section's bytes in descriptor order
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/cpu/machine.h"

inline constexpr uint32_t MACHINE_STATE_VERSION = 1;
inline constexpr uint32_t MACHINE_STATE_MAX_SECTIONS = 16;
inline constexpr size_t MACHINE_STATE_NAME_SIZE = 16;

struct MachineStateHeader {
  char magic[4];
  uint32_t version;
  uint32_t cpu_state_size;
  uint32_t section_count;
};
static_assert(sizeof(MachineStateHeader) == 16);
static_assert(offsetof(MachineStateHeader, version) == 4);
static_assert(offsetof(MachineStateHeader, cpu_state_size) == 8);
static_assert(offsetof(MachineStateHeader, section_count) == 12);

struct MachineStateDescriptor {
  char name[MACHINE_STATE_NAME_SIZE];
  uint32_t length;
};
static_assert(sizeof(MachineStateDescriptor) == 20);
static_assert(offsetof(MachineStateDescriptor, length) == 16);

// One named section as the caller passes it: the bytes to write (`size` is
// their length), or the buffer to read into (`size` is its capacity).
struct MachineStateSection {
  const char* name;  // up to 15 characters are stored, e.g. "MEM1"
  uint8_t* data;
  uint64_t size;
};

// 7496: the stored CpuState block, shared with quick states.
uint32_t cpu_state_size();

// Writes `<path>.tmp` and renames it over `path`, so a failed write leaves
// the previous file. False on any failure, with no message (callers print
// theirs).
bool machine_state_write(const char* path, const CpuState* state, const MachineStateSection* sections,
                         uint32_t count);

// Reads a file into the state and into the first caller section of each file
// section's name. The whole file is checked before anything is changed: a
// file that is short, of another format or with more than 16 sections is
// refused (false) with the buffers untouched. A section longer than its
// buffer is cut to it; a shorter one leaves the rest of the buffer as it was.
// Either sets *size_mismatch (when given).
bool machine_state_read(const char* path, CpuState* state, MachineStateSection* sections, uint32_t count,
                        bool* size_mismatch);

// --restore-mem: a raw image of main memory (as --dump-mem writes it) read
// over the start of guest RAM; a shorter file leaves the rest as it was. A
// file that cannot be read, or is larger than main memory, is refused with
// RAM untouched and the reason printed; on success prints what was loaded.
bool main_memory_restore(Machine* m, const char* path);
