// libFuzzer target: the draw planner on register snapshots and draw records
// made from the input (descriptor and format words, BP registers, draw
// state, XF registers, textures, then the vertex payload).
// Seeds: fuzz/corpus/gx_plan (a triangle, a strip, a textured quad, points).
#include <cstddef>
#include <cstdint>

#include "gx_runtime/plan/run/plan_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return gx_plan_fuzz_one(data, size);
}
