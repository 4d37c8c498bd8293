// libFuzzer target: stored GXCore pipeline records through the validity test
// and the shader module generator.
// Seeds: fuzz/corpus/gxcore_record (the module tests' table of records).
#include <cstddef>
#include <cstdint>

#include "gxcore/shaders/shader_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vantor::gfx::gxcore::gxcore_record_fuzz_one(data, size);
}
