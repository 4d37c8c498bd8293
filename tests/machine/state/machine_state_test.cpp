// Machine-state files: a round trip of the CpuState and named sections,
// the reader's section matching and size mismatches, refused files (which
// leave the caller's buffers untouched), and the replacing write.
#include "machine/state/machine_state.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads the whole file. A file that can't be opened gives an empty vector, so the callers' size
// checks catch it.
std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Gives each test a directory of its own, named from the process id and the test name, so test
// processes running side by side don't overwrite each other's files.
class MachineStateTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kv_slod_" + std::to_string(::getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    path_ = (dir_ / "snap.slod").string();
    // The round trip compares whole states with memcmp, so every byte, padding included, needs a
    // known value before the fields are set.
    std::memset(static_cast<void*>(&state_), 0, sizeof state_);
    for (int i = 0; i < 32; ++i) state_.gpr[i] = 0x1000u + uint32_t(i);
    state_.pc = 0x80005308;
    state_.ps1[31] = -2.5;
    state_.lc_tag_valid[511] = 1;
    mem_.resize(0x1000);
    // Neighbouring bytes differ and the pattern repeats only every 256 bytes (0, 13, 26, ...), so
    // data copied from a slightly wrong offset doesn't compare equal.
    for (size_t i = 0; i < mem_.size(); ++i) mem_[i] = uint8_t(i * 13);
    aram_.assign(16, 0xA5);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The order matters: tests compute file offsets from MEM1 being the first table entry and ARAM
  // the second, with ARAM's bytes ending the file.
  bool write_two() {
    MachineStateSection s[] = {{"MEM1", mem_.data(), mem_.size()}, {"ARAM", aram_.data(), aram_.size()}};
    return machine_state_write(path_.c_str(), &state_, s, 2);
  }

  fs::path dir_;
  std::string path_;
  CpuState state_;
  std::vector<uint8_t> mem_, aram_;
};

TEST_F(MachineStateTest, RoundTripWithTheLayoutOnDisc) {
  ASSERT_EQ(cpu_state_size(), 7496u);
  ASSERT_TRUE(write_two());
  std::vector<uint8_t> bytes = read_file(path_);
  // A 16-byte header, two table entries of 20 bytes (a 16-byte name, then the size), the CPU
  // state, then the data of both sections: 16 + 40 + 7496 + 4096 + 16 = 11664.
  ASSERT_EQ(bytes.size(), 16 + 2 * 20 + 7496 + 0x1000 + 16);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SLOD");
  EXPECT_EQ(bytes[4], 1);
  // Numbers are stored low byte first: 7496 is 0x1D48, so byte 8 is 0x48 and byte 9 is 0x1D.
  EXPECT_EQ(bytes[8] | bytes[9] << 8, 7496);
  EXPECT_EQ(bytes[12], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[16])), "MEM1");
  EXPECT_EQ(bytes[16 + 16] | bytes[16 + 17] << 8, 0x1000);
  // The state starts at 56, after header and table, so MEM1's data starts at 7552. The second byte
  // is checked because it is 13, while the first is 0 and would match blank data.
  EXPECT_EQ(bytes[56 + 7496 + 1], mem_[1]);
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));

  CpuState back{};
  std::vector<uint8_t> mem(0x1000), aram(16);
  // Listed in the opposite order to the file, so the read succeeds only if sections are matched by
  // name and not by position.
  MachineStateSection s[] = {{"ARAM", aram.data(), aram.size()}, {"MEM1", mem.data(), mem.size()}};
  // Starts as true so that the read has to clear it; the size tests start it as false for the
  // opposite reason.
  bool mismatch = true;
  ASSERT_TRUE(machine_state_read(path_.c_str(), &back, s, 2, &mismatch));
  EXPECT_FALSE(mismatch);
  EXPECT_EQ(std::memcmp(&back, &state_, sizeof back), 0);
  EXPECT_EQ(mem, mem_);
  EXPECT_EQ(aram, aram_);
}

TEST_F(MachineStateTest, SectionsOfOtherSizesAndUnknownNames) {
  ASSERT_TRUE(write_two());
  CpuState back{};
  // A larger buffer: the file's bytes, the rest kept; a smaller: cut.
  std::vector<uint8_t> big(0x2000, 0x77), small(8, 0);
  MachineStateSection larger[] = {{"MEM1", big.data(), big.size()}};
  bool mismatch = false;
  ASSERT_TRUE(machine_state_read(path_.c_str(), &back, larger, 1, &mismatch));
  EXPECT_TRUE(mismatch);
  EXPECT_TRUE(std::equal(mem_.begin(), mem_.end(), big.begin()));
  // The first byte after the 0x1000 that the file holds; it and the buffer's last byte must keep
  // their 0x77 fill.
  EXPECT_EQ(big[0x1000], 0x77);
  EXPECT_EQ(big[0x1FFF], 0x77);

  // Both entries differ from the file: MEM1 has room for 8 of 4096 bytes, and ARAM offers none for
  // its 16.
  MachineStateSection smaller[] = {{"MEM1", small.data(), small.size()}, {"ARAM", aram_.data(), 0}};
  mismatch = false;
  ASSERT_TRUE(machine_state_read(path_.c_str(), &back, smaller, 2, &mismatch));
  EXPECT_TRUE(mismatch);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), mem_.begin()));

  // No matching section (or none at all): the sections are skipped.
  MachineStateSection other[] = {{"VMEM", small.data(), small.size()}};
  EXPECT_TRUE(machine_state_read(path_.c_str(), &back, other, 1, nullptr));
  EXPECT_TRUE(machine_state_read(path_.c_str(), &back, nullptr, 0, nullptr));
  EXPECT_EQ(back.pc, 0x80005308u);
}

TEST_F(MachineStateTest, CorruptFilesAreRefusedWithBuffersUntouched) {
  ASSERT_TRUE(write_two());
  const std::vector<uint8_t> good = read_file(path_);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Each case damages a fresh copy of the good file in one way. Offset 54 in the "longer than the
  // file" case is the third byte of ARAM's size, which turns 16 into 0x10010 (65552). The cut at
  // 156 keeps header and table but only 100 bytes of the state.
  const Case cases[] = {
      {"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
      {"version", [](std::vector<uint8_t>& b) { b[4] = 2; }},
      {"state size", [](std::vector<uint8_t>& b) { b[8] = 0; }},
      {"17 sections", [](std::vector<uint8_t>& b) { b[12] = 17; }},
      {"short header", [](std::vector<uint8_t>& b) { b.resize(10); }},
      {"short state", [](std::vector<uint8_t>& b) { b.resize(16 + 40 + 100); }},
      {"short last section", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
      {"section longer than the file", [](std::vector<uint8_t>& b) { b[16 + 20 + 16 + 2] = 1; }},
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    write_file(path_, bytes);
    CpuState back;
    // The good file has 0x1000 in gpr[0] and 0 in MEM1's first byte, so a read that copied
    // anything there before refusing would replace the 0x5C fill.
    std::memset(static_cast<void*>(&back), 0x5C, sizeof back);
    std::vector<uint8_t> mem(0x1000, 0x5C);
    // ARAM is not asked for, yet damage to its size or data must still refuse the file: the reader
    // has to check sections it won't copy before it touches the caller's buffers.
    MachineStateSection s[] = {{"MEM1", mem.data(), mem.size()}};
    EXPECT_FALSE(machine_state_read(path_.c_str(), &back, s, 1, nullptr));
    EXPECT_EQ(back.gpr[0], 0x5C5C5C5Cu);
    EXPECT_EQ(mem[0], 0x5C);
  }
  CpuState back{};
  EXPECT_FALSE(machine_state_read((dir_ / "missing").c_str(), &back, nullptr, 0, nullptr));
  EXPECT_FALSE(machine_state_read(nullptr, &back, nullptr, 0, nullptr));
  EXPECT_FALSE(machine_state_read(path_.c_str(), nullptr, nullptr, 0, nullptr));
}

TEST_F(MachineStateTest, RefusedWritesKeepThePreviousFile) {
  ASSERT_TRUE(write_two());
  const std::vector<uint8_t> before = read_file(path_);
  std::vector<MachineStateSection> seventeen(17, MachineStateSection{"S", aram_.data(), 1});
  EXPECT_FALSE(machine_state_write(path_.c_str(), &state_, seventeen.data(), 17));
  // A section with a length and no bytes fails the write part-way.
  MachineStateSection no_data[] = {{"MEM1", nullptr, 16}};
  EXPECT_FALSE(machine_state_write(path_.c_str(), &state_, no_data, 1));
  EXPECT_FALSE(machine_state_write(path_.c_str(), nullptr, nullptr, 0));
  EXPECT_FALSE(machine_state_write(nullptr, &state_, nullptr, 0));
  // One comparison covers the four refusals above, since none of them may change the file at the
  // path or leave a temporary file next to it.
  EXPECT_EQ(read_file(path_), before);
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));
  // Missing parent folders are not created, so this write fails.
  EXPECT_FALSE(machine_state_write((dir_ / "no" / "such" / "dir.slod").c_str(), &state_, nullptr, 0));

  // Names are cut to 15 characters; a zero-length section has no bytes.
  MachineStateSection named[] = {{"ABCDEFGHIJKLMNOPQ", aram_.data(), 0}, {nullptr, nullptr, 0}};
  ASSERT_TRUE(machine_state_write(path_.c_str(), &state_, named, 2));
  std::vector<uint8_t> bytes = read_file(path_);
  EXPECT_EQ(bytes.size(), 16u + 40 + 7496);
  // The string is built up to the first zero byte, so this also shows that the 16th byte of the
  // name field is a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[16])), "ABCDEFGHIJKLMNO");
  // Offset 36 is the start of the second entry (16 + 20); a null name is stored as an empty one.
  EXPECT_EQ(bytes[36], 0);
}

}  // namespace
