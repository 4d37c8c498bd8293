// The fuzzing entry points over their seed corpora and a few damaged inputs:
// none may crash, and a damaged database leaves a usable one behind.
#include "gfx/cache/fuzz_entries.h"

#include "gfx/cache/gpu_cache.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vantor::gfx::cache {
namespace {

// Keys are file names, so the seeds run in name order whatever order the directory lists them in.
// The null check must follow the EXPECT, which does not stop the function.
std::map<std::string, std::string> seeds(const char* corpus) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  EXPECT_NE(source, nullptr);
  std::map<std::string, std::string> out;
  if (source == nullptr) return out;
  const auto folder = std::filesystem::path(source) / ".." / ".." / ".." / "fuzz" / "corpus" / corpus;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    out[entry.path().filename().string()] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return out;
}

// The length is passed along, so NUL bytes inside the input reach the entry too.
int run(int (*entry)(const uint8_t*, size_t), const std::string& bytes) {
  return entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Builds a blob_value input: eight bytes of size, lowest first, one flag byte, then the value.
// row(258, 1, {7}) gives 2, 1, six zeros, 1, 7.
std::vector<uint8_t> row(int64_t size, uint8_t flag, std::vector<uint8_t> value) {
  std::vector<uint8_t> bytes(9);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(size) >> (8 * i));
  bytes[8] = flag;
  bytes.insert(bytes.end(), value.begin(), value.end());
  return bytes;
}

TEST(CacheFuzzEntries, BlobValueSeedsAndEdges) {
  const auto corpus = seeds("blob_value");
  // The lower bound keeps an emptied corpus from passing as a loop over nothing.
  EXPECT_GE(corpus.size(), 5u);
  for (const auto& [name, bytes] : corpus) EXPECT_EQ(run(blob_value_fuzz_one, bytes), 0) << name;
  // The hand-made frames are real zstd frames: they decode to their size.
  for (const char* name : {"zstd_raw_block", "zstd_rle_block"}) {
    ASSERT_TRUE(corpus.contains(name)) << name;
    const std::string& bytes = corpus.at(name);
    int64_t size = 0;
    // Reverses the layout of row(), from the highest byte down: 2, 1 and six zeros give 258. The
    // cast keeps bytes above 127 from being sign-extended over the rest.
    for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<uint8_t>(bytes[i]);
    std::vector<uint8_t> out(static_cast<size_t>(size));
    const auto* value = reinterpret_cast<const uint8_t*>(bytes.data()) + 9;
    EXPECT_TRUE(gpu::cache::decode_blob_value(std::span(value, bytes.size() - 9), size, true, out)) << name;
  }
  std::vector<uint8_t> raw(100, 7);
  // ZSTD_compressBound is the worst case, so the frame fits; the resize then cuts the buffer to
  // the bytes written.
  std::vector<uint8_t> frame(ZSTD_compressBound(raw.size()));
  frame.resize(ZSTD_compress(frame.data(), frame.size(), raw.data(), raw.size(), 0));
  // A valid frame with a far too large size, the lowest negative size on raw bytes, and three
  // bytes, too few for the nine-byte head.
  for (const auto& input : {row(INT64_MAX, 1, frame), row(INT64_MIN, 0, raw), std::vector<uint8_t>(3)}) {
    EXPECT_EQ(blob_value_fuzz_one(input.data(), input.size()), 0);
  }
  EXPECT_EQ(blob_value_fuzz_one(nullptr, 0), 0);
}

TEST(CacheFuzzEntries, DamagedDatabaseSeeds) {
  const auto corpus = seeds("cache_database");
  EXPECT_GE(corpus.size(), 4u);
  for (const auto& [name, bytes] : corpus) EXPECT_EQ(run(cache_database_fuzz_one, bytes), 0) << name;
  std::string wild = "SQLite format 3";
  // The NUL is the sixteenth byte of SQLite's file header string and is pushed separately, since a
  // string built from a literal stops before it. With the header right, the 0xff bytes after it
  // are met as database content.
  wild.push_back('\0');
  wild += std::string(4096, '\xff');
  EXPECT_EQ(run(cache_database_fuzz_one, wild), 0);
  EXPECT_EQ(cache_database_fuzz_one(nullptr, 0), 0);
}

}  // namespace
}  // namespace vantor::gfx::cache
