// GX trace files: the window setting, a synthetic three-frame run written and
// read back, the memory deltas, a replay to the same decoded state, and
// refused files.
#include "gx_runtime/trace/gx_trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gx_runtime/frontend/retail_frontend.h"
#include "tests/support/gx_stream_builder.h"

namespace {

namespace fs = std::filesystem;

TEST(TraceWindow, Parsing) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t first, last;
  };
  const Case cases[] = {{"3:4", true, 3, 4}, {"0:3", true, 1, 3},  {"5:4", false, 0, 0},
                        {"5", false, 0, 0},  {"5:x", false, 0, 0}, {"5:7x", false, 0, 0},
                        {":5", false, 0, 0}, {"5:5", true, 5, 5}};
  for (const Case& c : cases) {
    uint64_t first = 0, last = 0;
    EXPECT_EQ(trace_parse_window(c.text, &first, &last), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(first, c.first) << c.text;
      EXPECT_EQ(last, c.last) << c.text;
    }
  }
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kv-trace-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    ram_.assign(TRACE_GUEST_RAM, 0);
    std::memcpy(ram_.data(), "GKVP01\0\0", 8);
    resolver_ = GuestResolver{};
    resolver_.ram_override = ram_.data();
    resolver_.ram_override_size = TRACE_GUEST_RAM;
    trace_reset();
    trace_set_resolver(&resolver_);
    frontend_reset();
    frontend_attach_resolver(&resolver_);
  }
  void TearDown() override {
    trace_reset();
    fs::remove_all(dir_);
  }

  std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // One frame of the game: a few gather-pipe writes, a display list and an
  // array record, the guest memory the decoder read, then the present.
  void frame(uint64_t present) {
    trace_write_gather(1, 0x61);
    trace_write_gather(4, 0x28000005);
    trace_write_display_list(ram_.data() + 0x1000, 32);
    trace_write_array(3, 0x80001000, 12);
    trace_note_guest_read(0x80001000, ram_.data() + 0x1000, 64);
    trace_present(present, RendererStats{{1, 2, 3, 4, 5, 6, 7, 8, 9}});
  }

  fs::path dir_;
  std::vector<uint8_t> ram_;
  GuestResolver resolver_{};
};

TEST_F(TraceTest, AThreeFrameRunHasTheHeaderAndItsRecords) {
  // Decoder state to start from: one BP register and a CP array.
  GxStreamBuilder state;
  state.bp(0x28, 0x123).cp(0xA3, 0x1000).cp(0xB3, 12);
  ASSERT_TRUE(frontend_run_bytes(state.data().data(), state.size(), nullptr));

  const fs::path path = dir_ / "run.dolt";
  trace_arm(path.string(), 1, 3);
  ram_[0x1000] = 0xAB;
  for (uint64_t present = 1; present <= 4; ++present) frame(present);
  EXPECT_FALSE(trace_armed());
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

  const std::vector<uint8_t> bytes = read_file(path);
  ASSERT_GE(bytes.size(), TRACE_HEADER_BYTES);
  EXPECT_EQ(std::memcmp(bytes.data(), "DOLT\x01\0\0\0GKVP01\0\0\0\0\x80\x01\0\0\0\0", 24), 0);
  TraceContents contents;
  std::string error;
  ASSERT_TRUE(trace_read(bytes.data(), bytes.size(), &contents, &error)) << error;
  std::vector<uint8_t> types;
  for (const TraceRecord& r : contents.records) types.push_back(r.type);
  // Frame 1 carries the starting state; the memory read of frame 1 differs
  // from the empty shadow, later frames read the same bytes again.
  const std::vector<uint8_t> expected = {1, 7, 2, 2, 3, 4, 5, 6, 1, 2, 2, 3, 4, 6, 1, 2, 2, 3, 4, 6};
  EXPECT_EQ(types, expected);
  const TraceRecord& stats = contents.records[7];
  EXPECT_EQ(stats.payload.size(), 40u);
  EXPECT_EQ(stats.payload[4 * 9], 9);

  // The starting state replays into a fresh front end as the same state.
  const std::vector<uint8_t> live = frontend_serialize_state();
  frontend_reset();
  frontend_attach_resolver(&resolver_);
  const TraceRecord& start = contents.records[1];
  ASSERT_TRUE(frontend_run_bytes(start.payload.data() + 4, start.payload.size() - 4, nullptr));
  EXPECT_EQ(frontend_serialize_state(), live);
}

// The closing line says what happened: the trace written with its true size,
// or the step that failed with the system's reason and no temporary file.
TEST_F(TraceTest, TheClosingLineReportsTheWriteAsItWent) {
  const fs::path written = dir_ / "trace1.bin";
  trace_arm(written.string(), 1, 2);
  testing::internal::CaptureStderr();
  for (uint64_t present = 1; present <= 2; ++present) frame(present);
  std::string said = testing::internal::GetCapturedStderr();
  const uint64_t size = fs::file_size(written);
  TraceContents contents;
  const std::vector<uint8_t> bytes = read_file(written);
  ASSERT_TRUE(trace_read(bytes.data(), bytes.size(), &contents, nullptr));
  EXPECT_EQ(said, "[trace] wrote " + written.string() + " frames=2 records=" +
                      std::to_string(contents.records.size()) + " bytes=" + std::to_string(size) + "\n");

  // A folder with something in it where the trace should go: the rename fails.
  const fs::path blocked = dir_ / "trace2.bin";
  fs::create_directories(blocked / "inside");
  trace_reset();
  trace_set_resolver(&resolver_);
  trace_arm(blocked.string(), 1, 2);
  testing::internal::CaptureStderr();
  for (uint64_t present = 1; present <= 2; ++present) frame(present);
  said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("[trace] FAILED to write " + blocked.string() + " (replacing " + blocked.string() +
                           ": Is a directory): frames=2 records=",
                       0),
            0u)
      << said;
  EXPECT_TRUE(said.ends_with(" (WRITE ERRORS)\n")) << said;
  EXPECT_FALSE(fs::exists(blocked.string() + ".tmp"));
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
}

TEST_F(TraceTest, MemoryDeltasRecordOnlyTheChangedRuns) {
  const fs::path path = dir_ / "delta.dolt";
  trace_arm(path.string(), 1, 1);
  std::vector<uint8_t> block(256, 0);
  trace_note_guest_read(0x80002000, block.data(), 256);  // equal to the empty shadow: nothing
  for (int k = 0; k < 64; ++k) block[k] = block[128 + k] = 1;
  trace_note_guest_read(0x80002000, block.data(), 192);  // one run of 192: a single equal chunk is taken in
  std::vector<uint8_t> second(256, 0);
  for (int k = 0; k < 64; ++k) second[k] = second[192 + k] = 2;
  trace_note_guest_read(0x80003000, second.data(), 256);  // two equal chunks end the run: two records
  trace_present(1, RendererStats{});

  const std::vector<uint8_t> bytes = read_file(path);
  TraceContents contents;
  ASSERT_TRUE(trace_read(bytes.data(), bytes.size(), &contents, nullptr));
  std::vector<std::pair<uint32_t, uint32_t>> memory;
  for (const TraceRecord& r : contents.records) {
    if (r.type != TRACE_MEMORY) continue;
    uint32_t address = 0, n = 0;
    std::memcpy(&address, r.payload.data(), 4);
    std::memcpy(&n, r.payload.data() + 4, 4);
    memory.emplace_back(address, n);
  }
  EXPECT_EQ(memory, (std::vector<std::pair<uint32_t, uint32_t>>{
                        {0x80002000, 192}, {0x80003000, 64}, {0x800030C0, 64}}));
}

TEST_F(TraceTest, AWindowOpensAtThePresentBeforeItAndEndsAtItsLastFrame) {
  const fs::path path = dir_ / "window.dolt";
  trace_arm(path.string(), 3, 4);
  trace_write_gather(1, 0);  // frame 1: not recorded
  trace_present(1, RendererStats{});
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
  trace_present(2, RendererStats{});  // opens the file for frame 3
  EXPECT_TRUE(fs::exists(path.string() + ".tmp"));
  trace_write_gather(1, 3);
  trace_present(3, RendererStats{});
  trace_write_gather(1, 4);
  trace_present(4, RendererStats{});
  trace_write_gather(1, 5);  // after the window
  const std::vector<uint8_t> bytes = read_file(path);
  TraceContents contents;
  ASSERT_TRUE(trace_read(bytes.data(), bytes.size(), &contents, nullptr));
  size_t gathers = 0;
  for (const TraceRecord& r : contents.records) gathers += r.type == TRACE_GATHER_WRITE;
  EXPECT_EQ(gathers, 2u);
}

TEST_F(TraceTest, AFileThatCannotBeOpenedDisarmsAfterOneMessage) {
  trace_arm((dir_ / "missing" / "x.dolt").string(), 1, 10);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(trace_record_frame());
  EXPECT_FALSE(trace_record_frame());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[trace] failed to open"), std::string::npos);
  EXPECT_EQ(log.find("[trace] failed to open", log.find("[trace] failed to open") + 1), std::string::npos);
}

TEST(TraceRead, DamagedFilesAreRefusedWithTheirReason) {
  std::vector<uint8_t> good = {'D', 'O',  'L', 'T', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0,   0x80, 1,   0,   0, 0, 0, 1, 4, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_TRUE(trace_read(good.data(), good.size(), nullptr, nullptr));
  struct Case {
    size_t cut;        // bytes kept, or 0 for all
    size_t change_at;  // byte changed, or 0
    uint8_t value;
    const char* reason;
  };
  const Case cases[] = {
      {20, 0, 0, "too short"},
      {good.size() - 1, 0, 0, "runs past the end"},
      {0, 0, 'X', "no DOLT magic"},
      {0, 4, 2, "version 2"},
      {0, 24, 9, "unknown record type 9"},
      {0, 24, 6, "wrong length"},
      {27, 0, 0, "truncated record header"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    if (c.cut != 0) bytes.resize(c.cut);
    if (c.value != 0) bytes[c.change_at] = c.value;
    std::string error;
    EXPECT_FALSE(trace_read(bytes.data(), bytes.size(), nullptr, &error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace

namespace {

// The seeds of the trace reader's fuzz target are valid traces.
TEST(TraceRead, FuzzSeedsAreRead) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");  // tests/gx_runtime
  ASSERT_NE(source, nullptr);
  const std::filesystem::path corpus =
      std::filesystem::path(source) / ".." / ".." / "fuzz" / "corpus" / "gx_trace";
  ASSERT_TRUE(std::filesystem::exists(corpus)) << corpus;
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    std::string error;
    EXPECT_TRUE(trace_read(bytes.data(), bytes.size(), nullptr, &error)) << entry.path() << ": " << error;
    ++seeds;
  }
  EXPECT_GE(seeds, 3);
}

}  // namespace
