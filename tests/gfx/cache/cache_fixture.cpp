// Helpers of the cache tests.
#include "tests/gfx/cache/cache_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace vantor::gfx::testing {

// The random number in the name keeps test processes that run at the same time out of each other's
// folders.
TempFolder::TempFolder() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() / ("kv_cache_test_" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  // The error_code form reports a failed removal through ec; the throwing form would end the
  // process from inside a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void install_hooks(const std::string& cache_folder, const std::string& base_folder) {
  // The hooks hold plain char pointers, so the strings behind them must outlive this call. The
  // next call assigns to the same two strings.
  static std::string cache;
  static std::string base;
  cache = cache_folder;
  base = base_folder;
  PipelineCacheHooks hooks;
  // The lambdas read the globals when they are called, so a test can change g_frame or g_msaa
  // after installing.
  hooks.current_frame = [] { return g_frame.load(); };
  hooks.use_builder_thread = [] { return g_background; };
  hooks.msaa_samples = [] { return g_msaa; };
  hooks.start_batch_built = [] { g_start_batch_reports.fetch_add(1); };
  hooks.cache_path = cache.c_str();
  hooks.base_path = base.c_str();
  set_pipeline_cache_hooks(hooks);
}

// EXPECT is used because ASSERT cannot return from a function with a result. If the prepare fails,
// stmt stays null, the loop is skipped and the result is empty.
std::vector<int64_t> query_ints(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* conn = nullptr;
  std::vector<int64_t> out;
  EXPECT_EQ(sqlite3_open(db.string().c_str(), &conn), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(conn);
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) out.push_back(sqlite3_column_int64(stmt, 0));
  // The statement goes first: sqlite3_close refuses a connection that still has one open.
  sqlite3_finalize(stmt);
  sqlite3_close(conn);
  return out;
}

void exec_sql(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(db.string().c_str(), &conn), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(conn);
}

// A negative config_size stores the blob's real length; any other value is stored as given, so 8
// bytes of config can sit beside a config_size of 100.
void insert_pipeline_row(const std::filesystem::path& db, int type, int64_t hash, int version,
                         const std::vector<uint8_t>& config, int64_t first_frame, int config_size) {
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(db.string().c_str(), &conn), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(conn,
                               "INSERT INTO pipeline_cache (type, hash, config_version, config_size, config, "
                               "first_frame_used) VALUES (?, ?, ?, ?, ?, ?)",
                               -1, &stmt, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(conn);
  sqlite3_bind_int(stmt, 1, type);
  sqlite3_bind_int64(stmt, 2, hash);
  sqlite3_bind_int(stmt, 3, version);
  sqlite3_bind_int(stmt, 4, config_size >= 0 ? config_size : static_cast<int>(config.size()));
  // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
  sqlite3_bind_blob(stmt, 5, config.data(), static_cast<int>(config.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(stmt, 6, first_frame);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(conn);
  sqlite3_finalize(stmt);
  sqlite3_close(conn);
}

}  // namespace vantor::gfx::testing
