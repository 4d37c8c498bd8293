// Guest memory accessors: address decode over both mirrors, the MMIO
// hand-off, the reservation rule, the load and store watches and the fast-path
// switches.
#include "machine/memory/guest_memory.h"

#include "tests/support/guest_memory_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using test_support::GuestMemoryBuilder;
using test_support::TestMachine;

struct MmioAccess {
  bool write;
  uint32_t address;
  uint64_t value;
  uint8_t size;
  bool operator==(const MmioAccess&) const = default;
};

std::vector<MmioAccess> mmio_log;
uint64_t mmio_answer = 0;

uint64_t record_read(Machine*, uint32_t address, uint8_t size) {
  mmio_log.push_back({false, address, 0, size});
  return mmio_answer;
}
void record_write(Machine*, uint32_t address, uint64_t value, uint8_t size) {
  mmio_log.push_back({true, address, value, size});
}

// Keeps the watch variables of the test process out of the way and puts them
// back afterwards.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = std::string(v);
    unsetenv(name);
  }
  ~EnvGuard() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  void set(const char* value) { setenv(name_, value, 1); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

class GuestMemoryTest : public ::testing::Test {
 protected:
  // 48 MB, the default size, so that the end-of-memory cases are the real ones.
  GuestMemoryTest() : machine_(RAM_SIZE_DEFAULT), mem_(*machine_) {}
  void SetUp() override {
    guest_memory_watches_reset();
    mmio_log.clear();
    mmio_answer = 0;
  }
  // The guards put the variables back when the fixture goes; the watches
  // then read them afresh at their next use.
  void TearDown() override {
    unsetenv("KV_LOAD_WATCH");
    unsetenv("KV_STORE_WATCH");
    guest_memory_watches_reset();
  }
  void install_mmio() {
    machine_->mmio_read = record_read;
    machine_->mmio_write = record_write;
  }
  Machine* m() { return machine_.get(); }

  EnvGuard load_env_{"KV_LOAD_WATCH"};
  EnvGuard store_env_{"KV_STORE_WATCH"};
  TestMachine machine_;
  GuestMemoryBuilder mem_;
};

// Which addresses main memory serves, through which mirror, and which go
// whole to the MMIO hook.
TEST_F(GuestMemoryTest, AddressDecode) {
  install_mmio();
  mmio_answer = 0xA1A2A3A4A5A6A7A8;
  mem_.u32(0x80000000, 0x01020304).u32(0x80001234, 0xCAFEF00D).u32(0x82FFFFFC, 0xDEADBEEF);
  mem_.u64(0x80000010, 0x1122334455667788);
  struct Case {
    uint32_t address;
    uint32_t size;
    uint64_t expected;
    bool to_mmio;
  };
  const Case cases[] = {
      {0x80000000, 4, 0x01020304, false},
      {0x80000001, 4, 0x02030400, false},  // offsets 1-4, most significant first
      {0xC0001234, 4, 0xCAFEF00D, false},  // uncached mirror
      {0xC0001234, 1, 0xCA, false},
      {0x80001235, 2, 0xFEF0, false},  // unaligned halfword
      {0x80000010, 8, 0x1122334455667788, false},
      {0x82FFFFFC, 4, 0xDEADBEEF, false},  // last word of main memory
      {0x82FFFFFE, 4, 0xA5A6A7A8, true},   // runs past the end: whole access to MMIO
      {0x82FFFFFF, 1, 0xEF, false},
      {0x83000000, 1, 0xA8, true},
      {0xC2FFFFFC, 4, 0xDEADBEEF, false},
      {0xC3000000, 2, 0xA7A8, true},
      {0x00001234, 1, 0xA8, true},  // physical: not main memory
      {0x7FFFFFFF, 1, 0xA8, true},
      {0xCC003000, 8, 0xA1A2A3A4A5A6A7A8, true},
  };
  for (const Case& c : cases) {
    mmio_log.clear();
    uint64_t value = 0;
    switch (c.size) {
      case 1:
        value = mem_read8(m(), c.address);
        break;
      case 2:
        value = mem_read16(m(), c.address);
        break;
      case 4:
        value = mem_read32(m(), c.address);
        break;
      default:
        value = mem_read64(m(), c.address);
        break;
    }
    SCOPED_TRACE(testing::Message() << std::hex << "address 0x" << c.address << " size " << c.size);
    EXPECT_EQ(value, c.expected);
    if (c.to_mmio) {
      EXPECT_EQ(mmio_log, (std::vector<MmioAccess>{{false, c.address, 0, uint8_t(c.size)}}));
    } else {
      EXPECT_TRUE(mmio_log.empty());
    }
  }
}

TEST_F(GuestMemoryTest, WritesAreBigEndianThroughEitherMirror) {
  install_mmio();
  mem_write16(m(), 0xC0001234, 0xABCD);
  EXPECT_EQ(machine_->ram[0x1234], 0xAB);
  EXPECT_EQ(machine_->ram[0x1235], 0xCD);
  mem_write32(m(), 0x80002001, 0x01020304);  // unaligned
  EXPECT_EQ(mem_.get32(0x80002000), 0x00010203u);
  EXPECT_EQ(mem_.get8(0x80002004), 0x04);
  mem_write64(m(), 0x82FFFFF8, 0x1122334455667788);
  EXPECT_EQ(mem_.get64(0x82FFFFF8), 0x1122334455667788u);
  mem_write8(m(), 0x80000000, 0x7F);
  EXPECT_EQ(mem_read8(m(), 0xC0000000), 0x7F);
  EXPECT_TRUE(mmio_log.empty());
}

TEST_F(GuestMemoryTest, WritesOutsideMemoryGoToTheHookZeroExtended) {
  install_mmio();
  mem_write16(m(), 0xCC003000, 0xFFFF);
  mem_write8(m(), 0x00000010, 0x80);
  mem_write32(m(), 0x82FFFFFE, 0x12345678);  // straddles the end: not split
  mem_write64(m(), 0xCC008000, 0x8877665544332211);
  EXPECT_EQ(mmio_log, (std::vector<MmioAccess>{{true, 0xCC003000, 0xFFFF, 2},
                                               {true, 0x00000010, 0x80, 1},
                                               {true, 0x82FFFFFE, 0x12345678, 4},
                                               {true, 0xCC008000, 0x8877665544332211, 8}}));
  EXPECT_EQ(mem_.get16(0x82FFFFFE), 0u);
}

TEST_F(GuestMemoryTest, NoHookWarnsEveryTimeAndReadsZero) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(mem_read8(m(), 0x00001234), 0);
  EXPECT_EQ(mem_read16(m(), 0xCC002000), 0);
  EXPECT_EQ(mem_read32(m(), 0x82FFFFFE), 0u);
  EXPECT_EQ(mem_read64(m(), 0xCC002000), 0u);
  mem_write8(m(), 0xCC002000, 1);
  mem_write16(m(), 0xCC002000, 1);
  mem_write32(m(), 0xCC002000, 1);
  mem_write64(m(), 0xCC002000, 1);
  mem_write64(m(), 0xCC002000, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "warn: read8 from unmapped 0x00001234\n"
            "warn: read16 from unmapped 0xCC002000\n"
            "warn: read32 from unmapped 0x82FFFFFE\n"
            "warn: read64 from unmapped 0xCC002000\n"
            "warn: write8 to unmapped 0xCC002000\n"
            "warn: write16 to unmapped 0xCC002000\n"
            "warn: write32 to unmapped 0xCC002000\n"
            "warn: write64 to unmapped 0xCC002000\n"
            "warn: write64 to unmapped 0xCC002000\n");
}

TEST_F(GuestMemoryTest, WithoutRamEveryAccessTakesTheMmioPath) {
  install_mmio();
  machine_->ram = nullptr;
  mmio_answer = 0x55;
  EXPECT_EQ(mem_read8(m(), 0x80000000), 0x55);
  mem_write8(m(), 0xC0000000, 1);
  EXPECT_EQ(mmio_log, (std::vector<MmioAccess>{{false, 0x80000000, 0, 1}, {true, 0xC0000000, 1, 1}}));
}

TEST_F(GuestMemoryTest, ReservationIsClearedOnlyByRamStoresIntoItsGranule) {
  install_mmio();
  struct Case {
    uint32_t address;
    uint32_t size;
    bool clears;
  };
  const Case cases[] = {
      {0x80001000, 4, true},
      {0x8000101F, 1, true},
      {0x80001010, 8, true},
      {0x80001020, 1, false},
      {0x80000FFF, 1, false},  // the store reaches into the granule, but its address
                               // is outside
      {0xC0001000, 4, false},  // the same bytes through the other mirror
      {0xCC003000, 2, false},  // MMIO
  };
  for (const Case& c : cases) {
    machine_->cpu.reserve_addr = 0x80001000;
    machine_->cpu.reserve_valid = 1;
    switch (c.size) {
      case 1:
        mem_write8(m(), c.address, 0);
        break;
      case 2:
        mem_write16(m(), c.address, 0);
        break;
      case 4:
        mem_write32(m(), c.address, 0);
        break;
      default:
        mem_write64(m(), c.address, 0);
        break;
    }
    EXPECT_EQ(machine_->cpu.reserve_valid, c.clears ? 0 : 1) << std::hex << c.address;
  }
  // Loads never touch it.
  machine_->cpu.reserve_valid = 1;
  mem_read32(m(), 0x80001000);
  EXPECT_EQ(machine_->cpu.reserve_valid, 1);
}

TEST_F(GuestMemoryTest, LoadWatchRanges) {
  struct Case {
    const char* value;
    uint32_t address;
    uint32_t size;
    bool reported;
  };
  const Case cases[] = {
      {"0x80001000:8,0x1234", 0x80001007, 1, true},
      {"0x80001000:8,0x1234", 0x80001008, 1, false},
      {"0x80001000:8,0x1234", 0x80000FFE, 4, true},   // overlaps from below
      {"0x80001000:8,0x1234", 0x00001004, 1, true},   // bit 31 forced: physical addresses match
      {"0x80001000:8,0x1234", 0xC0001004, 1, false},  // ... but the uncached mirror is not folded
      {"0x80001000:8,0x1234", 0x80001237, 1, true},   // second range, default length 4
      {"0x80001000:8,0x1234", 0x80001238, 1, false},
      {"0x1000,0x2000,0x3000", 0x80003000, 4, false},  // a third range is ignored
      {"0x1000,0x2000,0x3000", 0x80002000, 4, true},
      {"0x1000", 0x80001003, 1, true},
      {"0x1000", 0x80001004, 1, false},
      {"4096:2", 0x80001001, 1, true},           // decimal
      {"010000", 0x80001000, 1, true},           // octal 0x1000
      {"0x1000;0x2000", 0x80002000, 1, false},   // stops at an unknown character
      {"0x1000,", 0x80001000, 1, true},          // trailing comma
      {"junk", 0x80000000, 1, true},             // not a number: start 0
      {"", 0x80000000, 1, false},                // empty: off
      {"0xFFFFFFF0:0x20", 0xFFFFFFF8, 1, true},  // a range reaching the top does not wrap to 0
      {"0xFFFFFFF0:0x20", 0x80000004, 1, false},
  };
  for (const Case& c : cases) {
    load_env_.set(c.value);
    guest_memory_watches_reset();
    testing::internal::CaptureStderr();
    switch (c.size) {
      case 1:
        mem_read8(m(), c.address);
        break;
      default:
        mem_read32(m(), c.address);
        break;
    }
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("[load-watch] pc=") != std::string::npos, c.reported)
        << c.value << " @ " << std::hex << c.address << ": " << out;
  }
}

TEST_F(GuestMemoryTest, LoadWatchLines) {
  install_mmio();
  load_env_.set("0x80001000:8,0x1234");
  CpuState& cpu = machine_->cpu;
  cpu.pc = 0x80005000;
  cpu.lr = 0x80005100;
  cpu.tb = 675000ull * 7 + 5;
  cpu.gpr[3] = 3;
  cpu.gpr[4] = 4;
  cpu.gpr[5] = 5;
  testing::internal::CaptureStderr();
  mem_read32(m(), 0x80001234);  // the exact start: pass-over and, first time at this pc, detail
  mem_read32(m(), 0x80001234);  // same pc: pass-over only
  cpu.pc = 0x80005004;
  mem_read8(m(), 0x80001236);  // inside, not at the start: detail only
  mem_read8(m(), 0x00001000);  // the start by its physical address
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[load-watch] pass over 0x80001234 pc=0x80005000 lr=0x80005100 frame=7\n"
            "[load-watch] pc=0x80005000 lr=0x80005100 addr=0x80001234 size=4 r3=0x00000003 r4=0x00000004 "
            "r5=0x00000005\n"
            "[load-watch] pass over 0x80001234 pc=0x80005000 lr=0x80005100 frame=7\n"
            "[load-watch] pc=0x80005004 lr=0x80005100 addr=0x80001236 size=1 r3=0x00000003 r4=0x00000004 "
            "r5=0x00000005\n"
            "[load-watch] pass over 0x80001000 pc=0x80005004 lr=0x80005100 frame=7\n");
}

TEST_F(GuestMemoryTest, LoadWatchReportsAtMost64Pcs) {
  load_env_.set("0x1000");
  testing::internal::CaptureStderr();
  for (uint32_t i = 0; i < 70; ++i) {
    machine_->cpu.pc = 0x80010000 + 4 * i;
    mem_read32(m(), 0x80001000);
  }
  const std::string out = testing::internal::GetCapturedStderr();
  size_t details = 0;
  size_t passes = 0;
  for (size_t at = 0; (at = out.find("[load-watch] ", at)) != std::string::npos; ++at) {
    (out.compare(at, 23, "[load-watch] pass over ") == 0 ? passes : details) += 1;
  }
  EXPECT_EQ(passes, 70u);
  EXPECT_EQ(details, 64u);
  EXPECT_EQ(out.find("pc=0x80010100 lr=0x00000000 addr="), std::string::npos);  // the 65th pc
}

TEST_F(GuestMemoryTest, StoreWatch) {
  store_env_.set("0x1000:8");
  CpuState& cpu = machine_->cpu;
  cpu.pc = 0x80006000;
  cpu.lr = 0x80006100;
  cpu.gpr[1] = 0x817FFF00;
  for (int r = 26; r <= 31; ++r) cpu.gpr[r] = uint32_t(r);
  testing::internal::CaptureStderr();
  mem_write16(m(), 0x80001006, 0xBEEF);      // inside
  mem_write16(m(), 0xC0001006, 0xBEEF);      // the uncached mirror is not folded
  mem_write8(m(), 0x80001008, 1);            // just past the end
  mem_write32(m(), 0x80000FFD, 0x01020304);  // reaches in from below
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[store-watch] pc=0x80006000 lr=0x80006100 addr=0x80001006 size=2 value=0xBEEF r1=0x817FFF00 "
            "r26=0x0000001A r27=0x0000001B r28=0x0000001C r29=0x0000001D r30=0x0000001E r31=0x0000001F\n"
            "[store-watch] pc=0x80006000 lr=0x80006100 addr=0x80000FFD size=4 value=0x1020304 r1=0x817FFF00 "
            "r26=0x0000001A r27=0x0000001B r28=0x0000001C r29=0x0000001D r30=0x0000001E r31=0x0000001F\n");
  EXPECT_EQ(mem_.get16(0x80001006), 0xBEEF);  // the store still happens
}

TEST_F(GuestMemoryTest, StoreWatchStopsAfter32LinesAndSkipsMmio) {
  install_mmio();
  store_env_.set("0xCC003000");  // would match if a hardware store were offered to the watch
  testing::internal::CaptureStderr();
  mem_write32(m(), 0xCC003000, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  store_env_.set("0x2000");
  guest_memory_watches_reset();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 40; ++i) mem_write32(m(), 0x80002000, uint32_t(i));
  const std::string out = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = 0; (at = out.find("[store-watch]", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 32u);
}

TEST_F(GuestMemoryTest, EmptyStoreWatchStaysOff) {
  store_env_.set("");
  testing::internal::CaptureStderr();
  mem_write32(m(), 0x80000000, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(GuestMemoryTest, FastmemFlagsFromEnvironment) {
  EnvGuard no_fastmem("KV_NO_FASTMEM");
  struct Case {
    const char* no_fastmem;  // null: unset
    const char* store_watch;
    uint8_t flags;
  };
  const Case cases[] = {
      {nullptr, nullptr, 0x07},
      {nullptr, "", 0x05},  // an empty store watch is off, but still clears the
                            // store path
      {nullptr, "0x1000", 0x05},
      {"", nullptr, 0x00},
      {"0", "0x1000", 0x00},
  };
  for (const Case& c : cases) {
    if (c.no_fastmem != nullptr) {
      no_fastmem.set(c.no_fastmem);
    } else {
      unsetenv("KV_NO_FASTMEM");
    }
    if (c.store_watch != nullptr) {
      store_env_.set(c.store_watch);
    } else {
      unsetenv("KV_STORE_WATCH");
    }
    EXPECT_EQ(fastmem_flags_from_environment(), c.flags);
  }
}

}  // namespace
