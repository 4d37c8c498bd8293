// The GPU blob cache in a temporary folder: the two-call load, raw and zstd
// storage, rows whose size lies, the seed copy and the prune at close.
#include "gfx/cache/gpu_cache.h"

#include "tests/gfx/cache/cache_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <xxhash.h>
#include <zstd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace vantor::gpu::cache {
namespace {

using gfx::testing::exec_sql;
using gfx::testing::query_ints;

// Stores blobs through the cache's own calls and reads them back, while a second SQLite connection
// plants bad rows or counts what the database holds. The first store or load opens the cache on
// demand, so a test can begin with put. A run lasts from that opening to close, and what prune was
// asked for is checked only after a close. Because the folders come from hooks, the cache has to
// be closed before they are pointed elsewhere or the file is changed from outside.
std::vector<uint8_t> compressible(size_t n) {
  std::vector<uint8_t> bytes(n);
  // A seven-byte cycle gives zstd repeats to shrink. The same n gives the same bytes, so a test
  // can build the expected value again instead of keeping it.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i % 7);
  return bytes;
}

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  // The fixed seed makes the bytes the same on each run. They hold no pattern, so zstd cannot make
  // them smaller and the raw branch is taken.
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

void put(const std::string& key, const std::vector<uint8_t>& value) {
  store(key.data(), key.size(), value.data(), value.size());
}

// Dawn's two calls: the size, then the bytes.
std::vector<uint8_t> get(const std::string& key) {
  const size_t size = load(key.data(), key.size(), nullptr, 0);
  std::vector<uint8_t> value(size);
  // A size of 0 ends here, so a miss and a stored empty value both come back as an empty vector.
  // The second call must repeat the first one's size, or the value counts as missing.
  if (size == 0 || load(key.data(), key.size(), value.data(), value.size()) != size) return {};
  return value;
}

// Plants a row past store, so that size and compressed can contradict the bytes. The table has to
// exist already. A failed ASSERT leaves only this helper, and the calling test goes on.
void write_row(const std::filesystem::path& db, const std::string& key, const std::vector<uint8_t>& value,
               int64_t size, int compressed) {
  uint8_t hashed[16];
  // The same hash the cache looks rows up by; without it load would never reach the planted row.
  blob_key(key.data(), key.size(), hashed);
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(db.string().c_str(), &conn), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(conn, "REPLACE INTO cache VALUES (?, ?, ?, ?)", -1, &stmt, nullptr),
            SQLITE_OK);
  // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it take its own copy of the bytes.
  sqlite3_bind_blob(stmt, 1, hashed, 16, SQLITE_TRANSIENT);
  sqlite3_bind_blob(stmt, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(stmt, 3, size);
  sqlite3_bind_int(stmt, 4, compressed);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  // The statement goes first: sqlite3_close refuses a connection that still has one open.
  sqlite3_finalize(stmt);
  sqlite3_close(conn);
}

class BlobCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx::testing::install_hooks(folder_.str(), base_.str());
    // A value inherited from the shell would turn each test into a timing run, in which nothing is
    // pruned.
    unsetenv("VANTOR_GPU_TIME_LOG");
  }
  // Runs before folder_ and base_ are destroyed, so the database is closed while its folder
  // objects still exist.
  void TearDown() override { close(); }
  std::filesystem::path db() const { return folder_.path() / "dawn_cache.db"; }
  // Ends one run and starts the next.
  void next_run() {
    close();
    ASSERT_TRUE(ensure_open());
  }
  // A seed database holding one blob, at <base>/res/dawn_cache_seed.db.
  void make_seed(const std::string& key, const std::vector<uint8_t>& value) {
    // The seed is made by the cache itself, in a scratch folder, so it has the real schema and
    // keys. Call this with the cache closed, since put must open the scratch database and not go
    // on with the one in folder_.
    const auto scratch = base_.path() / "scratch";
    std::filesystem::create_directories(scratch);
    std::filesystem::create_directories(base_.path() / "res");
    // The base folder "none" is never created, so the scratch database finds no seed of its own to
    // copy.
    gfx::testing::install_hooks(scratch.string(), (base_.path() / "none").string());
    put(key, value);
    close();
    // Only after close is the file complete enough to move. Moving it also empties scratch, so a
    // second seed holds just its own blob and takes the first one's place under res.
    std::filesystem::rename(scratch / "dawn_cache.db", base_.path() / "res" / "dawn_cache_seed.db");
    gfx::testing::install_hooks(folder_.str(), base_.str());
  }
  std::vector<int64_t> compressed_flags() {
    // Ends the run first, so that the query sees finished writes.
    close();
    return query_ints(db(), "SELECT compressed FROM cache ORDER BY size");
  }

  gfx::testing::TempFolder folder_;
  gfx::testing::TempFolder base_;
};

TEST_F(BlobCacheTest, KeyIsXxh3OfDawnsKeyLowHalfFirst) {
  uint8_t key[16];
  blob_key("abc", 3, key);
  const XXH128_hash_t hash = XXH3_128bits_withSeed("abc", 3, 0);
  uint64_t low = 0;
  uint64_t high = 0;
  // Rebuilds both halves from little-endian bytes: the loop starts at the top byte, key[7] and
  // key[15], and shifts it up, so key[0] ends as the lowest byte of low.
  for (int i = 7; i >= 0; --i) {
    low = (low << 8) | key[i];
    high = (high << 8) | key[8 + i];
  }
  EXPECT_EQ(low, hash.low64);
  EXPECT_EQ(high, hash.high64);
}

TEST_F(BlobCacheTest, TwoCallLoadAndBufferOfAnotherSize) {
  const auto value = compressible(4000);
  put("shader", value);
  EXPECT_EQ(load("shader", 6, nullptr, 0), 4000u);
  // The 0xAA fill shows any write: a buffer of 10 bytes for a 4000-byte blob must stay as it was,
  // while the call still returns 4000.
  std::vector<uint8_t> small(10, 0xAA);
  EXPECT_EQ(load("shader", 6, small.data(), small.size()), 4000u);
  EXPECT_EQ(small, std::vector<uint8_t>(10, 0xAA));
  EXPECT_EQ(get("shader"), value);
  EXPECT_EQ(load("unknown", 7, nullptr, 0), 0u);
}

TEST_F(BlobCacheTest, ValuesAreCompressedOnlyWhenSmaller) {
  const auto packed = compressible(5000);
  const auto random = noise(3000, 1);
  put("packed", packed);
  put("random", random);
  put("empty", {});
  EXPECT_EQ(get("packed"), packed);
  EXPECT_EQ(get("random"), random);
  // Size 0 looks like a miss to the caller, yet the row exists: the flags below have three
  // entries.
  EXPECT_EQ(load("empty", 5, nullptr, 0), 0u);
  // Ordered by size: empty (raw), random (raw), packed (zstd).
  EXPECT_EQ(compressed_flags(), (std::vector<int64_t>{0, 0, 1}));
}

TEST_F(BlobCacheTest, RowsWhoseBytesDisagreeWithTheirSizeAreMisses) {
  // Opening once creates the tables that write_row needs; the close then leaves the file to its
  // connection.
  ASSERT_TRUE(ensure_open());
  close();
  write_row(db(), "short", std::vector<uint8_t>(10, 1), 100, 0);  // claims 100, holds 10
  const auto frame = compressible(64);
  std::vector<uint8_t> zstd(ZSTD_compressBound(frame.size()));
  // ZSTD_compress returns the bytes it wrote, and the resize cuts the worst-case buffer down to
  // that. Level 0 means zstd's default level.
  zstd.resize(ZSTD_compress(zstd.data(), zstd.size(), frame.data(), frame.size(), 0));
  write_row(db(), "wrong size", zstd, 65, 1);  // decodes to 64
  // Marked as compressed, but 0x42 repeated is no zstd frame, so decoding itself has to fail.
  write_row(db(), "garbage", std::vector<uint8_t>(20, 0x42), 20, 1);
  write_row(db(), "negative", std::vector<uint8_t>(4, 0), -4, 0);
  std::vector<uint8_t> buffer(100, 0);
  // For a raw row the lie shows at the size query already, as 10 stored bytes are not 100. The
  // compressed rows are asked for with a buffer, where the decoded length counts.
  EXPECT_EQ(load("short", 5, nullptr, 0), 0u);
  EXPECT_EQ(load("short", 5, buffer.data(), 100), 0u);
  EXPECT_EQ(load("wrong size", 10, buffer.data(), 65), 0u);
  EXPECT_EQ(load("garbage", 7, buffer.data(), 20), 0u);
  EXPECT_EQ(load("negative", 8, nullptr, 0), 0u);
  // Dawn stores the blob again and the row is whole once more.
  put("short", compressible(100));
  EXPECT_EQ(get("short"), compressible(100));
}

TEST_F(BlobCacheTest, DecodeTable) {
  const auto raw = compressible(32);
  std::vector<uint8_t> zstd(ZSTD_compressBound(raw.size()));
  zstd.resize(ZSTD_compress(zstd.data(), zstd.size(), raw.data(), raw.size(), 0));
  // Here size is what the row claims and out is the length of the caller's buffer; they differ
  // only in the last case.
  struct Case {
    const char* name;
    std::vector<uint8_t> stored;
    int64_t size;
    bool compressed;
    size_t out;
    bool ok;
  };
  // Claim, decoded length and buffer must all agree. The 32-byte frame therefore fails with a
  // claim of 31 and of 33. Zero bytes are a valid raw value but not a valid zstd frame.
  const Case cases[] = {
      {"raw", raw, 32, false, 32, true},
      {"raw, fewer bytes than claimed", std::vector<uint8_t>(raw.begin(), raw.begin() + 8), 32, false, 32,
       false},
      {"raw, more bytes than claimed", raw, 16, false, 16, false},
      {"raw, empty", {}, 0, false, 0, true},
      {"zstd", zstd, 32, true, 32, true},
      {"zstd, truncated", std::vector<uint8_t>(zstd.begin(), zstd.end() - 3), 32, true, 32, false},
      {"zstd, larger than claimed", zstd, 31, true, 31, false},
      {"zstd, smaller than claimed", zstd, 33, true, 33, false},
      {"zstd, empty", {}, 0, true, 0, false},
      {"out buffer of another size", raw, 32, false, 31, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.out);
    EXPECT_EQ(decode_blob_value(c.stored, c.size, c.compressed, out), c.ok) << c.name;
  }
}

TEST_F(BlobCacheTest, ForeignSchemaIsRebuiltAndTheSeedCopiedAgain) {
  make_seed("from seed", compressible(300));
  EXPECT_EQ(get("from seed"), compressible(300));
  put("own", compressible(40));
  close();
  // Changes the stored schema number while the cache is closed; the next load opens it and meets a
  // number it does not accept.
  exec_sql(db(), "UPDATE vantor_schema SET value = 1");
  // The rebuild drops the cache's own blobs. The seed's blob returns because the record of its
  // copy went too, so the count below is 1 and not 2.
  EXPECT_EQ(load("own", 3, nullptr, 0), 0u);
  EXPECT_EQ(get("from seed"), compressible(300));
  close();
  EXPECT_EQ(query_ints(db(), "SELECT value FROM vantor_schema"), std::vector<int64_t>{2});
  EXPECT_EQ(query_ints(db(), "SELECT COUNT(*) FROM vantor_seed"), std::vector<int64_t>{1});
}

TEST_F(BlobCacheTest, SeedIsCopiedOncePerSeedFile) {
  make_seed("first", compressible(300));
  EXPECT_EQ(get("first").size(), 300u);
  // Opens again with the same seed file in place, which must not add a second record.
  next_run();
  close();
  EXPECT_EQ(query_ints(db(), "SELECT COUNT(*) FROM vantor_seed"), std::vector<int64_t>{1});
  // Another seed file (another size): copied in as well; rows already there
  // stay as they were.
  make_seed("second", compressible(500));
  EXPECT_EQ(get("second").size(), 500u);
  EXPECT_EQ(get("first").size(), 300u);
  close();
  EXPECT_EQ(query_ints(db(), "SELECT COUNT(*) FROM vantor_seed"), std::vector<int64_t>{2});
}

TEST_F(BlobCacheTest, PruneAtCloseKeepsSeedRowsLateBlobsAndRecentRuns) {
  make_seed("seeded", compressible(50));
  // Run 1 stores two blobs.
  put("a", compressible(10));
  put("b", compressible(20));
  // Run 2 uses only "a"; the start batch asks for the prune before a blob
  // that is first needed later in the run.
  next_run();
  // Loading is what marks "a" as used in this run; "b" is left alone.
  EXPECT_EQ(get("a").size(), 10u);
  prune();
  put("late", compressible(30));
  next_run();
  // Four rows: seeded, a, b and late. "late" was stored after the prune call and survives, as the
  // rows to drop are settled at close.
  EXPECT_EQ(query_ints(db(), "SELECT COUNT(*) FROM cache"), std::vector<int64_t>{4});
  // "b" was last used in run 1; it is kept while it is among the last four
  // runs, then dropped. The seed's row and the late blob stay.
  for (int run = 3; run <= 6; ++run) {
    // Each run uses "a" and "late" again, so only "b" grows old. When run 4 closes, the last four
    // runs are 1 to 4 and "b" stays; when run 5 closes they are 2 to 5, and the count falls from 4
    // to 3.
    EXPECT_EQ(get("a").size(), 10u);
    EXPECT_EQ(get("late").size(), 30u);
    prune();
    next_run();
    const int64_t expected = run < 5 ? 4 : 3;
    EXPECT_EQ(query_ints(db(), "SELECT COUNT(*) FROM cache"), std::vector<int64_t>{expected})
        << "run " << run;
  }
  EXPECT_EQ(load("b", 1, nullptr, 0), 0u);
  // Not loaded once since it was copied in, yet never dropped: seed rows do not age.
  EXPECT_EQ(get("seeded").size(), 50u);
}

TEST_F(BlobCacheTest, NoPruneInATimingRunOrWithoutUsedKeys) {
  put("a", compressible(10));
  next_run();
  prune();  // nothing used: nothing goes
  next_run();
  setenv("VANTOR_GPU_TIME_LOG", "1", 1);
  put("b", compressible(20));
  prune();
  // The variable must still be set here, because this close is the one that would prune.
  next_run();
  unsetenv("VANTOR_GPU_TIME_LOG");
  close();
  EXPECT_EQ(query_ints(db(), "SELECT COUNT(*) FROM cache"), std::vector<int64_t>{2});
}

TEST_F(BlobCacheTest, DamagedDatabaseIsSetAsideAndRebuilt) {
  // The bytes lack SQLite's file header. The temporary stream closes at the end of the statement,
  // so the file is complete before put opens it.
  std::ofstream(db(), std::ios::binary) << std::string(4096, '\x33');
  put("a", compressible(10));
  EXPECT_EQ(get("a"), compressible(10));
  close();
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "dawn_cache.db.damaged"));
}

// Each damaged file is kept; a later one never replaces an earlier copy.
TEST_F(BlobCacheTest, ASecondDamagedDatabaseKeepsTheEarlierCopy) {
  // Two fills tell the copies apart. The second pass overwrites the database that the first one
  // rebuilt.
  for (const char fill : {'\x33', '\x44'}) {
    std::ofstream(db(), std::ios::binary) << std::string(4096, fill);
    ::testing::internal::CaptureStderr();
    put("a", compressible(10));
    close();
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string aside = db().string() + (fill == '\x33' ? ".damaged" : ".damaged.2");
    EXPECT_NE(said.find("was damaged; moved to " + aside + " and started anew"), std::string::npos) << said;
  }
  std::ifstream first(folder_.path() / "dawn_cache.db.damaged", std::ios::binary);
  EXPECT_EQ(first.get(), 0x33);
  std::ifstream second(folder_.path() / "dawn_cache.db.damaged.2", std::ios::binary);
  EXPECT_EQ(second.get(), 0x44);
}

// Another program's writer holds the file: said as such, and the cache is off
// for the run with the file untouched.
TEST_F(BlobCacheTest, ADatabaseAnotherWriterHoldsIsInUseAndTheCacheOff) {
  ASSERT_TRUE(ensure_open());
  close();
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db().string().c_str(), &holder), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, without needing a write. The file was created
  // beforehand, so there is something to lock.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ensure_open());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Dawn cache " + db().string() +
                      " is in use by another program; the GPU cache is off for this run"),
            std::string::npos)
      << said;
  // SQLite's own wording about transactions must not reach the user beside the plain message.
  EXPECT_EQ(said.find("transaction"), std::string::npos) << said;
  EXPECT_EQ(get("a"), std::vector<uint8_t>{});
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  // A locked file must not be taken for a damaged one, or another program's database would be
  // moved away.
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "dawn_cache.db.damaged"));
}

}  // namespace
}  // namespace vantor::gpu::cache
