// The pipeline cache database in a temporary folder: schema reset, version
// prunes, load order, invalid rows, the seed merge through the read-only file
// system, the writer and recovery from a damaged file.
#include "gfx/cache/pipeline_db.h"

#include "gfx/cache/seed_vfs.h"
#include "tests/gfx/cache/cache_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace vantor::gfx {
namespace {

using testing::exec_sql;
using testing::g_background;
using testing::g_frame;
using testing::insert_pipeline_row;
using testing::query_ints;

// Where a test's tag byte sits: the clear record's spare byte (its flag
// bytes are bools), byte 8 of the others.
constexpr size_t tag_offset(ShaderType type) { return type == ShaderType::Clear ? 11 : 8; }

// Which records the fake creators built, in order: (type, tag byte).
std::mutex g_built_mutex;
// Creators can run on the builder thread when g_background is set, so the lock guards both the
// push in fake_create and the copy made by built_records.
std::vector<std::pair<int, int>> g_built;

// A creator is handed just the record and not its type, so the type number is baked into the
// template argument. It also picks the tag offset: fake_create<0> reads byte 11, the others byte
// 8.
template <int Type>
wgpu::RenderPipeline fake_create(const void* record) {
  std::lock_guard lock(g_built_mutex);
  g_built.emplace_back(Type, static_cast<const uint8_t*>(record)[tag_offset(static_cast<ShaderType>(Type))]);
  // An empty handle is enough, because the tests judge a build by g_built and by the result of
  // lookup_pipeline, not by the pipeline itself.
  return {};
}

// GXCore records with 0xEE at byte 8 are no longer accepted.
bool gxcore_valid(const void* record) { return static_cast<const uint8_t*>(record)[8] != 0xEE; }

// Builds a record that differs between calls by its tag, and so gets its own id: zeros, then the
// type's current version in the first four bytes, then the sample count if the type stores one (a
// negative offset means none), then the tag.
std::vector<uint8_t> make_record(ShaderType type, uint8_t tag, uint32_t samples = 1) {
  const StoredPipelineType& stored = *stored_pipeline_type(type);
  std::vector<uint8_t> bytes(stored.size, 0);
  std::memcpy(bytes.data(), &stored.version, 4);
  if (stored.sample_count_offset >= 0) std::memcpy(bytes.data() + stored.sample_count_offset, &samples, 4);
  bytes[tag_offset(type)] = tag;
  return bytes;
}

// SQLite integers are signed 64-bit, so an id with its top bit set is stored as a negative number
// with the same bits.
int64_t row_hash(ShaderType type, const std::vector<uint8_t>& bytes) {
  return static_cast<int64_t>(pipeline_id(type, bytes));
}

// Inserts a row whose key, version column and blob agree with each other. Tests that need a bad
// row call insert_pipeline_row themselves and falsify one part.
void add_row(const std::filesystem::path& db, ShaderType type, uint8_t tag, int64_t first_frame,
             uint32_t samples = 1) {
  const auto bytes = make_record(type, tag, samples);
  // The version column is taken from the record's lowest byte, which holds the whole number for
  // little-endian versions below 256.
  insert_pipeline_row(db, static_cast<int>(type), row_hash(type, bytes), static_cast<int>(bytes[0]), bytes,
                      first_frame);
}

// Returns a copy, so the lock is released before the caller compares it.
std::vector<std::pair<int, int>> built_records() {
  std::lock_guard lock(g_built_mutex);
  return g_built;
}

// Stands in for the front end's record: blocking, stored as first needed at
// frame 0.
struct FakeRmlUiConfig {
  uint32_t version = 2;
  uint8_t body[32] = {};
};
// Four version bytes and 32 body bytes without padding, so body[4] is byte 8 of the record, where
// tag_offset looks.
static_assert(sizeof(FakeRmlUiConfig) == 36);

}  // namespace

// A specialisation has to stand in the namespace of its template, which is why the unnamed
// namespace is closed above and opened again below. It must also come before the first
// pipeline_ref call with this type.
template <>
struct PipelineRecordTraits<FakeRmlUiConfig> {
  static constexpr ShaderType kType = ShaderType::RmlUi;
  static constexpr PipelineRequestMode kMode = PipelineRequestMode::Blocking;
  static constexpr bool kFirstFrameZero = true;
  static constexpr bool kDrawWait = false;
};

namespace {

// One load_pipeline_cache and shutdown_pipeline_cache pair acts as one run of the program. The
// database file outlives the pair, so a test can edit it between runs through its own SQLite
// connection and then check what the next run makes of it.
class PipelineDbTest : public ::testing::Test {
 protected:
  // The globals outlive a test, so they are set back here. Creators are registered before a test
  // loads, since loaded rows are built through them.
  void SetUp() override {
    g_frame = 0;
    g_background = false;
    testing::g_msaa = 1;
    testing::g_start_batch_reports = 0;
    testing::install_hooks(folder_.str(), base_.str());
    reload_pipeline_settings();
    // The template number and the ShaderType must name the same type in these four calls, or the
    // expected (type, tag) pairs would no longer match.
    set_pipeline_creator(ShaderType::Clear, fake_create<0>, nullptr);
    set_pipeline_creator(ShaderType::Gx, fake_create<1>, nullptr);
    set_pipeline_creator(ShaderType::RmlUi, fake_create<2>, nullptr);
    set_pipeline_creator(ShaderType::GxCore, fake_create<3>, gxcore_valid);
    std::lock_guard lock(g_built_mutex);
    g_built.clear();
  }
  // Shutdown comes before the creators are cleared, so that no build still needs one. Many tests
  // have shut down already, which makes this a second call.
  void TearDown() override {
    shutdown_pipeline_cache();
    for (uint32_t t = 0; t < kShaderTypeCount; ++t)
      set_pipeline_creator(static_cast<ShaderType>(t), nullptr, nullptr);
  }
  std::filesystem::path db() const { return folder_.path() / "pipeline_cache.db"; }
  // A run that only creates the database.
  void make_empty_database() {
    // Lets the cache create its own schema, then closes it so that the test can insert rows.
    // g_built is emptied in case this run built something.
    load_pipeline_cache();
    shutdown_pipeline_cache();
    std::lock_guard lock(g_built_mutex);
    g_built.clear();
  }
  // Writes a seed with schema version 1 and no rows; the tests add those with the same helpers as
  // for the database. The key is (type, hash), so a pipeline can appear once per file.
  void write_seed(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    exec_sql(
        path,
        "CREATE TABLE vantor_schema(value INTEGER); INSERT INTO vantor_schema VALUES (1);"
        "CREATE TABLE pipeline_cache (type INTEGER NOT NULL, hash INTEGER NOT NULL, config_version INTEGER "
        "NOT NULL, config_size INTEGER NOT NULL, config BLOB NOT NULL, first_frame_used INTEGER NOT NULL, "
        "PRIMARY KEY (type, hash));");
  }

  // Holds the database, while base_ is where the seed is searched for. As members, both are
  // destroyed after TearDown, when the cache has closed its files.
  testing::TempFolder folder_;
  testing::TempFolder base_;
};

// Version 7 is not the expected 1, so the old table is replaced although its name is the same. The
// count of 0 shows that its row is gone, and the query for the index shows that the new schema is
// complete.
TEST_F(PipelineDbTest, ForeignSchemaIsResetToVersionOne) {
  exec_sql(db(),
           "CREATE TABLE vantor_schema(value INTEGER); INSERT INTO vantor_schema VALUES (7);"
           "CREATE TABLE pipeline_cache(x INTEGER); INSERT INTO pipeline_cache VALUES (1);");
  EXPECT_EQ(load_pipeline_cache(), 0u);
  shutdown_pipeline_cache();
  EXPECT_EQ(query_ints(db(), "SELECT value FROM vantor_schema"), std::vector<int64_t>{1});
  EXPECT_EQ(query_ints(db(), "SELECT COUNT(*) FROM pipeline_cache"), std::vector<int64_t>{0});
  EXPECT_EQ(
      query_ints(db(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'pipeline_cache_load_order_idx'"),
      std::vector<int64_t>{1});
}

// Rows go in out of order to show that loading sorts by first frame, then by insertion. Of seven
// rows four load: RmlUi at frame 0, Clear 10 and 20 at frame 10, Clear 30 at frame 30.
TEST_F(PipelineDbTest, OldVersionsArePrunedAndRowsLoadInFirstUseOrder) {
  make_empty_database();
  add_row(db(), ShaderType::Clear, 30, 30);
  add_row(db(), ShaderType::Clear, 10, 10);
  add_row(db(), ShaderType::Clear, 20, 10);  // same frame: insertion order
  add_row(db(), ShaderType::RmlUi, 5, 0);
  auto old_gx = make_record(ShaderType::Gx, 1);
  // Both Gx rows carry the same valid blob under made-up hashes, so the version column alone
  // decides their fate: 12 is deleted and 14 is kept.
  insert_pipeline_row(db(), 1, 111, 12, old_gx, 0);  // older version: deleted
  insert_pipeline_row(db(), 1, 222, 14, old_gx, 0);  // newer: stays, not loaded
  // Column says 2, the record itself says 1: skipped and kept.
  auto odd_clear = make_record(ShaderType::Clear, 40);
  // Byte 0 is the low byte of the record's version, which now disagrees with the 2 in the column.
  odd_clear[0] = 1;
  insert_pipeline_row(db(), 0, 333, 2, odd_clear, 0);

  EXPECT_EQ(load_pipeline_cache(), 4u);
  EXPECT_EQ(built_records(), (std::vector<std::pair<int, int>>{{2, 5}, {0, 10}, {0, 20}, {0, 30}}));
  shutdown_pipeline_cache();
  EXPECT_EQ(query_ints(db(), "SELECT hash FROM pipeline_cache WHERE type = 1"), std::vector<int64_t>{222});
  EXPECT_EQ(query_ints(db(), "SELECT COUNT(*) FROM pipeline_cache WHERE hash = 333"),
            std::vector<int64_t>{1});
}

// Three rows with three outcomes: the validator refuses 0xEE and its row is deleted, the 4-sample
// row does not match the current setting of 1 and stays unbuilt, and the last one loads. Two rows
// therefore remain.
TEST_F(PipelineDbTest, InvalidGxcoreRowsAreDeletedAndOtherSampleCountsKept) {
  make_empty_database();
  add_row(db(), ShaderType::GxCore, 0xEE, 0);
  add_row(db(), ShaderType::GxCore, 1, 0, /*samples=*/4);
  add_row(db(), ShaderType::GxCore, 2, 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_pipeline_cache(), 1u);
  const std::string err = ::testing::internal::GetCapturedStderr();
  shutdown_pipeline_cache();
  EXPECT_NE(err.find("[pipelines] dropped 1 cached pipelines that can no longer be used\n"),
            std::string::npos)
      << err;
  EXPECT_NE(
      err.find("[pipelines] 1 cached pipelines of type 3 left unbuilt: another anti-aliasing setting (1x "
               "now)\n"),
      std::string::npos)
      << err;
  EXPECT_EQ(query_ints(db(), "SELECT COUNT(*) FROM pipeline_cache"), std::vector<int64_t>{2});
}

TEST_F(PipelineDbTest, SeedIsMergedWithoutOverwritingCurrentRows) {
  const auto seed = base_.path() / "res" / "initial_pipeline_cache.db";
  write_seed(seed);
  add_row(seed, ShaderType::GxCore, 7, 3);                                       // merged
  insert_pipeline_row(seed, 7, 777, 0, {1, 2, 3}, 0);                            // merged, never loaded
  insert_pipeline_row(seed, 0, 1, 2, make_record(ShaderType::Clear, 1), -5);     // skipped: frame
  // The last argument overrides the stored config_size, so 99 contradicts the real length of the
  // blob.
  insert_pipeline_row(seed, 0, 2, 2, make_record(ShaderType::Clear, 2), 0, 99);  // skipped: size
  // The same pipeline in the database keeps its own first frame.
  make_empty_database();
  add_row(db(), ShaderType::GxCore, 8, 1);
  // The tag equals that of the row above, so the bytes and the key are equal too; just the first
  // frames differ, 1 against 50.
  add_row(seed, ShaderType::GxCore, 8, 50);

  ::testing::internal::CaptureStderr();
  // Two pipelines load, GxCore 7 and 8. The message counts 3 merged rows because it includes type
  // 7, which is never built, and GxCore 8, which the database already had.
  EXPECT_EQ(load_pipeline_cache(), 2u);
  const std::string err = ::testing::internal::GetCapturedStderr();
  shutdown_pipeline_cache();
  EXPECT_NE(err.find("[pipelines] seeded from '" + seed.string() +
                     "' (3 rows merged, 2 skipped: other versions or bad)\n"),
            std::string::npos)
      << err;
  // GxCore 8 keeps its 1 instead of taking the seed's 50, and GxCore 7 brings its 3 along.
  EXPECT_EQ(query_ints(
                db(), "SELECT first_frame_used FROM pipeline_cache WHERE type = 3 ORDER BY first_frame_used"),
            (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(query_ints(db(), "SELECT COUNT(*) FROM pipeline_cache WHERE type = 7"), std::vector<int64_t>{1});
}

TEST_F(PipelineDbTest, SeedFileSystemRefusesWrites) {
  const auto seed = base_.path() / "seed.db";
  write_seed(seed);
  // SQLite looks a file system up by name when it opens a file, so registration has to come first.
  ASSERT_TRUE(cache::register_seed_vfs());
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open_v2(seed.string().c_str(), &conn, SQLITE_OPEN_READONLY, cache::kSeedVfsName),
            SQLITE_OK);
  EXPECT_EQ(query_ints(seed, "SELECT value FROM vantor_schema"), std::vector<int64_t>{1});
  const int rc = sqlite3_exec(conn, "INSERT INTO vantor_schema VALUES (2)", nullptr, nullptr, nullptr);
  // The low byte is the primary result code. An extended code such as 776 still gives 8,
  // SQLITE_READONLY.
  EXPECT_EQ(rc & 0xff, SQLITE_READONLY);
  sqlite3_close(conn);
  conn = nullptr;
  EXPECT_EQ(sqlite3_open_v2(seed.string().c_str(), &conn, SQLITE_OPEN_READWRITE, cache::kSeedVfsName),
            SQLITE_CANTOPEN);
  // SQLite usually hands out a connection even when opening fails, and it must be closed; closing
  // null does nothing.
  sqlite3_close(conn);
  EXPECT_EQ(query_ints(seed, "SELECT value FROM vantor_schema"), std::vector<int64_t>{1});
}

// The path under res wins once a file exists there; before that the plain path is returned,
// whether or not there is a file. The content "x" shows that the search does not look inside, and
// the base ending in a slash must not give a double one.
TEST_F(PipelineDbTest, SeedPathSearch) {
  EXPECT_EQ(seed_pipeline_cache_path(""), "initial_pipeline_cache.db");
  const std::string base = base_.str();
  EXPECT_EQ(seed_pipeline_cache_path(base), base + "/initial_pipeline_cache.db");
  std::filesystem::create_directories(base_.path() / "res");
  std::ofstream(base_.path() / "res" / "initial_pipeline_cache.db") << "x";
  EXPECT_EQ(seed_pipeline_cache_path(base + "/"), base + "/res/initial_pipeline_cache.db");
}

// Shutdown follows straight after the last enqueue, so it has to flush the queue. 201 rows are
// queued for 200 pipelines.
TEST_F(PipelineDbTest, RowsQueuedBeforeShutdownAreWritten) {
  load_pipeline_cache();
  for (uint8_t tag = 0; tag < 200; ++tag) {
    PipelineCacheRow row;
    row.type = 0;
    row.config = make_record(ShaderType::Clear, tag);
    row.id = pipeline_id(ShaderType::Clear, row.config);
    row.config_version = 2;
    // Frames fall from 900 to 701, so the minimum of 3 can come only from the repeated row.
    row.first_frame = 900 - tag;
    // Passes a copy, as the row is still needed for the repeat at tag 5.
    enqueue_pipeline_row(row);
    if (tag == 5) {
      row.first_frame = 3;  // the same pipeline again, seen earlier
      enqueue_pipeline_row(std::move(row));
    }
  }
  shutdown_pipeline_cache();
  EXPECT_EQ(query_ints(db(), "SELECT COUNT(*) FROM pipeline_cache"), std::vector<int64_t>{200});
  EXPECT_EQ(query_ints(db(), "SELECT MIN(first_frame_used) FROM pipeline_cache"), std::vector<int64_t>{3});
}

TEST_F(PipelineDbTest, FirstFrameMovesEarlierAndRequestsReachTheDatabase) {
  make_empty_database();
  add_row(db(), ShaderType::Clear, 1, 500);
  load_pipeline_cache();
  clear::PipelineConfig config;
  config.colour_write = true;
  config.depth_write = false;
  auto bytes = make_record(ShaderType::Clear, 1);
  // Replaces the whole config with the bytes of the stored row, so the request below has the same
  // id as that row.
  std::memcpy(&config, bytes.data(), sizeof(config));
  g_frame = 100;
  // Frame 100 is earlier than the stored 500, so the row moves to 100.
  pipeline_ref(config);
  g_frame = 600;
  config.depth_write = true;
  pipeline_ref(config);  // a new one
  config.depth_write = false;
  pipeline_ref(config);  // later than 100: no row
  shutdown_pipeline_cache();
  EXPECT_EQ(query_ints(db(), "SELECT first_frame_used FROM pipeline_cache ORDER BY first_frame_used"),
            (std::vector<int64_t>{100, 600}));
}

TEST_F(PipelineDbTest, BlockingRecordsAreBuiltBeforeReturningAndStoredAtFrameZero) {
  // With background building on, a lookup straight after the request succeeds only if the request
  // itself waited for the build.
  g_background = true;
  load_pipeline_cache();
  g_frame = 50;
  FakeRmlUiConfig config;
  // The version takes the first four bytes, so body[4] is byte 8 of the record, the tag that
  // fake_create reports.
  config.body[8 - 4] = 0x33;
  wgpu::RenderPipeline out;
  EXPECT_TRUE(lookup_pipeline(pipeline_ref(config), out));
  // With synchronous pipelines every request waits for its build.
  setenv("VANTOR_SYNC_PIPELINES", "", 1);
  reload_pipeline_settings();
  auto bytes = make_record(ShaderType::Clear, 4);
  clear::PipelineConfig clear_config;
  std::memcpy(&clear_config, bytes.data(), sizeof(clear_config));
  EXPECT_TRUE(lookup_pipeline(pipeline_ref(clear_config), out));
  // The environment belongs to the whole process, so it is restored and read again before later
  // tests run.
  unsetenv("VANTOR_SYNC_PIPELINES");
  reload_pipeline_settings();
  shutdown_pipeline_cache();
  EXPECT_EQ(built_records(), (std::vector<std::pair<int, int>>{{2, 0x33}, {0, 4}}));
  // Ordered by type, Clear comes first with the real frame 50, then RmlUi with 0, although it was
  // also requested at frame 50.
  EXPECT_EQ(query_ints(db(), "SELECT first_frame_used FROM pipeline_cache ORDER BY type"),
            (std::vector<int64_t>{50, 0}));
}

TEST_F(PipelineDbTest, SecondRunReportsTheStartBatchOnce) {
  g_background = true;
  load_pipeline_cache();
  for (uint8_t tag = 0; tag < 3; ++tag) {
    auto bytes = make_record(ShaderType::Clear, tag);
    clear::PipelineConfig config;
    std::memcpy(&config, bytes.data(), sizeof(config));
    pipeline_ref(config);
  }
  shutdown_pipeline_cache();

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_pipeline_cache(), 3u);
  // Waits for the builder thread, but gives up after 2000 sleeps of 1 ms so that a stuck build
  // cannot hang the test.
  for (int i = 0; i < 2000 && pipeline_build_progress()->pending.load() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A later request that queues and builds does not report again.
  auto bytes = make_record(ShaderType::Clear, 9);
  clear::PipelineConfig config;
  std::memcpy(&config, bytes.data(), sizeof(config));
  pipeline_ref(config);
  shutdown_pipeline_cache();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string line = "[pipelines] 3 cached pipelines built at start in ";
  ASSERT_NE(err.find(line), std::string::npos) << err;
  // Searches again from one character past the first match, so a second report would be found.
  EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << err;
  // The counter runs over both runs, so the first one, which had nothing to load, must not have
  // reported either.
  EXPECT_EQ(testing::g_start_batch_reports.load(), 1);
}

TEST_F(PipelineDbTest, DamagedDatabaseIsSetAsideAndRebuilt) {
  // The bytes lack SQLite's file header, so the file is not a database at all. The temporary
  // stream closes at the end of the statement, which puts them on disk before the load.
  std::ofstream(db(), std::ios::binary) << std::string(8192, '\x5a');
  load_pipeline_cache();
  EXPECT_FALSE(pipeline_cache_db_disabled());
  PipelineCacheRow row;
  row.config = make_record(ShaderType::Clear, 1);
  row.id = pipeline_id(ShaderType::Clear, row.config);
  row.config_version = 2;
  enqueue_pipeline_row(std::move(row));
  shutdown_pipeline_cache();
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "pipeline_cache.db.damaged"));
  EXPECT_EQ(query_ints(db(), "SELECT COUNT(*) FROM pipeline_cache"), std::vector<int64_t>{1});
}

// A second damaged file is kept beside the first, never over it.
TEST_F(PipelineDbTest, ASecondDamagedDatabaseKeepsTheEarlierCopy) {
  // The second round overwrites the fresh database made by the first, so its damaged file meets a
  // name that is already taken. The fill byte later tells which copy is which.
  for (const char fill : {'\x5a', '\x6b'}) {
    std::ofstream(db(), std::ios::binary) << std::string(8192, fill);
    ::testing::internal::CaptureStderr();
    load_pipeline_cache();
    shutdown_pipeline_cache();
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string aside = db().string() + (fill == '\x5a' ? ".damaged" : ".damaged.2");
    EXPECT_NE(said.find("was damaged; moved to " + aside + " and started anew"), std::string::npos) << said;
  }
  std::ifstream first(folder_.path() / "pipeline_cache.db.damaged", std::ios::binary);
  EXPECT_EQ(first.get(), 0x5a);
  std::ifstream second(folder_.path() / "pipeline_cache.db.damaged.2", std::ios::binary);
  EXPECT_EQ(second.get(), 0x6b);
}

// A matching version means the reset for foreign schemas does not apply; the two-column table is
// treated like a damaged file and moved away.
TEST_F(PipelineDbTest, TablesOfAnotherShapeAreSetAside) {
  // The right version row, but a table the statements cannot use.
  exec_sql(db(),
           "CREATE TABLE vantor_schema(value INTEGER); INSERT INTO vantor_schema VALUES (1);"
           "CREATE TABLE pipeline_cache(type INTEGER, hash INTEGER);");
  load_pipeline_cache();
  EXPECT_FALSE(pipeline_cache_db_disabled());
  shutdown_pipeline_cache();
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "pipeline_cache.db.damaged"));
  EXPECT_EQ(query_ints(db(), "SELECT COUNT(*) FROM pipeline_cache"), std::vector<int64_t>{0});
}

TEST_F(PipelineDbTest, DamagedPagesFoundWhileLoadingStartANewFile) {
  make_empty_database();
  for (int tag = 0; tag < 40; ++tag) add_row(db(), ShaderType::Gx, static_cast<uint8_t>(tag), tag);
  // Moves what is still in the write-ahead log into the main file and empties the log, so the wipe
  // below hits the sole copy of the rows.
  exec_sql(db(), "PRAGMA wal_checkpoint(TRUNCATE);");
  const auto size = std::filesystem::file_size(db());
  ASSERT_GT(size, 3u * 4096u);
  {
    // Wipe the table's pages but keep the header and the schema page.
    std::fstream file(db(), std::ios::in | std::ios::out | std::ios::binary);
    // Opening for both reading and writing keeps the existing content. The junk starts at byte
    // 8192 and runs to the old end, so the first two 4096-byte pages and the file size stay as
    // they were.
    file.seekp(2 * 4096);
    const std::string junk(size - 2 * 4096, '\xa5');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  load_pipeline_cache();
  EXPECT_FALSE(pipeline_cache_db_disabled());
  auto bytes = make_record(ShaderType::Clear, 3);
  clear::PipelineConfig config;
  std::memcpy(&config, bytes.data(), sizeof(config));
  pipeline_ref(config);
  shutdown_pipeline_cache();
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "pipeline_cache.db.damaged"));
  // A single row of type 0 means that none of the 40 Gx rows came across and that the new file
  // accepted the request made after recovery.
  EXPECT_EQ(query_ints(db(), "SELECT type FROM pipeline_cache"), std::vector<int64_t>{0});
}

TEST_F(PipelineDbTest, LockedDatabaseLeavesPipelinesBuildingButUnremembered) {
  make_empty_database();
  add_row(db(), ShaderType::Clear, 1, 0);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db().string().c_str(), &holder), SQLITE_OK);
  // In write-ahead mode BEGIN EXCLUSIVE alone still admits readers; the locking mode keeps them
  // out as well.
  ASSERT_EQ(
      sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
      SQLITE_OK);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_pipeline_cache(), 0u);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Pipeline cache database " + db().string() +
                      " is in use by another program; the pipeline cache is off for this run"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("Failed to"), std::string::npos) << said;
  EXPECT_TRUE(pipeline_cache_db_disabled());
  auto bytes = make_record(ShaderType::Clear, 2);
  clear::PipelineConfig config;
  std::memcpy(&config, bytes.data(), sizeof(config));
  wgpu::RenderPipeline out;
  // The database is off, but the request is still built and can be looked up.
  EXPECT_TRUE(lookup_pipeline(pipeline_ref(config), out));
  shutdown_pipeline_cache();
  // The lock is held until the cache has shut down, so it covers the whole run. A lock is not
  // damage, so the file must stay in place.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_TRUE(std::filesystem::exists(db()));
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "pipeline_cache.db.damaged"));
}

// A writer of another program holding its transaction: the schema check
// cannot begin, which is said as what it is.
TEST_F(PipelineDbTest, ADatabaseAnotherWriterHoldsIsInUseNotFailed) {
  make_empty_database();
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db().string().c_str(), &holder), SQLITE_OK);
  // Takes the write lock but lets readers in, so the cache is stopped at its schema transaction
  // and not at its first read.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  ::testing::internal::CaptureStderr();
  load_pipeline_cache();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("is in use by another program; the pipeline cache is off for this run"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("schema transaction"), std::string::npos) << said;
  EXPECT_TRUE(pipeline_cache_db_disabled());
  shutdown_pipeline_cache();
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "pipeline_cache.db.damaged"));
}

}  // namespace
}  // namespace vantor::gfx
