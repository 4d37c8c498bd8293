// libFuzzer target: the GX trace reader over random files.
// Seeds: fuzz/corpus/gx_trace (traces written by the recorder).
#include <cstddef>
#include <cstdint>
#include <string>

#include "gx_runtime/trace/gx_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TraceContents contents;
  std::string error;
  trace_read(data, size, &contents, &error);
  return 0;
}
