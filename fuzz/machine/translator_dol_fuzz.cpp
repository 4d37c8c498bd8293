// kv-translate's DOL reader and the whole-program analysis that follows it.
#include <string>
#include <vector>

#include "tools/translator/program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> dol(data, data + size);
  translator::Program program;
  std::string error;
  // The game's layout with four regions instead of two thousand: the same
  // checks and analysis at a speed that lets the fuzzer look around.
  translator::Layout layout;
  layout.region_end = layout.region_base + 4 * layout.region_size;
  if (translator::load_dol(dol, layout, program, error)) translator::analyse(program);
  return 0;
}
