// PNG output of the portrait makers: a small encoder of our own that stores
// the pixels in uncompressed deflate blocks (no compressor needed) and its
// chunk writer, whose bytes the portraits fix, and the portrait writer, which
// is the program's one PNG writer (textures/image_io.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends the value's 4 bytes, most significant first.
void append_be32(std::vector<uint8_t>& out, uint32_t value);

// Appends one chunk: length, the 4-letter type, the data and the CRC-32 of
// the type and the data.
void append_png_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size);

// The zlib stream of `raw`: stored deflate blocks of at most 65535 bytes,
// then the Adler-32 of the data.
std::vector<uint8_t> zlib_stored_stream(const std::vector<uint8_t>& raw);

// The bytes of an 8-bit RGBA PNG of `rgba` (width x 4 bytes per row, rows
// packed top first); at least one row and one column.
std::vector<uint8_t> encode_stored_png(uint32_t width, uint32_t height, const uint8_t* rgba);

// Writes an 8-bit RGBA PNG of packed rows through "<path>.tmp" (png_write_rgba);
// false when it failed, and the path keeps what it held.
bool write_portrait_png(const char* path, uint32_t width, uint32_t height, const uint8_t* rgba);
