// libFuzzer target: a pad recording's text parsed, written as lines and
// parsed again, through the same entry the unit tests feed the seeds to.
// Seeds: fuzz/corpus/pad_recording.
#include <cstddef>
#include <cstdint>

#include "sdk/pad/read/pad_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pad_recording_fuzz_one(data, size);
}
