// DDS input as texture packs load it, and the block decoders that expand a
// read image to RGBA8.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "textures/image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PackImage image;
  std::string error;
  if (dds_read(fuzz_input_file("dds", data, size), image, &error)) {
    std::vector<uint8_t> rgba;
    pack_image_to_rgba8(image, rgba);
  }
  return 0;
}
