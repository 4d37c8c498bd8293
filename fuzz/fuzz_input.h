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

// A reader's file at and past its limit, from a few bytes of input: the
// first byte chooses the file's shape, the rest is its content. 0: the
// content as it is; 1: the content made exactly `limit` bytes long (the
// rest a hole, so the file costs nothing on the disc); 2: one byte past the
// limit; 3: a link to /dev/zero, which never ends. The path is the input's
// file (or the link) under `name`, which may differ from call to call.
inline std::string shaped_input_file(const char* name, FuzzBytes& input, uint64_t limit) {
  const uint32_t shape = input.take(1) % 4;
  static const std::filesystem::path folder =
      std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  const std::string path = (folder / ("kv-fuzz-" + std::to_string(::getpid()) + "-shaped-" + name)).string();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (input.size != 0 && std::fwrite(input.data, 1, input.size, file) != input.size) std::abort();
  std::fclose(file);
  if (shape == 1 || shape == 2) {
    std::filesystem::resize_file(path, limit + (shape == 2 ? 1 : 0));
  } else if (shape == 3) {
    const std::string link = path + ".link";
    std::filesystem::remove(link);
    std::filesystem::create_symlink("/dev/zero", link);
    return link;
  }
  return path;
}
