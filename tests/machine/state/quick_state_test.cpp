// Quick states on a machine the tests fill by hand: the queue and its limits,
// a save and load that give back byte-identical memory, the sparse page
// format, every refusal of the reader from a crafted file (leaving the
// machine untouched), the save's waits, the restart from the boot state with
// a kept range, the slot notice, the hotkeys, trigger files and block
// triggers, and the two probes.
#include "machine/state/quick_state.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "machine/cpu/machine.h"
#include "machine/cpu/run_loop.h"
#include "machine/memory/aram.h"
#include "machine/memory/guest_memory.h"
#include "machine/memory/guest_resolver.h"
#include "sdk/gx/gx_hle.h"
#include "tests/support/dol_builder.h"
#include "tests/support/file_bytes.h"
#include "tests/support/kill_points.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// ---- Fake services ----

bool fake_must_wait = false;
bool fake_gx_idle = true;
std::vector<uint8_t> fake_gx_state;  // empty: the decoder has no state
std::vector<uint8_t> loaded_gx_state;
std::vector<std::string> notices;
bool fake_page_open = false;
bool fake_page_holds = false;

const QuickStateHost kFakeHost = {
    [] { return fake_must_wait; },
    [] { return fake_gx_idle; },
    [](uint8_t* destination, uint64_t capacity) -> uint64_t {
      if (destination != nullptr && capacity >= fake_gx_state.size()) {
        std::memcpy(destination, fake_gx_state.data(), fake_gx_state.size());
      }
      return fake_gx_state.size();
    },
    [](const uint8_t* bytes, uint64_t size) {
      loaded_gx_state.assign(bytes, bytes + size);
      return true;
    },
    [](const char* text) { notices.push_back(text); },
};

void put_le32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void append_le32(std::vector<uint8_t>& b, uint32_t v) {
  b.resize(b.size() + 4);
  put_le32(b, b.size() - 4, v);
}
uint32_t get_le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A state file made section by section, so a test can break any part of it.
struct StateFile {
  struct Section {
    std::string tag;
    std::vector<uint8_t> data;
  };
  std::vector<Section> sections;
  std::string magic = "KVQSTATE";
  uint32_t version = 1;
  std::string game = std::string("GKVP01\0\0", 8);
  int64_t count_override = -1;

  static std::vector<uint8_t> memory(uint32_t length, std::vector<std::pair<uint32_t, uint8_t>> pages = {}) {
    std::vector<uint8_t> d;
    append_le32(d, length);
    append_le32(d, 4096);
    for (auto [index, fill] : pages) {
      append_le32(d, index);
      const uint64_t start = uint64_t(index) * 4096;
      const uint32_t n = start + 4096 <= length ? 4096 : (start < length ? uint32_t(length - start) : 4096);
      d.insert(d.end(), n, fill);
    }
    append_le32(d, 0xFFFFFFFF);
    return d;
  }

  // What this run would write for a zeroed machine: the CPU, the four memories
  // (empty) and every block of the table at its size.
  static StateFile valid(const Machine& m) {
    StateFile f;
    f.sections.push_back({"CPU ", std::vector<uint8_t>(sizeof(CpuState), 0)});
    uint32_t lc = 0, vmem = 0;
    locked_cache_region(&lc);
    vmem_region(&vmem);
    f.sections.push_back({"MEM1", memory(m.ram_size)});
    f.sections.push_back({"ARAM", memory(ARAM_SIZE)});
    f.sections.push_back({"LCKC", memory(lc)});
    f.sections.push_back({"VMEM", memory(vmem)});
    for (const StateBlock& block : state_blocks) {
      f.sections.push_back({block.tag, std::vector<uint8_t>(block.size(), 0)});
    }
    return f;
  }
  Section* find(const std::string& tag) {
    for (Section& s : sections) {
      if (s.tag == tag) return &s;
    }
    return nullptr;
  }
  void remove(const std::string& tag) {
    std::erase_if(sections, [&](const Section& s) { return s.tag == tag; });
  }
  std::vector<uint8_t> build() const {
    std::vector<uint8_t> b(magic.begin(), magic.end());
    b.resize(8, 0);
    append_le32(b, version);
    append_le32(b, count_override >= 0 ? uint32_t(count_override) : uint32_t(sections.size()));
    b.insert(b.end(), game.begin(), game.end());
    for (const Section& s : sections) {
      b.insert(b.end(), s.tag.begin(), s.tag.end());
      append_le32(b, 0);
      append_le32(b, uint32_t(s.data.size()));
      append_le32(b, uint32_t(uint64_t(s.data.size()) >> 32));
      b.insert(b.end(), s.data.begin(), s.data.end());
    }
    return b;
  }
  void write(const std::string& path) const { test_support::write_file_bytes(path, build()); }
};

class QuickStateTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    folder_ = fs::path(testing::TempDir()) / (std::string("quick_state_") + std::to_string(::getpid()) + "_" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::current_path(folder_);
    for (const char* name :
         {"KV_QUICKSTATE", "KV_QUICKLOAD", "KV_QUICKLOAD_AT_BLOCK", "KV_QUICKSAVE_AT_BLOCK",
          "KV_NO_BOOT_STATE", "KV_SAVE_TRIGGER", "KV_ROOM_SLOTS"}) {
      unsetenv(name);
    }
    ASSERT_TRUE(machine_init(&g_machine));
    aram_alloc();
    ASSERT_TRUE(extra_regions_init(&extra_regions));
    fake_must_wait = false;
    fake_gx_idle = true;
    fake_gx_state.clear();
    loaded_gx_state.clear();
    notices.clear();
    fake_page_open = false;
    fake_page_holds = false;
    quick_state_reset();
    quick_state_set_host(&kFakeHost);
    QuickStateHooks pages{};
    pages.pad_record_start = [](const char* path) { std::fprintf(stderr, "recording into %s\n", path); };
    pages.page_holds_input = [] { return fake_page_holds; };
    pages.page_open = [] { return fake_page_open; };
    quick_state_hooks_install(&pages);
  }
  void TearDown() override {
    quick_state_reset();
    quick_state_set_host(nullptr);
    quick_state_hooks_install(nullptr);
    extra_regions_free(&extra_regions);
    aram_free();
    machine_release(&g_machine);
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  // Serves every request; the stderr of the service goes to err_.
  void serve_all() {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 16 && quick_state_pending.load(); ++i) quick_state_service(&g_machine);
    err_ = testing::internal::GetCapturedStderr();
  }
  // The run loop's part for the keys: the waiting presses queued, then every
  // request served, until neither is left; the stderr goes to err_.
  void serve_keys_and_requests() {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 64 && (quick_state_keys_waiting.load() || quick_state_pending.load()); ++i) {
      if (quick_state_keys_waiting.load()) quick_state_serve_keys(0);
      if (quick_state_pending.load()) quick_state_service(&g_machine);
    }
    err_ = testing::internal::GetCapturedStderr();
  }
  bool load(const std::string& path) {
    testing::internal::CaptureStderr();
    const bool ok = quick_state_read(&g_machine, path.c_str());
    err_ = testing::internal::GetCapturedStderr();
    return ok;
  }
  void fill_machine(uint8_t seed) {
    for (uint32_t i = 0; i < 32; ++i) g_machine.cpu.gpr[i] = seed * 0x01010101u + i;
    g_machine.cpu.pc = 0x80001000 + seed * 4;
    g_machine.cpu.ps1[5] = seed * 0.25;
    std::memset(g_machine.ram + 0x5000, seed, 100);
    g_machine.ram[g_machine.ram_size - 1] = seed;
    aram_buffer()[0x123456] = seed;
    uint32_t size = 0;
    locked_cache_region(&size)[size - 1] = seed;
    vmem_region(&size)[7] = seed;
  }
  // The whole machine as it is now: the CPU state and the four memories.
  struct Snapshot {
    CpuState cpu;
    std::vector<uint8_t> ram, aram, vmem, lc;
  };
  Snapshot snapshot() const {
    Snapshot s;
    s.cpu = g_machine.cpu;
    s.ram.assign(g_machine.ram, g_machine.ram + g_machine.ram_size);
    s.aram.assign(aram_buffer(), aram_buffer() + ARAM_SIZE);
    uint32_t size = 0;
    const uint8_t* vmem = vmem_region(&size);
    s.vmem.assign(vmem, vmem + size);
    const uint8_t* lc = locked_cache_region(&size);
    s.lc.assign(lc, lc + size);
    return s;
  }
  bool same_as(const Snapshot& s) const {
    uint32_t vmem_size = 0, lc_size = 0;
    const uint8_t* vmem = vmem_region(&vmem_size);
    const uint8_t* lc = locked_cache_region(&lc_size);
    return std::memcmp(&s.cpu, &g_machine.cpu, sizeof(CpuState)) == 0 && s.ram.size() == g_machine.ram_size &&
           std::memcmp(s.ram.data(), g_machine.ram, s.ram.size()) == 0 &&
           std::memcmp(s.aram.data(), aram_buffer(), ARAM_SIZE) == 0 && s.vmem.size() == vmem_size &&
           std::memcmp(s.vmem.data(), vmem, vmem_size) == 0 && s.lc.size() == lc_size &&
           std::memcmp(s.lc.data(), lc, lc_size) == 0;
  }

  fs::path previous_;
  fs::path folder_;
  std::string err_;
};

TEST_F(QuickStateTest, AFifthRequestIsDroppedAndTheFourAreServedInOrder) {
  for (const char* path : {"a.state", "b.state", "c.state", "d.state"}) {
    EXPECT_TRUE(quick_state_request_save(path));
  }
  // The asker learns that the fifth was refused.
  EXPECT_FALSE(quick_state_request_save("e.state"));
  QuickStateRequest queued[QUICK_STATE_QUEUE_SIZE];
  ASSERT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 4u);
  EXPECT_STREQ(queued[3].path, "d.state");
  EXPECT_TRUE(quick_state_pending.load());
  testing::internal::CaptureStderr();
  for (const char* path : {"a.state", "b.state", "c.state", "d.state"}) {
    EXPECT_FALSE(quick_state_service(&g_machine));
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(quick_state_pending.load());
  EXPECT_FALSE(quick_state_service(&g_machine));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists("e.state"));
}

TEST_F(QuickStateTest, SaveThenLoadGivesBackByteIdenticalMachineAndMemoryDump) {
  fill_machine(0x5A);
  fake_gx_state = {1, 2, 3, 4, 5};
  quick_state_request_save("runs/deep/q.state");  // the folders are made
  serve_all();
  EXPECT_THAT(err_, HasSubstr("[quick] saved runs/deep/q.state (block 0, pc=0x80001168, "));
  EXPECT_FALSE(fs::exists("runs/deep/q.state.tmp"));
  ASSERT_TRUE(dump_mem1("before.bin", &g_machine));
  const Snapshot before = snapshot();

  fill_machine(0x33);
  std::memset(g_machine.ram + 0x100000, 0xEE, 8192);  // bytes that the load must clear
  quick_state_request_load("runs/deep/q.state");
  serve_all();
  EXPECT_THAT(err_, HasSubstr("[quick] loaded runs/deep/q.state (block 0, pc=0x80001168, "));
  ASSERT_TRUE(dump_mem1("after.bin", &g_machine));
  EXPECT_EQ(read_file_bytes("before.bin"), read_file_bytes("after.bin"));
  EXPECT_TRUE(same_as(before));
  EXPECT_EQ(loaded_gx_state, fake_gx_state);
}

// A restore writes the reservation flag with the rest of the CPU state; the
// store ends follow it whichever way it goes.
TEST_F(QuickStateTest, ARestoreKeepsTheStoreEndsInStepWithTheReservation) {
  fastmem_flags = FASTMEM_LOADS | FASTMEM_STORES;
  for (const uint8_t saved : {uint8_t{1}, uint8_t{0}}) {
    SCOPED_TRACE(testing::Message() << "saved with reserve_valid " << int{saved});
    g_machine.cpu.reserve_addr = 0x80004000;
    g_machine.cpu.reserve_valid = saved;
    reservation_sync(&g_machine);
    quick_state_request_save("r.state");
    serve_all();
    ASSERT_TRUE(fs::exists("r.state")) << err_;
    g_machine.cpu.reserve_valid = 1 - saved;
    reservation_sync(&g_machine);
    ASSERT_TRUE(load("r.state"));
    EXPECT_EQ(g_machine.cpu.reserve_valid, saved);
    EXPECT_EQ(fastmem_flags.store_end<uint32_t>(), saved != 0 ? 0u : FASTMEM_WINDOW - 3);
  }
  fastmem_flags = 0;
}

TEST_F(QuickStateTest, FileLayoutIsSparseAndInTableOrder) {
  quick_state_request_save("zero.state");
  serve_all();
  EXPECT_THAT(err_, HasSubstr("[quick] warning: the GX decoder has no state to save; loading this state may "
                              "draw wrongly\n"));
  const std::vector<uint8_t> f = read_file_bytes("zero.state");
  ASSERT_GE(f.size(), 24u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "KVQSTATE");
  EXPECT_EQ(get_le32(f, 8), 1u);
  EXPECT_EQ(std::string(f.begin() + 16, f.begin() + 24), std::string("GKVP01\0\0", 8));
  std::vector<std::string> tags;
  size_t at = 24;
  while (at + 16 <= f.size()) {
    const std::string tag(f.begin() + at, f.begin() + at + 4);
    const uint32_t size = get_le32(f, at + 8);
    tags.push_back(tag);
    if (tag == "MEM1" || tag == "ARAM" || tag == "LCKC" || tag == "VMEM") {
      EXPECT_EQ(size, 12u) << tag;  // all zero: length, page size and the end marker
      EXPECT_EQ(get_le32(f, at + 16 + 4), 4096u);
      EXPECT_EQ(get_le32(f, at + 16 + 8), 0xFFFFFFFFu);
    }
    at += 16 + size;
  }
  EXPECT_EQ(at, f.size());
  EXPECT_EQ(get_le32(f, 12), tags.size());
  EXPECT_EQ(tags, (std::vector<std::string>{"CPU ", "MEM1", "ARAM", "LCKC", "VMEM", "INTR", "MMIO", "AUDI",
                                            "DTK ", "HLE ", "HLGX", "VANT", "COOP", "COMG", "COSP", "COKN",
                                            "COPR", "COTT", "COFM"}));

  // One non-zero byte in the last, short page of a memory stores that page.
  g_machine.ram[5] = 1;
  quick_state_request_save("one.state");
  serve_all();
  const std::vector<uint8_t> g = read_file_bytes("one.state");
  EXPECT_EQ(get_le32(g, 24 + 16 + 7496 + 8), 12u + 4 + 4096);
}

TEST_F(QuickStateTest, EveryRefusalNamesItsReasonAndLeavesTheMachineUntouched) {
  const StateFile base = StateFile::valid(g_machine);
  ASSERT_TRUE(load([&] {
    base.write("ok.state");
    return "ok.state";
  }()))
      << err_;
  fill_machine(0x77);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  std::vector<Case> cases;
  auto with = [&](auto change) {
    StateFile f = base;
    change(f);
    return f.build();
  };
  std::vector<uint8_t> bytes = base.build();
  cases.push_back({"short", {bytes.begin(), bytes.begin() + 20}, "not a quick state"});
  cases.push_back({"magic", with([](StateFile& f) { f.magic = "KVQSTATX"; }), "not a quick state"});
  cases.push_back({"version", with([](StateFile& f) { f.version = 2; }),
                   "made by a different version of the quick state format"});
  cases.push_back(
      {"game", with([](StateFile& f) { f.game = std::string("GXXE01\0\0", 8); }),
       "made by GXXE01, this build is GKVP01 (bytes 17, 18, 19: 0x58 0x58 0x45, not 0x4B 0x56 0x50)"});
  // IDs that read alike name the bytes that differ.
  cases.push_back({"game terminator", with([](StateFile& f) { f.game = std::string("GKVP01\x01\0", 8); }),
                   "made by GKVP01\\x01, this build is GKVP01 (byte 22: 0x01, not 0x00)"});
  cases.push_back({"count 33", with([](StateFile& f) { f.count_override = 33; }), "file damaged"});
  cases.push_back({"header only", with([](StateFile& f) { f.sections.clear(); }),
                   "CPU state missing or from a different build"});
  cases.push_back({"count 0", with([](StateFile& f) { f.count_override = 0; }), "file damaged"});
  cases.push_back({"cut", {bytes.begin(), bytes.end() - 1}, "file truncated"});
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  cases.push_back({"one byte more", longer, "file damaged"});
  cases.push_back({"header cut",
                   with([](StateFile& f) { f.count_override = int64_t(f.sections.size()) + 1; }),
                   "file truncated"});
  cases.push_back({"twice", with([](StateFile& f) { f.sections.push_back(f.sections[1]); }), "file damaged"});
  cases.push_back({"no cpu", with([](StateFile& f) { f.remove("CPU "); }),
                   "CPU state missing or from a different build"});
  cases.push_back({"cpu size", with([](StateFile& f) { f.find("CPU ")->data.push_back(0); }),
                   "CPU state missing or from a different build"});
  cases.push_back({"no vmem", with([](StateFile& f) { f.remove("VMEM"); }), "memory section missing"});
  cases.push_back(
      {"tiny aram", with([](StateFile& f) { f.find("ARAM")->data.resize(11); }), "memory section truncated"});
  cases.push_back({"aram length",
                   with([](StateFile& f) { f.find("ARAM")->data = StateFile::memory(ARAM_SIZE / 2); }),
                   "memory size differs from this build"});
  cases.push_back({"56 MB",
                   with([](StateFile& f) { f.find("MEM1")->data = StateFile::memory(RAM_SIZE_ROOM_SLOTS); }),
                   "memory size differs from this build"});
  cases.push_back({"page size", with([](StateFile& f) { put_le32(f.find("MEM1")->data, 4, 8192); }),
                   "unknown memory page size"});
  cases.push_back({"page order", with([](StateFile& f) {
                     f.find("MEM1")->data = StateFile::memory(RAM_SIZE_DEFAULT, {{5, 1}, {5, 2}});
                   }),
                   "memory section damaged"});
  cases.push_back({"page past end", with([](StateFile& f) {
                     f.find("LCKC")->data = StateFile::memory(LOCKED_CACHE_SIZE, {{4, 1}});
                   }),
                   "memory section damaged"});
  cases.push_back({"page cut", with([](StateFile& f) {
                     auto& d = f.find("MEM1")->data;
                     d = StateFile::memory(RAM_SIZE_DEFAULT, {{2, 1}});
                     d.resize(d.size() - 4 - 100);
                   }),
                   "memory section truncated"});
  cases.push_back({"no end marker", with([](StateFile& f) {
                     auto& d = f.find("MEM1")->data;
                     d = StateFile::memory(RAM_SIZE_DEFAULT, {{1, 5}});
                     d.resize(d.size() - 4);
                   }),
                   "memory section damaged"});
  cases.push_back({"after marker", with([](StateFile& f) { append_le32(f.find("MEM1")->data, 0); }),
                   "memory section damaged"});
  cases.push_back({"no HLE", with([](StateFile& f) { f.remove("HLE "); }),
                   "HLE  state missing (the host changed since it was saved)"});
  cases.push_back({"INTR size", with([](StateFile& f) { f.find("INTR")->data.push_back(0); }),
                   "INTR state has another size (the host changed since it was saved)"});

  const Snapshot before = snapshot();
  for (const Case& c : cases) {
    test_support::write_file_bytes("bad.state", c.bytes);
    EXPECT_FALSE(load("bad.state")) << c.name;
    EXPECT_EQ(err_, std::string("[quick] load REFUSED: bad.state (") + c.reason + "); game left as it was\n")
        << c.name;
    EXPECT_TRUE(same_as(before)) << c.name;
  }
  EXPECT_FALSE(load("missing.state"));
  EXPECT_EQ(err_, "[quick] load: no state at missing.state\n");
  // Something in the slot's place that is not a state is named as what it is.
  test_support::write_file_bytes("empty.state", {});
  EXPECT_FALSE(load("empty.state"));
  EXPECT_EQ(err_, "[quick] load REFUSED: empty.state (an empty file); game left as it was\n");
  std::filesystem::create_directory("folder.state");
  EXPECT_FALSE(load("folder.state"));
  EXPECT_EQ(err_, "[quick] load REFUSED: folder.state (unreadable (Is a directory)); game left as it was\n");
  EXPECT_TRUE(same_as(before));
}

TEST_F(QuickStateTest, OptionalBlocksAndSmallerMainMemoriesLoad) {
  StateFile f = StateFile::valid(g_machine);
  for (const char* tag : {"VANT", "HLGX", "COOP", "COMG", "COSP", "COKN", "COPR", "COTT", "COFM"}) {
    f.remove(tag);
  }
  f.sections.push_back({"XTRA", {1, 2, 3}});  // unknown sections are passed over
  f.game = std::string("GKVP01\0\x7F", 8);    // the field's padding byte is not looked at
  f.find("MEM1")->data = StateFile::memory(0x2800000, {{0, 0xAB}, {0x27FF, 0xCD}});
  g_machine.ram[0x2900000] = 9;  // above the stored 40 MB: reads as zero after the load
  f.write("forty.state");
  hlgx_state.dl_pending = 1;  // an absent optional block's owner resets its state
  hlgx_state.begin_return = 0x80001000;
  ASSERT_TRUE(load("forty.state")) << err_;
  EXPECT_EQ(hlgx_state.dl_pending, 0);
  EXPECT_EQ(hlgx_state.begin_return, 0u);
  EXPECT_EQ(g_machine.ram[0], 0xAB);
  EXPECT_EQ(g_machine.ram[0x27FFFFF], 0xCD);
  EXPECT_EQ(g_machine.ram[0x2900000], 0);

  setenv("KV_ROOM_SLOTS", "1", 1);
  EXPECT_FALSE(load("forty.state"));
  unsetenv("KV_ROOM_SLOTS");
  EXPECT_THAT(err_, HasSubstr("(made without the two room slots (KV_ROOM_SLOTS): a state for a run without "
                              "the switch)"));
}

// No quick state of this run can be larger than its memories, blocks and GX
// state: a larger file (a huge sparse one, a device) is refused from its size
// before anything is read into memory.
TEST_F(QuickStateTest, AFileLargerThanAnyStateIsRefusedBeforeItIsRead) {
  std::vector<uint8_t> head = StateFile::valid(g_machine).build();
  head.resize(24);
  test_support::write_file_bytes("huge.state", head);
  fs::resize_file("huge.state", uint64_t(6) << 30);
  const Snapshot before = snapshot();
  EXPECT_FALSE(load("huge.state"));
  EXPECT_THAT(err_,
              testing::MatchesRegex("\\[quick\\] load REFUSED: huge.state \\(6442450944 bytes; a quick state "
                                    "of this run is at most [0-9]+\\); game left as it was\n"));
  EXPECT_FALSE(load("/dev/zero"));
  EXPECT_THAT(err_, HasSubstr("[quick] load REFUSED: /dev/zero (more than "));
  EXPECT_TRUE(same_as(before));
  // The probes walk the headers only.
  EXPECT_EQ(quick_state_memory_size("huge.state"), 0u);
  EXPECT_EQ(quick_state_is_coop("huge.state"), -1);
}

// A save killed at any point (a crash, a power cut) leaves the state it was
// replacing whole and loadable: the bytes go to "<path>.tmp" and only a
// complete file is renamed over the path.
TEST_F(QuickStateTest, ASaveKilledAtAnyPointLeavesTheEarlierStateLoadable) {
  // Main memory alone keeps each save and load to a few milliseconds.
  aram_free();
  extra_regions_free(&extra_regions);
  const std::string folder = test_support::kill_test_folder("quick");
  const std::string path = folder + "/kill.state";
  const std::string failures = test_support::kill_writer_at_random_points(
      200,
      [&](uint64_t n) {
        g_machine.cpu.gpr[3] = static_cast<uint32_t>(n);
        std::memset(g_machine.ram + 0x5000, static_cast<uint8_t>(n), 100);
        quick_state_request_save(path.c_str());
        quick_state_service(&g_machine);
      },
      [&]() -> std::string {
        g_machine.cpu.gpr[3] = 0xFFFFFFFF;
        if (!load(path)) return "not loaded: " + err_;
        const uint8_t marker = static_cast<uint8_t>(g_machine.cpu.gpr[3]);
        if (g_machine.ram[0x5000] != marker || g_machine.ram[0x5063] != marker)
          return "memory of another save";
        return "";
      });
  fs::remove_all(folder);
  EXPECT_EQ(failures, "");
}

TEST_F(QuickStateTest, AWaitingSaveWaitsOnceLoudlyAndDoesNotHoldBackALoad) {
  quick_state_request_save("wait.state");
  fake_must_wait = true;
  serve_all();
  EXPECT_EQ(err_,
            "[quick] the save of wait.state waits for player 2's Tome, words, close-up, find or a "
            "use's script to end\n");
  serve_all();
  EXPECT_EQ(err_, "");  // the message is printed once per run
  EXPECT_TRUE(quick_state_pending.load());
  fake_must_wait = false;
  serve_all();
  EXPECT_TRUE(fs::exists("wait.state"));

  // A load behind a waiting save goes first; the save, which would capture
  // the moment the load replaces, is given up with a line.
  fill_machine(0x11);
  fake_must_wait = true;
  quick_state_request_save("late.state");
  quick_state_request_load("wait.state");
  testing::internal::CaptureStderr();
  const bool loaded = quick_state_service(&g_machine);
  err_ = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(loaded);
  EXPECT_THAT(err_,
              HasSubstr("[quick] the save of late.state is given up: a load queued behind it goes first\n"));
  EXPECT_FALSE(fs::exists("late.state"));
  EXPECT_FALSE(quick_state_pending.load());
}

TEST_F(QuickStateTest, AGxStreamThatNeverRestsIsWaitedForThenServedAnyway) {
  quick_state_request_save("gx.state");
  fake_gx_idle = false;
  testing::internal::CaptureStderr();
  uint64_t tries = 1;
  while (quick_state_pending.load() && tries <= QUICK_STATE_GX_RETRIES) {
    quick_state_service(&g_machine);
    ++tries;
  }
  err_ = testing::internal::GetCapturedStderr();
  EXPECT_EQ(tries - 1, QUICK_STATE_GX_RETRIES);
  EXPECT_TRUE(fs::exists("gx.state"));
  EXPECT_THAT(err_, HasSubstr("[quick] GX FIFO stayed mid-command; going ahead anyway\n"));
}

TEST_F(QuickStateTest, RebootRestartsFromTheBootStateKeepingItsRange) {
  EXPECT_FALSE(quick_state_request_reboot(&g_machine, 0, 0, 0));  // no boot state yet
  EXPECT_EQ(boot_state_path(), nullptr);
  fill_machine(0x21);
  quick_state_startup();  // queues the boot-state save
  serve_all();
  ASSERT_STREQ(boot_state_path(), "saves/boot.state");
  const Snapshot boot = snapshot();

  fill_machine(0x42);
  std::memset(g_machine.ram + 0x400000, 0x99, 0x100);
  ASSERT_TRUE(quick_state_request_reboot(&g_machine, 0x80400000, 0x80400100, 1));
  EXPECT_FALSE(quick_state_request_reboot(&g_machine, 0, 0, 0));  // one restart at a time
  testing::internal::CaptureStderr();
  EXPECT_TRUE(quick_state_service(&g_machine));
  err_ = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err_, HasSubstr("[reset] restarted from saves/boot.state, kept 0x80400000..0x80400100\n"));
  EXPECT_EQ(g_machine.cpu.pc, 0x80001084u);  // the boot state's
  EXPECT_EQ(g_machine.ram[0x4000FF], 0x99);
  EXPECT_EQ(g_machine.ram[0x400100], 0);
  EXPECT_EQ(g_machine.ram[0x30E2], 1);

  ASSERT_TRUE(quick_state_request_reboot(&g_machine, 0, 0, 0));
  serve_all();
  EXPECT_THAT(err_, HasSubstr("[reset] restarted from saves/boot.state\n"));
  EXPECT_TRUE(same_as(boot));
}

TEST_F(QuickStateTest, StartupQueuesTheBootStateThenTheQuickLoad) {
  setenv("KV_QUICKLOAD", "x.state", 1);
  quick_state_startup();
  QuickStateRequest queued[QUICK_STATE_QUEUE_SIZE];
  ASSERT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 2u);
  EXPECT_EQ(queued[0].kind, QUICK_STATE_SAVE);
  EXPECT_STREQ(queued[0].path, "saves/boot.state");
  EXPECT_EQ(queued[1].kind, QUICK_STATE_LOAD);
  EXPECT_STREQ(queued[1].path, "x.state");

  quick_state_reset();
  setenv("KV_NO_BOOT_STATE", "", 1);
  setenv("KV_QUICKLOAD_AT_BLOCK", "0x2000", 1);
  setenv("KV_QUICKSAVE_AT_BLOCK", "5000", 1);
  quick_state_startup();
  EXPECT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 0u);
  EXPECT_FALSE(quick_state_request_reboot(&g_machine, 0, 0, 0));
  quick_state_poll_triggers(4096);
  EXPECT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 0u);
  quick_state_poll_triggers(8192);  // the first poll at or past both block numbers
  ASSERT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 2u);
  EXPECT_EQ(queued[0].kind, QUICK_STATE_SAVE);
  EXPECT_STREQ(queued[0].path, "build/runs/quick.state");
  EXPECT_STREQ(queued[1].path, "x.state");
  quick_state_poll_triggers(12288);
  EXPECT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 2u);  // disarmed
}

// The keys come as the window's key-downs: each press is queued, served once
// and in order, also when more arrive at once than the request queue holds;
// a press before the start (the launcher's), another key, or one that a
// page over the game takes, queues nothing.
TEST_F(QuickStateTest, KeyPressesAreServedInOrderAndEachOnce) {
  setenv("KV_QUICKSTATE", "my.state", 1);
  setenv("KV_NO_BOOT_STATE", "", 1);
  quick_state_key_pressed(31);  // before the start
  EXPECT_FALSE(quick_state_keys_waiting.load());
  quick_state_startup();
  for (int i = 0; i < 7; ++i) quick_state_key_pressed(31);  // key 2: seven saves
  quick_state_key_pressed(16);                              // M: not a quick-state key
  quick_state_key_pressed(30);                              // key 1: the load, after them
  fake_page_open = true;
  quick_state_key_pressed(31);
  fake_page_open = false;
  ASSERT_TRUE(quick_state_keys_waiting.load());

  quick_state_serve_keys(0);
  QuickStateRequest queued[QUICK_STATE_QUEUE_SIZE];
  ASSERT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), QUICK_STATE_QUEUE_SIZE);
  EXPECT_TRUE(quick_state_keys_waiting.load());  // the rest wait for room
  serve_keys_and_requests();
  size_t saves = 0, at = 0;
  for (; (at = err_.find("[quick] saved my.state", at)) != std::string::npos; ++at) ++saves;
  EXPECT_EQ(saves, 7u) << err_;
  ASSERT_NE(err_.find("[quick] loaded my.state"), std::string::npos) << err_;
  EXPECT_EQ(err_.find("[quick] loaded my.state", err_.find("[quick] loaded my.state") + 1),
            std::string::npos);
  EXPECT_GT(err_.find("[quick] loaded my.state"), err_.rfind("[quick] saved my.state")) << err_;
  EXPECT_FALSE(quick_state_keys_waiting.load());
  EXPECT_FALSE(quick_state_pending.load());

  fake_page_holds = true;  // the game's own menu holds the pad when the press is served
  quick_state_key_pressed(60);
  quick_state_serve_keys(0);
  EXPECT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 0u);
  EXPECT_FALSE(quick_state_keys_waiting.load());
}

// F3 saves slot 3 with a notice that says when it replaced the slot's old
// save (the key does not ask first); F11 loads the newest slot.
TEST_F(QuickStateTest, SlotKeysSaveWithANoticeAndF11LoadsTheNewestSlot) {
  quick_state_startup();
  serve_all();  // the boot state
  quick_state_key_pressed(68);
  serve_keys_and_requests();
  EXPECT_EQ(err_, "[quick] no save state to load\n");

  quick_state_key_pressed(60);
  quick_state_key_pressed(60);
  serve_keys_and_requests();
  for (const char* path : {"saves/slot3.stat", "saves/slot7.state"}) quick_state_request_save(path);
  serve_all();
  EXPECT_EQ(notices, (std::vector<std::string>{"Saved to slot 3", "Saved to slot 3, replacing its old save",
                                               "Saved to slot 7"}));

  // slot 3 newer than slot 7, then both equal: the higher slot wins a tie.
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  utimensat(AT_FDCWD, "saves/slot7.state", times, 0);
  times[0].tv_sec = times[1].tv_sec = 2000;
  utimensat(AT_FDCWD, "saves/slot3.state", times, 0);
  QuickStateRequest queued[QUICK_STATE_QUEUE_SIZE];
  quick_state_key_pressed(68);
  quick_state_serve_keys(0);
  ASSERT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 1u);
  EXPECT_STREQ(queued[0].path, "saves/slot3.state");
  utimensat(AT_FDCWD, "saves/slot7.state", times, 0);
  quick_state_key_pressed(68);
  quick_state_serve_keys(0);
  ASSERT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 2u);
  EXPECT_STREQ(queued[1].path, "saves/slot7.state");
}

TEST_F(QuickStateTest, TriggerFilesAreTakenAndRecordingStartsAfterItsSave) {
  fs::create_directories("saves");
  setenv("KV_NO_BOOT_STATE", "", 1);
  quick_state_startup();
  test_support::write_file_bytes("saves/save-now", {});
  test_support::write_file_bytes("saves/record-now", {});
  testing::internal::CaptureStderr();
  quick_state_poll_triggers(0);
  err_ = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists("saves/save-now"));
  EXPECT_FALSE(fs::exists("saves/record-now"));
  EXPECT_THAT(err_, HasSubstr("[record] saving the moment to start from\n"));
  QuickStateRequest queued[QUICK_STATE_QUEUE_SIZE];
  ASSERT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 2u);
  EXPECT_STREQ(queued[0].path, "build/runs/quick.state");
  EXPECT_STREQ(queued[1].path, "build/runs/record.state");
  // Trigger files are looked for every 250 ms, not at every poll.
  test_support::write_file_bytes("saves/save-now", {});
  quick_state_poll_triggers(4096);
  EXPECT_TRUE(fs::exists("saves/save-now"));

  serve_all();
  EXPECT_TRUE(fs::exists("build/runs/record.state"));
  EXPECT_THAT(err_, HasSubstr("build/runs/record.pad"));  // the pad recording was started
}

// F12 and the two trigger files start and stop a recording; stopped while
// its save still waits, the save is made but no recording starts after it.
TEST_F(QuickStateTest, ARecordingStoppedBeforeItsSaveNeverStarts) {
  fs::create_directories("saves");
  setenv("KV_NO_BOOT_STATE", "", 1);
  struct Way {
    const char* name;
    bool by_file;
  };
  for (const Way way : {Way{"F12", false}, Way{"trigger files", true}}) {
    quick_state_reset();
    quick_state_startup();
    testing::internal::CaptureStderr();
    if (way.by_file) {
      test_support::write_file_bytes("saves/record-now", {});
      quick_state_poll_triggers(0);
      test_support::write_file_bytes("saves/record-now", {});  // already pending: not a second one
      test_support::write_file_bytes("saves/record-stop", {});
      usleep(260'000);  // the next look for trigger files
      quick_state_poll_triggers(4096);
      EXPECT_FALSE(fs::exists("saves/record-stop")) << way.name;
    } else {
      quick_state_key_pressed(69);
      quick_state_key_pressed(69);
      quick_state_serve_keys(0);
    }
    err_ = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err_, "[record] saving the moment to start from\n") << way.name;
    QuickStateRequest queued[QUICK_STATE_QUEUE_SIZE];
    ASSERT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 1u) << way.name;
    EXPECT_STREQ(queued[0].path, "build/runs/record.state");
    serve_all();
    EXPECT_TRUE(fs::exists("build/runs/record.state")) << way.name;
    EXPECT_THAT(err_, Not(HasSubstr("record.pad"))) << way.name;
  }
}

TEST_F(QuickStateTest, ProbesReadTheMemorySizeAndTheCoopFlag) {
  quick_state_request_save("p.state");
  serve_all();
  EXPECT_EQ(quick_state_memory_size("p.state"), RAM_SIZE_DEFAULT);
  EXPECT_EQ(quick_state_is_coop("p.state"), 0);
  StateFile f = StateFile::valid(g_machine);
  f.remove("COOP");
  f.write("solo.state");
  EXPECT_EQ(quick_state_is_coop("solo.state"), -1);
  f.version = 2;
  f.write("other.state");
  EXPECT_EQ(quick_state_memory_size("other.state"), 0u);
  EXPECT_EQ(quick_state_memory_size("missing.state"), 0u);
}

TEST_F(QuickStateTest, AFailedSaveLeavesTheEarlierFile) {
  test_support::write_file_bytes("blocker", {1});
  quick_state_request_save("blocker/x.state");
  serve_all();
  EXPECT_THAT(err_, HasSubstr("[quick] save FAILED: cannot write blocker/x.state.tmp\n"));

  // A rename that cannot replace the path: the temporary file is removed.
  fs::create_directories("taken.state/inside");
  quick_state_request_save("taken.state");
  serve_all();
  EXPECT_THAT(err_, HasSubstr("[quick] save FAILED: error writing taken.state\n"));
  EXPECT_FALSE(fs::exists("taken.state.tmp"));
  EXPECT_TRUE(fs::exists("taken.state/inside"));

  // A slot's save that fails tells the player, as one that succeeds does.
  fs::create_directories("saves/slot9.state/inside");
  quick_state_request_save("saves/slot9.state");
  serve_all();
  EXPECT_EQ(notices, (std::vector<std::string>{"Could not save to slot 9"}));
}

}  // namespace
