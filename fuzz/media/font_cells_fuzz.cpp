// libFuzzer target: a font sheet's ".cells" file read as the font loader
// reads it (read_font_cells): whatever the file, the cells it gives are one
// line of 256 to 299 characters, or none.
// Seeds: fuzz/corpus/font_cells (a whole cells line, a short one, a long one).
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "textures/fonts/game_fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string cells;
  if (read_font_cells(fuzz_input_file("sheet.cells", data, size), &cells) &&
      (cells.size() < 256 || cells.size() > 299))
    std::abort();
  return 0;
}
