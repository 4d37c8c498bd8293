// The GPU blob cache over SQLite: open with schema check and seed copy, the
// two-call load, the store, and the prune that runs at close.
#include "gfx/cache/gpu_cache.h"

#include "gfx/cache/pipeline_cache.h"
#include "gfx/cache/sqlite_util.h"
#include "gfx/log.h"
#include "gfx/renderer.h"

#include <sqlite3.h>
#include <xxhash.h>
#include <zstd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace vantor::gpu::cache {

using gfx::cache::exec;
using gfx::cache::run_bound;
using gfx::cache::SqliteTransaction;

namespace {

constexpr LogModule kLog{"vantor::gpu::cache"};
// Bound into the schema check, while kSchemaReset writes its version as a literal. The two numbers
// change together: with 3 here and 2 there, each open would miss its version row and empty the
// cache again.
constexpr int64_t kSchemaVersion = 2;

// Runs before the schema transaction, because SQLite cannot switch the journal mode inside one. In
// WAL mode, NORMAL may lose the last commits on a power cut but keeps the file consistent, which
// is enough for data that can be rebuilt.
constexpr const char* kPragmas = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";
constexpr const char* kSchemaTable = "CREATE TABLE IF NOT EXISTS vantor_schema(value INTEGER);";
constexpr const char* kSchemaCheck = "SELECT * FROM vantor_schema WHERE value = ?";
// Dropping vantor_seed along with the rows forgets which seeds were copied, so copy_seed fills the
// new table again in the same open.
constexpr const char* kSchemaReset =
    "DROP TABLE IF EXISTS cache;\n"
    "CREATE TABLE cache (\n"
    "  key BLOB PRIMARY KEY NOT NULL,\n"
    "  value BLOB NOT NULL,\n"
    "  size INTEGER NOT NULL,\n"
    "  compressed INTEGER NOT NULL\n"
    ");\n"
    "DELETE FROM vantor_schema;\n"
    "DROP TABLE IF EXISTS vantor_seed;\n"
    "INSERT INTO vantor_schema VALUES (2);";
// The prune keeps what recent runs used and what the seed brought; these
// tables remember both across runs and go with a schema reset.
constexpr const char* kUsageReset =
    "DROP TABLE IF EXISTS vantor_key_runs;\n"
    "DROP TABLE IF EXISTS vantor_seed_keys;\n"
    "DROP TABLE IF EXISTS vantor_runs;";
constexpr const char* kUsageTables =
    "CREATE TABLE IF NOT EXISTS vantor_key_runs(key BLOB PRIMARY KEY NOT NULL, run INTEGER NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS vantor_seed_keys(key BLOB PRIMARY KEY NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS vantor_runs(value INTEGER NOT NULL);";
constexpr const char* kRunRead = "SELECT value FROM vantor_runs";
constexpr const char* kRunClear = "DELETE FROM vantor_runs";
constexpr const char* kRunWrite = "INSERT INTO vantor_runs VALUES (?)";
constexpr const char* kSeedTable = "CREATE TABLE IF NOT EXISTS vantor_seed(id TEXT PRIMARY KEY);";
constexpr const char* kSeedDone = "SELECT 1 FROM vantor_seed WHERE id = ?";
constexpr const char* kSeedAttach = "ATTACH DATABASE ? AS seed";
constexpr const char* kSeedSchema = "SELECT 1 FROM seed.vantor_schema WHERE value = ?";
// IGNORE lets rows already in the cache win over the seed's rows with the same key.
constexpr const char* kSeedCopy =
    "INSERT OR IGNORE INTO cache SELECT key, value, size, compressed FROM seed.cache;";
// Takes every key of the seed, also those whose row was already in the cache, so the prune spares
// these too.
constexpr const char* kSeedKeys = "INSERT OR IGNORE INTO vantor_seed_keys SELECT key FROM seed.cache;";
constexpr const char* kSeedRecord = "INSERT OR IGNORE INTO vantor_seed VALUES (?);";
constexpr const char* kDetach = "DETACH DATABASE seed;";
constexpr const char* kLookup = "SELECT value, size, compressed FROM cache WHERE key = ?";
constexpr const char* kStore = "REPLACE INTO cache (key, value, size, compressed) VALUES (?, ?, ?, ?)";
// One row per key: a key used again only gets its run number raised, so duplicates in the used
// list do no harm.
constexpr const char* kKeyRun =
    "INSERT INTO vantor_key_runs (key, run) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET run = excluded.run";
constexpr const char* kRowCount = "SELECT COUNT(*) FROM cache";
// A row goes only when both tests fail: no use in a recent run and no seed key. The bound is
// exclusive: in run 10 with four runs kept it is 6, so rows last used in runs 7 to 10 stay.
constexpr const char* kPrune =
    "DELETE FROM cache WHERE NOT EXISTS (SELECT 1 FROM vantor_key_runs WHERE vantor_key_runs.key = cache.key "
    "AND "
    "vantor_key_runs.run > ?) AND NOT EXISTS (SELECT 1 FROM vantor_seed_keys WHERE vantor_seed_keys.key = "
    "cache.key)";
// Belongs after kPrune: it drops the run records whose cache row is gone, which keeps that table
// from growing without end.
constexpr const char* kPruneRuns =
    "DELETE FROM vantor_key_runs WHERE NOT EXISTS (SELECT 1 FROM cache WHERE cache.key = "
    "vantor_key_runs.key)";

using Key = std::array<uint8_t, 16>;

// The one connection and what belongs to it. It is opened by the first operation that needs it and
// closed only by close(), which also writes the used keys; without that call a run leaves no
// record of its use.
struct BlobCache {
  std::mutex mutex;  // serialises every operation and all fields below
  // Non-null between operations means fully opened: each failure in open_once closes the
  // connection and sets this back to null.
  sqlite3* db = nullptr;
  bool disabled = false;  // set when opening failed; never cleared
  sqlite3_stmt* lookup = nullptr;
  sqlite3_stmt* store = nullptr;
  // May hold a key many times, since each successful load or store appends one; kKeyRun folds them
  // together at close.
  std::vector<Key> used;  // keys loaded or stored in this run
  // Scratch output for zstd, reused by each store so that it is not allocated per blob. It only
  // grows until close() frees it.
  std::vector<uint8_t> compression;
  int64_t run = 0;  // this run's number, counted in the database
  bool prune_requested = false;
};

// Built on first use, so callers do not depend on the order in which static objects are
// initialised.
BlobCache& state() {
  static BlobCache instance;
  return instance;
}

// A hook that is set wins even when it is an empty string; only a null hook falls through to the
// config, and a null config gives "".
std::string folder_or_empty(const char* hook, const char* config) {
  if (hook != nullptr) return hook;
  return config != nullptr ? config : "";
}

// Statements go first, because sqlite3_close refuses a connection that still has some. SQLite
// ignores null in these calls, so this also serves a half-opened or already closed cache.
void close_connection(BlobCache& c) {
  sqlite3_finalize(c.lookup);
  sqlite3_finalize(c.store);
  c.lookup = nullptr;
  c.store = nullptr;
  sqlite3_close(c.db);
  c.db = nullptr;
}

// The first regular file wins: below the base folder, beside it, then below the working directory.
// The error_code overload makes an unreadable path count as absent instead of throwing.
std::string find_seed() {
  std::string base =
      folder_or_empty(gfx::pipeline_cache_hooks().base_path, renderer_state().config.base_path);
  if (!base.empty() && base.back() != '/') base += '/';
  for (const std::string& candidate : {base + "res/dawn_cache_seed.db", base + "../res/dawn_cache_seed.db",
                                       std::string("res/dawn_cache_seed.db")}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

// Identifies a seed by size and modification time, without reading it: 4096 bytes with time count
// 500 gives "4096:500". A replaced file gets a new id and is copied again. A failed query puts a
// fixed extreme value in its place.
std::string seed_id(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  const uint64_t size_value = ec ? UINT64_MAX : static_cast<uint64_t>(size);
  const auto time = std::filesystem::last_write_time(path, ec);
  const int64_t time_value = ec ? INT64_MIN : static_cast<int64_t>(time.time_since_epoch().count());
  return fmt::format("{}:{}", size_value, time_value);
}

// Runs after the schema transaction has ended, since SQLite does not allow a detach inside one.
// Trouble with the seed never fails the opening; the cache then simply works without those rows.
void copy_seed(BlobCache& c) {
  const std::string path = find_seed();
  if (path.empty()) return;
  const std::string id = seed_id(path);
  if (!exec(c.db, kSeedTable)) return;
  bool done = false;
  // Leaves both when the id is already recorded and when that cannot be found out.
  if (!run_bound(c.db, kSeedDone, {std::string_view(id)}, &done) || done) return;
  if (!run_bound(c.db, kSeedAttach, {std::string_view(path)})) {
    log_report(kLog, LogLevel::Warning, "Failed to open Dawn cache seed {}: {}", path, sqlite3_errmsg(c.db));
    return;
  }
  bool schema = false;
  // The version is checked before any row is copied, because kSeedCopy relies on the seed having
  // the same columns with the same meaning.
  const bool schema_read = run_bound(c.db, kSeedSchema, {kSchemaVersion}, &schema);
  if (schema_read && schema && exec(c.db, kSeedCopy)) {
    // Read before the next statement replaces the count. It covers rows really inserted, not those
    // skipped as duplicates.
    const int rows = sqlite3_changes(c.db);
    exec(c.db, kSeedKeys);
    log_report(kLog, LogLevel::Info, "Seeded Dawn cache from {} ({} rows)", path, rows);
    // Recorded last, so a copy cut short is tried again at the next open; the rows already there
    // are then ignored.
    run_bound(c.db, kSeedRecord, {std::string_view(id)});
  } else {
    log_report(kLog, LogLevel::Warning, "Dawn cache seed {} does not use schema {}", path, kSchemaVersion);
  }
  // Reached on success and on a schema mismatch alike, so the name "seed" does not stay attached.
  exec(c.db, kDetach);
}

// Damaged leads to one new try with a fresh file; InUse and Failed both turn the cache off and
// differ only in what is logged.
enum class OpenResult { Ok, Damaged, InUse, Failed };

OpenResult open_once(BlobCache& c, const std::string& path) {
  // Judged on the failing call's result code, before a rollback resets it.
  int code = SQLITE_OK;
  // Takes the error code before closing, since the connection holds it. Closing here also lets the
  // caller move a damaged file aside.
  auto fail = [&]() {
    if (code == SQLITE_OK && c.db != nullptr) code = sqlite3_errcode(c.db);
    close_connection(c);
    if (gfx::cache::is_busy_code(code)) return OpenResult::InUse;
    return gfx::cache::is_damage_code(code) ? OpenResult::Damaged : OpenResult::Failed;
  };
  auto busy = [&c]() { return c.db != nullptr && gfx::cache::is_busy_code(sqlite3_errcode(c.db)); };
  // SQLite usually hands back a connection even when opening fails; it carries the error text and
  // still has to be closed, which fail() does. It is null only when memory ran out.
  if (sqlite3_open(path.c_str(), &c.db) != SQLITE_OK) {
    log_report(kLog, LogLevel::Error, "Failed to open database: {}",
               c.db != nullptr ? sqlite3_errmsg(c.db) : "out of memory");
    return fail();
  }
  if (!exec(c.db, kPragmas)) {
    if (!busy()) log_report(kLog, LogLevel::Error, "Failed to set pragmas: {}", sqlite3_errmsg(c.db));
    return fail();
  }
  {
    // Version check, table reset and run number are committed together, so a failure halfway
    // leaves the old tables and the old number in place.
    SqliteTransaction transaction(c.db, kLog);
    if (!transaction.active()) {
      if (!busy()) {
        log_report(kLog, LogLevel::Error, "Failed to open schema check transaction");
        log_report(kLog, LogLevel::Error, "Failed to validate schema");
      }
      return fail();
    }
    bool found = false;
    const char* failure = nullptr;
    // The order matters: the version table must exist before it can be queried, and the usage
    // tables are created after a possible reset has dropped them. The first failing step ends the
    // chain and picks the message.
    if (!exec(c.db, kSchemaTable)) {
      failure = "Failed to create schema table: {}";
    } else if (!run_bound(c.db, kSchemaCheck, {kSchemaVersion}, &found)) {
      failure = "Failed to check schema table: {}";
    } else if (!found && !(exec(c.db, kSchemaReset) && exec(c.db, kUsageReset))) {
      failure = "Failed to update schema: {}";
    } else if (!exec(c.db, kUsageTables)) {
      failure = "Failed to update schema: {}";
    }
    // Stays 0 when the table has no row, so a new database starts with run 1; a stored 7 makes
    // this run 8.
    int64_t last_run = 0;
    if (failure == nullptr) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(c.db, kRunRead, -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW) {
        last_run = sqlite3_column_int64(stmt, 0);
      }
      sqlite3_finalize(stmt);
      c.run = last_run + 1;
      // Clearing before writing keeps the table at a single row, which the read above counts on.
      if (!exec(c.db, kRunClear) || !run_bound(c.db, kRunWrite, {c.run}))
        failure = "Failed to update schema: {}";
    }
    if (failure != nullptr) {
      code = sqlite3_errcode(c.db);
      log_report(kLog, LogLevel::Error, fmt::runtime(failure), sqlite3_errmsg(c.db));
      log_report(kLog, LogLevel::Error, "Failed to validate schema");
      transaction.rollback();
      return fail();
    }
    if (!transaction.commit()) {
      code = sqlite3_errcode(c.db);
      log_report(kLog, LogLevel::Error, "Failed to validate schema");
      transaction.rollback();
      return fail();
    }
  }
  copy_seed(c);
  // Prepared last because both statements need the cache table to exist. The flag tells SQLite
  // that they will be kept for a long time.
  if (sqlite3_prepare_v3(c.db, kLookup, -1, SQLITE_PREPARE_PERSISTENT, &c.lookup, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(c.db, kStore, -1, SQLITE_PREPARE_PERSISTENT, &c.store, nullptr) != SQLITE_OK) {
    log_report(kLog, LogLevel::Error, "Failed to prepare statement: {}", sqlite3_errmsg(c.db));
    return fail();
  }
  return OpenResult::Ok;
}

// The mutex must be held. A failed opening is remembered, so later loads and stores return at once
// instead of trying the file each time. After close() the next call opens again and counts as a
// new run.
bool ensure_open_locked(BlobCache& c) {
  if (c.disabled) return false;
  if (c.db != nullptr) return true;
  log_report(kLog, LogLevel::Debug, "SQLite version {}", sqlite3_libversion());
  // An empty folder leaves just the file name, which means the working directory.
  const std::string folder =
      folder_or_empty(gfx::pipeline_cache_hooks().cache_path, renderer_state().config.cache_path);
  const std::string path = (std::filesystem::path(folder) / "dawn_cache.db").string();
  log_report(kLog, LogLevel::Debug, "Using dawn cache at {}", path);
  OpenResult result = open_once(c, path);
  if (result == OpenResult::Damaged) {
    // A damaged file is moved aside (an earlier one stays) and the cache
    // starts anew.
    const std::string aside = gfx::cache::keep_damaged_database(path);
    if (!aside.empty()) {
      log_report(kLog, LogLevel::Warning, "Dawn cache {} was damaged; moved to {} and started anew", path,
                 aside);
      result = open_once(c, path);
    }
  }
  if (result == OpenResult::InUse) {
    log_report(kLog, LogLevel::Warning,
               "Dawn cache {} is in use by another program; the GPU cache is off for this run", path);
    c.disabled = true;
    return false;
  }
  if (result != OpenResult::Ok) {
    log_report(kLog, LogLevel::Error, "SQLite DB init failed");
    c.disabled = true;
    return false;
  }
  log_report(kLog, LogLevel::Debug, "SQLite cache init succeeded");
  return true;
}

// Only the presence of the variable counts; an empty value also makes it a timing run.
bool timing_run() { return std::getenv("VANTOR_GPU_TIME_LOG") != nullptr; }

// Records this run's keys and, when asked for, drops the rows no recent run
// used. Mutex held, connection open.
void record_and_prune(BlobCache& c) {
  // A run that touched no key says nothing about which blobs are still wanted, so neither use nor
  // prune is carried out.
  if (c.used.empty()) {
    if (c.prune_requested) {
      log_report(kLog, LogLevel::Warning, "Skipping Dawn cache prune because no cache keys were used");
    }
    return;
  }
  // A timing run still records its keys and only leaves out the deletion.
  const bool prune = c.prune_requested && !timing_run();
  int64_t count = 0;
  int removed = 0;
  {
    SqliteTransaction transaction(c.db, kLog);
    if (!transaction.active()) {
      log_report(kLog, LogLevel::Error, "Failed to open dawn cache prune transaction");
      return;
    }
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v3(c.db, kKeyRun, -1, 0, &insert, nullptr) != SQLITE_OK) {
      log_report(kLog, LogLevel::Error, "Failed to prepare dawn cache prune key insert: {}",
                 sqlite3_errmsg(c.db));
      sqlite3_finalize(insert);
      return;
    }
    // All keys are written before the prune below reads the table; otherwise rows used only in
    // this run would look old and be deleted.
    for (const Key& key : c.used) {
      if (sqlite3_bind_blob(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT) !=
              SQLITE_OK ||
          sqlite3_bind_int64(insert, 2, c.run) != SQLITE_OK) {
        log_report(kLog, LogLevel::Error, "Failed to bind dawn cache prune key: {}", sqlite3_errmsg(c.db));
        sqlite3_finalize(insert);
        return;
      }
      if (sqlite3_step(insert) != SQLITE_DONE) {
        log_report(kLog, LogLevel::Error, "Failed to insert dawn cache prune key: {}", sqlite3_errmsg(c.db));
        sqlite3_finalize(insert);
        return;
      }
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      sqlite3_reset(insert);
      sqlite3_clear_bindings(insert);
    }
    sqlite3_finalize(insert);
    if (prune) {
      sqlite3_stmt* stmt = nullptr;
      // Counted before the deletion, because the compaction test needs the share of the former
      // total.
      if (sqlite3_prepare_v3(c.db, kRowCount, -1, 0, &stmt, nullptr) != SQLITE_OK) {
        log_report(kLog, LogLevel::Error, "Failed to prepare statement '{}': {}", kRowCount,
                   sqlite3_errmsg(c.db));
        sqlite3_finalize(stmt);
        return;
      }
      if (sqlite3_step(stmt) != SQLITE_ROW) {
        log_report(kLog, LogLevel::Error, "Failed to execute statement '{}': {}", kRowCount,
                   sqlite3_errmsg(c.db));
        sqlite3_finalize(stmt);
        return;
      }
      count = sqlite3_column_int64(stmt, 0);
      sqlite3_finalize(stmt);
      if (!run_bound(c.db, kPrune, {c.run - kKeepRuns})) {
        log_report(kLog, LogLevel::Error, "Failed to prune dawn cache rows: {}", sqlite3_errmsg(c.db));
        return;
      }
      // Must be read before kPruneRuns runs, which would replace the count with its own.
      removed = sqlite3_changes(c.db);
      if (!exec(c.db, kPruneRuns)) {
        log_report(kLog, LogLevel::Error, "Failed to prune dawn cache rows: {}", sqlite3_errmsg(c.db));
        return;
      }
    }
    if (!transaction.commit()) return;
  }
  // The transaction has ended here, as VACUUM and the checkpoint need: neither can run inside one.
  if (!prune) return;
  if (removed == 0) {
    log_report(kLog, LogLevel::Debug, "Dawn cache prune completed; no stale entries found");
    return;
  }
  log_report(kLog, LogLevel::Info, "Pruned {} stale Dawn cache entries", removed);
  // Compaction only pays when at least a quarter of the rows went.
  if (count != 0 && static_cast<int64_t>(removed) * 100 >= count * 25) {
    if (!exec(c.db, "VACUUM;")) {
      log_report(kLog, LogLevel::Warning, "Failed to vacuum dawn cache after pruning: {}",
                 sqlite3_errmsg(c.db));
      return;
    }
  }
  // In WAL mode the compacted pages first land in the log, so the main file shrinks only with this
  // checkpoint, which also cuts the log to zero length.
  if (!exec(c.db, "PRAGMA wal_checkpoint(TRUNCATE);")) {
    log_report(kLog, LogLevel::Warning, "Failed to checkpoint dawn cache WAL: {}", sqlite3_errmsg(c.db));
  }
}

void note_used(BlobCache& c, const Key& key) { c.used.push_back(key); }

}  // namespace

// Shifting makes the byte order the same on every machine: a low half of 0x0102030405060708 gives
// out[0] = 0x08 and out[7] = 0x01. Any change here makes existing rows and seed rows unreachable.
void blob_key(const void* key, size_t key_size, uint8_t out[16]) {
  const XXH128_hash_t hash = XXH3_128bits_withSeed(key, key_size, 0);
  for (int i = 0; i < 8; ++i) {
    out[i] = static_cast<uint8_t>(hash.low64 >> (8 * i));
    out[8 + i] = static_cast<uint8_t>(hash.high64 >> (8 * i));
  }
}

bool decode_blob_value(std::span<const uint8_t> stored, int64_t size, bool compressed,
                       std::span<uint8_t> out) {
  // The sign is tested first, since a negative size would turn into a huge number in the cast.
  if (size < 0 || static_cast<uint64_t>(size) != out.size()) return false;
  if (compressed) {
    // zstd takes zero input bytes as zero frames and returns 0, which would pass as a valid result
    // for an empty output.
    if (stored.empty()) {
      log_report(kLog, LogLevel::Error, "zstd decompression error: {}", "empty frame");
      return false;
    }
    const size_t got = ZSTD_decompress(out.data(), out.size(), stored.data(), stored.size());
    if (ZSTD_isError(got)) {
      log_report(kLog, LogLevel::Error, "zstd decompression error: {}", ZSTD_getErrorName(got));
      return false;
    }
    // Catches a valid frame that is shorter than claimed; a longer one has already failed because
    // the output is too small.
    if (got != out.size()) {
      log_report(kLog, LogLevel::Error, "zstd decompression size mismatch: expected {}, got {}", out.size(),
                 got);
      return false;
    }
    return true;
  }
  if (stored.size() != out.size()) {
    // The size column is only a claim: the bytes must agree with it.
    if (stored.empty()) {
      log_report(kLog, LogLevel::Error, "Cache entry is missing raw value data");
    } else {
      log_report(kLog, LogLevel::Error, "Cache entry holds {} bytes but claims {}", stored.size(),
                 out.size());
    }
    return false;
  }
  // memcpy must not get a null pointer even for zero bytes, and an empty span may hold one.
  if (!out.empty()) std::memcpy(out.data(), stored.data(), out.size());
  return true;
}

// Takes the mutex and hands over to the locked variant. The mutex is not recursive, so code that
// already holds it calls ensure_open_locked directly.
bool ensure_open() {
  BlobCache& c = state();
  std::lock_guard lock(c.mutex);
  return ensure_open_locked(c);
}

size_t load(const void* key, size_t key_size, void* value, size_t value_size) {
  BlobCache& c = state();
  std::lock_guard lock(c.mutex);
  if (!ensure_open_locked(c)) return 0;
  // Nothing is written here, so there is no commit on any path.
  SqliteTransaction transaction(c.db, kLog, "BEGIN");
  if (!transaction.active()) {
    log_report(kLog, LogLevel::Error, "Failed to open load transaction");
    return 0;
  }
  Key hashed;
  blob_key(key, key_size, hashed.data());
  if (sqlite3_bind_blob(c.lookup, 1, hashed.data(), static_cast<int>(hashed.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
    log_report(kLog, LogLevel::Error, "SQLite operation failed: {}", sqlite3_errmsg(c.db));
  }
  size_t result = 0;
  const int rc = sqlite3_step(c.lookup);
  if (rc == SQLITE_ROW) {
    const int64_t size = sqlite3_column_int64(c.lookup, 1);
    const bool compressed = sqlite3_column_int(c.lookup, 2) != 0;
    // The pointer belongs to the statement and ends with its reset, so the row is decoded before
    // that. A zero-length blob comes back as null, which becomes an empty span.
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(c.lookup, 0));
    const int byte_count = sqlite3_column_bytes(c.lookup, 0);
    const std::span<const uint8_t> stored(bytes, bytes != nullptr ? static_cast<size_t>(byte_count) : 0);
    // For a readable row of 1000 bytes, a null buffer returns 1000, a buffer of 1000 is filled and
    // returns 1000, and a buffer of 500 is left untouched and also returns 1000.
    if (size < 0) {
      log_report(kLog, LogLevel::Error, "Cache entry claims a negative size");
    } else if (value != nullptr && value_size == static_cast<uint64_t>(size)) {
      if (decode_blob_value(stored, size, compressed, std::span(static_cast<uint8_t*>(value), value_size))) {
        result = value_size;
        // Only a value really handed over counts as use; asking for the size does not protect a
        // row from the prune.
        note_used(c, hashed);
      }
    } else if (!compressed && stored.size() != static_cast<uint64_t>(size)) {
      // Answering the size of a row that cannot be read back would only make
      // Dawn ask again with a buffer that is then refused.
      log_report(kLog, LogLevel::Error, "Cache entry holds {} bytes but claims {}", stored.size(), size);
    } else {
      result = static_cast<size_t>(size);
    }
  } else if (rc != SQLITE_DONE) {
    log_report(kLog, LogLevel::Error, "Looking up cache key failed: {}", sqlite3_errmsg(c.db));
  }
  // Ends the read and makes the statement ready for the next bind. Reset repeats an error of the
  // step before it, so a failed lookup is logged here too.
  if (sqlite3_reset(c.lookup) != SQLITE_OK) {
    log_report(kLog, LogLevel::Error, "SQLite operation failed: {}", sqlite3_errmsg(c.db));
  }
  return result;
}

// Callers get no result: a blob that cannot be stored is logged and just misses the cache next
// time.
void store(const void* key, size_t key_size, const void* value, size_t value_size) {
  BlobCache& c = state();
  std::lock_guard lock(c.mutex);
  if (!ensure_open_locked(c)) return;
  SqliteTransaction transaction(c.db, kLog);
  if (!transaction.active()) {
    log_report(kLog, LogLevel::Error, "Failed to open store transaction");
    return;
  }
  const size_t bound = ZSTD_compressBound(value_size);
  // Stands for "no compressed form"; it is never below value_size, so each zstd failure falls
  // through to storing the raw bytes.
  size_t compressed_size = SIZE_MAX;
  if (ZSTD_isError(bound)) {
    log_report(kLog, LogLevel::Error, "Failed to calculate ZSTD_compressBound: {}", ZSTD_getErrorName(bound));
  } else {
    if (c.compression.size() < bound) c.compression.resize(bound, 0);
    // Level 0 selects zstd's default level.
    compressed_size = ZSTD_compress(c.compression.data(), bound, value, value_size, 0);
    if (ZSTD_isError(compressed_size)) {
      log_report(kLog, LogLevel::Error, "ZSTD compression error: {}", ZSTD_getErrorName(compressed_size));
      compressed_size = SIZE_MAX;
    }
  }
  Key hashed;
  blob_key(key, key_size, hashed.data());
  bool bound_ok = sqlite3_bind_blob(c.store, 1, hashed.data(), 16, SQLITE_TRANSIENT) == SQLITE_OK;
  // Strictly smaller: 100 bytes that compress to 100 are stored raw, which spares the
  // decompression. An empty value always takes the raw path.
  if (compressed_size < value_size) {
    // The bind stands left of && so that it runs even after an earlier one failed. SQLITE_STATIC
    // makes SQLite read the scratch buffer in place, so it must not be resized before the binding
    // is released.
    bound_ok =
        sqlite3_bind_blob64(c.store, 2, c.compression.data(), compressed_size, SQLITE_STATIC) == SQLITE_OK &&
        bound_ok;
    bound_ok = sqlite3_bind_int(c.store, 4, 1) == SQLITE_OK && bound_ok;
  } else {
    // A zero-length blob must still be a blob, not NULL.
    static const uint8_t kEmpty = 0;
    bound_ok = sqlite3_bind_blob64(c.store, 2, value_size != 0 ? value : &kEmpty, value_size,
                                   SQLITE_TRANSIENT) == SQLITE_OK &&
               bound_ok;
    bound_ok = sqlite3_bind_int(c.store, 4, 0) == SQLITE_OK && bound_ok;
  }
  // Always the uncompressed size: 10000 bytes packed into 3000 store a 3000-byte value, size 10000
  // and flag 1. load answers Dawn's size question from it.
  bound_ok = sqlite3_bind_int64(c.store, 3, static_cast<sqlite3_int64>(value_size)) == SQLITE_OK && bound_ok;
  if (!bound_ok) log_report(kLog, LogLevel::Error, "SQLite operation failed: {}", sqlite3_errmsg(c.db));
  const int rc = sqlite3_step(c.store);
  sqlite3_reset(c.store);
  // Releases the statement's hold on the compression buffer.
  sqlite3_bind_null(c.store, 2);
  sqlite3_bind_null(c.store, 4);
  if (rc == SQLITE_DONE) {
    // Noted only after the commit, so the used list holds no key whose row was not written.
    if (transaction.commit()) note_used(c, hashed);
  } else {
    log_report(kLog, LogLevel::Error, "Failed to insert row: {}", sqlite3_errmsg(c.db));
  }
}

// Clears just the flag; the next operation then goes through the whole opening again.
void forget_failure() {
  BlobCache& c = state();
  std::lock_guard lock(c.mutex);
  c.disabled = false;
}

void prune() {
  if (timing_run()) {
    log_report(kLog, LogLevel::Info, "Skipping Dawn cache prune in a timing run (VANTOR_GPU_TIME_LOG)");
    return;
  }
  BlobCache& c = state();
  std::lock_guard lock(c.mutex);
  // Opens the database if needed, since close() prunes only over an open connection.
  if (!ensure_open_locked(c)) return;
  c.prune_requested = true;
}

void close() {
  BlobCache& c = state();
  std::lock_guard lock(c.mutex);
  // Comes first, as it needs the connection, the used keys and the prune request that are cleared
  // below.
  if (c.db != nullptr) record_and_prune(c);
  // Swapping with an empty vector gives the memory back; clear() would keep it.
  std::vector<uint8_t>().swap(c.compression);
  c.used.clear();
  c.prune_requested = false;
  close_connection(c);
}

}  // namespace vantor::gpu::cache
