// The C++ source of a guest symbol table (the data object of
// machine/boot/guest_symbols.h) made from an executable's function symbols, so
// that a test build names its guest functions as their source declares them.
#pragma once

#include <string>
#include <vector>

#include "tools/elf2dol/elf_image.h"

namespace elf2dol {

// Records sorted by address; a name that occurs twice keeps its first
// (lowest) address, as the table's names must be unique.
std::string symbol_source(const std::vector<ElfFunction>& functions);

}  // namespace elf2dol
