// libFuzzer target: AX command lists, voice parameter blocks and sample data
// from random bytes, through the same entry the unit tests feed the seeds to.
// Seeds: fuzz/corpus/ax_command_list (a list with its records, voice and
// samples, as the tests build them).
#include <cstddef>
#include <cstdint>

#include "sdk/audio/ax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return ax_fuzz_one(data, size); }
