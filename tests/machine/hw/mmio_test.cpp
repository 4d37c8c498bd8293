// The MMIO region table and the bus: registration, the order in which rows
// are offered an access, unmapped accesses and their report, the start-up's
// regions as the guest accessors see them, the hooks' log lines and the
// "MMIO" state block.
#include "machine/hw/mmio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/diag/gap_registry.h"
#include "machine/hle/host_hooks.h"
#include "machine/hw/di.h"
#include "machine/hw/graphics/cp.h"
#include "machine/hw/graphics/efb_access.h"
#include "machine/hw/graphics/gather_pipe.h"
#include "machine/hw/graphics/pe.h"
#include "machine/hw/graphics/pi_fifo.h"
#include "machine/hw/interrupts.h"
#include "machine/hw/mi.h"
#include "machine/hw/pi.h"
#include "machine/memory/aram.h"
#include "machine/memory/guest_memory.h"
#include "machine/memory/guest_resolver.h"
#include "tests/support/guest_memory_builder.h"

namespace {

using test_support::TestMachine;

// Accepts an access of whatever size at whatever address, so each refusal in the test below comes
// from the table's own checks and not from the handler. With a null `out` it only answers that it
// would serve.
bool any_read(void*, Machine*, uint32_t, uint8_t, uint64_t* out) {
  if (out != nullptr) *out = 1;
  return true;
}

TEST(MmioTable, Registration) {
  MmioTable table{};
  // The four refusals are, in turn, an empty range, a range that runs past 2^32 (0xFFFFFFF0 +
  // 0x20), a row with neither a read nor a write handler, and a missing table.
  EXPECT_FALSE(mmio_register(&table, 0x1000, 0, any_read, nullptr, nullptr));
  EXPECT_FALSE(mmio_register(&table, 0xFFFFFFF0, 0x20, any_read, nullptr, nullptr));
  EXPECT_FALSE(mmio_register(&table, 0x1000, 0x10, nullptr, nullptr, nullptr));
  EXPECT_FALSE(mmio_register(nullptr, 0x1000, 0x10, any_read, nullptr, nullptr));
  // A refused registration must leave the table as it was, or a rejected range would use up a row.
  EXPECT_EQ(table.rows[0].in_use, 0);
  // 0xFFFFFFF0 + 0x10 is exactly 2^32, which wraps to 0 in 32 bits. The range is still valid, so a
  // bounds check must not compare a wrapped end with the base.
  EXPECT_TRUE(mmio_register(&table, 0xFFFFFFF0, 0x10, any_read, nullptr, nullptr));
  for (uint32_t i = 1; i < MMIO_TABLE_ROWS; ++i) {
    ASSERT_TRUE(mmio_register(&table, 0x1000 * i, 0x10, any_read, nullptr, nullptr));
  }
  // The arguments are valid here, so the refusal comes from the table having no free row left.
  EXPECT_FALSE(mmio_register(&table, 0x100000, 0x10, any_read, nullptr, nullptr));
  uint64_t out = 0;
  // The 8 bytes from 0xFFFFFFF8 end on the last address of row 0. The same address with size 0 is
  // refused, although any_read would have taken it.
  EXPECT_TRUE(mmio_dispatch_read(&table, nullptr, 0xFFFFFFF8, 8, &out));
  EXPECT_FALSE(mmio_dispatch_read(&table, nullptr, 0xFFFFFFF8, 0, &out));
  mmio_table_clear(&table);
  EXPECT_EQ(table.rows[0].in_use, 0);
  EXPECT_EQ(table.rows[0].base, 0u);
}

// The area name goes into the notes of an unmapped access's report, the device name into the log
// lines. They part outside a device's own registers: 0xCC001020 still lies in the "PE" area but
// logs as plain "MMIO".
TEST(MmioTable, AreaAndDeviceNames) {
  struct Row {
    uint32_t address;
    const char* area;
    const char* device;
  };
  const Row rows[] = {
      {0xC8000000, "EFB", "EFB"},
      {0xCBFFFFFF, "EFB", "EFB"},
      {0xCC000000, "CP", "CP"},
      {0xCC001020, "PE", "MMIO"},
      {0xCC002000, "VI", "VI"},
      {0xCC003000, "PI", "PI"},
      {0xCC004000, "MI", "MI"},
      {0xCC005800, "DSP/AI", "DSP/AI"},
      {0xCC006000, "DI", "DI"},
      {0xCC006400, "SI", "SI"},
      {0xCC006800, "EXI", "EXI"},
      {0xCC006C40, "AI-stream", "MMIO"},
      {0xCC007000, "GX-FIFO/WPAR", "MMIO"},
      {0xCC008000, "GX-FIFO/WPAR", "PE/GX FIFO"},
      {0xCC010000, "off-map", "MMIO"},
      {0x7DFFFFFF, "off-map", "MMIO"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    EXPECT_STREQ(mmio_area_name(row.address), row.area);
    EXPECT_STREQ(mmio_log_device(row.address), row.device);
  }
}

// Captures what the bus start-up hands the renderer.
GuestMemoryAccessFn handed_function = nullptr;
Machine* handed_context = nullptr;
int handed_calls = 0;
void capture_memory_access(GuestMemoryAccessFn function, Machine* context) {
  handed_function = function;
  handed_context = context;
  ++handed_calls;
}

class MmioBusTest : public ::testing::Test {
 protected:
  // The capture hook has to be in place before mmio_bus_init, which calls it. The log switch and
  // the gap registry are globals that an earlier test may have changed, so they are reset as well.
  void SetUp() override {
    gap_registry_reset();
    mmio_set_log(false);
    HostHooks hooks{};
    hooks.set_memory_access = capture_memory_access;
    host_hooks_install(&hooks);
    handed_calls = 0;
    // A failure here makes googletest skip the test body, so the tests can take a working bus for
    // granted. TearDown still runs.
    ASSERT_TRUE(mmio_bus_init(machine_.get()));
  }
  // Memory goes down while the hooks are still installed, because the shutdown withdraws the
  // renderer's access function through set_memory_access. The start-up test has by then called
  // memory_shutdown itself, so a second call must work too.
  void TearDown() override {
    memory_shutdown();
    host_hooks_clear();
    mmio_set_log(false);
    gap_registry_reset();
  }
  Machine* m() { return machine_.get(); }

  TestMachine machine_{0x100000};
};

TEST_F(MmioBusTest, StartUpRegistersSixteenRowsAndTheHooks) {
  uint32_t used = 0;
  for (const MmioRegion& row : mmio_table.rows) used += row.in_use;
  EXPECT_EQ(used, 16u);
  // The indexes are part of the check: rows are offered an access in table order, so moving a
  // registration can change which row answers first.
  EXPECT_EQ(mmio_table.rows[4].base, VMEM_BASE);
  EXPECT_EQ(mmio_table.rows[5].size, LOCKED_CACHE_SIZE);
  EXPECT_EQ(m()->mmio_read, mmio_read_hook);
  EXPECT_EQ(m()->mmio_write, mmio_write_hook);
  EXPECT_EQ(handed_function, renderer_memory_access);
  EXPECT_EQ(handed_context, m());
  EXPECT_NE(aram_buffer(), nullptr);
  EXPECT_EQ(pe_registers.efb, &efb_access);

  memory_shutdown();
  EXPECT_EQ(handed_function, nullptr);  // withdrawn before the stores are freed
  EXPECT_EQ(handed_context, nullptr);
  EXPECT_EQ(aram_buffer(), nullptr);
  EXPECT_EQ(extra_regions.vmem, nullptr);
}

TEST_F(MmioBusTest, RowsAreOfferedInOrder) {
  // The PE row declines the interrupt word; the 2-byte row after it takes it.
  mem_write16(m(), 0xCC00100A, 0x000F);
  // Plain storage would give back 0x000F. Reading 0x0003 shows that the interrupt row took the
  // access, and that bits 2 and 3 do not read back.
  EXPECT_EQ(mem_read16(m(), 0xCC00100A), 0x0003);
  EXPECT_EQ(gap_entry_count(), 0u);
  mem_write16(m(), 0xCC001008, 0x4321);
  EXPECT_EQ(mem_read16(m(), 0xCC001008), 0x4321);

  // Unmapped: a 4-byte read of the interrupt word, a read past the PE's end,
  // an 8-byte read 4 bytes before the CP's end, a read of the gather pipe.
  struct Case {
    uint32_t address;
    uint32_t size;
    const char* area;
  };
  // Some of these fail by size alone. 0xCC00100A is served for 2 bytes, but 4 bytes overrun the
  // interrupt row, and the PE row declines what touches that word. 0xCC00101E + 4 ends at
  // 0xCC001022 and 0xCC00007C + 8 at 0xCC000084, both past their windows.
  const Case cases[] = {
      {0xCC00100A, 4, "PE"},           {0xCC00101E, 4, "PE"},      {0xCC00007C, 8, "CP"},
      {0xCC008000, 4, "GX-FIFO/WPAR"}, {0xCC010000, 4, "off-map"}, {0xCC006C40, 4, "AI-stream"},
      {0xCC007000, 4, "GX-FIFO/WPAR"}, {0xCC004001, 2, "MI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // Emptied for each case, so that entries[0] is the report of this case's first read.
    gap_registry_reset();
    // The 2-byte case makes a 4-byte read first and then its own, both at the odd address
    // 0xCC004001. That is why the entry count is only required to be at least 1.
    const uint64_t value = c.size == 8 ? mem_read64(m(), c.address) : mem_read32(m(), c.address);
    if (c.size == 2) mem_read16(m(), c.address);
    EXPECT_EQ(value, 0u);
    ASSERT_GE(gap_entry_count(), 1u);
    EXPECT_STREQ(gap_registry.entries[0].lane, "mmio");
    EXPECT_STREQ(gap_registry.entries[0].kind, "unknown-read");
    EXPECT_STREQ(gap_registry.entries[0].notes, c.area);
    char key[16];
    std::snprintf(key, sizeof key, "0x%08X", c.address);
    EXPECT_STREQ(gap_registry.entries[0].key, key);
  }
}

TEST_F(MmioBusTest, MemoryRegionsThroughTheAccessors) {
  mem_write32(m(), 0x7E000010, 0x11223344);
  EXPECT_EQ(mem_read32(m(), 0x7E000010), 0x11223344u);
  // Guest memory is big-endian: the top byte of 0x11223344 lands at the lowest address, offset
  // 0x10 of the store.
  EXPECT_EQ(extra_regions.vmem[0x10], 0x11);
  // The last 8 bytes of the locked cache: 0xE0003FF8 + 8 is 0xE0004000, the address found unmapped
  // below.
  mem_write64(m(), 0xE0003FF8, 0x0102030405060708ull);
  EXPECT_EQ(mem_read64(m(), 0xE0003FF8), 0x0102030405060708ull);
  // The last word of the ARAM window, which ends at 0x11000000. Its offset in the buffer is
  // 0xFFFFFC, and the halfword 2 bytes on holds the low half, 0x1234.
  mem_write32(m(), 0x10FFFFFC, 0xABCD1234);
  EXPECT_EQ(aram_buffer()[0xFFFFFC], 0xAB);
  EXPECT_EQ(mem_read16(m(), 0x10FFFFFE), 0x1234);
  EXPECT_EQ(gap_entry_count(), 0u);
  // The row holds the window's bytes only: an access across its end is unmapped.
  EXPECT_EQ(mem_read16(m(), 0x10FFFFFF), 0);
  EXPECT_EQ(gap_entry_count(), 1u);
  gap_registry_reset();
  mem_write32(m(), 0xE0004000, 1);  // just past the locked cache
  EXPECT_EQ(gap_entry_count(), 1u);
  EXPECT_STREQ(gap_registry.entries[0].notes, "off-map");
}

TEST_F(MmioBusTest, DeviceRowsDriveTheirInterrupts) {
  // A CP control write with bit 1 defers PE tokens.
  mem_write16(m(), 0xCC000002, 0x0002);
  EXPECT_EQ(interrupt_timing.tokens_deferred, 1);
  mem_write16(m(), 0xCC000002, 0x0000);
  EXPECT_EQ(interrupt_timing.tokens_deferred, 0);

  // A DI command ends in the error interrupt, which the DI row raises when
  // its mask is set.
  mem_write32(m(), 0xCC006000, 0x2);
  // The write of 0x2 above set the error mask, so the command started here raises PI cause bit 0x4
  // within this same write.
  mem_write32(m(), 0xCC00601C, 1);
  EXPECT_NE(vi_pi_registers.cause & 0x4, 0u);
  // 0x6 is the mask 0x2, kept, plus a 1 in the error interrupt's own bit 0x4, which acknowledges
  // it. The PI cause must follow at once.
  mem_write32(m(), 0xCC006000, 0x6);
  EXPECT_EQ(vi_pi_registers.cause & 0x4, 0u);

  // The cover: closed at start-up with a disc in.
  di_set_cover(true);
  EXPECT_EQ(di_registers.cover & 1, 0u);
  EXPECT_EQ(vi_pi_registers.cause & 0x4, 0u);  // the cover interrupt is masked
  // Closing the cover left its interrupt latched while masked. Setting the mask alone is enough to
  // bring it out, with no further cover change.
  mem_write32(m(), 0xCC006004, 0x2);
  EXPECT_NE(vi_pi_registers.cause & 0x4, 0u);

  // The DI row takes every access in its window, served or not.
  EXPECT_EQ(mem_read16(m(), 0xCC006002), 0u);
  EXPECT_EQ(gap_entry_count(), 0u);
}

TEST_F(MmioBusTest, GatherPipeWritesSkipTheTable) {
  std::vector<uint64_t> stores;
  static std::vector<uint64_t>* sink = nullptr;
  // The lambda captures nothing and reaches the vector through this static pointer, which is set
  // again on each run because `stores` is a new object each time.
  sink = &stores;
  HostHooks hooks{};
  hooks.fifo_write = [](uint64_t value, uint32_t) { sink->push_back(value); };
  host_hooks_install(&hooks);
  mmio_table_clear(&mmio_table);  // even with no row the pipe takes the store
  mem_write32(m(), 0xCC008000, 0x61000000);
  mem_write8(m(), 0xCC00801F, 0x12);
  EXPECT_EQ(stores, (std::vector<uint64_t>{0x61000000, 0x12}));
  EXPECT_EQ(gap_entry_count(), 0u);
}

TEST_F(MmioBusTest, LogLines) {
  mmio_set_log(true);
  ::testing::internal::CaptureStderr();
  mem_write32(m(), 0xCC001020, 0xABC);
  mem_write16(m(), 0xCC005800, 0x1);
  mem_read8(m(), 0xCC010000);
  // The external-control hooks log on their own account: 0xCC006000 belongs to the mapped DI row
  // and still gets a line, unlike the mapped read at the end.
  eciwx_log_hook(m(), 0xCC006000);
  ecowx_log_hook(m(), 0xC8000000, 5);
  mem_read32(m(), 0xCC000000);  // mapped: no line
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[mmio] write32 MMIO       0xCC001020 <- 0xABC\n"
            "[mmio] write16 DSP/AI     0xCC005800 <- 0x1\n"
            "[mmio] read8  MMIO       0xCC010000 -> 0\n"
            "[mmio] eciwx DI         0xCC006000 -> 0\n"
            "[mmio] ecowx EFB        0xC8000000 <- 0x00000005\n");
}

TEST_F(MmioBusTest, RendererMemoryAccess) {
  uint8_t* host = nullptr;
  uint32_t available = 0;
  EXPECT_FALSE(renderer_memory_access(nullptr, 0x80000000, 4, 0, 0, &host, &available));
  EXPECT_FALSE(renderer_memory_access(m(), 0x80000000, 4, 0, 0, nullptr, &available));
  ASSERT_TRUE(renderer_memory_access(m(), 0x80000100, 16, 1, 0, &host, &available));
  EXPECT_EQ(host, m()->ram + 0x100);
  // `available` counts the bytes from the address to the end of RAM, not the 16 that were asked
  // for.
  EXPECT_EQ(available, m()->ram_size - 0x100);
  ASSERT_TRUE(renderer_memory_access(m(), 0xE0000000, 16, 0, 0, &host, &available));
  EXPECT_EQ(host, extra_regions.lc);
  // Device registers have no host memory behind them. The outputs still hold the locked cache's
  // values from the call above, so the null and 0 below prove that a refusal clears them.
  EXPECT_FALSE(renderer_memory_access(m(), 0xCC000000, 4, 0, 0, &host, &available));
  EXPECT_EQ(host, nullptr);
  EXPECT_EQ(available, 0u);
}

TEST_F(MmioBusTest, StateBlockRoundTrip) {
  // The values are chosen to survive the register masks. 0x1240 is a multiple of 32, for example,
  // where 0x1234 would come back as 0x1220.
  mem_write16(m(), 0xCC000020, 0x1240);
  mem_write16(m(), 0xCC001004, 0x7777);
  mem_write16(m(), 0xCC00407E, 0x5555);
  mem_write32(m(), 0xCC006014, 0x00123460);
  mem_write32(m(), 0xCC006800, 0x00000005);
  pi_fifo_write(PI_FIFO_BASE_ADDRESS, 0x00100000);
  // The address 0x00100040 with bit 26 set. The block holds that bit apart, as pi_fifo_wrapped,
  // and a read of the register joins the two again.
  pi_fifo_write(PI_FIFO_WPTR_ADDRESS, 0x04100040);
  gather_pipe.fill = 3;
  gather_pipe.buffer[2] = 0x99;
  efb_access.z_peeks = 12;
  efb_access.bbox_max_y = 400;

  std::vector<uint8_t> saved(mmio_block_size());
  // Pins the block's layout: a changed size would no longer match states saved before.
  ASSERT_EQ(saved.size(), 488u);
  mmio_block_save(saved.data());
  MmioBlock b;
  std::memcpy(&b, saved.data(), sizeof b);
  // The CP registers are packed, so offset 0x20 sits at index 6. PE, MI and DI are indexed by
  // offset: 0x7E / 2 is 63 and 0x14 / 4 is 5.
  EXPECT_EQ(b.cp[6], 0x1240);
  EXPECT_EQ(b.pe[2], 0x7777);
  EXPECT_EQ(b.mi[63], 0x5555);
  EXPECT_EQ(b.di[5], 0x00123460u);
  EXPECT_EQ(b.pi_fifo_wrapped, 1);
  EXPECT_EQ(b.efb_counters[3], 12u);
  EXPECT_EQ(b.bbox[3], 400);
  EXPECT_EQ(b.gather_fill, 3u);

  memory_shutdown();
  ASSERT_TRUE(mmio_bus_init(m()));
  // Both are emptied by hand, so the values found after the load can only have come from the
  // block.
  pi_fifo = PiFifo{};
  gather_pipe = GatherPipe{};
  mmio_block_load(saved.data());
  std::vector<uint8_t> again(mmio_block_size());
  mmio_block_save(again.data());
  EXPECT_EQ(again, saved);
  EXPECT_EQ(mem_read16(m(), 0xCC00407E), 0x5555);
  EXPECT_EQ(pi_fifo_read(PI_FIFO_WPTR_ADDRESS), 0x04100040u);

  // A stored fill of a whole block or more loads as an empty pipe; flags are
  // masked to one bit.
  b.gather_fill = 40;
  b.pi_fifo_wrapped = 0xFE;
  b.pi_fifo_registers_written = 0x03;
  std::memcpy(saved.data(), &b, sizeof b);
  mmio_block_load(saved.data());
  EXPECT_EQ(gather_pipe.fill, 0u);
  EXPECT_EQ(pi_fifo.wrapped, 0);
  EXPECT_EQ(pi_fifo.registers_written, 1);
}

}  // namespace
