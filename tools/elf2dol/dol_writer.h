// Builds a DOL image from the loadable segments of an ELF executable: executable
// segments become text sections, the others data sections, and the zero-filled
// tails of segments one BSS range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/elf2dol/elf_image.h"

namespace elf2dol {

constexpr int kDolTextSections = 7;
constexpr int kDolDataSections = 11;
constexpr uint32_t kDolHeaderSize = 0x100;

// Returns false with a message when the segments do not fit a DOL.
bool build_dol(const ElfImage& elf, std::vector<uint8_t>& dol, std::string& error);

}  // namespace elf2dol
