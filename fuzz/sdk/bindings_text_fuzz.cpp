// libFuzzer target: the players' bindings text (settings.ini's Custom
// layouts) parsed, written and parsed again, through the same entry the unit
// tests feed the seeds to. Seeds: fuzz/corpus/bindings_text.
#include <cstddef>
#include <cstdint>

#include "sdk/pad/controls/bindings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return bindings_text_fuzz_one(data, size);
}
