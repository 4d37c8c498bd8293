// Whole-file reading and writing for the front end's files (settings.ini,
// the portrait pictures and the stamps beside them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The file's whole content, bytes as they are; empty when it cannot be read.
std::vector<uint8_t> read_file_bytes(const char* path);
// The same as text (the stamps and the first-run file).
inline std::string read_file_text(const std::string& path) {
  const std::vector<uint8_t> bytes = read_file_bytes(path.c_str());
  return std::string(bytes.begin(), bytes.end());
}

// Writes "<path>.tmp" and renames it over the path. True only when every
// byte was written and the rename succeeded; on failure the temporary file
// is removed and the path keeps its old content.
bool write_file_replacing(const char* path, const uint8_t* bytes, size_t size);
inline bool write_file_replacing(const char* path, const std::vector<uint8_t>& bytes) {
  return write_file_replacing(path, bytes.data(), bytes.size());
}
// A text written the same way.
inline bool write_text_replacing(const std::string& path, const std::string& text) {
  return write_file_replacing(path.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
