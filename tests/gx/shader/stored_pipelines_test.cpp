// Stored GX pipeline rows through the configuration check: at start the
// valid row is built and the one the generator could not express is deleted
// with the loader's one line.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gfx/cache/pipeline_cache.h"
#include "gfx/cache/pipeline_db.h"
#include "gx/shader/config_check.h"
#include "tests/gx/shader/shader_fixture.h"

namespace {

using namespace gx_shader_test;

// Writes two pipeline rows directly into the SQLite cache and lets the pipeline loader judge them.
// The database must first be created by a load and shutdown, then filled through a separate
// connection, then loaded again. The registered creator only counts its calls, so the test can
// compare builds, the loader's return value, its stderr line and the rows left.
std::atomic<int> g_built{0};
wgpu::RenderPipeline count_build(const void*) {
  ++g_built;
  return {};
}

void insert_row(const std::filesystem::path& db, const vantor::gx::PipelineConfig& config) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&config);
  const uint64_t id = vantor::gfx::pipeline_id(vantor::gfx::ShaderType::Gx, {bytes, sizeof(config)});
  sqlite3* conn = nullptr;
  // A failed ASSERT returns from this helper only, not from the test; the caller's row count then
  // catches the missing row.
  ASSERT_EQ(sqlite3_open(db.string().c_str(), &conn), SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(conn,
                               "INSERT INTO pipeline_cache (type, hash, config_version, config_size, config, "
                               "first_frame_used) VALUES (1, ?, 13, ?, ?, 0)",
                               -1, &insert, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(conn);
  // SQLite integers are signed 64-bit, so an id with its top bit set is stored as a negative
  // number.
  sqlite3_bind_int64(insert, 1, static_cast<int64_t>(id));
  sqlite3_bind_int(insert, 2, static_cast<int>(sizeof(config)));
  // SQLITE_TRANSIENT makes SQLite take its own copy of the blob.
  sqlite3_bind_blob(insert, 3, bytes, static_cast<int>(sizeof(config)), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
  sqlite3_finalize(insert);
  sqlite3_close(conn);
}

int64_t gx_rows(const std::filesystem::path& db) {
  sqlite3* conn = nullptr;
  sqlite3_open(db.string().c_str(), &conn);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(conn, "SELECT COUNT(*) FROM pipeline_cache WHERE type = 1", -1, &count, nullptr);
  // A query that yields no row gives -1, which cannot be mistaken for an empty table's 0.
  const int64_t n = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
  sqlite3_finalize(count);
  sqlite3_close(conn);
  return n;
}

TEST(StoredGxPipelines, ARefusedRowIsDeletedAndTheOtherBuiltAtStart) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kv_gx_rows_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  // The hooks receive raw pointers into this string, so it is static to outlive the test body, and
  // it is set before c_str() is taken.
  static std::string path;
  path = folder.string() + "/";
  vantor::gfx::PipelineCacheHooks hooks;
  hooks.current_frame = [] { return 0u; };
  hooks.use_builder_thread = [] { return false; };
  hooks.msaa_samples = [] { return 1u; };
  hooks.start_batch_built = [] {};
  hooks.cache_path = path.c_str();
  hooks.base_path = path.c_str();
  vantor::gfx::set_pipeline_cache_hooks(hooks);
  vantor::gfx::reload_pipeline_settings();
  vantor::gfx::set_pipeline_creator(vantor::gfx::ShaderType::Gx, count_build,
                                    vantor::gx::gx_pipeline_config_valid);
  vantor::gfx::load_pipeline_cache();  // makes the database
  vantor::gfx::shutdown_pipeline_cache();

  vantor::gx::PipelineConfig valid;
  valid.shader = triangle_config(KONST);
  valid.shader.tevStages[0].kcSel = 12;
  vantor::gx::PipelineConfig refused = valid;
  // The rows differ only in this selector, and KONST as colour input d makes the stage read it, so
  // the refusal can be put down to the value 10.
  refused.shader.tevStages[0].kcSel = 10;
  const std::filesystem::path db = folder / "pipeline_cache.db";
  insert_row(db, valid);
  insert_row(db, refused);
  ASSERT_EQ(gx_rows(db), 2);

  g_built = 0;
  // Capture starts before the load and ends after the shutdown, so a line printed in either is
  // seen.
  testing::internal::CaptureStderr();
  EXPECT_EQ(vantor::gfx::load_pipeline_cache(), 1u);
  vantor::gfx::shutdown_pipeline_cache();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_built.load(), 1);
  EXPECT_NE(err.find("[pipelines] dropped 1 cached pipelines that can no longer be used\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(gx_rows(db), 1);

  // The creator and hooks are cleared before the folder they point to is removed.
  vantor::gfx::set_pipeline_creator(vantor::gfx::ShaderType::Gx, nullptr, nullptr);
  vantor::gfx::set_pipeline_cache_hooks({});
  std::filesystem::remove_all(folder);
}

}  // namespace
