// The pipeline cache database: open with schema check and seed merge, the
// start-up prunes and loads, and the batched writer thread.
#include "gfx/cache/pipeline_db.h"

#include "gfx/cache/seed_vfs.h"
#include "gfx/cache/sqlite_util.h"
#include "gfx/gpu.h"
#include "gfx/log.h"
#include "gfx/renderer.h"
#include "platform/log_line.h"

#include <xxhash.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vantor::gfx {

using cache::exec;
using cache::exec_found;
using cache::run_bound;
using cache::SqliteTransaction;

namespace {

// Keeps pipeline configurations in an SQLite file so that a later run can build them at start.
// load_pipeline_cache opens the file, merges the bundled seed, prunes old versions and hands the
// stored records to request_pipeline in Cached mode, then starts the writer thread. From there new
// rows travel through enqueue_pipeline_row into a queue which the writer stores in batches. The
// connection belongs to the loading thread until the writer starts, and returns to the caller of
// the shutdown once the writer is joined. A database failure turns the store off while pipelines
// go on being built.
constexpr LogModule kLog{"vantor::gfx::pipeline_cache"};
// Must agree with the literal 1 that kSchemaReset inserts: if the two differ, the probe finds
// nothing at the next open and the table is dropped again.
constexpr int64_t kSchemaVersion = 1;

// Version, record size in bytes and the offset of the sample count, where -1 means the record is
// not tested for one. kPruneFailures is indexed in this same order, and current_pipeline_version
// dereferences its lookup here, so a type value below kShaderTypeCount needs an entry.
constexpr StoredPipelineType kStoredTypes[] = {
    {ShaderType::Clear, "clear", 2, 12, 4},
    {ShaderType::Gx, "GX", 13, 2772, 4},
    {ShaderType::RmlUi, "RmlUi", 2, 36, -1},
    {ShaderType::GxCore, "GXCore", 13, 880, 872},
};

constexpr const char* kPragmas = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";
constexpr const char* kSchemaTable = "CREATE TABLE IF NOT EXISTS vantor_schema(value INTEGER);";
constexpr const char* kSchemaProbe = "SELECT 1 FROM vantor_schema WHERE value = ?";
// The primary key on type and hash is the conflict target of both upserts, and the index follows
// the filter and the sort order of kLoad.
constexpr const char* kSchemaReset =
    "DROP TABLE IF EXISTS pipeline_cache;\n"
    "CREATE TABLE pipeline_cache (\n"
    "  type INTEGER NOT NULL,\n"
    "  hash INTEGER NOT NULL,\n"
    "  config_version INTEGER NOT NULL,\n"
    "  config_size INTEGER NOT NULL,\n"
    "  config BLOB NOT NULL,\n"
    "  first_frame_used INTEGER NOT NULL,\n"
    "  PRIMARY KEY (type, hash)\n"
    ");\n"
    "CREATE INDEX pipeline_cache_load_order_idx\n"
    "  ON pipeline_cache(type, config_version, first_frame_used);\n"
    "DELETE FROM vantor_schema;\n"
    "INSERT INTO vantor_schema VALUES (1);";
// Removes older versions and leaves newer ones: with a current version of 13, a row of 12 goes,
// while a row of 14 stays in the file and is passed over by the equality test in kLoad.
constexpr const char* kPrune = "DELETE FROM pipeline_cache WHERE type = ? AND config_version < ?";
// Earliest used first, so the loader's queue builds what the first frames need before the rest;
// rowid settles ties by a fixed order.
constexpr const char* kLoad =
    "SELECT config, first_frame_used FROM pipeline_cache WHERE type = ? AND config_version = ? ORDER BY "
    "first_frame_used ASC, rowid ASC";
// MIN keeps the earliest frame whichever side has it: stored 120 and new 30 gives 30, stored 30
// and new 120 gives 30 too.
constexpr const char* kUpsert =
    "INSERT INTO pipeline_cache (type, hash, config_version, config_size, config, first_frame_used) VALUES "
    "(?, "
    "?, ?, ?, ?, ?) ON CONFLICT(type, hash) DO UPDATE SET config_version = excluded.config_version, "
    "config_size = excluded.config_size, config = excluded.config, first_frame_used = "
    "MIN(pipeline_cache.first_frame_used, excluded.first_frame_used)";
// Differs from kUpsert in its last condition: a stored row is replaced just when its version is
// older than the seed's. A local row of the same version keeps its own first frame, and merging
// the same seed at each open changes nothing more.
constexpr const char* kSeedMerge =
    "INSERT INTO pipeline_cache (type, hash, config_version, config_size, config, first_frame_used) VALUES "
    "(?, "
    "?, ?, ?, ?, ?) ON CONFLICT(type, hash) DO UPDATE SET config_version = excluded.config_version, "
    "config_size = excluded.config_size, config = excluded.config, first_frame_used = "
    "MIN(pipeline_cache.first_frame_used, excluded.first_frame_used) WHERE pipeline_cache.config_version < "
    "excluded.config_version";
constexpr const char* kSeedRead =
    "SELECT type, hash, config_version, config_size, config, first_frame_used FROM pipeline_cache";
constexpr const char* kDeleteRow = "DELETE FROM pipeline_cache WHERE type = ? AND hash = ?";

struct PipelineDb {
  // Main thread during the load, then the writer thread; closed by the stop.
  sqlite3* db = nullptr;
  sqlite3_stmt* load = nullptr;
  sqlite3_stmt* upsert = nullptr;
  // Read by enqueue_pipeline_row on the main thread while the writer may set
  // them on a failure.
  std::atomic<bool> disabled{false};
  // Lets enqueue_pipeline_row see whether rows are accepted without touching the db pointer, which
  // the writer may be closing.
  std::atomic<bool> open{false};
  // Set when the connection was given up because the file is damaged; the
  // load then moves the file aside and starts a new one.
  bool damaged = false;
  // Has to be joined before the static instance is destroyed, because destroying a joinable
  // std::thread ends the process.
  std::thread writer;
  std::mutex writer_mutex;  // guards writer_stop and rows
  std::condition_variable writer_signal;
  // Asks the writer to finish, not to drop its work: it returns once the queue is empty as well.
  bool writer_stop = false;
  std::deque<PipelineCacheRow> rows;
};

PipelineDb& state() {
  static PipelineDb instance;
  return instance;
}

// A hook that is set wins even when it points to an empty string; a null config value becomes an
// empty string.
std::string config_or_empty(const char* hook, const char* config) {
  if (hook != nullptr) return hook;
  return config != nullptr ? config : "";
}

std::string base_path() {
  return config_or_empty(pipeline_cache_hooks().base_path, renderer_state().config.base_path);
}

uint32_t msaa_samples() {
  const PipelineCacheHooks& hooks = pipeline_cache_hooks();
  return hooks.msaa_samples != nullptr ? hooks.msaa_samples() : gpu::graphics_config().msaa_samples;
}

// Finalizes before closing, since sqlite3_close refuses a connection that still has statements.
// Null handles are no-ops for SQLite, so this can run on a half-opened or already closed state.
// The error code and message go with the connection, so callers read them first.
void close_connection(PipelineDb& s) {
  sqlite3_finalize(s.load);
  sqlite3_finalize(s.upsert);
  s.load = nullptr;
  s.upsert = nullptr;
  s.open.store(false);
  sqlite3_close(s.db);
  s.db = nullptr;
}

// A file that is not a database, or is damaged, is moved aside with its
// journal files so a fresh one can take its place; the old bytes stay for
// whoever wants to look at them, and so do those of an earlier damaged file.
bool set_aside_damaged(const std::string& path) {
  const std::string aside = cache::keep_damaged_database(path);
  if (aside.empty()) return false;
  log_report(kLog, LogLevel::Warning, "Pipeline cache database {} was damaged; moved to {} and started anew",
             path, aside);
  return true;
}

// Damaged is the one result that leads to moving the file aside; InUse and Failed leave it where
// it is.
enum class OpenResult { Ok, Damaged, InUse, Failed };

// What a failed step of the open means, judged on the connection's code
// before it closes.
OpenResult failure_of(sqlite3* db) {
  if (db == nullptr) return OpenResult::Failed;
  const int code = sqlite3_errcode(db);
  // Tested before damage, so a file locked by another writer is left in place.
  if (cache::is_busy_code(code)) return OpenResult::InUse;
  return cache::is_damage_code(code) ? OpenResult::Damaged : OpenResult::Failed;
}

OpenResult open_once(PipelineDb& s, const std::string& path) {
  if (sqlite3_open(path.c_str(), &s.db) != SQLITE_OK) {
    log_report(kLog, LogLevel::Error, "Failed to open pipeline cache database: {}",
               s.db != nullptr ? sqlite3_errmsg(s.db) : "out of memory");
    // SQLite usually returns a handle even when the open fails, which is why the code can be read
    // here and the handle still has to be closed.
    const bool damaged = s.db != nullptr && cache::is_damage_code(sqlite3_errcode(s.db));
    close_connection(s);
    return damaged ? OpenResult::Damaged : OpenResult::Failed;
  }
  // SQLite reads the file lazily, so a file that is not a database tends to show itself at this
  // first access and not at the open.
  if (!exec(s.db, kPragmas)) {
    const OpenResult result = failure_of(s.db);
    // The in-use case is logged once, by open_pipeline_cache_db.
    if (result != OpenResult::InUse) {
      log_report(kLog, LogLevel::Error, "Failed to set pipeline cache pragmas: {}", sqlite3_errmsg(s.db));
    }
    close_connection(s);
    return result;
  }
  {
    // The schema check and the reset share one transaction, so an interrupted run cannot leave the
    // old table dropped and the new one missing.
    SqliteTransaction transaction(s.db, kLog);
    if (!transaction.active()) {
      const OpenResult result = failure_of(s.db);
      if (result != OpenResult::InUse) {
        log_report(kLog, LogLevel::Error, "Failed to begin pipeline cache schema transaction");
      }
      close_connection(s);
      return result;
    }
    bool found = false;
    const char* failure = nullptr;
    // The chain stops at the first step that fails. In a new file the version table is empty, so
    // the probe finds nothing and the reset creates the tables; a file with another schema version
    // takes the same path and loses its cached rows.
    if (!exec(s.db, kSchemaTable)) {
      failure = "Failed to create pipeline cache schema table: {}";
    } else if (!run_bound(s.db, kSchemaProbe, {kSchemaVersion}, &found)) {
      failure = "Failed to read pipeline cache schema version: {}";
    } else if (!found && !exec(s.db, kSchemaReset)) {
      failure = "Failed to initialize pipeline cache schema: {}";
    }
    if (failure != nullptr) {
      log_report(kLog, LogLevel::Error, fmt::runtime(failure), sqlite3_errmsg(s.db));
      // Read before the rollback, which runs another statement on the connection and can replace
      // the error code.
      const bool damaged = cache::is_damage_code(sqlite3_errcode(s.db));
      // The guard rolls back before the connection goes.
      transaction.rollback();
      close_connection(s);
      return damaged ? OpenResult::Damaged : OpenResult::Failed;
    }
    transaction.commit();
  }
  // The persistent flag tells SQLite that the statement will be kept and reused; the one-off merge
  // statements are prepared without it.
  if (sqlite3_prepare_v3(s.db, kLoad, -1, SQLITE_PREPARE_PERSISTENT, &s.load, nullptr) != SQLITE_OK) {
    log_report(kLog, LogLevel::Error, "Failed to prepare pipeline cache load statement: {}",
               sqlite3_errmsg(s.db));
    const bool damaged = cache::is_damage_code(sqlite3_errcode(s.db));
    close_connection(s);
    return damaged ? OpenResult::Damaged : OpenResult::Failed;
  }
  if (sqlite3_prepare_v3(s.db, kUpsert, -1, SQLITE_PREPARE_PERSISTENT, &s.upsert, nullptr) != SQLITE_OK) {
    log_report(kLog, LogLevel::Error, "Failed to prepare pipeline cache upsert statement: {}",
               sqlite3_errmsg(s.db));
    const bool damaged = cache::is_damage_code(sqlite3_errcode(s.db));
    close_connection(s);
    return damaged ? OpenResult::Damaged : OpenResult::Failed;
  }
  // Set last, so rows are accepted once both statements exist. Rows queued before the writer
  // thread starts wait for it.
  s.open.store(true);
  return OpenResult::Ok;
}

void merge_seed_pipeline_cache();

// Decides whether a seed row can be narrowed into a PipelineCacheRow without losing a value, and
// whether its version is the one this program uses for the type.
bool seed_row_mergeable(int type, int version, int size, int blob_bytes, const void* blob,
                        int64_t first_frame) {
  // The unsigned cast covers both ends of the range: a type of -1 becomes 4294967295 and fails the
  // same test as 256.
  if (static_cast<unsigned>(type) > 255 || version < 0 || size < 0) return false;
  // SQLite returns a null pointer for an empty blob, so null is accepted with a size of 0.
  if (size != blob_bytes || (blob == nullptr && size != 0)) return false;
  if (first_frame < 0 || first_frame > 4294967295LL) return false;
  return static_cast<uint32_t>(version) == current_pipeline_version(static_cast<uint32_t>(type));
}

// Runs after each successful open and copies the usable seed rows into the open database. A
// missing, unreadable or mismatched seed leaves the cache working without it; a failing write to
// the cache's own connection disables the cache.
void merge_seed_pipeline_cache() {
  PipelineDb& s = state();
  if (s.disabled.load() || s.db == nullptr || s.upsert == nullptr) return;
  const std::string path = seed_pipeline_cache_path(base_path());
  if (!cache::register_seed_vfs()) {
    log_report(kLog, LogLevel::Warning, "Failed to register SDL pipeline cache seed VFS");
    return;
  }
  sqlite3* seed = nullptr;
  if (sqlite3_open_v2(path.c_str(), &seed, SQLITE_OPEN_READONLY | SQLITE_OPEN_PRIVATECACHE,
                      cache::kSeedVfsName) != SQLITE_OK) {
    // Needed although the open failed, because a handle may have been allocated; closing null does
    // nothing.
    sqlite3_close(seed);
    log_report(kLog, LogLevel::Info, "No bundled initial pipeline cache found at '{}'", path);
    return;
  }
  bool found = false;
  if (!run_bound(seed, kSchemaProbe, {kSchemaVersion}, &found)) {
    log_report(kLog, LogLevel::Warning, "Failed to read bundled pipeline cache schema from '{}': {}", path,
               sqlite3_errmsg(seed));
    sqlite3_close(seed);
    return;
  }
  if (!found) {
    log_report(kLog, LogLevel::Warning, "Bundled pipeline cache '{}' does not use schema version {}", path,
               kSchemaVersion);
    sqlite3_close(seed);
    return;
  }
  sqlite3_stmt* merge = nullptr;
  if (sqlite3_prepare_v3(s.db, kSeedMerge, -1, 0, &merge, nullptr) != SQLITE_OK) {
    log_report(kLog, LogLevel::Warning, "Failed to prepare pipeline cache seed merge: {}",
               sqlite3_errmsg(s.db));
    sqlite3_close(seed);
    return;
  }
  sqlite3_stmt* read = nullptr;
  if (sqlite3_prepare_v3(seed, kSeedRead, -1, 0, &read, nullptr) != SQLITE_OK) {
    log_report(kLog, LogLevel::Warning, "Failed to read bundled pipeline cache rows from '{}': {}", path,
               sqlite3_errmsg(seed));
    sqlite3_finalize(merge);
    sqlite3_close(seed);
    return;
  }
  uint32_t merged = 0;
  uint32_t skipped = 0;
  bool upsert_failed = false;
  bool read_failed = false;
  {
    // One transaction for the whole merge: the commit is reached when the seed was read to its end
    // and each merged row was written.
    SqliteTransaction transaction(s.db, kLog);
    if (!transaction.active()) {
      log_report(kLog, LogLevel::Error, "Failed to begin pipeline cache seed transaction");
      // Both statements go before the cache is disabled, since disabling closes the connection
      // that merge belongs to.
      sqlite3_finalize(merge);
      sqlite3_finalize(read);
      sqlite3_close(seed);
      disable_pipeline_cache_db();
      return;
    }
    int rc;
    while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
      const int type = sqlite3_column_int(read, 0);
      const int64_t hash = sqlite3_column_int64(read, 1);
      const int version = sqlite3_column_int(read, 2);
      const int size = sqlite3_column_int(read, 3);
      // The blob is fetched before its byte count, the order SQLite advises, and the pointer holds
      // until the next step; the row below takes its own copy.
      const void* blob = sqlite3_column_blob(read, 4);
      const int blob_bytes = sqlite3_column_bytes(read, 4);
      const int64_t first_frame = sqlite3_column_int64(read, 5);
      if (!seed_row_mergeable(type, version, size, blob_bytes, blob, first_frame)) {
        ++skipped;
        continue;
      }
      PipelineCacheRow row;
      row.type = static_cast<uint8_t>(type);
      // SQLite integers are signed, so an id with the top bit set is stored as a negative number;
      // an id of 2^64 - 1 is kept as -1 and this cast restores it.
      row.id = static_cast<uint64_t>(hash);
      row.config_version = static_cast<uint32_t>(version);
      const auto* bytes = static_cast<const uint8_t*>(blob);
      row.config.assign(bytes, bytes + size);
      row.first_frame = static_cast<uint32_t>(first_frame);
      if (!upsert_pipeline_row(row, merge)) {
        upsert_failed = true;
        break;
      }
      ++merged;
    }
    // The loop also ends on a read error, so the last step's code tells a complete read from a
    // broken one.
    if (!upsert_failed) {
      if (rc == SQLITE_DONE) {
        transaction.commit();
      } else {
        read_failed = true;
        log_report(kLog, LogLevel::Warning, "Failed while reading bundled pipeline cache rows from '{}': {}",
                   path, sqlite3_errmsg(seed));
      }
    }
  }
  sqlite3_finalize(merge);
  sqlite3_finalize(read);
  sqlite3_close(seed);
  if (upsert_failed) {
    disable_pipeline_cache_db();
  } else if (!read_failed) {
    log_topic("pipelines", "seeded from '%s' (%u rows merged, %u skipped: other versions or bad)",
              path.c_str(), merged, skipped);
  }
}

// Hands the stored records of one type to the pipeline cache and returns how many were handed
// over, built or not. The creation function must be registered by then. Any SQLite failure
// disables the database, after which the calls for the remaining types return 0 at the open test.
uint64_t load_pipeline_cache_entries(const StoredPipelineType& stored) {
  PipelineDb& s = state();
  if (!open_pipeline_cache_db()) return 0;
  const PipelineCreateFn create = pipeline_creator(stored.type);
  if (create == nullptr) {
    // Nothing can build this type yet: its rows stay for a run that can.
    log_report(kLog, LogLevel::Debug, "No {} pipeline builder; stored {} pipelines are kept unbuilt",
               stored.name, stored.name);
    return 0;
  }
  const PipelineValidFn valid = pipeline_validator(stored.type);
  const uint32_t samples = msaa_samples();
  if (sqlite3_bind_int(s.load, 1, static_cast<int>(stored.type)) != SQLITE_OK) {
    log_report(kLog, LogLevel::Error, "Failed to bind pipeline cache load type: {}", sqlite3_errmsg(s.db));
    disable_pipeline_cache_db();
    return 0;
  }
  if (sqlite3_bind_int(s.load, 2, static_cast<int>(stored.version)) != SQLITE_OK) {
    log_report(kLog, LogLevel::Error, "Failed to bind pipeline cache load config version: {}",
               sqlite3_errmsg(s.db));
    disable_pipeline_cache_db();
    return 0;
  }
  uint64_t count = 0;
  size_t unbuilt = 0;
  // Collected during the read and deleted after the statement is reset, so the table does not
  // change under the open cursor.
  std::vector<uint64_t> invalid;
  int rc;
  while ((rc = sqlite3_step(s.load)) == SQLITE_ROW) {
    const void* blob = sqlite3_column_blob(s.load, 0);
    const int bytes = sqlite3_column_bytes(s.load, 0);
    const auto first_frame = static_cast<uint32_t>(sqlite3_column_int64(s.load, 1));
    // A row of another size is passed over but stays in the file. Past this test the record is
    // long enough for the fixed offsets read below.
    if (blob == nullptr || bytes < 0 || static_cast<uint32_t>(bytes) != stored.size) continue;
    std::vector<uint8_t> record(static_cast<const uint8_t*>(blob), static_cast<const uint8_t*>(blob) + bytes);
    uint32_t version;
    // The record carries its version in its first four bytes too, and that copy is what make_row
    // stores in the column; both have to match. memcpy avoids an aligned read through a byte
    // pointer.
    std::memcpy(&version, record.data(), sizeof(version));
    if (version != stored.version) continue;
    if (valid != nullptr && !valid(record.data())) {
      // kLoad does not select the hash, so the id is computed from the record again, the same way
      // it was when the row was written.
      invalid.push_back(pipeline_id(stored.type, record));
      continue;
    }
    if (stored.sample_count_offset >= 0) {
      uint32_t sample_count;
      std::memcpy(&sample_count, record.data() + stored.sample_count_offset, sizeof(sample_count));
      // With 4 samples set now, records with 1 or 4 samples are built and one with 8 is counted as
      // unbuilt. Its row stays, so a run with that setting can still use it.
      if (sample_count != 1 && sample_count != samples) {
        ++unbuilt;
        continue;
      }
    }
    // Captures the record by value, because the builder may run on another thread long after this
    // loop has moved on.
    PipelineBuilder builder = [create, record]() { return create(record.data()); };
    // Cached mode writes no row back, and passing the stored first frame lets a later draw in an
    // earlier frame lower it.
    request_pipeline(stored.type, std::span<const uint8_t>(record), std::move(builder),
                     PipelineRequestMode::Cached, first_frame);
    ++count;
  }
  // Disabling closes the connection and clears s.load and s.db, hence the null test below and the
  // one in delete_pipeline_rows.
  if (rc != SQLITE_DONE) {
    log_report(kLog, LogLevel::Error, "Failed to read pipeline cache rows: {}", sqlite3_errmsg(s.db));
    disable_pipeline_cache_db();
  }
  if (s.load != nullptr) {
    // Ends the read and frees the statement for the next type, which binds new values to it.
    sqlite3_reset(s.load);
    sqlite3_clear_bindings(s.load);
  }
  delete_pipeline_rows(stored.type, invalid);
  if (unbuilt != 0) {
    log_topic("pipelines",
              "%zu cached pipelines of type %d left unbuilt: another anti-aliasing setting (%ux now)",
              unbuilt, static_cast<int>(stored.type), samples);
  }
  return count;
}

// The writer thread's loop: it sleeps until there are rows or a stop, takes the whole queue and
// writes it as one transaction. While it runs, it is the user of the connection. On a failed begin
// or upsert it disables the database and ends, and later rows are then refused by
// enqueue_pipeline_row.
void pipeline_cache_writer() {
  PipelineDb& s = state();
  for (;;) {
    std::deque<PipelineCacheRow> batch;
    {
      std::unique_lock lock(s.writer_mutex);
      s.writer_signal.wait(lock, [&] { return s.writer_stop || !s.rows.empty(); });
      // Rows still queued at the stop are written first; the thread leaves on the next pass, when
      // the queue is empty.
      if (s.writer_stop && s.rows.empty()) return;
      // The swap keeps the lock short, so the drawing thread does not wait for the disk when it
      // adds a row.
      batch.swap(s.rows);
    }
    SqliteTransaction transaction(s.db, kLog);
    if (!transaction.active()) {
      log_report(kLog, LogLevel::Error, "Failed to begin pipeline cache write transaction");
      disable_pipeline_cache_db();
      return;
    }
    for (const PipelineCacheRow& row : batch) {
      if (!upsert_pipeline_row(row)) {
        // Rolled back while the connection still exists, as the next call closes it.
        transaction.rollback();
        disable_pipeline_cache_db();
        return;
      }
    }
    // A failed commit loses this batch only.
    transaction.commit();
  }
}

}  // namespace

const StoredPipelineType* stored_pipeline_type(ShaderType type) {
  for (const StoredPipelineType& stored : kStoredTypes) {
    if (stored.type == type) return &stored;
  }
  return nullptr;
}

// Takes a plain number because seed rows supply it; a value outside the known types gives 0.
uint32_t current_pipeline_version(uint32_t type) {
  if (type >= kShaderTypeCount) return 0;
  return stored_pipeline_type(static_cast<ShaderType>(type))->version;
}

// Returns the first candidate that exists. For a base of "/app" it tries "/app/res/",
// "/app/../res/" and "res/" under the working directory; if none has the file, the result is the
// name directly under "/app/", which the merge then tries and names in its log line.
std::string seed_pipeline_cache_path(const std::string& base) {
  constexpr const char* kName = "initial_pipeline_cache.db";
  if (base.empty()) return kName;
  std::string root = base;
  if (root.back() != '/' && root.back() != '\\') root += '/';
  for (const std::string& folder : {root + "res/", root + "../res/", std::string("res/")}) {
    const std::string candidate = folder + kName;
    // The error_code overload does not throw; a folder that cannot be examined counts as not
    // having the file.
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec) && !ec) return candidate;
  }
  return root + kName;
}

std::string pipeline_cache_db_path() {
  const std::string folder =
      config_or_empty(pipeline_cache_hooks().cache_path, renderer_state().config.cache_path);
  return (std::filesystem::path(folder) / "pipeline_cache.db").string();
}

bool pipeline_cache_db_disabled() { return state().disabled.load(); }

// Turns the store off until the next load_pipeline_cache or shutdown clears the flag. It closes
// the connection, so it has to run on the thread that is using it at the time.
void disable_pipeline_cache_db() {
  PipelineDb& s = state();
  // Judged before the close, which discards the error code; load_pipeline_cache reads this mark to
  // decide on a fresh file.
  if (s.db != nullptr && cache::is_damage_code(sqlite3_errcode(s.db))) s.damaged = true;
  s.disabled.store(true);
  close_connection(s);
}

// Can be called repeatedly: an open connection returns true at once, and a disabled cache returns
// false without another attempt.
bool open_pipeline_cache_db() {
  PipelineDb& s = state();
  if (s.disabled.load()) return false;
  if (s.db != nullptr) return true;
  const std::string path = pipeline_cache_db_path();
  OpenResult result = open_once(s, path);
  // A single retry on the fresh path; a second damaged result disables the cache like any other
  // failure.
  if (result == OpenResult::Damaged && set_aside_damaged(path)) result = open_once(s, path);
  if (result == OpenResult::InUse) {
    // Another copy of the program (or any other writer) has it: its rows
    // are sound, so the file stays as it is and this run builds without it.
    log_report(
        kLog, LogLevel::Warning,
        "Pipeline cache database {} is in use by another program; the pipeline cache is off for this run",
        path);
  }
  if (result != OpenResult::Ok) {
    s.disabled.store(true);
    return false;
  }
  merge_seed_pipeline_cache();
  // The merge can disable the cache, so success is judged after it.
  return !s.disabled.load();
}

// Writes one row with the given statement, or with s.upsert when it is null; both forms use the
// same parameter order. The caller holds the transaction. After a disable there is no statement
// left and it returns false.
bool upsert_pipeline_row(const PipelineCacheRow& row, sqlite3_stmt* statement) {
  PipelineDb& s = state();
  sqlite3_stmt* stmt = statement != nullptr ? statement : s.upsert;
  if (stmt == nullptr) return false;
  const char* failure = nullptr;
  // The step at the end of the chain runs after all six binds have succeeded, so a partly bound
  // row is not written.
  if (sqlite3_bind_int(stmt, 1, row.type) != SQLITE_OK) {
    failure = "Failed to bind pipeline cache type: {}";
  } else if (sqlite3_bind_int64(stmt, 2, static_cast<sqlite3_int64>(row.id)) != SQLITE_OK) {
    failure = "Failed to bind pipeline cache hash: {}";
  } else if (sqlite3_bind_int(stmt, 3, static_cast<int>(row.config_version)) != SQLITE_OK) {
    failure = "Failed to bind pipeline cache config version: {}";
  } else if (sqlite3_bind_int(stmt, 4, static_cast<int>(row.config.size())) != SQLITE_OK) {
    failure = "Failed to bind pipeline cache config size: {}";
  } else if (sqlite3_bind_blob(stmt, 5, row.config.data(), static_cast<int>(row.config.size()),
                               SQLITE_TRANSIENT) != SQLITE_OK) {
    failure = "Failed to bind pipeline cache config blob: {}";
  } else if (sqlite3_bind_int64(stmt, 6, row.first_frame) != SQLITE_OK) {
    failure = "Failed to bind pipeline cache first-frame-used: {}";
  } else if (sqlite3_step(stmt) != SQLITE_DONE) {
    failure = "Failed to upsert pipeline cache row: {}";
  }
  // The message is taken before the reset and the clearing, which are further calls on the same
  // statement.
  if (failure != nullptr) log_report(kLog, LogLevel::Error, fmt::runtime(failure), sqlite3_errmsg(s.db));
  // Done on failure as well, so the next row starts from a clean statement.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return failure == nullptr;
}

void delete_pipeline_rows(ShaderType type, std::span<const uint64_t> ids) {
  PipelineDb& s = state();
  // The load also gets here after it disabled the database, when db is null.
  if (ids.empty() || s.db == nullptr) return;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(s.db, kDeleteRow, -1, &stmt, nullptr) != SQLITE_OK) {
    log_report(kLog, LogLevel::Warning, "Failed to prepare pipeline cache delete: {}", sqlite3_errmsg(s.db));
    sqlite3_finalize(stmt);
    return;
  }
  {
    SqliteTransaction transaction(s.db, kLog);
    for (const uint64_t id : ids) {
      sqlite3_bind_int(stmt, 1, static_cast<int>(type));
      sqlite3_bind_int64(stmt, 2, static_cast<sqlite3_int64>(id));
      sqlite3_step(stmt);
      // SQLite rejects a bind on a statement that was stepped and not reset, so this has to come
      // before the next id.
      sqlite3_reset(stmt);
    }
    transaction.commit();
  }
  sqlite3_finalize(stmt);
  log_topic("pipelines", "dropped %zu cached pipelines that can no longer be used", ids.size());
}

// Called for new or earlier-used pipelines. With the database off the row is dropped without a
// message, which costs the next run a prebuilt pipeline and this run nothing.
void enqueue_pipeline_row(PipelineCacheRow row) {
  PipelineDb& s = state();
  if (s.disabled.load() || !s.open.load()) return;
  {
    std::lock_guard lock(s.writer_mutex);
    s.rows.push_back(std::move(row));
  }
  // Signalled after the lock is released, so the writer does not wake up just to wait for the
  // mutex.
  s.writer_signal.notify_one();
}

// The start-up entry: clears the state of an earlier run, opens, prunes, loads each type, replaces
// a damaged file and starts the writer last. Creation functions and hooks must be set before it.
// Returns the number of records handed over.
uint64_t load_pipeline_cache() {
  PipelineDb& s = state();
  s.disabled.store(false);
  s.damaged = false;
  {
    std::lock_guard lock(s.writer_mutex);
    s.writer_stop = false;
  }
  // Comes before the file is read, so a builder thread can work on the first records while later
  // ones are still loading, and the reported time includes the read.
  begin_pipeline_start_batch();
  if (!open_pipeline_cache_db()) {
    // Closes the batch with a count of 0, so no start report is made.
    set_pipeline_start_batch(0, false);
    return 0;
  }
  static constexpr const char* kPruneFailures[] = {
      "Failed to prune clear pipeline cache rows: {}",
      "Failed to prune GX pipeline cache rows: {}",
      "Failed to prune RmlUi pipeline cache rows: {}",
      "Failed to prune GXCore pipeline cache rows: {}",
  };
  for (uint32_t i = 0; i < std::size(kStoredTypes); ++i) {
    const StoredPipelineType& stored = kStoredTypes[i];
    if (!run_bound(s.db, kPrune, {static_cast<int64_t>(stored.type), static_cast<int64_t>(stored.version)})) {
      log_report(kLog, LogLevel::Error, fmt::runtime(kPruneFailures[i]), sqlite3_errmsg(s.db));
      disable_pipeline_cache_db();
      // The connection is gone after the disable, so the remaining types cannot be pruned.
      break;
    }
  }
  uint64_t count = 0;
  if (!s.disabled.load()) {
    // The loader's queue is first in, first out, so this order is also the build order between
    // types.
    for (const ShaderType type : {ShaderType::RmlUi, ShaderType::Clear, ShaderType::Gx, ShaderType::GxCore}) {
      count += load_pipeline_cache_entries(*stored_pipeline_type(type));
    }
  }
  if (s.damaged) {
    // The rows read so far were handed in; the file itself is not trusted
    // again. A new one starts from the seed.
    s.damaged = false;
    if (set_aside_damaged(pipeline_cache_db_path())) {
      s.disabled.store(false);
      open_pipeline_cache_db();
    }
  }
  // A count above 0 with the database disabled still wakes the builder but arms no start report.
  set_pipeline_start_batch(count, !s.disabled.load());
  if (!s.disabled.load() && open_pipeline_cache_db()) {
    std::lock_guard lock(s.writer_mutex);
    s.writer_stop = false;
    // Started after the last use of the connection on this thread. The joinable test avoids
    // assigning over a running thread, which would end the process.
    if (!s.writer.joinable()) s.writer = std::thread(pipeline_cache_writer);
  }
  return count;
}

// Called by shutdown_pipeline_cache after the builder thread is joined. It lets the writer finish
// its queue, joins it, then closes the connection and leaves the state ready for another load.
void shutdown_pipeline_cache_db() {
  PipelineDb& s = state();
  {
    std::lock_guard lock(s.writer_mutex);
    // Set under the mutex, so the writer cannot miss it between testing its condition and going to
    // sleep.
    s.writer_stop = true;
  }
  s.writer_signal.notify_all();
  if (s.writer.joinable()) s.writer.join();
  {
    std::lock_guard lock(s.writer_mutex);
    s.writer_stop = false;
    // Rows can remain when the writer stopped on a failure or was not started; they must not reach
    // a database opened later.
    s.rows.clear();
  }
  // Held for the duration of the close and cleared afterwards, so that the next open is not
  // refused.
  s.disabled.store(true);
  close_connection(s);
  s.disabled.store(false);
}

}  // namespace vantor::gfx
