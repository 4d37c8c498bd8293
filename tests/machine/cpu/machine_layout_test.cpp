// The stored CpuState block (the quick-state and machine-state file format)
// and machine_init / machine_release.
#include "machine/cpu/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks that the raw bytes of CpuState match the stored format, and that machine_init and
// machine_release set up and give back a Machine's memory. stored_block copies the struct as it
// lies in memory, and little_endian reads fields from that copy by offset, so the expected layout
// does not lean on the struct's own declaration. The Machine tests start from an object filled
// with garbage and set or clear KV_ROOM_SLOTS before calling machine_init, because its presence
// decides the RAM size.
std::vector<uint8_t> stored_block(const CpuState& cpu) {
  std::vector<uint8_t> block(sizeof(CpuState));
  std::memcpy(block.data(), &cpu, sizeof(CpuState));
  return block;
}

// Adds up the bytes lowest first: 00 31 00 80 gives 0x80003100. The size may be at most 8, and
// at() throws if the field runs past the block.
uint64_t little_endian(const std::vector<uint8_t>& block, size_t offset, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value |= uint64_t(block.at(offset + i)) << (8 * i);
  return value;
}

// Each field gets a distinct value; the stored block must hold it at the
// file format's offset, little-endian.
TEST(CpuStateLayout, FieldsLandAtTheirStoredOffsets) {
  auto cpu = std::make_unique<CpuState>();
  // Fields not set below, and any padding, must read as 0; the rows at 0x02A8 and 0x02B4 expect
  // that.
  std::memset(static_cast<void*>(cpu.get()), 0, sizeof(CpuState));
  cpu->gpr[0] = 0x11111111;
  cpu->gpr[31] = 0x1F1F1F1F;
  cpu->ps0[0] = 1.5;
  cpu->ps0[31] = -2.25;
  cpu->ps1[0] = 3.0;
  cpu->ps1[31] = 0.125;
  cpu->pc = 0x80003100;
  cpu->lr = 0x80003104;
  cpu->ctr = 0x00000010;
  cpu->cr = 0x24000000;
  cpu->xer = 0x20000000;
  cpu->fpscr = 0x00004000;
  cpu->msr = 0x00002032;
  cpu->srr0 = 0x80001000;
  cpu->srr1 = 0x00009032;
  cpu->dar = 0x80000002;
  cpu->ear = 0x80000001;
  cpu->hid2 = 0xA0000000;
  cpu->tb = 0x0123456789ABCDEF;
  cpu->sr[0] = 0x80000000;
  cpu->sr[15] = 0x8000000F;
  cpu->gqr[0] = 0x00040004;
  cpu->gqr[7] = 0x07070707;
  cpu->spr[0] = 0xABCD0000;
  cpu->spr[287] = 0x00083214;
  cpu->spr[1023] = 0xABCD03FF;
  cpu->pending = 0x0002000000000001;
  cpu->reserve_addr = 0x80001000;
  cpu->reserve_valid = 1;
  cpu->lc_tag[0] = 0xE0000000;
  cpu->lc_tag[511] = 0xE0003FE0;
  cpu->lc_tag_valid[0] = 1;
  cpu->lc_tag_valid[511] = 1;

  const std::vector<uint8_t> block = stored_block(*cpu);
  // 7496 is 0x1D48, one past the last tag-valid byte at 0x1D47, so there is no padding at the end.
  ASSERT_EQ(block.size(), 7496u);

  struct Row {
    size_t offset;
    size_t size;
    uint64_t value;
  };
  // Arrays are pinned by their first and last elements, which fixes both start and element size:
  // spr begins at 0x0320, so spr[287] is at 0x0320 + 287 x 4 = 0x079C.
  const Row rows[] = {
      {0x0000, 4, 0x11111111},
      {0x007C, 4, 0x1F1F1F1F},
      {0x0080, 8, std::bit_cast<uint64_t>(1.5)},
      {0x0178, 8, std::bit_cast<uint64_t>(-2.25)},
      {0x0180, 8, std::bit_cast<uint64_t>(3.0)},
      {0x0278, 8, std::bit_cast<uint64_t>(0.125)},
      {0x0280, 4, 0x80003100},
      {0x0284, 4, 0x80003104},
      {0x0288, 4, 0x00000010},
      {0x028C, 4, 0x24000000},
      {0x0290, 4, 0x20000000},
      {0x0294, 4, 0x00004000},
      {0x0298, 4, 0x00002032},
      {0x029C, 4, 0x80001000},
      {0x02A0, 4, 0x00009032},
      {0x02A4, 4, 0x80000002},
      {0x02A8, 4, 0},
      {0x02AC, 4, 0x80000001},
      {0x02B0, 4, 0xA0000000},
      {0x02B4, 4, 0},
      {0x02B8, 8, 0x0123456789ABCDEF},
      {0x02C0, 4, 0x80000000},
      {0x02FC, 4, 0x8000000F},
      {0x0300, 4, 0x00040004},
      {0x031C, 4, 0x07070707},
      {0x0320, 4, 0xABCD0000},
      {0x079C, 4, 0x00083214},
      {0x131C, 4, 0xABCD03FF},
      {0x1320, 8, 0x0002000000000001},
      {0x1340, 4, 0x80001000},
      {0x1344, 1, 1},
      {0x1348, 4, 0xE0000000},
      {0x1B44, 4, 0xE0003FE0},
      {0x1B48, 1, 1},
      {0x1D47, 1, 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(little_endian(block, row.offset, row.size), row.value) << "offset 0x" << std::hex << row.offset;
  }
}

// Each test must get through machine_init, because TearDown releases the Machine and would
// otherwise hand over the garbage ram pointer.
class MachineInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The optional keeps an unset variable apart from an empty one, which matters because an empty
    // value counts as present.
    if (const char* v = std::getenv("KV_ROOM_SLOTS")) saved_ = std::string(v);
    machine_ = std::make_unique<Machine>();
    // Garbage first, so that the test sees machine_init clear every byte.
    std::memset(static_cast<void*>(machine_.get()), 0xA5, sizeof(Machine));
  }
  void TearDown() override {
    machine_release(machine_.get());
    if (saved_) {
      setenv("KV_ROOM_SLOTS", saved_->c_str(), 1);
    } else {
      unsetenv("KV_ROOM_SLOTS");
    }
  }
  std::unique_ptr<Machine> machine_;
  std::optional<std::string> saved_;
};

// Only the absence of KV_ROOM_SLOTS gives the smaller memory.
TEST_F(MachineInitTest, RamSizeFollowsThePresenceOfRoomSlots) {
  struct Case {
    const char* value;  // null: unset
    uint32_t ram_size;
  };
  // 0x3000000 is 48 MB and 0x3800000 is 56 MB; the value "0" also selects the larger size.
  for (const Case& c :
       {Case{nullptr, 0x3000000}, Case{"", 0x3800000}, Case{"0", 0x3800000}, Case{"1", 0x3800000}}) {
    if (c.value != nullptr) {
      setenv("KV_ROOM_SLOTS", c.value, 1);
    } else {
      unsetenv("KV_ROOM_SLOTS");
    }
    ASSERT_TRUE(machine_init(machine_.get()));
    EXPECT_EQ(machine_->ram_size, c.ram_size) << (c.value ? c.value : "(unset)");
    ASSERT_NE(machine_->ram, nullptr);
    // Both ends are usable and zero.
    EXPECT_EQ(machine_->ram[0], 0);
    // Reading the last byte shows that the memory really reaches the reported size.
    EXPECT_EQ(machine_->ram[c.ram_size - 1], 0);
    // The same Machine is initialised again in the next round, so its memory is given back first.
    machine_release(machine_.get());
  }
}

TEST_F(MachineInitTest, FreshMachineIsZeroButForPvr) {
  unsetenv("KV_ROOM_SLOTS");
  ASSERT_TRUE(machine_init(machine_.get()));
  EXPECT_TRUE(
      std::all_of(machine_->ram, machine_->ram + machine_->ram_size, [](uint8_t b) { return b == 0; }));
  std::vector<uint8_t> block = stored_block(machine_->cpu);
  EXPECT_EQ(little_endian(block, 0x079C, 4), 0x00083214u);
  // The one non-zero word, spr[287], is cleared in the copy only, so a single all-zero check can
  // cover the rest.
  std::fill_n(block.begin() + 0x079C, 4, 0);
  // Every register, the pending word, the reserved areas and the tags.
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; }));
  // These pointers lie outside CpuState, so the block check does not reach them.
  EXPECT_EQ(machine_->mmio_read, nullptr);
  EXPECT_EQ(machine_->mmio_write, nullptr);
  EXPECT_EQ(machine_->eciwx_hook, nullptr);
  EXPECT_EQ(machine_->ecowx_hook, nullptr);
  EXPECT_EQ(machine_->unhandled_hook, nullptr);
  EXPECT_EQ(machine_->dispatch_hook, nullptr);
}

TEST_F(MachineInitTest, ReleaseTwiceIsHarmless) {
  unsetenv("KV_ROOM_SLOTS");
  ASSERT_TRUE(machine_init(machine_.get()));
  machine_release(machine_.get());
  // Release leaves ram null, the state in which the second call, and TearDown's third, find it.
  EXPECT_EQ(machine_->ram, nullptr);
  machine_release(machine_.get());
  EXPECT_EQ(machine_->ram, nullptr);
}

}  // namespace
