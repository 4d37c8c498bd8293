// The gap registry: counting of distinct tuples, the full table, the classes
// and their counts, and the JSON report against a golden file.
#include "machine/diag/gap_registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Drives a process-wide registry that counts gaps by lane, kind and key, checking its return
// values, its table and the JSON written from it. The fixture blanks the registry and KV_GAP_LOG
// around each test, because both outlive a test. Tests record gaps, then look at the entries
// directly or go through report(), which writes into the test's own directory and reads the bytes
// back.
std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line ends as written, so comparisons are byte for byte. A file that can't be
  // opened gives an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class GapRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KV_GAP_LOG");
    gap_registry_reset();
    // The test's name is part of the path, so two tests of one run never share a directory.
    directory_ = std::filesystem::temp_directory_path() /
                 ("gap_registry_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier run that died before TearDown may have left this directory behind with a report
    // in it.
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override {
    unsetenv("KV_GAP_LOG");
    gap_registry_reset();
    std::filesystem::remove_all(directory_);
  }

  // Uses EXPECT, not ASSERT, because an ASSERT can't be used in a function that returns a value.
  // The check for the .tmp name shows that a successful write leaves no temporary file.
  std::string report() {
    const auto path = directory_ / "gaps.json";
    EXPECT_EQ(gap_report_write(path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(directory_ / "gaps.json.tmp"));
    return read_file(path);
  }

  std::filesystem::path directory_;
};

TEST_F(GapRegistryTest, RepeatedTupleIsOneEntryAndLogsOnce) {
  setenv("KV_GAP_LOG", "1", 1);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 1000; ++i) {
    // The return value is what this call added, 1 each time, and not the running total of 1000.
    EXPECT_EQ(gap_record_count("mmio", "unknown-read", "0xCC00101E", 0x80001234, "PE", 1), 1u);
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Exact equality is the point: 1000 calls, one line.
  EXPECT_EQ(log, "[gap] mmio unknown-read 0xCC00101E pc=0x80001234 PE\n");
  ASSERT_EQ(gap_entry_count(), 1u);
  EXPECT_EQ(gap_registry.entries[0].count, 1000u);
  EXPECT_EQ(gap_registry.entries[0].first_pc, 0x80001234u);
  EXPECT_EQ(gap_total_count(), 1000u);
}

TEST_F(GapRegistryTest, NothingIsRecordedForZeroCountOrMissingNames) {
  EXPECT_EQ(gap_record_count("mmio", "unknown-read", "0x0", 0, nullptr, 0), 0u);
  EXPECT_EQ(gap_record_count(nullptr, "k", "key", 0, nullptr, 1), 0u);
  EXPECT_EQ(gap_record_count("lane", nullptr, "key", 0, nullptr, 1), 0u);
  EXPECT_EQ(gap_record_count("lane", "k", nullptr, 0, nullptr, 1), 0u);
  EXPECT_EQ(gap_entry_count(), 0u);
  // Null notes alone don't stop a record; a null lane, kind or key does.
  EXPECT_EQ(gap_record_count("lane", "k", "key", 0, nullptr, 5), 5u);
  EXPECT_EQ(gap_total_count(), 5u);
}

TEST_F(GapRegistryTest, LongNamesAreCutAndKeepMatching) {
  const std::string long_key(100, 'k');
  gap_record("lane", "kind", long_key.c_str(), 0, std::string(300, 'n').c_str());
  // The full 100-character key has to find the entry stored under its first 63 characters, or a
  // second entry would appear. The null notes leave the first record's notes in place.
  gap_record("lane", "kind", long_key.c_str(), 0, nullptr);
  ASSERT_EQ(gap_entry_count(), 1u);
  EXPECT_EQ(std::string(gap_registry.entries[0].key), std::string(63, 'k'));
  EXPECT_EQ(std::string(gap_registry.entries[0].notes), std::string(127, 'n'));
  EXPECT_EQ(gap_registry.entries[0].count, 2u);
}

TEST_F(GapRegistryTest, FullTableRefusesNewTuplesAndCountsThem) {
  char key[32];
  for (uint32_t i = 0; i < GAP_ENTRY_MAX; ++i) {
    std::snprintf(key, sizeof key, "0x%08X", i);
    ASSERT_EQ(gap_record_count("mmio", "unknown-write", key, 0, nullptr, 3), 3u);
  }
  // A refused call returns 0 and adds 1 to overflow_count, whatever its count: two calls of 7 make
  // 2, not 14.
  EXPECT_EQ(gap_record_count("mmio", "unknown-write", "refused", 0, nullptr, 7), 0u);
  EXPECT_EQ(gap_record_count("mmio", "unknown-write", "refused", 0, nullptr, 7), 0u);
  // Known tuples keep counting.
  EXPECT_EQ(gap_record_count("mmio", "unknown-write", "0x00000000", 0, nullptr, 1), 1u);
  EXPECT_EQ(gap_entry_count(), GAP_ENTRY_MAX);
  EXPECT_EQ(gap_registry.overflow_count, 2u);
  // With the cap of 1024 this is 3072 + 1 + 2 = 3075.
  EXPECT_EQ(gap_total_count(), uint64_t(GAP_ENTRY_MAX) * 3 + 1 + 2);
  // All refusals together count as one further entry, 1025, matching the single overflow row in
  // the report.
  EXPECT_EQ(gap_real_entry_count(), uint64_t(GAP_ENTRY_MAX) + 1);
  EXPECT_EQ(gap_real_total_count(), uint64_t(GAP_ENTRY_MAX) * 3 + 1 + 2);

  const std::string text = report();
  const std::string tail =
      ",\n {\"lane\":\"gap_report\",\"kind\":\"overflow\",\"key\":\"entries\",\"count\":2,\"first_pc\":\"\","
      "\"notes\":\"distinct-tuple cap 1024 exceeded\",\"class\":\"gap\"}\n]\n";
  // Without this guard a shorter report would wrap the subtraction below, and substr would throw.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(GapRegistryTest, ClassesDecideTheRealCounts) {
  struct Row {
    const char* lane;
    const char* kind;
    const char* notes;
    const char* expected_class;
  };
  // The first row carries the policy/ prefix in its kind, the second in its notes. The two gxcore
  // rows differ in kind alone, so the kind decides between diagnostic and gap.
  const Row rows[] = {
      {"dsp", "policy/dsp_host", "CPU->DSP mailbox write", "policy"},
      {"efb", "cpu-access-stub", "policy/efb_stub until U8 peek-poke", "policy"},
      {"gxcore", "normals_ignored", "gxcore GapCounter", "diagnostic"},
      {"gxcore", "fog_ignored", "gxcore GapCounter", "gap"},
      {"mmio", "unknown-read", "PE", "gap"},
  };
  for (const Row& row : rows) gap_record_count(row.lane, row.kind, "k", 0, row.notes, 10);
  // Entries stay in the order they were recorded, which lets one index serve both arrays; sorting
  // shows in the report only.
  for (uint32_t i = 0; i < gap_registry.entry_count; ++i) {
    SCOPED_TRACE(gap_registry.entries[i].kind);
    EXPECT_STREQ(gap_entry_class(gap_registry.entries[i]), rows[i].expected_class);
  }
  EXPECT_EQ(gap_entry_count(), 5u);
  EXPECT_EQ(gap_total_count(), 50u);
  // Only class gap is real here: two of the five rows, at 10 each, so 20 of the 50.
  EXPECT_EQ(gap_real_entry_count(), 2u);
  EXPECT_EQ(gap_real_total_count(), 20u);
}

TEST_F(GapRegistryTest, ReportShapes) {
  EXPECT_EQ(report(), "[]\n");
  gap_record("hle", "dispatch-miss", "0x80003100", 0x80003100,
             "guest pc has no recompiled block and no HLE handler");
  EXPECT_EQ(report(),
            "[\n {\"lane\":\"hle\",\"kind\":\"dispatch-miss\",\"key\":\"0x80003100\",\"count\":1,"
            "\"first_pc\":\"0x80003100\",\"notes\":\"guest pc has no recompiled block and no HLE handler\","
            "\"class\":\"gap\"}\n]\n");
}

// Sorted by lane, kind and key; quotes, backslashes and control characters
// in the strings escaped; first_pc empty for 0.
TEST_F(GapRegistryTest, ReportMatchesGolden) {
  // Recorded out of order on purpose: the write comes before the read and mmio before efb, so the
  // report can't match by insertion order.
  gap_record("mmio", "unknown-write", "0xCC010000", 0x80005000, "off-map");
  gap_record("mmio", "unknown-read", "0xCC00101E", 0x80004000, "PE");
  gap_record_count("gxcore", "fog_ignored", "", 0, "gxcore GapCounter", 12);
  gap_record("exi", "unclaimed-device", "ch1:cs1", 0x80006000,
             "EXI transfer to a channel with no attached device");
  // The same lane, kind and key as the second record, so it raises that entry's count instead of
  // adding a row, despite the other pc and notes.
  gap_record("mmio", "unknown-read", "0xCC00101E", 0x80009999, "not kept");
  gap_record("efb", "cpu-access-stub", "peek-z", 0x80007000, "policy/efb_stub until U8 peek-poke");
  // The literal is split after \x01 and \x1F because a hex escape takes in every hex digit that
  // follows: the b of bell and the e of end would become part of the number.
  gap_record("test", "escapes", "quote\"back\\slash", 0,
             "line\nbreak\ttab\x01"
             "bell\x1F"
             "end");

  // CTest names the machine tests' folder; run by hand, the folder of this
  // file serves.
  const char* source_dir = std::getenv("KV_TEST_SOURCE_DIR");
  const std::filesystem::path folder =
      source_dir ? std::filesystem::path(source_dir) / "diag" : std::filesystem::path(__FILE__).parent_path();
  const std::string golden = read_file(folder / "golden" / "gap_report.json");
  // read_file gives an empty string for a missing golden file; stopping here names that cause
  // instead of showing a long mismatch.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(report(), golden);
}

TEST_F(GapRegistryTest, UnwritableReportPathFails) {
  gap_record("mmio", "unknown-read", "0x0", 0, nullptr);
  // The parent folder "missing" is never created, so the file can't be opened. The call is made
  // directly because report() expects success.
  EXPECT_EQ(gap_report_write((directory_ / "missing" / "gaps.json").c_str()), 1);
}

}  // namespace
