// The write-gather pipe and the PI FIFO: the byte streams handed to the GX
// runtime and written into guest memory, the flush with its wrap and
// reservation rule, the experiments, the FIFO dump and the profile.
#include "machine/hw/graphics/gather_pipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/diag/gap_registry.h"
#include "machine/hle/host_hooks.h"
#include "machine/hw/graphics/cp.h"
#include "machine/hw/graphics/pi_fifo.h"
#include "machine/hw/mmio.h"
#include "machine/memory/guest_memory.h"
#include "tests/support/guest_memory_builder.h"

namespace {

using test_support::GuestMemoryBuilder;
using test_support::TestMachine;

// Every store the GX runtime receives, as (value, size), and the same as bytes.
struct Store {
  // The stored bytes sit in the low end of the value; size says how many of them count.
  uint64_t value;
  uint32_t size;
  // Compares value and size, so a word handed on whole is not equal to the same word handed on as
  // four bytes. Tests that care only about the byte stream compare bytes_of() instead.
  bool operator==(const Store&) const = default;
};
std::vector<Store> received;  // through the bus path's host hook
std::vector<Store> direct;    // through the direct path's FIFO append
std::vector<Store> arrivals;  // both, in the order they arrived
void capture_fifo_write(uint64_t value, uint32_t size) {
  received.push_back({value, size});
  arrivals.push_back({value, size});
}
void capture_direct_write(uint64_t value, uint32_t size) {
  direct.push_back({value, size});
  arrivals.push_back({value, size});
}
// Stand in for the question whether the GX threads run, which the pipe asks before it may use the
// direct path.
bool gx_threads_on() { return true; }
bool gx_threads_off() { return false; }

// Writes each store out highest byte first, as the big-endian guest does: {0x4000001F, 4} becomes
// 40 00 00 1F. Streams that were split into stores differently can then be compared.
std::vector<uint8_t> bytes_of(const std::vector<Store>& stores) {
  std::vector<uint8_t> bytes;
  for (const Store& s : stores) {
    for (uint32_t i = 0; i < s.size; ++i) bytes.push_back(uint8_t(s.value >> (8 * (s.size - 1 - i))));
  }
  return bytes;
}

std::vector<uint8_t> received_bytes() {
  std::vector<uint8_t> bytes;
  for (const Store& s : received) {
    for (uint32_t i = 0; i < s.size; ++i) bytes.push_back(uint8_t(s.value >> (8 * (s.size - 1 - i))));
  }
  return bytes;
}

// Physical addresses, both inside the 2 MiB of test RAM. They differ so that choosing one or the
// other as the PI FIFO base decides between the GPU and memory.
constexpr uint32_t CP_FIFO = 0x00180000;
constexpr uint32_t BUFFER = 0x00100000;

class GatherPipeTest : public ::testing::Test {
 protected:
  // Tests with several cases call this again for each case, with no TearDown between, so it has to
  // restore the shared state by itself. machine_ is not rebuilt; its RAM and CPU registers carry
  // over.
  void SetUp() override {
    for (const char* name : {"KV_EXP_NOZ", "KV_EXP_TEXC", "KV_FIFO_PROFILE", "KV_STORE_WATCH", "KV_PI_LOG",
                             "KV_FIFO_DUMP", "KV_FIFO_DUMP_FROM"}) {
      unsetenv(name);
    }
    reset_switches();
    gap_registry_reset();
    mmio_table_clear(&mmio_table);
    // With the CP registers and the PI FIFO both at their reset values, the CPU FIFO counts as the
    // GP FIFO. A test therefore starts with stores going to the GPU, until it calls redirect().
    cp_reset(&cp_registers);
    pi_fifo = PiFifo{};
    gather_pipe = GatherPipe{};
    received.clear();
    direct.clear();
    arrivals.clear();
    HostHooks hooks{};
    hooks.fifo_write = capture_fifo_write;
    host_hooks_install(&hooks);
    // Lets accesses outside RAM go to the bus, which the flush past the end of memory depends on.
    machine_->mmio_read = mmio_read_hook;
    machine_->mmio_write = mmio_write_hook;
  }
  void TearDown() override {
    host_hooks_clear();
    // Takes the direct path away again, so that the next test starts on the bus path.
    gather_pipe_set_gx_services(nullptr, nullptr);
    reset_switches();
    for (const char* name :
         {"KV_EXP_NOZ", "KV_EXP_TEXC", "KV_FIFO_PROFILE", "KV_FIFO_DUMP", "KV_FIFO_DUMP_FROM"}) {
      unsetenv(name);
    }
  }
  // The pipe and the PI FIFO keep separate switches, and both have to be forgotten after a change
  // to the environment.
  static void reset_switches() {
    gather_pipe_switches_reset();
    pi_fifo_switches_reset();
  }

  // The graphics FIFO at CP_FIFO; the CPU FIFO a buffer at BUFFER with the
  // given end (0: no wrap) and write pointer.
  void redirect(uint32_t end, uint32_t write_pointer) {
    // The CP holds this address as two halves, the low one first, so the halves are swapped for
    // the 4-byte write: 0x00180000 is written as 0x00000018.
    cp_write(&cp_registers, CP_BASE + 0x20, 4, (CP_FIFO & 0xFFFF) << 16 | CP_FIFO >> 16);
    pi_fifo_write(PI_FIFO_BASE_ADDRESS, BUFFER);
    pi_fifo_write(PI_FIFO_END_ADDRESS, end);
    pi_fifo_write(PI_FIFO_WPTR_ADDRESS, write_pointer);
    // The bases now differ, 0x100000 against 0x180000, so stores collect in the pipe and go to
    // memory in blocks of 32 bytes.
    ASSERT_FALSE(cpu_fifo_is_gp_fifo());
  }
  void store(uint64_t value, uint8_t size) {
    gather_pipe_write(machine_.get(), GATHER_PIPE_BASE, value, size);
  }
  // Goes through the general bus hook and not straight to the pipe. Both ways must end in the same
  // pipe, since tests mix them within one stream.
  void bus_store(uint64_t value, uint8_t size) { mmio_write_hook(machine_.get(), 0xCC008004, value, size); }

  TestMachine machine_{0x200000};
  GuestMemoryBuilder memory_{*machine_};
};

TEST_F(GatherPipeTest, FeedsTheGpuInStoreOrder) {
  ASSERT_TRUE(cpu_fifo_is_gp_fifo());
  store(0x61, 1);
  store(0x4000001F, 4);
  bus_store(0x1234, 2);
  store(0x0102030405060708ull, 8);
  EXPECT_EQ(received,
            (std::vector<Store>{{0x61, 1}, {0x4000001F, 4}, {0x1234, 2}, {0x0102030405060708ull, 8}}));
  EXPECT_EQ(received_bytes(),
            (std::vector<uint8_t>{0x61, 0x40, 0x00, 0x00, 0x1F, 0x12, 0x34, 1, 2, 3, 4, 5, 6, 7, 8}));
  // While the GPU is the target nothing is gathered; each store is handed on at once and in its
  // own size.
  EXPECT_EQ(gather_pipe.fill, 0u);
}

TEST_F(GatherPipeTest, GatheredStoreSplitsAcrossTwoBlocks) {
  redirect(0, BUFFER);
  // Fifteen 2-byte stores make 30 bytes, so the next word crosses the block limit: 61 40 completes
  // the first block and 00 17 moves to the front of the buffer.
  for (int i = 0; i < 15; ++i) store(0xA000 + i, 2);
  ASSERT_EQ(gather_pipe.fill, 30u);
  store(0x61400017, 4);
  EXPECT_EQ(gather_pipe.fill, 2u);
  EXPECT_EQ(gather_pipe.buffer[0], 0x00);
  EXPECT_EQ(gather_pipe.buffer[1], 0x17);
  std::vector<uint8_t> block(32);
  for (uint32_t i = 0; i < 32; ++i) block[i] = memory_.get8(0x80000000 + BUFFER + i);
  std::vector<uint8_t> expected;
  for (int i = 0; i < 15; ++i) expected.insert(expected.end(), {0xA0, uint8_t(i)});
  expected.insert(expected.end(), {0x61, 0x40});
  EXPECT_EQ(block, expected);
  EXPECT_EQ(pi_fifo.write_pointer, BUFFER + 32);
  // Bytes bound for a memory buffer must not reach the GX runtime as well.
  EXPECT_TRUE(received.empty());

  // Two more blocks through the bus path with 8-byte stores.
  for (int i = 0; i < 4; ++i) bus_store(0x1111111111111111ull * (i + 1), 8);
  // The two bytes left over and four 8-byte stores make 34, so one block goes out and two bytes
  // wait again.
  EXPECT_EQ(pi_fifo.write_pointer, BUFFER + 64);
  EXPECT_EQ(gather_pipe.fill, 2u);
  // The second block starts with the 00 17 left from the split store, followed by the first two
  // bytes of the 8-byte stores.
  EXPECT_EQ(memory_.get32(0x80000000 + BUFFER + 32), 0x00171111u);
}

TEST_F(GatherPipeTest, FlushWrapsAtTheEndWithBit26) {
  // The write pointer starts one block before the end, so a single flush reaches the end and sends
  // the pointer back to the base.
  redirect(BUFFER + 0x40, BUFFER + 0x20);
  for (int i = 0; i < 8; ++i) store(0xC0DE0000 + i, 4);
  EXPECT_EQ(memory_.get32(0x80100020), 0xC0DE0000u);
  EXPECT_EQ(memory_.get32(0x8010003C), 0xC0DE0007u);
  EXPECT_EQ(pi_fifo.write_pointer, BUFFER);
  EXPECT_EQ(pi_fifo.wrapped, 1);
  // A read joins the flag and the pointer: bit 26 is 0x04000000, plus 0x00100000.
  EXPECT_EQ(pi_fifo_read(PI_FIFO_WPTR_ADDRESS), 0x04100000u);
  EXPECT_EQ(pi_fifo_read(PI_FIFO_WPTR_ADDRESS + 2), 0x04100000u);  // whole register, any byte

  // The next block lands at the base; a base write keeps the flag, a write
  // pointer write takes it from bit 26.
  for (int i = 0; i < 8; ++i) store(0xBEEF0000 + i, 4);
  EXPECT_EQ(memory_.get32(0x80100000), 0xBEEF0000u);
  pi_fifo_write(PI_FIFO_BASE_ADDRESS, BUFFER);
  EXPECT_EQ(pi_fifo.wrapped, 1);
  pi_fifo_write(PI_FIFO_WPTR_ADDRESS, BUFFER);
  EXPECT_EQ(pi_fifo.wrapped, 0);
  pi_fifo_write(PI_FIFO_WPTR_ADDRESS, BUFFER | PI_FIFO_WRAPPED_BIT);
  EXPECT_EQ(pi_fifo.wrapped, 1);
}

TEST_F(GatherPipeTest, NoEndNeverWraps) {
  redirect(0, BUFFER);
  for (int i = 0; i < 4 * 8; ++i) store(i, 4);
  // Thirty-two words are 128 bytes, four blocks, and with an end of 0 the pointer just keeps
  // advancing.
  EXPECT_EQ(pi_fifo.write_pointer, BUFFER + 4 * 32);
  EXPECT_EQ(pi_fifo.wrapped, 0);
}

TEST_F(GatherPipeTest, RegistersAreMaskedAndReadWhole) {
  pi_fifo_write(PI_FIFO_BASE_ADDRESS, 0x80123456);
  // Address bits above 25 and the low five bits are dropped: 0x80123456 & 0x03FFFFE0 = 0x00123440.
  // The registers can therefore only name 32-byte blocks.
  EXPECT_EQ(pi_fifo.base, 0x00123440u);
  EXPECT_EQ(pi_fifo_read(PI_FIFO_BASE_ADDRESS + 1), 0x00123440u);
  pi_fifo_write(PI_FIFO_END_ADDRESS, 0xFFFFFFFF);
  EXPECT_EQ(pi_fifo_read(PI_FIFO_END_ADDRESS), 0x03FFFFE0u);
  // Base, end and write pointer take twelve bytes, 0xCC00300C to 0xCC003017; the refused addresses
  // are the ones next to that range.
  EXPECT_TRUE(pi_fifo_claims(0xCC00300C));
  EXPECT_TRUE(pi_fifo_claims(0xCC003017));
  EXPECT_FALSE(pi_fifo_claims(0xCC003018));
  EXPECT_FALSE(pi_fifo_claims(0xCC00300B));
}

TEST_F(GatherPipeTest, SwitchToTheGpuSendsGatheredBytesFirst) {
  redirect(0, BUFFER);
  store(0x11, 1);
  store(0x2233, 2);
  ASSERT_EQ(gather_pipe.fill, 3u);
  pi_fifo_write(PI_FIFO_BASE_ADDRESS, CP_FIFO);
  ASSERT_TRUE(cpu_fifo_is_gp_fifo());
  store(0x4455, 2);
  // The three waiting bytes leave one at a time, ahead of the new store, which keeps its size.
  // Without that order the GPU would see the stream out of sequence.
  EXPECT_EQ(received, (std::vector<Store>{{0x11, 1}, {0x22, 1}, {0x33, 1}, {0x4455, 2}}));
  EXPECT_EQ(gather_pipe.fill, 0u);
}

TEST_F(GatherPipeTest, ResetDropsGatheredBytes) {
  redirect(0, BUFFER);
  store(0xAABBCCDD, 4);
  gather_pipe_reset();
  EXPECT_EQ(gather_pipe.fill, 0u);
  pi_fifo_write(PI_FIFO_BASE_ADDRESS, CP_FIFO);
  store(0x01, 1);
  // Only the new byte arrives, so the reset discarded the four waiting ones and did not send them.
  EXPECT_EQ(received, (std::vector<Store>{{0x01, 1}}));
}

TEST_F(GatherPipeTest, FlushCancelsAReservationOnItsBlock) {
  struct Case {
    uint32_t reserve;
    uint8_t valid_after;
  };
  // The flushed block covers 0x80100020 to 0x8010003F. Its first byte, its last byte and one
  // inside lose the reservation, while the words just before and after keep it. The reservation is
  // a virtual address and the write pointer a physical one, so the comparison has to allow for
  // that.
  for (Case c : {Case{0x80100024, 0}, Case{0x80100020, 0}, Case{0x8010003F, 0}, Case{0x80100040, 1},
                 Case{0x8010001C, 1}}) {
    SCOPED_TRACE(c.reserve);
    // Puts the pipe and the write pointer back to their start, since the previous case moved the
    // pointer by a block.
    SetUp();
    redirect(0, BUFFER + 0x20);
    machine_->cpu.reserve_addr = c.reserve;
    machine_->cpu.reserve_valid = 1;
    // Eight words fill one block exactly, which causes the flush.
    for (int i = 0; i < 8; ++i) store(i, 4);
    EXPECT_EQ(machine_->cpu.reserve_valid, c.valid_after);
  }
}

TEST_F(GatherPipeTest, FlushPastTheEndOfRamReachesTheBus) {
  // The pointer starts at the last 32 bytes of RAM, so the first block of the sixteen words still
  // fits and the second does not.
  redirect(0, machine_->ram_size - 32);
  for (int i = 0; i < 16; ++i) store(0x5A5A5A5A, 4);
  EXPECT_EQ(memory_.get32(0x80000000 + machine_->ram_size - 4), 0x5A5A5A5Au);
  // The second block lies beyond main memory: 32 unmapped byte writes, one
  // tuple each, and nothing written on the host past the RAM.
  EXPECT_EQ(gap_entry_count(), 32u);
  EXPECT_STREQ(gap_registry.entries[0].kind, "unknown-write");
  // The first failing byte is at physical 0x00200000, directly after the 2 MiB of RAM, and is
  // recorded under its 0x80000000 alias.
  EXPECT_STREQ(gap_registry.entries[0].key, "0x80200000");
  // The pointer moves on by a block even though the bytes found no memory.
  EXPECT_EQ(pi_fifo.write_pointer, machine_->ram_size + 32);
}

TEST_F(GatherPipeTest, Experiments) {
  // Set after SetUp, which removes these variables and resets the switches; the first store then
  // finds them.
  setenv("KV_EXP_NOZ", "1", 1);
  setenv("KV_EXP_TEXC", "1", 1);
  store(0x61, 1);
  store(0x4000001F, 4);
  // The last byte is 0x61 too, but it belongs to a 2-byte store. The change needs a separate
  // 1-byte 0x61 directly before a 4-byte store.
  store(0x1261, 2);
  store(0x4000001F, 4);  // after a 2-byte store: unchanged
  store(0x61, 1);
  store(0xC008F82E, 4);
  store(0x61, 1);
  store(0x4000001F, 8);  // not a word
  // Two words differ from what was stored: 0x4000001F loses its lowest bit and 0xC008F82E becomes
  // 0xC0088FFF.
  EXPECT_EQ(received, (std::vector<Store>{{0x61, 1},
                                          {0x4000001E, 4},
                                          {0x1261, 2},
                                          {0x4000001F, 4},
                                          {0x61, 1},
                                          {0xC0088FFF, 4},
                                          {0x61, 1},
                                          {0x4000001F, 8}}));
}

TEST_F(GatherPipeTest, StoreWatchSeesEveryFlushedByte) {
  setenv("KV_STORE_WATCH", "0x80100004:2", 1);
  // The watches are read from the environment again only after a reset, so one is needed here and
  // another after the variable is removed.
  guest_memory_watches_reset();
  redirect(0, BUFFER);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 8; ++i) store(0x01020304, 4);
  const std::string log = ::testing::internal::GetCapturedStderr();
  unsetenv("KV_STORE_WATCH");
  guest_memory_watches_reset();
  EXPECT_EQ(memory_.get32(0x80100004), 0x01020304u);
  // One line per byte store inside the watched two bytes.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.find("addr=0x80100004 size=1 value=0x1"), std::string::npos) << log;
}

TEST_F(GatherPipeTest, PiLogLines) {
  setenv("KV_PI_LOG", "2", 1);
  machine_->cpu.pc = 0x80005000;
  machine_->cpu.lr = 0x80004000;
  ::testing::internal::CaptureStderr();
  // The end lies one block after the start, so the eight words below wrap once.
  redirect(BUFFER + 0x20, BUFFER);
  for (int i = 0; i < 8; ++i) store(i, 4);
  const std::string log = ::testing::internal::GetCapturedStderr();
  unsetenv("KV_PI_LOG");
  // The values in brackets are those from before the write: the first line still shows a base of
  // 0. The wrap line names the guest code by the CPU's pc and lr.
  EXPECT_EQ(log,
            "[pi] base=0x00100000 (base=0x00000000 end=0x00000000 wptr=0x00000000)\n"
            "[pi] end=0x00100020 (base=0x00100000 end=0x00000000 wptr=0x00000000)\n"
            "[pi] wptr=0x00100000 (base=0x00100000 end=0x00100020 wptr=0x00000000)\n"
            "[pi] buffer FIFO wrapped: base=0x00100000 end=0x00100020 pc=0x80005000 lr=0x80004000\n");
}

class FifoDumpTest : public GatherPipeTest {
 protected:
  void SetUp() override {
    // The base class has to run first, as it unsets KV_FIFO_DUMP and resets the switches; the path
    // set below is then found at the first store or mark.
    GatherPipeTest::SetUp();
    path_ = std::filesystem::temp_directory_path() /
            ("fifo_dump_test_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt");
    std::filesystem::remove(path_);
    setenv("KV_FIFO_DUMP", path_.c_str(), 1);
  }
  void TearDown() override {
    reset_switches();  // closes the dump
    std::filesystem::remove(path_);
    GatherPipeTest::TearDown();
  }
  // Closes the dump by resetting the switches, so that all lines are in the file before it is
  // read. Call it after the last store that should appear.
  std::string dump() {
    reset_switches();
    std::ifstream in(path_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path path_;
};

TEST_F(FifoDumpTest, StoresAndMarks) {
  machine_->cpu.pc = 0x80012340;
  machine_->cpu.lr = 0x80012300;
  store(0x61, 1);
  store(0x4000001F, 4);
  fifo_dump_mark("present", 0, 0);
  store(0xABCD, 2);
  fifo_dump_mark("call-display-list", 0x80200000, 0x40);
  store(0x0102030405060708ull, 8);
  redirect(0, BUFFER);
  store(0x99, 1);
  EXPECT_EQ(received.size(), 4u);  // dumped and still handed on
  // The first column is the byte offset within the frame and starts again at "present". After it,
  // ABCD takes 2 bytes and the display list counts with its 64, so the next store is at 66 and the
  // one after its 8 bytes at 74. The PI marks carry the CP FIFO's base in decimal: 0x180000 =
  // 1572864.
  EXPECT_EQ(dump(),
            "     0 1 61 pc=80012340 lr=80012300\n"
            "     1 4 4000001F pc=80012340 lr=80012300\n"
            "---- present 0x00000000 0\n"
            "     0 2 ABCD pc=80012340 lr=80012300\n"
            "---- call-display-list 0x80200000 64\n"
            "    66 8 0102030405060708 pc=80012340 lr=80012300\n"
            "---- pi-fifo-base 0x00100000 1572864\n"
            "---- pi-fifo-end 0x00000000 1572864\n"
            "---- pi-fifo-wptr 0x00100000 1572864\n"
            "    74 1 99 pc=80012340 lr=80012300 (into RAM)\n");
}

TEST_F(FifoDumpTest, StartsAtTheChosenPresent) {
  // The number may be written in hexadecimal. The second "present" opens the dump, so the store
  // between the two marks is missing and the mark itself is the first line.
  setenv("KV_FIFO_DUMP_FROM", "0x2", 1);
  fifo_dump_mark("present", 0, 0);
  store(0x01, 1);
  fifo_dump_mark("present", 0, 0);
  store(0x03, 1);
  EXPECT_EQ(dump(), "---- present 0x00000000 0\n     0 1 03 pc=00000000 lr=00000000\n");
}

// Its last line says that it ended there, so that a reader waiting for
// more frames stops waiting.
TEST_F(FifoDumpTest, EndsAfter256KiBOfStores) {
  // 0x40000 / 8 = 32768 stores reach the limit; the two extra ones carry the stream beyond it.
  for (uint32_t i = 0; i < 0x40000 / 8 + 2; ++i) store(i, 8);
  EXPECT_FALSE(fifo_dump_open());
  const std::string text = dump();
  // 32770 lines: 32769 stores and the closing line. The store right after the full 256 KiB is
  // still written and the last one is not.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 0x40000 / 8 + 2);
  EXPECT_TRUE(text.ends_with("\n---- limit 0x00040000 0\n")) << text.substr(text.size() - 200);
  // The direct path is free again once the dump is closed.
  EXPECT_EQ(received.size(), 0x40000u / 8 + 2);
}

TEST_F(GatherPipeTest, ProfileNamesTheGuestCodeThatFilledALargeBuffer) {
  setenv("KV_FIFO_PROFILE", "1", 1);
  redirect(0, BUFFER);
  machine_->cpu.pc = 0x80001000;
  machine_->cpu.lr = 0x80000F00;
  // 8192 stores of 8 bytes are 65536 bytes under one pc and lr. The 32 bytes stored from the
  // second pc bring the buffer to 0x10020.
  for (int i = 0; i < 0x10000 / 8; ++i) store(i, 8);
  machine_->cpu.pc = 0x80002000;
  for (int i = 0; i < 4; ++i) store(i, 8);
  ::testing::internal::CaptureStderr();
  // Moving the base away ends the buffer, and that is when the profile is printed.
  pi_fifo_write(PI_FIFO_BASE_ADDRESS, 0x00300000);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[fifo-profile] buffer 0x00100000 size 0x10020:\n"
            "  pc=0x80001000 lr=0x80000F00 bytes=65536\n"
            "  pc=0x80002000 lr=0x80000F00 bytes=32\n");
  // A small buffer only clears the table.
  pi_fifo_write(PI_FIFO_WPTR_ADDRESS, 0x00300000);
  // Eight bytes do not fill a block, so this buffer stays far too small to be reported.
  store(1, 8);
  ::testing::internal::CaptureStderr();
  pi_fifo_write(PI_FIFO_BASE_ADDRESS, 0x00100000);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The direct path, as it runs beside the GX threads.

TEST_F(GatherPipeTest, DirectPathHandsGpuStoresToTheGxRuntimeOnceTheDumpIsResolved) {
  gather_pipe_set_gx_services(gx_threads_on, capture_direct_write);
  store(0x61, 1);  // the dump is looked up on the bus path first
  store(0x4000001F, 4);
  store(0x1234, 2);
  store(0x0102030405060708ull, 8);
  store(0xABCDEF, 3);  // not a plain size: the bus path
  store(0x99, 1);
  EXPECT_EQ(received, (std::vector<Store>{{0x61, 1}, {0xABCDEF, 3}}));
  EXPECT_EQ(direct,
            (std::vector<Store>{{0x4000001F, 4}, {0x1234, 2}, {0x0102030405060708ull, 8}, {0x99, 1}}));
  // The two lists alone would not show it, but the joined arrivals do: the stream keeps its store
  // order although it switches from one path to the other and back.
  EXPECT_EQ(bytes_of(arrivals), (std::vector<uint8_t>{0x61, 0x40, 0, 0, 0x1F, 0x12, 0x34, 1, 2, 3, 4, 5, 6, 7,
                                                      8, 0xAB, 0xCD, 0xEF, 0x99}));
}

TEST_F(GatherPipeTest, DirectSwitchNeedsTheGxThreadsAndNoExperiment) {
  struct Case {
    GxThreadsRunningFn threads;
    const char* experiment;
    bool direct;
  } cases[] = {
      {gx_threads_on, nullptr, true},
      {gx_threads_off, nullptr, false},
      {gx_threads_on, "KV_EXP_NOZ", false},
      {gx_threads_on, "KV_EXP_TEXC", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.experiment != nullptr ? c.experiment : (c.direct ? "threads" : "no threads"));
    // Removes the experiment of the previous case and forgets the resolved switches, so each case
    // looks them up anew.
    SetUp();
    if (c.experiment != nullptr) setenv(c.experiment, "1", 1);
    gather_pipe_set_gx_services(c.threads, capture_direct_write);
    store(0x11, 1);
    store(0x22334455, 4);
    if (c.experiment != nullptr) unsetenv(c.experiment);
    // One direct store and not two, because the first store still goes over the bus while the dump
    // is being looked up.
    EXPECT_EQ(direct.size(), c.direct ? 1u : 0u);
    // The guest must not notice the choice of path: all cases give the same five bytes. The
    // experiments change nothing here, as the first byte is not 0x61.
    EXPECT_EQ(bytes_of(arrivals), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55}));
  }
}

TEST_F(GatherPipeTest, DirectPathSendsGatheredBytesThroughTheBusPathFirst) {
  gather_pipe_set_gx_services(gx_threads_on, capture_direct_write);
  redirect(0, BUFFER);
  // With the FIFO redirected to memory the stores gather as usual, even though the GX threads run;
  // only stores bound for the GPU may go direct.
  store(0x11, 1);
  store(0x2233, 2);
  pi_fifo_write(PI_FIFO_BASE_ADDRESS, CP_FIFO);
  store(0x4455, 2);  // three bytes wait: the bus path sends them, then this store
  store(0x66, 1);    // nothing waits: straight to the GX runtime
  EXPECT_EQ(received, (std::vector<Store>{{0x11, 1}, {0x22, 1}, {0x33, 1}, {0x4455, 2}}));
  EXPECT_EQ(direct, (std::vector<Store>{{0x66, 1}}));
}

// The same stores give the same guest memory, the same PI FIFO state and the
// same GPU stream whether the direct path takes them or the bus path does.
TEST_F(GatherPipeTest, DirectAndBusPathsGiveTheSameBytes) {
  // Holds copies of the shared state after one run, since the SetUp of the next run wipes the
  // globals.
  struct Outcome {
    std::vector<uint8_t> buffer;
    PiFifo fifo;
    GatherPipe pipe;
    std::vector<uint8_t> gpu;
    size_t direct_stores;
  };
  auto run = [&](bool direct_path) {
    SetUp();
    gather_pipe_set_gx_services(direct_path ? gx_threads_on : gx_threads_off, capture_direct_write);
    redirect(BUFFER + 0x100, BUFFER + 0xE0);  // wraps after the first block
    uint32_t seed = 12345;
    for (int i = 0; i < 400; ++i) {
      // A fixed seed gives both runs the same sequence. Two bits of it choose the size: 0 to 3
      // become 1, 2, 4 or 8 bytes.
      seed = seed * 1103515245u + 12345u;
      const uint8_t size = uint8_t(1u << ((seed >> 16) & 3));
      // The value is passed with all 64 bits set at random, so a path that did not keep to the low
      // bytes of a short store would give another result.
      store(uint64_t(seed) * 0x9E3779B97F4A7C15ull, size);
      if (i == 300) pi_fifo_write(PI_FIFO_BASE_ADDRESS, CP_FIFO);  // on to the GPU with bytes waiting
    }
    Outcome o{};
    for (uint32_t a = 0; a < 0x100; ++a) o.buffer.push_back(memory_.get8(0x80000000 + BUFFER + a));
    o.fifo = pi_fifo;
    o.pipe = gather_pipe;
    o.gpu = bytes_of(arrivals);
    o.direct_stores = direct.size();
    return o;
  };
  const Outcome bus = run(false);
  const Outcome fast = run(true);
  EXPECT_EQ(bus.direct_stores, 0u);
  // Proves that the second run really used the direct path; otherwise the comparisons below would
  // set the bus path against itself.
  EXPECT_GT(fast.direct_stores, 0u);
  EXPECT_EQ(fast.buffer, bus.buffer);
  EXPECT_EQ(fast.fifo.write_pointer, bus.fifo.write_pointer);
  EXPECT_EQ(fast.fifo.wrapped, bus.fifo.wrapped);
  EXPECT_EQ(fast.pipe.fill, bus.pipe.fill);
  // Compared as bytes, in order of arrival, because the two runs spread the stores over different
  // lists.
  EXPECT_EQ(fast.gpu, bus.gpu);
  // Makes sure that the sequence did reach the end of the buffer, so the equality covers a wrap as
  // well.
  EXPECT_EQ(bus.fifo.wrapped, 1);
}

}  // namespace
