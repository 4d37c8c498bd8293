// The install-time scans on guest memory planted with the game's exact
// words, the hooks they place, the native memory routines (with their
// bounds test that must not underflow), the XFB reader, the 50/60 Hz hooks
// and the DMA write watch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/hle/hle_install_internal.h"
#include "machine/hle/hle_scans.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "tests/support/hle_fixture.h"

namespace {

using test_support::HookTestMachine;
using test_support::ScopedEnv;
using testing::HasSubstr;

constexpr uint32_t MEMMOVE = 0x80003100, MEMSET = 0x80003400, FORWARD_COPY = 0x80003600;

// Puts the words of all three routines where the scan will look. The nine words of the forward
// copy also stand inside the first routine, from MEMMOVE + 8, so their pattern alone cannot tell
// the two places apart.
void plant_memory_routines(test_support::GuestMemoryBuilder& b) {
  b.words(MEMMOVE, {0x7C041840, 0x41800028, 0x3884FFFF, 0x38C3FFFF, 0x38A50001, 0x4800000C, 0x8C040001,
                    0x9C060001, 0x34A5FFFF, 0x4082FFF4, 0x4E800020, 0x7C842A14, 0x7CC32A14, 0x38A50001,
                    0x4800000C, 0x8C04FFFF, 0x9C06FFFF, 0x34A5FFFF, 0x4082FFF4, 0x4E800020});
  b.words(MEMSET, {0x9421FFF0, 0x7C0802A6, 0x90010014, 0x93E1000C, 0x7C7F1B78, 0x4800001D});
  // The words from MEMSET + 24 up to MEMSET + 47 are left unplanted, and the tests still expect
  // the routine to be found, so a scan must not insist on that stretch.
  b.words(MEMSET + 48, {0x28050020, 0x5484063E, 0x38C3FFFF});
  // This word right before the forward copy is what separates it from the copy loop inside the
  // first routine, where 0x41800028 stands in the same place.
  b.u32(FORWARD_COPY - 4, 0x4E800020);
  b.words(FORWARD_COPY, {0x3884FFFF, 0x38C3FFFF, 0x38A50001, 0x4800000C, 0x8C040001, 0x9C060001, 0x34A5FFFF,
                         0x4082FFF4, 0x4E800020});
}

// Signed 16-bit displacements: Q, W1, W2 and W3 are added to R13 and C to R2. Q gives 0x80500000 -
// 0x5000 = 0x804FB000, and C gives 0x80510000 - 0x7000 = 0x80509000.
constexpr int16_t Q = -0x5000, C = -0x7000, W1 = -0x4000, W2 = -0x3FFC, W3 = -0x3FF8;
constexpr uint32_t R13 = 0x80500000, R2 = 0x80510000;

void plant_60hz(test_support::GuestMemoryBuilder& b) {
  // Going through uint16_t drops the sign extension. Q becomes 0x0000B000 and the first word
  // 0x800DB000; widened directly it would be 0xFFFFB000 and the OR would destroy the upper half of
  // the instruction.
  auto lo = [](int16_t v) { return uint32_t(uint16_t(v)); };
  b.u32(0x8001C034, 0x481E7229).u32(0x802032A0, 0x881F0011).u32(0x8001C074, 0x800D0000 | lo(Q));
  b.u32(0x801E3D6C, 0x9421FFD0);
  // The low halves here and in the last word, 0x1140 and 0x1248, return in the 60 Hz test as the
  // r3 values after and before the start hook. Change them together.
  b.u32(0x800185DC, 0xC0020000 | lo(C)).u32(0x800185EC, 0x38031140).u32(0x800185F0, 0x90AD0000 | lo(W1));
  b.u32(0x800185F8, 0x908D0000 | lo(W2)).u32(0x800185FC, 0xD00D0000 | lo(W3)).u32(0x800186BC, 0x481CBB39);
  b.u32(0x80018440, 0x38A51248);
}

// The hook slots are global, so they are reset on both sides of each test: no test starts with
// another's hooks or leaves its own behind.
class HleScansTest : public testing::Test {
 protected:
  void SetUp() override { test_support::reset_hook_layer(); }
  void TearDown() override { test_support::reset_hook_layer(); }

  // Runs the whole installer and returns what it printed to stderr. Google Test allows one stderr
  // capture at a time, so a caller must not have one open.
  std::string install() {
    testing::internal::CaptureStderr();
    hle_install_with(m_.get(), {});
    return testing::internal::GetCapturedStderr();
  }

  HookTestMachine m_;
  ScopedEnv env_;
};

// Only a relative branch with the link bit set has a target here. 0x4BFFFFF1 holds displacement
// -0x10, so 0x80010000 gives 0x8000FFF0; the same word without the link bit, or with the absolute
// bit (0x4BFFFFF3), gives 0, as does a word that is no branch.
TEST_F(HleScansTest, BranchAndLinkTargets) {
  struct Case {
    uint32_t word;
    uint32_t target;
  };
  for (const Case& c : {Case{0x4BFFFFF1, 0x8000FFF0}, Case{0x4BFFFFF0, 0}, Case{0x48000101, 0x80010100},
                        Case{0x4BFFFFF3, 0}, Case{0x60000000, 0}}) {
    m_.memory().u32(0x80010000, c.word);
    EXPECT_EQ(guest_bl_target(m_.get(), 0x80010000), c.target) << std::hex << c.word;
  }
}

TEST_F(HleScansTest, NativeRoutinesAreFoundByTheirWords) {
  plant_memory_routines(m_.memory());
  EXPECT_THAT(install(),
              HasSubstr("[hle] native memcpy 0x80003100 memset 0x80003400 forward copy 0x80003600\n"));
  EXPECT_EQ(hook_slot_of(MEMMOVE)->replace, &hle_native_memmove);
  EXPECT_EQ(hook_slot_of(MEMSET)->replace, &hle_native_memset);
  EXPECT_EQ(hook_slot_of(FORWARD_COPY)->replace, &hle_native_forward_copy);

  // Without the function end before it the forward copy is not taken; a
  // field another installer took is kept.
  m_.memory().u32(FORWARD_COPY - 4, 0);
  EXPECT_THAT(install(), HasSubstr("forward copy 0x00000000\n"));
  // One slot stands for each four-byte instruction, hence the division. The slot must be emptied
  // first because the install above has already put the native routine in it.
  hook_slots[(MEMSET - HOOK_RANGE_BEGIN) / 4].replace = nullptr;
  auto other = [](Machine*) {};
  hook_place_replace(MEMSET, other);
  testing::internal::CaptureStderr();
  // Only this step is run, not install(): a full install drops hooks placed earlier, as the last
  // check of this test shows, and would remove the foreign hook before the native one met it.
  hle_install_native_memory(m_.get());
  testing::internal::GetCapturedStderr();
  EXPECT_NE(hook_slot_of(MEMSET)->replace, &hle_native_memset);

  ScopedEnv env;
  env.set("KV_NO_MEM_HLE", "");
  // The words of the first two routines are still planted, so the missing log line and the empty
  // slot come from the variable and not from a failed scan.
  EXPECT_THAT(install(), testing::Not(HasSubstr("native memcpy")));
  EXPECT_EQ(hook_slot_of(MEMMOVE)->replace, nullptr);
}

// Keeps only the addresses, in order of arrival; the order shows the copy direction and the count
// shows how many separate bus writes were made.
struct MmioLog {
  std::vector<uint32_t> writes;
};
// The callbacks are plain functions without a context of their own, so the log is shared at
// namespace scope and must be emptied before each measured call.
MmioLog mmio_log;
void record_write(Machine*, uint32_t address, uint64_t, uint8_t) { mmio_log.writes.push_back(address); }
uint64_t read_zero(Machine*, uint32_t, uint8_t) { return 0; }

// Moves 40 bytes from offset 8 of a 64-byte block. Shifts 1 and 7 overlap with the destination
// above the source, -1 overlaps from below, and 0 moves a block onto itself.
TEST_F(HleScansTest, NativeMemmoveMatchesAByteExactMove) {
  constexpr uint32_t BASE = 0x80200000;
  for (int shift : {1, -1, 0, 7}) {
    SCOPED_TRACE(shift);
    std::vector<uint8_t> expected(64);
    // Seven is odd, so the 64 values stay distinct even after wrapping at 256, and a byte that
    // lands in the wrong place cannot pass unnoticed.
    for (int i = 0; i < 64; ++i) expected[i] = uint8_t(i * 7 + 1);
    // Guest memory gets the pattern before the host moves its own copy; planted afterwards, it
    // would already hold the answer.
    m_.memory().bytes(BASE, expected);
    std::memmove(expected.data() + 8 + shift, expected.data() + 8, 40);
    // The routines take the destination in r3, the source in r4 and the count in r5. The
    // destination must still be in r3 afterwards, since it is the return value.
    m_.cpu().gpr[3] = BASE + 8 + shift;
    m_.cpu().gpr[4] = BASE + 8;
    m_.cpu().gpr[5] = 40;
    hle_native_memmove(m_.get());
    EXPECT_EQ(m_.cpu().gpr[3], BASE + 8 + uint32_t(shift));
    // The whole block is compared, not just the moved 40 bytes, so a write before or after the
    // destination fails too.
    EXPECT_EQ(std::vector<uint8_t>(m_.memory().host(BASE, 64), m_.memory().host(BASE, 64) + 64), expected);
  }
}

TEST_F(HleScansTest, RangesOutsideMainMemoryGoByteByByte) {
  m_.get()->mmio_write = record_write;
  m_.get()->mmio_read = read_zero;
  mmio_log = {};
  // A destination among the hardware registers (bit 31 set, outside memory),
  // above the source: from the last byte down.
  m_.cpu().gpr[3] = 0xCC008000;
  m_.cpu().gpr[4] = 0x80001000;
  m_.cpu().gpr[5] = 4;
  hle_native_memmove(m_.get());
  EXPECT_EQ(mmio_log.writes, (std::vector<uint32_t>{0xCC008003, 0xCC008002, 0xCC008001, 0xCC008000}));

  // A count larger than memory must not wrap the bounds test into a host
  // copy past the end of RAM.
  test_support::TestMachine small(0x10000);
  small->mmio_write = record_write;
  small->mmio_read = read_zero;
  mmio_log = {};
  small.cpu().gpr[3] = 0x80000000;
  small.cpu().gpr[4] = 0x5A;
  small.cpu().gpr[5] = 0x10010;
  hle_native_memset(small.get());
  EXPECT_EQ(mmio_log.writes.size(), 0x10u);  // the bytes past RAM reached the bus, one by one
  EXPECT_EQ(small->ram[0xFFFF], 0x5A);

  mmio_log = {};
  // The source fits RAM exactly and only the destination overruns, so both ranges have to be
  // checked. It ends at 0x80010010, which leaves 0x80010000 to 0x8001000F for the bus.
  small.cpu().gpr[3] = 0x80000010;
  small.cpu().gpr[4] = 0x80000000;
  small.cpu().gpr[5] = 0x10000;  // the destination runs 16 bytes past the end
  hle_native_forward_copy(small.get());
  EXPECT_EQ(mmio_log.writes.size(), 0x10u);
}

TEST_F(HleScansTest, MemsetAndForwardCopy) {
  constexpr uint32_t BASE = 0x80200000;
  m_.cpu().gpr[3] = BASE;
  // Only the low byte, 0xAB, may be used as the fill value. The count of 5 makes one full word and
  // one odd byte, and the byte after them must stay 0.
  m_.cpu().gpr[4] = 0x12345AB;
  m_.cpu().gpr[5] = 5;
  hle_native_memset(m_.get());
  EXPECT_EQ(m_.memory().get32(BASE), 0xABABABABu);
  EXPECT_EQ(m_.memory().get8(BASE + 4), 0xAB);
  EXPECT_EQ(m_.memory().get8(BASE + 5), 0);

  // A destination one byte into the source repeats the first byte, as the
  // guest loop does.
  m_.memory().words(BASE, {0x11223344, 0x55667788});
  m_.cpu().gpr[3] = BASE + 1;
  m_.cpu().gpr[4] = BASE;
  m_.cpu().gpr[5] = 4;
  // Each byte is read after the one before it was written, so 0x11 spreads over offsets 1 to 4. A
  // memmove would leave 0x11112233 and 0x44667788 instead.
  hle_native_forward_copy(m_.get());
  EXPECT_EQ(m_.memory().get32(BASE), 0x11111111u);
  EXPECT_EQ(m_.memory().get32(BASE + 4), 0x11667788u);

  m_.memory().words(BASE, {0x11223344, 0x55667788});
  // With the destination below the source, no byte is overwritten before it is read. The count is
  // not reloaded, so this step relies on the hook having left 4 in r5.
  m_.cpu().gpr[3] = BASE;
  m_.cpu().gpr[4] = BASE + 2;
  hle_native_forward_copy(m_.get());
  EXPECT_EQ(m_.memory().get32(BASE), 0x33445566u);

  // There is no expectation after these calls: they pass by returning. The destination lies
  // outside RAM, so a routine that handled even one byte would go to the bus.
  m_.cpu().gpr[5] = 0;  // nothing at all
  m_.cpu().gpr[3] = 0xCC000000;
  hle_native_memmove(m_.get());
  hle_native_memset(m_.get());
  hle_native_forward_copy(m_.get());
}

// The reader is checked at one fixed address. When its words are missing the installer prints a
// warning and goes on; when they match it prints nothing about the reader.
TEST_F(HleScansTest, XfbReaderHook) {
  EXPECT_THAT(install(), HasSubstr("[hle] XFB reader not found at 0x801E9920: the book's photo may lag\n"));
  m_.memory().words(XFB_READER_ADDRESS,
                    {0x9421FFC0, 0x7C0802A6, 0x90010044, 0xBF010020, 0x7C982378, 0x7C7B1B78, 0x3B800000});
  EXPECT_THAT(install(), testing::Not(HasSubstr("XFB reader")));
  EXPECT_EQ(hook_slot_of(XFB_READER_ADDRESS)->notify, &hle_xfb_reader_notify);
  ScopedEnv env;
  env.set("KV_NO_XFB_SYNC", "");
  install();
  // The words are still planted, so the empty slot shows both that the variable disables the hook
  // and that a new install removes the one placed before.
  EXPECT_EQ(hook_slot_of(XFB_READER_ADDRESS)->notify, nullptr);
}

TEST_F(HleScansTest, SixtyHertzHooksOnTheGamesWords) {
  // Nothing is planted yet. The start-up hook depends on the question being found, so its own
  // failure message must not appear either.
  std::string log = install();
  EXPECT_THAT(log, HasSubstr("[hle] the 50/60 Hz question not found: the game asks it\n"));
  EXPECT_THAT(log, testing::Not(HasSubstr("start-up in 60 Hz")));  // not tried

  plant_60hz(m_.memory());
  log = install();
  EXPECT_THAT(log, testing::Not(HasSubstr("not found: the game")));
  ASSERT_EQ(hook_slot_of(QUESTION_ADDRESS)->replace, &hle_skip_50_60_question);
  ASSERT_EQ(hook_slot_of(START_60HZ_ADDRESS)->replace, &hle_start_in_60hz);
  // The scan reads the displacements out of the planted words and has to sign-extend them: 0xB000
  // must come back as -0x5000.
  EXPECT_EQ(scan_values.q, Q);
  EXPECT_EQ(scan_values.w3, W3);

  CpuState& c = m_.cpu();
  c.gpr[13] = R13;
  c.gpr[2] = R2;
  // The question from its own call site: 60 Hz chosen, the next routine runs.
  c.lr = 0x8001C038;
  testing::internal::CaptureStderr();
  // True means the call was handled and pc already points to where the guest goes on; false leaves
  // pc alone and lets the game's routine run.
  EXPECT_TRUE(hle_dispatch(m_.get(), QUESTION_ADDRESS));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[hle] 60 Hz chosen (the 50/60 Hz question skipped)\n");
  EXPECT_EQ(c.pc, QUESTION_REPLACEMENT);
  EXPECT_EQ(m_.memory().get32(R13 + Q), 1u);
  // Once chosen (or from elsewhere) the game's question runs.
  c.pc = QUESTION_ADDRESS;
  // The return address is still the right one, so only the word now set at R13 + Q makes the hook
  // decline.
  EXPECT_FALSE(hle_dispatch(m_.get(), QUESTION_ADDRESS));
  EXPECT_EQ(c.pc, QUESTION_ADDRESS);

  // Clears the choice made above and plants the constant at R2 + C, which the start hook must
  // carry over to R13 + W3.
  m_.memory().u32(R13 + Q, 0).u32(R2 + C, 0x42700000);
  // The return address after the planted call at 0x800186BC, the caller for which the start hook
  // acts.
  c.lr = 0x800186C0;
  c.gpr[3] = 0x80301248;
  c.pc = START_60HZ_ADDRESS;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(hle_dispatch(m_.get(), START_60HZ_ADDRESS));  // the game's routine always runs
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[hle] starting in 60 Hz\n");
  // The pointer moves from offset 0x1248 to 0x1140 of the same base, 0x80300000, before the game's
  // routine runs with it.
  EXPECT_EQ(c.gpr[3], 0x80301140u);
  EXPECT_EQ(m_.memory().get32(R13 + W1), 0u);
  EXPECT_EQ(m_.memory().get32(R13 + W2), 0x10000u);
  EXPECT_EQ(m_.memory().get32(R13 + W3), 0x42700000u);
  EXPECT_EQ(m_.memory().get32(R13 + Q), 1u);

  c.gpr[3] = 0x80301248;
  c.lr = 0x80018000;  // another caller: unchanged
  EXPECT_FALSE(hle_dispatch(m_.get(), START_60HZ_ADDRESS));
  EXPECT_EQ(c.gpr[3], 0x80301248u);

  // A start-up word that differs: the question is still skipped.
  m_.memory().u32(0x80018440, 0);
  log = install();
  EXPECT_THAT(log,
              HasSubstr("[hle] the game's start-up in 60 Hz not found: it switches at the quote screen\n"));
  EXPECT_EQ(hook_slot_of(QUESTION_ADDRESS)->replace, &hle_skip_50_60_question);
  EXPECT_EQ(hook_slot_of(START_60HZ_ADDRESS)->replace, nullptr);
}

TEST_F(HleScansTest, DmaWriteWatch) {
  struct Case {
    const char* watch;
    uint32_t address;
    uint32_t length;
    bool printed;
  };
  // The range 0x80100000:0x20 ends before 0x80100020, so a write starting there is silent. The
  // write at 0x800FFFF1 of 0x10 bytes ends with byte 0x80100000 and overlaps the range by that
  // single byte, which is enough.
  const Case cases[] = {
      {"0x80100000:0x20", 0x00100010, 0x10, true},  // compared with bit 31 set
      {"0x80100000:0x20", 0x80100020, 0x10, false}, {"0x100000:0x20", 0x800FFFF1, 0x10, true},
      {"0x80100000", 0x80100000, 1, true},                                       // no length: one byte
      {"0x80100000", 0x80100001, 4, false},         {"", 0x80100000, 4, false},  // off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.watch);
    ScopedEnv env;
    env.set("KV_WATCH", c.watch);
    // The reset stands between setting the variable and the write, so each case is judged by its
    // own range and not by one kept from the case before.
    dma_write_watch_reset();
    testing::internal::CaptureStderr();
    dma_write_watch(m_.get(), "ARStartDMA", c.address, c.length);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(!log.empty(), c.printed) << log;
  }
  ScopedEnv env;
  env.set("KV_WATCH", "0x80100000:0x20");
  dma_write_watch_reset();
  m_.cpu().lr = 0x80011111;
  m_.cpu().pc = 0x8020EEAC;
  // Three frames' worth of time base ticks, which the log line must turn into frame=3.
  m_.cpu().tb = TB_TICKS_PER_FRAME * 3;
  testing::internal::CaptureStderr();
  // The message shows the address as it was passed, without bit 31, although the comparison adds
  // it. The printed end, 0x00100020, is exclusive.
  dma_write_watch(m_.get(), "ARStartDMA", 0x00100010, 0x10);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "[watch] ARStartDMA writes 0x00100010..0x00100020 (len 0x10) lr=0x80011111 pc=0x8020EEAC frame=3\n");
}

}  // namespace
