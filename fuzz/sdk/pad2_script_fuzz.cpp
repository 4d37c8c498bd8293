// libFuzzer target: KV_PAD2_SCRIPT's text through player 2's script parser,
// through the same entry the unit tests feed the seeds to. Seeds:
// fuzz/corpus/pad2_script.
#include <cstddef>
#include <cstdint>

#include "sdk/pad/read/pad_player2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pad2_script_fuzz_one(data, size);
}
