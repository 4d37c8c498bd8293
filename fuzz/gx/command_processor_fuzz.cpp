// libFuzzer target: the GX layer's command processor over random streams cut
// into guest spans with well-formed host commands between them, against a
// small guest memory of display lists, arrays and palettes from the input.
// Seeds: fuzz/corpus/command_processor (made by fuzz_seed_maker).
#include <cstddef>
#include <cstdint>

#include "gx/processor/command_processor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vantor::gx::command_processor_fuzz_one(data, size);
}
