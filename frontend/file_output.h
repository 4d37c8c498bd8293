// Whole-file reading and writing for the front end's files (settings.ini,
// the portrait pictures and the stamps beside them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The file's whole content, bytes as they are; empty when it cannot be read.
std::vector<uint8_t> read_file_bytes(const char* path);

// Writes "<path>.tmp" and renames it over the path. True only when every
// byte was written and the rename succeeded; on failure the temporary file
// is removed and the path keeps its old content.
bool write_file_replacing(const char* path, const uint8_t* bytes, size_t size);
inline bool write_file_replacing(const char* path, const std::vector<uint8_t>& bytes) {
  return write_file_replacing(path, bytes.data(), bytes.size());
}
