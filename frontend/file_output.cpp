// The writer never touches the target until the whole new content is on the
// disc, so a full disc or a crash mid-write leaves the old file whole.
#include "frontend/file_output.h"

#include <cstdio>

#include "platform/files.h"

std::vector<uint8_t> read_file_bytes(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return bytes;
  uint8_t buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}

bool write_file_replacing(const char* path, const uint8_t* bytes, size_t size) {
  return file_replace(path, bytes, size);
}
