// Fuzzing entry points over the two cache databases.
#include "gfx/cache/fuzz_entries.h"

#include "gfx/cache/gpu_cache.h"
#include "gfx/cache/pipeline_cache.h"
#include "gfx/cache/pipeline_db.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace vantor::gfx::cache {

int blob_value_fuzz_one(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  int64_t claimed = 0;
  for (int i = 7; i >= 0; --i)
    claimed = static_cast<int64_t>((static_cast<uint64_t>(claimed) << 8) | data[i]);
  const bool compressed = (data[8] & 1) != 0;
  // The output buffer is what Dawn would hand in for the claimed size,
  // bounded so the harness does not run out of memory.
  const size_t out_size = claimed < 0 ? 0 : static_cast<size_t>(std::min<int64_t>(claimed, 1 << 20));
  std::vector<uint8_t> out(out_size);
  gpu::cache::decode_blob_value(std::span(data + 9, size - 9), claimed, compressed, out);
  return 0;
}

int cache_database_fuzz_one(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    // One folder per process: several harnesses may run side by side. In
    // memory where the system has it: every run syncs the databases, and a
    // sync to a busy disk can outlast the harness's per-input timeout.
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    const auto path = base / ("kv_fuzz_cache_databases_" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  std::error_code ec;
  for (const char* name : {"pipeline_cache.db", "dawn_cache.db"}) {
    const auto path = std::filesystem::path(folder) / name;
    for (const char* suffix : {"", "-wal", "-shm", ".damaged"}) {
      std::filesystem::remove(path.string() + suffix, ec);
    }
    std::ofstream file(path, std::ios::binary);
    if (size != 0) file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  PipelineCacheHooks hooks;
  hooks.use_builder_thread = [] { return false; };
  hooks.msaa_samples = [] { return 1u; };
  hooks.start_batch_built = [] {};
  hooks.cache_path = folder.c_str();
  hooks.base_path = folder.c_str();
  set_pipeline_cache_hooks(hooks);
  load_pipeline_cache();
  shutdown_pipeline_cache();
  gpu::cache::forget_failure();
  const char key[] = "fuzz";
  const size_t stored = gpu::cache::load(key, sizeof(key), nullptr, 0);
  std::vector<uint8_t> value(std::min<size_t>(stored, 1 << 20));
  gpu::cache::load(key, sizeof(key), value.data(), value.size());
  gpu::cache::close();
  return 0;
}

}  // namespace vantor::gfx::cache
