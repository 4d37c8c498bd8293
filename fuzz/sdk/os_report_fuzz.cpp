// libFuzzer target: OSReport's formatter over random format strings and
// argument words, through the same entry the unit tests feed the seeds to.
// Seeds: fuzz/corpus/os_report (argument words, then the format).
#include <cstddef>
#include <cstdint>

#include "sdk/os/os.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return os_report_fuzz_one(data, size);
}
