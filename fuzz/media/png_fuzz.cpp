// PNG input as texture packs and the picture art load it. Every chunk's CRC
// is made right before the file is written, so that mutated headers and data
// reach libpng's decoding instead of failing their check at once.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "textures/image_io.h"

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

void fix_chunk_crcs(std::vector<uint8_t>& file) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return;
  size_t at = 8;
  while (file.size() - at >= 12) {
    const uint64_t length = be32(&file[at]);
    if (length > file.size() - at - 12) return;
    const uint32_t crc = uint32_t(crc32(0, &file[at + 4], uInt(length + 4)));
    uint8_t* out = &file[at + 8 + length];
    out[0] = uint8_t(crc >> 24), out[1] = uint8_t(crc >> 16), out[2] = uint8_t(crc >> 8),
    out[3] = uint8_t(crc);
    at += 12 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  fix_chunk_crcs(file);
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  // The GPU's limit, as pack textures, fonts and glyphs are read: a picture
  // at the processor's 16384 of a few tens of KB (one bit a pixel) would take
  // a gigabyte, more than the harness allows, by design.
  if (load_png_rgba(fuzz_input_file("png", file.data(), file.size()), pixels, width, height,
                    gpu_picture_side())) {
    if (pixels.size() != size_t(width) * height * 4) std::abort();
  }
  return 0;
}
