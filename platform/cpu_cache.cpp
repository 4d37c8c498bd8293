// Cache sizes from the kernel's sysfs tree (each CPU's cache/indexN folders
// with their level and size), with sysconf as the fallback.
#include "platform/cpu_cache.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// "32K", "1024K", "8M" or plain bytes.
uint64_t parse_size(const std::string& text) {
  char* end = nullptr;
  const uint64_t value = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str()) return 0;
  switch (*end) {
    case 'K':
      return value << 10;
    case 'M':
      return value << 20;
    case 'G':
      return value << 30;
    default:
      return value;
  }
}

std::string read_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

uint64_t largest_cpu_cache_bytes() {
  namespace fs = std::filesystem;
  uint64_t largest = 0;
  std::error_code error;
  const fs::path cpus("/sys/devices/system/cpu");
  for (const auto& cpu : fs::directory_iterator(cpus, error)) {
    const std::string name = cpu.path().filename().string();
    if (name.rfind("cpu", 0) != 0 || name.size() < 4 || name[3] < '0' || name[3] > '9') continue;
    for (const auto& index : fs::directory_iterator(cpu.path() / "cache", error)) {
      if (std::atoi(read_line(index.path() / "level").c_str()) < 2) continue;
      const uint64_t size = parse_size(read_line(index.path() / "size"));
      if (size > largest) largest = size;
    }
  }
  if (largest != 0) return largest;
#ifdef _SC_LEVEL3_CACHE_SIZE
  for (int query : {_SC_LEVEL2_CACHE_SIZE, _SC_LEVEL3_CACHE_SIZE, _SC_LEVEL4_CACHE_SIZE}) {
    const long size = sysconf(query);
    if (size > 0 && static_cast<uint64_t>(size) > largest) largest = static_cast<uint64_t>(size);
  }
#endif
  return largest;
}
