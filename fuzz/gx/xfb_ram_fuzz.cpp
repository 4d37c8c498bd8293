// libFuzzer target: the game's own XFB bytes in guest memory turned into a
// picture, through the registry's entry (`gxcore_xfb_ram_fuzz_one`).
// Seeds: fuzz/corpus/xfb_ram (small pictures, odd and oversized geometry).
#include <cstddef>
#include <cstdint>

int gxcore_xfb_ram_fuzz_one(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return gxcore_xfb_ram_fuzz_one(data, size);
}
