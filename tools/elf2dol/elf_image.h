// A validated view of a 32-bit big-endian PowerPC ELF executable: its loadable
// segments and its function symbols. Used by elf2dol to write a DOL and the
// guest symbol table of a test program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace elf2dol {

struct ElfSegment {
  uint32_t vaddr = 0;
  uint32_t file_size = 0;
  uint32_t mem_size = 0;
  bool executable = false;
  std::vector<uint8_t> bytes;  // file_size bytes
};

struct ElfFunction {
  uint32_t address = 0;
  std::string name;
};

struct ElfImage {
  uint32_t entry = 0;
  std::vector<ElfSegment> segments;    // PT_LOAD with a non-zero memory size, in file order
  std::vector<ElfFunction> functions;  // STT_FUNC symbols with a name, sorted by address then name
};

// Parses the whole file. On refusal returns false and sets error to a message
// that names what is wrong.
bool parse_elf(const std::vector<uint8_t>& file, ElfImage& out, std::string& error);

}  // namespace elf2dol
