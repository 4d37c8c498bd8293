// Helpers the fuzz targets share: most readers take a path, so each input is
// written to a file of this process first, and a few targets take their
// parameters from the input's first bytes.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Writes the input to this process's file of that name and returns the path.
// Workers of one run each have their own file. Memory-backed /dev/shm, where
// there is one, keeps the readers' file calls (and the fsyncs of those that
// write) cheap.
inline const std::string& fuzz_input_file(const char* name, const uint8_t* data, size_t size) {
  static const std::filesystem::path folder =
      std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  static const std::string path = (folder / ("kv-fuzz-" + std::to_string(::getpid()) + "-" + name)).string();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  return path;
}

// Takes parameters from the front of the input; reads past the end give 0.
struct FuzzBytes {
  const uint8_t* data;
  size_t size;
  uint32_t take(int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value = value << 8 | (size != 0 ? *data : 0);
      if (size != 0) ++data, --size;
    }
    return value;
  }
};
