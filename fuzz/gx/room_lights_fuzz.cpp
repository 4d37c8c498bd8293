// libFuzzer target: the room lamps and light grid the game hands to the
// renderer, stored and looked up through the entry the tests use.
// Seeds: fuzz/corpus/room_lights (a small valid grid, refused dimensions).
#include <cstddef>
#include <cstdint>

#include "gxcore/scene/room_lights.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vantor::gfx::gxcore::gxcore_room_lights_fuzz_one(data, size);
}
