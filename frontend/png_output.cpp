// The stored encoder trades size for simplicity: a portrait's pixels become a
// few stored deflate blocks, slightly larger than the pixels themselves. Its
// checksums are zlib's (the PNG library's own); the pictures written as files
// go through the texture layer's PNG writer, compressed.
#include "frontend/png_output.h"

#include <zlib.h>

#include <algorithm>

#include "textures/image_io.h"

namespace {

// Turns RGBA pixels into PNG bytes in memory without compressing them. encode_stored_png puts a
// filter byte before each row, zlib_stored_stream splits the result into stored blocks, and
// append_png_chunk frames that between the header and end chunks. No state is kept between calls.
// write_portrait_png does not use this encoder but hands the pixels to png_write_rgba.
constexpr size_t kStoredBlockMax = 65535;

}  // namespace

void append_be32(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 24));
  out.push_back(static_cast<uint8_t>(value >> 16));
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void append_png_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
  append_be32(out, static_cast<uint32_t>(size));
  const auto* letters = reinterpret_cast<const uint8_t*>(type);
  out.insert(out.end(), letters, letters + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  uLong crc = crc32_z(0, letters, 4);
  // Skipped for an empty chunk: given a null buffer, zlib returns its start value and the CRC of
  // the type would be lost.
  if (size > 0) crc = crc32_z(crc, data, size);
  append_be32(out, static_cast<uint32_t>(crc));
}

std::vector<uint8_t> zlib_stored_stream(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> zlib = {0x78, 0x01};
  for (size_t at = 0; at < raw.size();) {
    // A stored block's length field has 16 bits, hence the cap. 70000 bytes become blocks of 65535
    // and 4465, the second marked last.
    const size_t n = std::min(kStoredBlockMax, raw.size() - at);
    const bool last = at + n == raw.size();
    zlib.push_back(last ? 1 : 0);
    // Length, then its complement, low byte first: 4465 is 0x1171 and gives 71 11 8E EE.
    zlib.push_back(static_cast<uint8_t>(n));
    zlib.push_back(static_cast<uint8_t>(n >> 8));
    zlib.push_back(static_cast<uint8_t>(~n));
    zlib.push_back(static_cast<uint8_t>(~n >> 8));
    zlib.insert(zlib.end(), raw.begin() + static_cast<ptrdiff_t>(at),
                raw.begin() + static_cast<ptrdiff_t>(at + n));
    at += n;
  }
  // Covers the raw bytes without the block headers, and is stored high byte first, unlike the
  // lengths.
  append_be32(zlib, static_cast<uint32_t>(adler32_z(1, raw.data(), raw.size())));
  return zlib;
}

std::vector<uint8_t> encode_stored_png(uint32_t width, uint32_t height, const uint8_t* rgba) {
  // Widened before multiplying, so a large width cannot overflow 32 bits.
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> raw;
  raw.reserve((row_bytes + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    const uint8_t* row = rgba + row_bytes * y;
    raw.insert(raw.end(), row, row + row_bytes);
  }
  const std::vector<uint8_t> zlib = zlib_stored_stream(raw);

  std::vector<uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> header;
  append_be32(header, width);
  append_be32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, no filter, no interlace
  append_png_chunk(png, "IHDR", header.data(), header.size());
  append_png_chunk(png, "IDAT", zlib.data(), zlib.size());
  append_png_chunk(png, "IEND", nullptr, 0);
  return png;
}

bool write_portrait_png(const char* path, uint32_t width, uint32_t height, const uint8_t* rgba) {
  return png_write_rgba(path, {rgba, size_t{width} * height * 4}, width, height);
}
