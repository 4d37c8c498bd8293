// The hardware register models: CP, PE, MI, DI, VI and PI, SI. Each edge case
// is a row: a reset, a few accesses, and what the last read gives.
#include <gtest/gtest.h>

#include <vector>

#include "machine/hle/host_hooks.h"
#include "machine/hw/di.h"
#include "machine/hw/graphics/cp.h"
#include "machine/hw/graphics/efb_access.h"
#include "machine/hw/graphics/pe.h"
#include "machine/hw/mi.h"
#include "machine/hw/pi.h"
#include "machine/hw/serial/si.h"
#include "machine/hw/vi.h"

namespace {

// One access of a case; `expected` is checked for reads.
struct Access {
  bool write;
  uint32_t address;
  uint32_t size;
  uint64_t value;  // written, or expected from a read
};
// W builds a write and R a read with its expected value, both in the order address, size, value.
// The value is 64 bits wide so that 8-byte accesses fit.
Access W(uint32_t address, uint32_t size, uint64_t value) { return {true, address, size, value}; }
Access R(uint32_t address, uint32_t size, uint64_t expected) { return {false, address, size, expected}; }

struct Case {
  const char* name;
  std::vector<Access> accesses;
};

// The cases share no state, but the accesses within one run in order on the same registers, and
// each read is checked, not just the last.
TEST(CpRegisters, Table) {
  // Halfwords are masked as they are stored: 0x1234 keeps 0x1220 in the FIFO base's low half. A
  // 4-byte access puts the high half at the lower address. Writing 0x00ABCDEF at 0x24 therefore
  // stores 0x00AB & 0xFFE0 = 0x00A0 there and 0xCDEF & 0x3FF = 0x1EF at 0x26. Odd, 8-byte and
  // overrunning reads give 0.
  const Case cases[] = {
      {"FIFO base halves, big-endian pair",
       {W(0xCC000020, 2, 0x1234), W(0xCC000022, 2, 0x0056), R(0xCC000020, 4, 0x12200056)}},
      {"byte write of the control's low byte",
       {W(0xCC000003, 1, 0xFF), R(0xCC000002, 2, 0x3F), R(0xCC000002, 1, 0)}},
      {"status after reset", {R(0xCC000000, 2, 0x000C)}},
      {"status not writable", {W(0xCC000000, 2, 0xFFFF), W(0xCC000000, 1, 0xFF), R(0xCC000000, 2, 0x000C)}},
      {"clear reads 0", {W(0xCC000004, 2, 0xFFFF), R(0xCC000004, 2, 0)}},
      {"perf select masked", {W(0xCC000006, 2, 0xFFFF), R(0xCC000006, 2, 7)}},
      {"register 0x0A masked", {W(0xCC00000A, 2, 0x1234), R(0xCC00000A, 2, 0x34)}},
      {"FIFO high half masked", {W(0xCC000036, 2, 0xFFFF), R(0xCC000036, 2, 0x3FF)}},
      {"FIFO low half 32-byte aligned", {W(0xCC00003C, 2, 0xFFFF), R(0xCC00003C, 2, 0xFFE0)}},
      {"4-byte write splits high first",
       {W(0xCC000024, 4, 0x00ABCDEF), R(0xCC000024, 2, 0x00A0), R(0xCC000026, 2, 0x1EF)}},
      {"constant 0x64", {W(0xCC000064, 2, 0), R(0xCC000064, 2, 4), R(0xCC000064, 4, 0x00040000)}},
      {"unknown offset", {W(0xCC000040, 2, 0x1234), R(0xCC000040, 2, 0)}},
      {"odd 2-byte read", {W(0xCC000006, 2, 5), R(0xCC000007, 2, 0)}},
      {"8-byte read", {R(0xCC000000, 8, 0)}},
      {"4-byte read past the window", {R(0xCC00007E, 4, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CpRegisters cp;
    cp_reset(&cp);
    for (const Access& a : c.accesses) {
      if (a.write) {
        cp_write(&cp, a.address, a.size, uint32_t(a.value));
      } else {
        EXPECT_EQ(cp_read(&cp, a.address, a.size), a.value) << std::hex << a.address;
      }
    }
  }
}

TEST(CpRegisters, ClearAndFifoBase) {
  CpRegisters cp;
  cp_reset(&cp);
  EXPECT_EQ(cp_fifo_base(&cp), 0u);
  cp_write(&cp, 0xCC000020, 2, 0x1234);
  cp_write(&cp, 0xCC000022, 2, 0x0056);
  // The half at offset 0x22 is the upper one: 0x0056 << 16 | 0x1220. A 4-byte read at 0x20 gives
  // the halves the other way round, 0x12200056, so the base must not be taken from such a read.
  EXPECT_EQ(cp_fifo_base(&cp), 0x00561220u);

  // Set in the struct, because the status register ignores writes. Reads add the two bits 0x000C,
  // which makes 0x000F.
  cp.status = 0x0003;  // both FIFO overflow/underflow bits raised
  EXPECT_EQ(cp_read(&cp, 0xCC000000, 2), 0x000Fu);
  // Each bit written to the clear register drops the status bit of the same position: 1 takes 0xF
  // to 0xE, then 2 takes it to 0xC. The 0x000C part cannot be cleared this way.
  cp_write(&cp, 0xCC000004, 2, 0x0001);
  EXPECT_EQ(cp_read(&cp, 0xCC000000, 2), 0x000Eu);
  cp_write(&cp, 0xCC000004, 2, 0x0002);
  EXPECT_EQ(cp_read(&cp, 0xCC000000, 2), 0x000Cu);
  // The window is 0x80 bytes long, and its last byte still counts as the CP's.
  EXPECT_TRUE(cp_claims(0xCC00007F));
  EXPECT_FALSE(cp_claims(0xCC000080));
}

// Gives each test its own register set and EFB state. The link is made after both resets, so that
// the bounding box registers read from `efb` and not from their own storage.
struct PeFixture : ::testing::Test {
  void SetUp() override {
    efb_reset(&efb);
    pe_reset(&pe);
    pe_link_efb(&pe, &efb);
  }
  void TearDown() override { efb_reset(&efb); }
  EfbAccess efb{};
  PeRegisters pe{};
};

TEST_F(PeFixture, Table) {
  struct PeCase {
    const char* name;
    std::vector<Access> accesses;
    bool refused_last;  // the last access is refused (false answer)
  };
  // Halfwords lie the other way round from the CP: the low half of a 4-byte value goes to the
  // lower address, and an odd address names a halfword's high byte. Thus 0x11112222 puts 0x2222 at
  // offset 0 and 0x1111 at offset 2. An access that touches 0xCC00100A or 0xCC00100B is refused,
  // which leaves that word to another row of the bus.
  const PeCase cases[] = {
      {"4-byte write stores the low half at the offset",
       {W(0xCC001000, 4, 0x11112222), R(0xCC001000, 2, 0x2222), R(0xCC001002, 2, 0x1111),
        R(0xCC001000, 4, 0x11112222)},
       false},
      {"odd byte is the high byte",
       {W(0xCC001000, 2, 0x1122), R(0xCC001001, 1, 0x11), R(0xCC001000, 1, 0x22)},
       false},
      {"byte write replaces one byte",
       {W(0xCC001004, 2, 0x1122), W(0xCC001005, 1, 0xAB), R(0xCC001004, 2, 0xAB22)},
       false},
      {"bounding box left after reset", {R(0xCC001010, 2, 1023)}, false},
      {"bounding box right after reset", {R(0xCC001012, 2, 0)}, false},
      {"bounding box keeps showing the EFB's box", {W(0xCC001010, 2, 7), R(0xCC001010, 2, 1023)}, false},
      {"token register", {W(0xCC00100E, 2, 0xBEEF), R(0xCC00100E, 2, 0xBEEF)}, false},
      {"4-byte over the interrupt word", {R(0xCC001008, 4, 0)}, true},
      {"the interrupt word itself", {R(0xCC00100A, 2, 0)}, true},
      {"a byte of the interrupt word", {R(0xCC00100B, 1, 0)}, true},
      {"4-byte past the end", {R(0xCC00101E, 4, 0)}, true},
      {"odd 2-byte", {R(0xCC001001, 2, 0)}, true},
      {"8-byte", {R(0xCC001000, 8, 0)}, true},
      {"write over the interrupt word", {W(0xCC001008, 4, 0)}, true},
      {"2-byte write of the interrupt word", {W(0xCC00100A, 2, 0)}, true},
      {"byte write of the interrupt word", {W(0xCC00100A, 1, 0)}, true},
  };
  for (const PeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // googletest calls SetUp once per test, not per row, so it is called again here to keep one
    // row's writes out of the next.
    SetUp();
    for (size_t i = 0; i < c.accesses.size(); ++i) {
      const Access& a = c.accesses[i];
      const bool last = i + 1 == c.accesses.size();
      // A starting value that no row expects, so a read that claims success without storing its
      // result fails.
      uint64_t value = 0xFFFF;
      const bool ok =
          a.write ? pe_write(&pe, a.address, a.size, a.value) : pe_read(&pe, a.address, a.size, &value);
      // Accesses before the last must succeed even in a refused row. Refusal is the false answer,
      // not a value of 0.
      EXPECT_EQ(ok, !(last && c.refused_last)) << std::hex << a.address;
      // A refused read has no value to compare, so the 0 given in those rows is not used.
      if (!a.write && ok) {
        EXPECT_EQ(value, a.value) << std::hex << a.address;
      }
    }
  }
}

TEST_F(PeFixture, UnlinkedBoxReadsTheRegisterAndTokenSetsTheGlobal) {
  // Without a link the bounding box registers fall back to their own storage. The same kind of
  // write had no visible effect in the table above, where the EFB's 1023 was shown.
  pe_link_efb(&pe, nullptr);
  uint64_t value = 0;
  ASSERT_TRUE(pe_write(&pe, 0xCC001010, 2, 77));
  ASSERT_TRUE(pe_read(&pe, 0xCC001010, 2, &value));
  EXPECT_EQ(value, 77u);

  // pe_set_token takes no register set and works on the global pe_registers, so that one is reset
  // and read here instead of the fixture's.
  pe_reset(&pe_registers);
  pe_set_token(0x1234);
  ASSERT_TRUE(pe_read(&pe_registers, 0xCC00100E, 2, &value));
  EXPECT_EQ(value, 0x1234u);
}

// MI follows the PE's halfword order: the 4-byte write at 0x7C leaves 0xAAAA, the high half, at
// 0x7E, and a byte at an odd address becomes the high byte, so 0x5A reads back as 0x5A00.
TEST(MiRegisters, StorageUnderTheHalfwordRule) {
  MiRegisters mi;
  mi_reset(&mi);
  uint64_t value = 0;
  ASSERT_TRUE(mi_write(&mi, 0xCC00407C, 4, 0xAAAABBBB));
  ASSERT_TRUE(mi_read(&mi, 0xCC00407E, 2, &value));
  EXPECT_EQ(value, 0xAAAAu);
  ASSERT_TRUE(mi_read(&mi, 0xCC00407C, 4, &value));
  EXPECT_EQ(value, 0xAAAABBBBu);
  ASSERT_TRUE(mi_write(&mi, 0xCC004011, 1, 0x5A));
  ASSERT_TRUE(mi_read(&mi, 0xCC004010, 2, &value));
  EXPECT_EQ(value, 0x5A00u);
  // 0xCC00407E + 4 ends at 0xCC004082, past the 0x80-byte window. The two refusals after it are an
  // odd halfword and an 8-byte access.
  EXPECT_FALSE(mi_read(&mi, 0xCC00407E, 4, &value));
  EXPECT_FALSE(mi_write(&mi, 0xCC004001, 2, 0));
  EXPECT_FALSE(mi_read(&mi, 0xCC004000, 8, &value));
  EXPECT_TRUE(mi_read(&mi, 0xCC004000, 2, nullptr));  // asks only whether it is served
}

TEST(DiRegisters, Table) {
  // The status register pairs each mask with the interrupt bit above it: masks 0x02, 0x08 and 0x20
  // make up 0x2A, and the error interrupt is 0x04. A command runs to its end inside the control
  // write, so control already reads 0 and status 4. A control value of 0x6 has the start bit clear
  // and is merely stored. Accesses that are not 4 bytes at an aligned offset read 0 or are
  // dropped.
  const Case cases[] = {
      {"a command ends at once in the error interrupt",
       {W(0xCC00601C, 4, 1), R(0xCC00601C, 4, 0), R(0xCC006000, 4, 4)}},
      {"masks take the written bits", {W(0xCC006000, 4, 0x2A), R(0xCC006000, 4, 0x2A)}},
      {"interrupt bits clear on a written 1",
       {W(0xCC00601C, 4, 1), W(0xCC006000, 4, 0x04), R(0xCC006000, 4, 0)}},
      {"break with no transfer",
       {W(0xCC006000, 4, 0x01), R(0xCC006000, 4, 0x01), W(0xCC006000, 4, 0), R(0xCC006000, 4, 0)}},
      {"size 2 reads 0", {W(0xCC006008, 4, 0x12345678), R(0xCC006008, 2, 0), R(0xCC006008, 4, 0x12345678)}},
      {"unaligned offset", {W(0xCC006012, 4, 1), R(0xCC006010, 4, 0)}},
      {"DMA address masked", {W(0xCC006014, 4, 0xFFFFFFFF), R(0xCC006014, 4, 0x03FFFFE0)}},
      {"DMA length masked", {W(0xCC006018, 4, 0xFFFFFFFF), R(0xCC006018, 4, 0xFFFFFFE0)}},
      {"control masked", {W(0xCC00601C, 4, 0x6), R(0xCC00601C, 4, 0x6)}},
      {"immediate stored", {W(0xCC006020, 4, 0xCAFEF00D), R(0xCC006020, 4, 0xCAFEF00D)}},
      {"configuration read-only", {W(0xCC006024, 4, 0), R(0xCC006024, 4, 1)}},
      {"cover open after reset, not writable", {W(0xCC006004, 4, 0), R(0xCC006004, 4, 1)}},
      {"cover mask", {W(0xCC006004, 4, 2), R(0xCC006004, 4, 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiRegisters di;
    di_reset(&di);
    for (const Access& a : c.accesses) {
      if (a.write) {
        // No machine is passed: the register model works alone here, and the PI cause is covered
        // by the bus tests.
        di_write(&di, nullptr, a.address, a.size, uint32_t(a.value));
      } else {
        EXPECT_EQ(di_read(&di, a.address, a.size), a.value) << std::hex << a.address;
      }
    }
  }
}

TEST(DiRegisters, BreakDuringTransferAndInterrupts) {
  DiRegisters di;
  di_reset(&di);
  // Set in the struct, because a start written through di_write has ended before the call returns
  // and could not be caught running.
  di.control = 1;  // a transfer running
  di_write(&di, nullptr, 0xCC006000, 4, 0x01);
  // 0x41 is the break request, bit 0, with break-done, bit 6. The transfer's start bit is dropped
  // at the same time.
  EXPECT_EQ(di.status, 0x41u);
  EXPECT_EQ(di.control, 0u);
  EXPECT_FALSE(di_interrupt_pending(&di));  // break-done without its mask
  // 0x21 adds the break-done mask, bit 5. Bit 6 is written as 0, which leaves the interrupt
  // standing, so it now counts.
  di_write(&di, nullptr, 0xCC006000, 4, 0x21);
  EXPECT_TRUE(di_interrupt_pending(&di));

  di_reset(&di);
  di_write(&di, nullptr, 0xCC00601C, 4, 1);
  EXPECT_FALSE(di_interrupt_pending(&di));
  // The error interrupt was raised before its mask. Setting mask 0x02 without a 1 in bit 2 keeps
  // it, and it becomes pending.
  di_write(&di, nullptr, 0xCC006000, 4, 0x02);
  EXPECT_TRUE(di_interrupt_pending(&di));

  // The cover: closing raises its interrupt once, which counts with its mask.
  di_reset(&di);
  di_cover_update(&di, true);
  // The reset state is 1, open. Closing clears bit 0 and raises bit 2, which gives 0x4.
  EXPECT_EQ(di.cover, 0x4u);
  EXPECT_FALSE(di_interrupt_pending(&di));
  di_write(&di, nullptr, 0xCC006004, 4, 0x2);
  EXPECT_TRUE(di_interrupt_pending(&di));
  // 0x6 acknowledges bit 2 and writes the mask again. Leaving the mask out of the value would
  // switch it off.
  di_write(&di, nullptr, 0xCC006004, 4, 0x6);
  EXPECT_EQ(di.cover, 0x2u);
  EXPECT_FALSE(di_interrupt_pending(&di));
  di_cover_update(&di, true);  // no change, no interrupt
  EXPECT_EQ(di.cover, 0x2u);
  di_cover_update(&di, false);
  // Opening raises the interrupt as well: open 1, mask 2 and interrupt 4 make 7.
  EXPECT_EQ(di.cover, 0x7u);
}

// The hooks below are free functions with no test object to write to, so they record into globals,
// which SetUp empties for each test.
std::vector<uint32_t> frame_buffers;
int flushes = 0;
uint32_t record_frame_buffer(uint32_t address) {
  frame_buffers.push_back(address);
  return 0;
}
void record_flush() { ++flushes; }

struct ViFixture : ::testing::Test {
  void SetUp() override {
    vi_pi_reset(&r);
    frame_buffers.clear();
    flushes = 0;
    HostHooks hooks{};
    hooks.vi_next_framebuffer = record_frame_buffer;
    hooks.vi_flush = record_flush;
    host_hooks_install(&hooks);
  }
  // Takes the recording hooks out again, so that later tests do not run into them.
  void TearDown() override { host_hooks_clear(); }
  ViPiRegisters r{};
};

TEST_F(ViFixture, CauseAndMask) {
  EXPECT_EQ(vi_pi_read(&r, PI_CAUSE_ADDRESS, 4), 0x00010000u);
  pi_set_cause(&r, 0x200, true);
  // A written 1 clears its cause bit. The 0x00010000 present since reset is not touched.
  vi_pi_write(&r, PI_CAUSE_ADDRESS, 4, 0x0200);
  EXPECT_EQ(pi_cause(&r), 0x00010000u);
  vi_pi_write(&r, PI_MASK_ADDRESS, 4, 0x300);
  EXPECT_EQ(vi_pi_read(&r, PI_MASK_ADDRESS, 4), 0x300u);
  pi_set_cause(&r, 0x200, true);
  // Pending means that cause and mask share a bit: 0x200 lies within 0x300.
  EXPECT_TRUE(pi_interrupt_pending(&r));
  EXPECT_EQ(vi_pi_read(&r, 0xCC003008, 4), 0u);
  EXPECT_EQ(vi_pi_read(&r, 0xCC002000, 0), 0u);

  // The VI cause is recomputed from display interrupt 0 at the next read.
  vi_pi_write(&r, 0xCC002030, 4, 0x10000000);
  vi_raise_retrace(&r);
  EXPECT_EQ(pi_cause(&r) & 0x100, 0x100u);
  // Clearing the cause in the PI does not last while the display interrupt still has its status
  // and enable set: the VI read two lines on brings 0x100 back. The interrupt has to be ended in
  // the VI register itself.
  vi_pi_write(&r, PI_CAUSE_ADDRESS, 4, 0x0100);
  EXPECT_EQ(pi_cause(&r) & 0x100, 0u);
  vi_pi_read(&r, 0xCC002000, 2);
  EXPECT_EQ(pi_cause(&r) & 0x100, 0x100u);
  // Clearing the status bit (31) with the enable (28) kept clears the cause.
  vi_pi_write(&r, 0xCC002030, 4, 0x10000000);
  // The status bit is cleared by writing 0 to it, unlike the PI cause and the DI bits, which take
  // a 1.
  EXPECT_EQ(pi_cause(&r) & 0x100, 0u);
  EXPECT_EQ(vi_pi_read(&r, 0xCC002030, 4), 0x10000000u);

  // A retrace without the enable raises the status but no cause.
  vi_pi_write(&r, 0xCC002030, 4, 0);
  vi_raise_retrace(&r);
  EXPECT_EQ(pi_cause(&r) & 0x100, 0u);
  // The top byte holds bit 31 alone: the status is up and the enable, bit 28, is off.
  EXPECT_EQ(vi_pi_read(&r, 0xCC002030, 1), 0x80u);
  pi_raise_pe_finish(&r);
  EXPECT_EQ(pi_cause(&r) & 0x400, 0x400u);
}

TEST_F(ViFixture, FrameBufferRegister) {
  vi_pi_write(&r, 0xCC00201C, 4, 0x10012345);
  // With bit 28 set the address field counts in units of 32 bytes: 0x012345 << 5 is 0x2468A0.
  EXPECT_EQ(frame_buffers, (std::vector<uint32_t>{0x2468A0}));
  EXPECT_EQ(flushes, 1);
  vi_pi_write(&r, 0xCC00201C, 4, 0x30012345);
  // With bits 28 and 29 both set, bit 28 is dropped: the top byte 0x30 reads back as 0x20. The
  // address is then passed on unshifted.
  EXPECT_EQ(vi_pi_read(&r, 0xCC00201C, 1), 0x20u);
  EXPECT_EQ(frame_buffers.back(), 0x012345u);
  vi_pi_write(&r, 0xCC00201C, 4, 0);  // address 0 is not passed on
  EXPECT_EQ(frame_buffers.size(), 2u);
  // The flush goes with the frame buffer call: two addresses were passed on, and the zero address
  // caused neither.
  EXPECT_EQ(flushes, 2);
  vi_pi_write(&r, 0xCC00201E, 2, 0x1234);  // the low half alone tells nobody
  EXPECT_EQ(frame_buffers.size(), 2u);
  vi_pi_write(&r, 0xCC002024, 1, 0x31);  // the bottom field is clamped, not passed on
  EXPECT_EQ(vi_pi_read(&r, 0xCC002024, 1), 0x21u);
  EXPECT_EQ(frame_buffers.size(), 2u);
  // The last 8 bytes of the VI window, stored big-endian, so the low word 0x05060708 is found at
  // 0x7C. An 8-byte read from there would end at 0x84.
  vi_pi_write(&r, 0xCC002078, 8, 0x0102030405060708ull);
  EXPECT_EQ(vi_pi_read(&r, 0xCC00207C, 4), 0x05060708u);
  EXPECT_EQ(vi_pi_read(&r, 0xCC00207C, 8), 0u);  // runs past the window
  // Two separate windows are claimed: 0x80 bytes from 0xCC002000 and 0x40 bytes from 0xCC003000.
  EXPECT_TRUE(vi_pi_claims(0xCC00207F));
  EXPECT_TRUE(vi_pi_claims(0xCC00303F));
  EXPECT_FALSE(vi_pi_claims(0xCC002080));
}

TEST(SiRegisters, PollReadStatusAndTransfers) {
  SiRegisters si;
  si_reset(&si);
  // One bit per channel, so 15 polls all four. Each channel has a byte in the status register at
  // 0x38, channel 0 in the top one, and 0x20 in it marks new input.
  si_poll(&si, 15);
  EXPECT_EQ(si_read(&si, 0xCC006438, 4), 0x20202020u);
  EXPECT_EQ(si_read(&si, 0xCC006434, 4) & (1u << 28), 1u << 28);
  si_read(&si, 0xCC006404, 4);  // channel 0's input buffer
  EXPECT_EQ(si_read(&si, 0xCC006438, 4), 0x00202020u);
  // Bit 28 sums up the four channels, so it stays set until the last of them has been read.
  EXPECT_EQ(si_read(&si, 0xCC006434, 4) & (1u << 28), 1u << 28);
  si_read(&si, 0xCC006410, 2);  // not a 4-byte read: nothing cleared
  EXPECT_EQ(si_read(&si, 0xCC006438, 4), 0x00202020u);
  // Channel n's input words lie at 0x04 + 12n and 0x08 + 12n. The three addresses are the second
  // word of channel 1, the first of channel 2 and the second of channel 3: reading either word is
  // enough.
  for (uint32_t address : {0xCC006414u, 0xCC00641Cu, 0xCC00642Cu}) si_read(&si, address, 4);
  EXPECT_EQ(si_read(&si, 0xCC006438, 4), 0u);
  EXPECT_EQ(si_read(&si, 0xCC006434, 4) & (1u << 28), 0u);

  // Read status with its mask is an interrupt.
  si_write(&si, 0xCC006434, 4, 1u << 27);
  EXPECT_FALSE(si_interrupt_pending(&si));
  // The mask 2 polls channel 1 alone, and one channel with new input is enough for the interrupt.
  si_poll(&si, 2);
  EXPECT_TRUE(si_interrupt_pending(&si));

  si_reset(&si);
  si_write(&si, 0xCC006434, 4, 1);
  // The transfer is over within the write: the start bit reads 0 and the completion bit 31 is set.
  EXPECT_EQ(si_read(&si, 0xCC006434, 4), 0x80000000u);
  EXPECT_FALSE(si_interrupt_pending(&si));
  // Bit 30 is the completion's mask. Bit 31 is written as 0 and so stays, which makes the
  // interrupt pending.
  si_write(&si, 0xCC006434, 4, 0x40000000);
  EXPECT_TRUE(si_interrupt_pending(&si));
  si_write(&si, 0xCC006434, 4, 0xC0000000);  // a 1 in bit 31 clears it
  EXPECT_EQ(si_read(&si, 0xCC006434, 4), 0x40000000u);

  // Only the masks, lengths and channel are taken from a written value.
  si_reset(&si);
  si_write(&si, 0xCC006434, 4, 0xFFFFFFFE);
  // What is kept is masks 0x48000000, two 7-bit lengths 0x7F and the channel field 0x06. The start
  // bit was left out of the written value, so no transfer adds its completion bit.
  EXPECT_EQ(si_read(&si, 0xCC006434, 4), 0x487F7F06u);
}

TEST(SiRegisters, StatusWritesAndPlainStorage) {
  SiRegisters si;
  si_reset(&si);
  // The bytes are placed straight into storage, because error bits like these cannot be set
  // through si_write, which clears them.
  si.bytes[0x38] = 0xAF;
  si.bytes[0x39] = 0x2F;
  si.bytes[0x3A] = 0x0F;
  si.bytes[0x3B] = 0xFF;
  si_write(&si, 0xCC006438, 4, 0x8F0F0F05);
  // Byte by byte: 0xAF with 0x8F leaves 0x20, 0x2F with 0x0F leaves 0x20, 0x0F with 0x0F leaves 0,
  // and 0xFF with 0x05 leaves 0xFA. Written ones clear the low four bits, while the new-input bit
  // 0x20 survives.
  EXPECT_EQ(si_read(&si, 0xCC006438, 4), 0x202000FAu);
  si_write(&si, 0xCC006480, 8, 0x1122334455667788ull);
  EXPECT_EQ(si_read(&si, 0xCC006484, 4), 0x55667788u);
  EXPECT_EQ(si_read(&si, 0xCC0064FE, 4), 0u);  // past the window
  EXPECT_EQ(si_read(&si, 0xCC006480, 0), 0u);
  EXPECT_TRUE(si_claims(0xCC0064FF));
  EXPECT_FALSE(si_claims(0xCC006500));
}

}  // namespace
