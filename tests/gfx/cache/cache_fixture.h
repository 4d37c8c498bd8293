// A temporary folder as cache and base path, fake pipeline builders, and
// small SQLite helpers for looking at the stored rows.
#pragma once

#include "gfx/cache/pipeline_cache.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantor::gfx::testing {

// Set by each test; read through the hooks.
inline std::atomic<uint32_t> g_frame{0};
inline bool g_background = false;
inline uint32_t g_msaa = 1;
inline std::atomic<int> g_start_batch_reports{0};

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Installs hooks pointing at the globals above and at `folder` for the
// cache and base paths.
void install_hooks(const std::string& cache_folder, const std::string& base_folder);

// Runs `sql` on the file with a connection of its own; the first column of
// every row as integers.
std::vector<int64_t> query_ints(const std::filesystem::path& db, const std::string& sql);
void exec_sql(const std::filesystem::path& db, const std::string& sql);
// Inserts one pipeline row with the given columns.
void insert_pipeline_row(const std::filesystem::path& db, int type, int64_t hash, int version,
                         const std::vector<uint8_t>& config, int64_t first_frame, int config_size = -1);

}  // namespace vantor::gfx::testing
