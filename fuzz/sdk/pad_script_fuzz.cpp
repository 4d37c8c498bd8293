// libFuzzer target: KV_PAD_SCRIPT's text through the parser and the per-frame
// values, through the same entry the unit tests feed the seeds to. Seeds:
// fuzz/corpus/pad_script.
#include <cstddef>
#include <cstdint>

#include "sdk/pad/read/pad_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pad_script_fuzz_one(data, size);
}
