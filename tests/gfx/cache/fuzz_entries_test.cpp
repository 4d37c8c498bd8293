// The fuzzing entry points over a few damaged inputs: none may crash, and a
// damaged database leaves a usable one behind.
#include "gfx/cache/fuzz_entries.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <string>
#include <vector>

namespace vantor::gfx::cache {
namespace {

std::vector<uint8_t> row(int64_t size, uint8_t flag, std::vector<uint8_t> value) {
  std::vector<uint8_t> bytes(9);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(size) >> (8 * i));
  bytes[8] = flag;
  bytes.insert(bytes.end(), value.begin(), value.end());
  return bytes;
}

TEST(CacheFuzzEntries, BlobValues) {
  std::vector<uint8_t> raw(100, 7);
  std::vector<uint8_t> frame(ZSTD_compressBound(raw.size()));
  frame.resize(ZSTD_compress(frame.data(), frame.size(), raw.data(), raw.size(), 0));
  std::vector<uint8_t> cut(frame.begin(), frame.begin() + frame.size() / 2);
  for (const auto& input :
       {row(100, 0, raw), row(1000, 0, raw), row(100, 1, frame), row(50, 1, frame), row(100, 1, cut),
        row(-1, 0, raw), row(INT64_MAX, 1, frame), std::vector<uint8_t>(3)}) {
    EXPECT_EQ(fuzz_blob_value(input.data(), input.size()), 0);
  }
}

TEST(CacheFuzzEntries, DamagedDatabases) {
  std::string header = "SQLite format 3";
  header.push_back('\0');
  std::string truncated = header + std::string(84, '\x10');
  std::string wild = header + std::string(4096, '\xff');
  for (const std::string& input : {std::string(), std::string("not a database"), truncated, wild}) {
    EXPECT_EQ(fuzz_damaged_database(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
  }
}

}  // namespace
}  // namespace vantor::gfx::cache
