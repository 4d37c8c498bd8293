// elf2dol's reader of the cross-compiled test programs' ELF files.
#include <string>
#include <vector>

#include "tools/elf2dol/elf_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  elf2dol::ElfImage image;
  std::string error;
  elf2dol::parse_elf(file, image, error);
  return 0;
}
