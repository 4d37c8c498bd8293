// A whole file in one read: the memory dumps the tests compare are tens of
// megabytes, which an iterator over single characters takes minutes to read
// in the sanitizer build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

// Empty when the file cannot be read.
inline std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}
