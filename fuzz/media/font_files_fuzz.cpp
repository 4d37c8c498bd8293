// libFuzzer target: the redrawn fonts' resource files (the signatures list
// and a sheet's cells line), through the readers the font loader uses.
// Seeds: fuzz/corpus/font_files.
#include <cstddef>
#include <cstdint>

#include "textures/fonts/game_fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return font_files_fuzz_one(data, size);
}
