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

namespace {

// One folder per process: several harnesses may run side by side. In memory
// where the system has it: every run syncs the databases, and a sync to a
// busy disk can outlast the harness's per-input timeout.
const std::string& fuzz_folder() {
  static const std::string folder = [] {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    const auto path = base / ("kv_fuzz_cache_databases_" + std::to_string(getpid()));
    std::filesystem::create_directories(path / "res");
    return path.string();
  }();
  return folder;
}

// The database and everything a run leaves beside it: its journals and the
// copies of damaged files set aside ("<name>.damaged", ".damaged.2", ...).
void remove_database(const std::string& name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fuzz_folder(), ec)) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with(name)) std::filesystem::remove(entry.path(), ec);
  }
}

void write_file(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (size != 0) file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void install_fuzz_hooks() {
  PipelineCacheHooks hooks;
  hooks.use_builder_thread = [] { return false; };
  hooks.msaa_samples = [] { return 1u; };
  hooks.start_batch_built = [] {};
  hooks.cache_path = fuzz_folder().c_str();
  hooks.base_path = fuzz_folder().c_str();
  set_pipeline_cache_hooks(hooks);
}

// A run of the blob cache: open, a key looked up, closed.
void blob_cache_run() {
  gpu::cache::forget_failure();
  const char key[] = "fuzz";
  const size_t stored = gpu::cache::load(key, sizeof(key), nullptr, 0);
  std::vector<uint8_t> value(std::min<size_t>(stored, 1 << 20));
  gpu::cache::load(key, sizeof(key), value.data(), value.size());
  gpu::cache::close();
}

}  // namespace

int cache_database_fuzz_one(const uint8_t* data, size_t size) {
  for (const char* name : {"pipeline_cache.db", "dawn_cache.db"}) {
    remove_database(name);
    write_file(std::filesystem::path(fuzz_folder()) / name, data, size);
  }
  install_fuzz_hooks();
  load_pipeline_cache();
  shutdown_pipeline_cache();
  blob_cache_run();
  return 0;
}

int pipeline_seed_fuzz_one(const uint8_t* data, size_t size) {
  remove_database("pipeline_cache.db");
  write_file(std::filesystem::path(fuzz_folder()) / "res" / "initial_pipeline_cache.db", data, size);
  install_fuzz_hooks();
  load_pipeline_cache();
  shutdown_pipeline_cache();
  return 0;
}

int dawn_seed_fuzz_one(const uint8_t* data, size_t size) {
  remove_database("dawn_cache.db");
  write_file(std::filesystem::path(fuzz_folder()) / "res" / "dawn_cache_seed.db", data, size);
  install_fuzz_hooks();
  blob_cache_run();
  return 0;
}

}  // namespace vantor::gfx::cache
