// The EXI register model: access rules, status write rules, transfers that
// complete within the control write, device routing and the interrupt test.
#include "machine/hw/serial/exi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/diag/gap_registry.h"
#include "machine/hw/interrupts.h"
#include "machine/hw/serial/sram.h"
#include "tests/support/guest_memory_builder.h"

namespace {

using test_support::GuestMemoryBuilder;
using test_support::TestMachine;

// The channels' register blocks are 0x14 bytes apart, five 4-byte registers each. The offsets
// below are added to one of these bases.
constexpr uint32_t CH0 = 0xCC006800;
constexpr uint32_t CH1 = 0xCC006814;
constexpr uint32_t CH2 = 0xCC006828;
constexpr uint32_t STATUS = 0x00, DMA_ADDRESS = 0x04, DMA_LENGTH = 0x08, CONTROL = 0x0C, DATA = 0x10;

// control words: start, DMA, type, immediate length
constexpr uint32_t imm(uint32_t type, uint32_t length) { return ((length - 1) << 4) | (type << 2) | 1; }
// Carries no length, unlike imm, because a DMA transfer takes its length from the DMA_LENGTH
// register. dma(1) is 7: type 1 in bits 2 and up, then the DMA and start bits.
constexpr uint32_t dma(uint32_t type) { return (type << 2) | 2 | 1; }

class ExiTest : public testing::Test {
 protected:
  // The registers, the SRAM and the gap registry are globals shared by the tests. The SRAM is
  // attached once the registers are reset, so the tests start with a device in place.
  void SetUp() override {
    exi_reset(&exi_registers);
    exi_attach_device(&exi_registers, sram_transfer, nullptr);
    sram_reset();
    sram_load(nullptr);
    gap_registry_reset();
  }
  void write(uint32_t address, uint32_t value, uint8_t size = 4) {
    exi_region_write(&exi_registers, machine.get(), address, size, value);
  }
  // Requires the read to be taken, even where the size or offset makes it give 0. The odd starting
  // value shows up if nothing is stored.
  uint64_t read(uint32_t address, uint8_t size = 4) {
    uint64_t out = 0xDEAD;
    EXPECT_TRUE(exi_region_read(&exi_registers, machine.get(), address, size, &out));
    return out;
  }
  const GapEntry* gap(const char* key) {
    for (uint32_t i = 0; i < gap_registry.entry_count; ++i) {
      const GapEntry& e = gap_registry.entries[i];
      if (std::string(e.lane) == "exi" && std::string(e.key) == key) return &e;
    }
    return nullptr;
  }

  TestMachine machine;
};

TEST_F(ExiTest, ReadsServeOnlyWholeRegisters) {
  struct Case {
    uint32_t address;
    uint8_t size;
    // The three blocks together are 0x3C bytes, 0xCC006800 to 0xCC00683B. Inside them only a
    // 4-byte access at a register's start has an effect; others read 0.
    uint64_t expected;
  } cases[] = {
      {CH0 + STATUS, 4, 0x800}, {CH1 + STATUS, 4, 0x880}, {CH2 + STATUS, 4, 0}, {CH0 + STATUS, 2, 0},
      {CH0 + STATUS + 2, 4, 0}, {CH0 + 1, 1, 0},          {CH2 + DATA, 4, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.address, c.size), c.expected) << std::hex << c.address << " size " << int(c.size);
  }
  EXPECT_FALSE(exi_claims(0xCC00683C));
  EXPECT_FALSE(exi_claims(0xCC0067FC));
  EXPECT_FALSE(exi_region_read(&exi_registers, machine.get(), 0xCC00683C, 4, nullptr));

  write(CH1 + DMA_ADDRESS, 0x12345678, 2);  // wrong size: dropped, still taken
  EXPECT_EQ(read(CH1 + DMA_ADDRESS), 0u);
  write(CH1 + DMA_ADDRESS, 0x12345678);
  EXPECT_EQ(read(CH1 + DMA_ADDRESS), 0x12345678u);
}

TEST_F(ExiTest, StatusWritesKeepReadOnlyBitsAndClearOnOne) {
  struct Case {
    uint32_t channel;
    uint32_t before;
    uint32_t value;
    uint32_t after;
  } cases[] = {
      {0, 0x800, 0x100, 0x900},  // select device 1; the connect interrupt stays
      {0, 0x80A, 0x00A, 0x800},  // write one to clear the EXI and transfer interrupts
      {0, 0x800, 0x800, 0x000},  // ... and the device-connect interrupt on channel 0
      {2, 0x800, 0x800, 0x800},  // channel 2 has no device-connect interrupt
      {2, 0x000, 0x400, 0x000},  // ... nor its mask
      {1, 0x000, 0x400, 0x400},
      {0, 0x000, 0x2000, 0x2000},  // bit 13 on channel 0 only
      {1, 0x000, 0x2000, 0x000},
      {1, 0x880, 0xFFFFFFFF, 0x7F5},  // every writable bit set, every interrupt cleared
      {0, 0x3F5, 0x000, 0x000},
  };
  for (const Case& c : cases) {
    const uint32_t base = CH0 + EXI_CHANNEL_STRIDE * c.channel;
    // The prior state goes straight into the struct, since a status write cannot raise an
    // interrupt bit.
    exi_registers.channel[c.channel].status = c.before;
    exi_write(&exi_registers, machine.get(), base, 4, c.value);
    EXPECT_EQ(exi_registers.channel[c.channel].status, c.after)
        << "channel " << c.channel << " before 0x" << std::hex << c.before << " value 0x" << c.value;
  }
}

TEST_F(ExiTest, SramDmaReadCopiesTheImageAndEveryTransferCompletesAtOnce) {
  GuestMemoryBuilder mem(*machine);
  write(CH0 + STATUS, 0x100);
  // The command goes into DATA before the control write, because that write performs the whole
  // transfer before it returns.
  write(CH0 + DATA, 0x20000100);
  write(CH0 + CONTROL, imm(EXI_WRITE, 4));
  EXPECT_EQ(read(CH0 + CONTROL) & 1, 0u);
  EXPECT_NE(read(CH0 + STATUS) & EXI_STATUS_TC_INT, 0u);

  // The selection is an ordinary writable field, so 0x100 has to be repeated. Acknowledging with
  // the interrupt bit alone would deselect the SRAM before the DMA.
  write(CH0 + STATUS, 0x100 | EXI_STATUS_TC_INT);  // acknowledge; the selection is unchanged
  EXPECT_EQ(read(CH0 + STATUS) & EXI_STATUS_TC_INT, 0u);
  // The DMA register takes a physical address: 0x1000 is what the guest sees at 0x80001000.
  write(CH0 + DMA_ADDRESS, 0x1000);
  write(CH0 + DMA_LENGTH, 64);
  write(CH0 + CONTROL, dma(EXI_READ));
  EXPECT_EQ(read(CH0 + CONTROL) & 1, 0u);
  EXPECT_NE(read(CH0 + STATUS) & EXI_STATUS_TC_INT, 0u);
  EXPECT_EQ(std::memcmp(mem.host(0x80001000, 64), sram_state.image, 64), 0);
  // Pins the image's first word, so that the comparison above cannot pass on two blank buffers.
  EXPECT_EQ(mem.get32(0x80001000), 0x0044FFB8u);
}

TEST_F(ExiTest, TransfersToOtherDevicesCompleteAndAreRecorded) {
  struct Case {
    uint32_t channel;
    uint32_t chip_select_field;
    // The key holds the field shifted down by 7: 0x080 is cs1, 0x100 is cs2 and 0x200 is cs4.
    const char* key;
  } cases[] = {{0, 0x080, "ch0:cs1"}, {1, 0x100, "ch1:cs2"}, {2, 0x200, "ch2:cs4"}};
  // A known program counter, which the gap entry must report as first_pc.
  machine->cpu.pc = 0x80123450;
  for (const Case& c : cases) {
    const uint32_t base = CH0 + EXI_CHANNEL_STRIDE * c.channel;
    write(base + STATUS, c.chip_select_field);
    // All ones beforehand, so a device answering with zeros would be noticed.
    write(base + DATA, 0xFFFFFFFF);
    write(base + CONTROL, imm(EXI_READ, 4));
    EXPECT_EQ(read(base + CONTROL) & 1, 0u) << c.key;
    EXPECT_EQ(read(base + DATA), 0xFFFFFFFFu) << c.key;  // no data comes back
    const GapEntry* e = gap(c.key);
    ASSERT_NE(e, nullptr) << c.key;
    EXPECT_STREQ(e->kind, "unclaimed-device");
    EXPECT_EQ(e->first_pc, 0x80123450u);
  }
}

TEST_F(ExiTest, AStartWithNoDeviceStaysRunning) {
  // With no transfer function attached nothing completes the start. This differs from an unclaimed
  // device, where the attached function is there and the transfer ends.
  exi_attach_device(&exi_registers, nullptr, nullptr);
  write(CH0 + CONTROL, imm(EXI_WRITE, 4));
  EXPECT_EQ(read(CH0 + CONTROL) & 1, 1u);
  EXPECT_EQ(read(CH0 + STATUS) & EXI_STATUS_TC_INT, 0u);
}

TEST_F(ExiTest, InterruptPendingNeedsAnInterruptAndItsMask) {
  struct Case {
    uint32_t channel;
    uint32_t status;
    bool pending;
  } cases[] = {
      {0, 0x800, false}, {0, 0xC00, true},  {1, 0x003, true}, {2, 0x00C, true},
      {2, 0x00A, false}, {1, 0x005, false}, {2, 0xC00, true},
  };
  for (const Case& c : cases) {
    exi_reset(&exi_registers);
    // The reset leaves 0x800 set on channels 0 and 1. Both are emptied so that only the row's own
    // status decides the answer.
    exi_registers.channel[0].status = 0;
    exi_registers.channel[1].status = 0;
    exi_registers.channel[c.channel].status = c.status;
    EXPECT_EQ(exi_interrupt_pending(&exi_registers), c.pending) << c.channel << " 0x" << std::hex << c.status;
  }
}

}  // namespace
