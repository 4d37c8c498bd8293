// libFuzzer target: the settings.ini reader over random files (long lines,
// NUL bytes, no final line feed, huge numbers), through the same parser that
// load_settings uses. Seeds: fuzz/corpus/settings.
#include <cstddef>
#include <cstdint>

#include "frontend/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return settings_fuzz_one(data, size);
}
