// The ARAM store, the extra regions, guest_to_host, guest_copy and the GX
// side's resolver.
#include "machine/memory/aram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/diag/gap_registry.h"
#include "machine/memory/guest_memory.h"
#include "machine/memory/guest_resolver.h"
#include "tests/support/guest_memory_builder.h"

namespace {

using test_support::GuestMemoryBuilder;
using test_support::TestMachine;

class AramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gap_registry_reset();
    aram_free();
    aram_alloc();
    ASSERT_NE(aram_buffer(), nullptr);
  }
  void TearDown() override {
    aram_free();
    gap_registry_reset();
  }
  TestMachine machine_{0x10000};
};

TEST_F(AramTest, WindowContains) {
  EXPECT_TRUE(aram_window_contains(0x10000000));
  EXPECT_TRUE(aram_window_contains(0x10FFFFFF));
  EXPECT_FALSE(aram_window_contains(0x11000000));
  EXPECT_FALSE(aram_window_contains(0x0FFFFFFF));
}

TEST_F(AramTest, ReadsAndWritesWrapAndAreBigEndian) {
  uint8_t* store = aram_buffer();
  store[0xFFFFFF] = 0xAB;
  store[0] = 0xCD;
  EXPECT_EQ(aram_read(0x10FFFFFF, 2), 0xABCDu);

  aram_write(0x10000010, 0x1122334455667788ull, 2);
  EXPECT_EQ(store[0x10], 0x77);
  EXPECT_EQ(store[0x11], 0x88);
  EXPECT_EQ(store[0x12], 0x00);

  aram_write(0x123456, 0x0102030405060708ull, 8);
  EXPECT_EQ(aram_read(0x123456, 8), 0x0102030405060708ull);
  EXPECT_EQ(aram_read(0x123456, 0), 0u);
}

TEST_F(AramTest, AbsentStoreReadsZeroAndIgnoresWrites) {
  aram_free();
  EXPECT_EQ(aram_buffer(), nullptr);
  aram_write(0x10, 0xFF, 1);
  EXPECT_EQ(aram_read(0x10, 1), 0u);
  aram_copy_from_main(machine_.get(), 0x80000000, 0, 16);  // must not crash
}

TEST_F(AramTest, CopyFromMainWrapsAtTheEndOfAram) {
  GuestMemoryBuilder memory(*machine_);
  for (uint32_t i = 0; i < 0x20; ++i) memory.u8(0x80001000 + i, uint8_t(0xA0 + i));
  aram_copy_from_main(machine_.get(), 0x80001000, 0xFFFFF0, 0x20);
  const uint8_t* store = aram_buffer();
  for (uint32_t i = 0; i < 0x10; ++i) EXPECT_EQ(store[0xFFFFF0 + i], 0xA0 + i);
  for (uint32_t i = 0; i < 0x10; ++i) EXPECT_EQ(store[i], 0xB0 + i);

  aram_copy_to_main(machine_.get(), 0x80002000, 0x10FFFFF8, 0x10);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(memory.get8(0x80002000 + i), 0xA8 + i);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(memory.get8(0x80002008 + i), 0xB0 + i);
  EXPECT_EQ(gap_entry_count(), 0u);
}

// Guest-supplied ranges are clipped to RAM: what falls outside is dropped,
// never read or written on the host, and recorded as a gap.
TEST_F(AramTest, CopiesAreClippedToGuestRam) {
  GuestMemoryBuilder memory(*machine_);
  const uint32_t ram_end = 0x80000000 + machine_->ram_size;
  memory.fill(ram_end - 8, 8, 0x5A);
  std::memset(aram_buffer(), 0xEE, 0x40);

  // Runs past the end of RAM: the first 8 bytes move, the rest stay.
  aram_copy_from_main(machine_.get(), ram_end - 8, 0, 0x20);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(aram_buffer()[i], 0x5A);
  for (uint32_t i = 8; i < 0x20; ++i) EXPECT_EQ(aram_buffer()[i], 0xEE);

  // Below the cached mirror, in the uncached mirror, and far past the end:
  // nothing moves into or out of main memory.
  struct Case {
    uint32_t address;
  };
  for (Case c : {Case{0x00001000}, Case{0xC0000000}, Case{0x81000000}}) {
    SCOPED_TRACE(c.address);
    aram_copy_to_main(machine_.get(), c.address, 0, 0x40);
    aram_copy_from_main(machine_.get(), c.address, 0x100, 0x40);
  }
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(memory.get8(ram_end - 8 + i), 0x5A);
  for (uint32_t i = 0x100; i < 0x140; ++i) EXPECT_EQ(aram_buffer()[i], 0x00);

  // A range that starts just below RAM and runs into it keeps its RAM part.
  memory.fill(0x80000000, 0x10, 0x33);
  aram_copy_from_main(machine_.get(), 0x7FFFFFF8, 0x200, 0x18);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(aram_buffer()[0x200 + i], 0x00);
  for (uint32_t i = 8; i < 0x18; ++i) EXPECT_EQ(aram_buffer()[0x200 + i], 0x33);

  ASSERT_GE(gap_entry_count(), 1u);
  EXPECT_STREQ(gap_registry.entries[0].lane, "aram");
  EXPECT_STREQ(gap_registry.entries[0].key, "0x8000FFF8");
}

class ExtraRegionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(extra_regions_init(&extra_regions)); }
  void TearDown() override { extra_regions_free(&extra_regions); }
  TestMachine machine_{0x10000};
};

TEST_F(ExtraRegionsTest, AccessesMustLieWhollyInOneRegion) {
  uint64_t value = 0;
  EXPECT_FALSE(extra_region_read(&extra_regions, 0x7FFFFFFE, 4, &value));
  EXPECT_TRUE(extra_region_write(&extra_regions, 0x7FFFFFFC, 4, 0xDEADBEEF));
  EXPECT_TRUE(extra_region_read(&extra_regions, 0x7FFFFFFC, 4, &value));
  EXPECT_EQ(value, 0xDEADBEEFu);
  EXPECT_EQ(extra_regions.vmem[VMEM_SIZE - 4], 0xDE);  // big-endian

  EXPECT_TRUE(extra_region_write(&extra_regions, 0xE0003FF8, 8, 0x0102030405060708ull));
  EXPECT_TRUE(extra_region_read(&extra_regions, 0xE0003FF8, 8, &value));
  EXPECT_EQ(value, 0x0102030405060708ull);
  EXPECT_FALSE(extra_region_read(&extra_regions, 0xE0003FFC, 8, &value));
  EXPECT_FALSE(extra_region_read(&extra_regions, 0xE0000000, 0, &value));
  EXPECT_FALSE(extra_region_read(&extra_regions, 0xE0000000, 4, nullptr));
  EXPECT_FALSE(extra_region_read(nullptr, 0xE0000000, 4, &value));
  EXPECT_FALSE(extra_region_write(&extra_regions, 0xE0004000, 1, 0));

  uint32_t size = 0;
  EXPECT_EQ(locked_cache_region(&size), extra_regions.lc);
  EXPECT_EQ(size, LOCKED_CACHE_SIZE);
  EXPECT_EQ(vmem_region(&size), extra_regions.vmem);
  EXPECT_EQ(size, VMEM_SIZE);
}

TEST_F(ExtraRegionsTest, FreedRegionsAreZeroedAndMissed) {
  extra_regions_free(&extra_regions);
  EXPECT_EQ(extra_regions.vmem_base, 0u);
  EXPECT_EQ(extra_regions.lc_size, 0u);
  uint32_t size = 1;
  EXPECT_EQ(locked_cache_region(&size), nullptr);
  EXPECT_EQ(size, 0u);
  uint64_t value = 0;
  EXPECT_FALSE(extra_region_read(&extra_regions, 0xE0000000, 1, &value));
}

TEST_F(ExtraRegionsTest, GuestToHost) {
  struct Case {
    uint32_t address;
    bool found;
    ptrdiff_t ram_offset;  // -1: not main memory
    uint32_t available;
  };
  const uint32_t ram = machine_->ram_size;
  const Case cases[] = {
      {0x00001000, true, 0x1000, ram - 0x1000},
      {0x80001000, true, 0x1000, ram - 0x1000},
      {0xC0001000, true, 0x1000, ram - 0x1000},
      {0x80000000 + ram, false, -1, 0},
      {0xE0003FFF, true, -1, 1},
      {0x7E000010, true, -1, VMEM_SIZE - 0x10},
      {0xCC003000, false, -1, 0},
      {0x10000000, false, -1, 0},  // ARAM is never reached
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    uint32_t available = 77;
    uint8_t* p = guest_to_host(machine_.get(), c.address, &available);
    EXPECT_EQ(p != nullptr, c.found);
    EXPECT_EQ(available, c.available);
    if (c.ram_offset >= 0) {
      EXPECT_EQ(p, machine_->ram + c.ram_offset);
    }
  }
  EXPECT_EQ(guest_to_host(machine_.get(), 0xE0003FFF, nullptr), extra_regions.lc + 0x3FFF);
  EXPECT_EQ(guest_mirror_to_host(machine_.get(), 0x1000, nullptr), nullptr);
}

// An MMIO hook that serves reads beyond RAM with a pattern and records writes,
// to see guest_copy's byte-wise path.
std::vector<std::pair<uint32_t, uint8_t>> bus_writes;
uint64_t bus_read(Machine*, uint32_t address, uint8_t) { return 0xF0 | (address & 0xF); }
void bus_write(Machine*, uint32_t address, uint64_t value, uint8_t) {
  bus_writes.push_back({address, uint8_t(value)});
}

TEST_F(ExtraRegionsTest, GuestCopy) {
  GuestMemoryBuilder memory(*machine_);
  machine_->mmio_read = bus_read;
  machine_->mmio_write = bus_write;
  bus_writes.clear();
  for (uint32_t i = 0; i < 32; ++i) memory.u8(0x80000100 + i, uint8_t(i + 1));

  // Main memory into the locked cache: one move.
  locked_cache_dma(machine_.get(), 0xE0000020, 0x80000100, 32);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(extra_regions.lc[0x20 + i], i + 1);
  EXPECT_TRUE(bus_writes.empty());

  // Overlapping move inside main memory.
  guest_copy(&extra_regions, machine_.get(), 0x80000104, 0x80000100, 8);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(memory.get8(0x80000104 + i), i + 1);

  // A source running past the end of RAM goes byte by byte through the
  // accessors: the bytes beyond the end come from the bus.
  const uint32_t ram_end = 0x80000000 + machine_->ram_size;
  memory.u8(ram_end - 2, 0x11).u8(ram_end - 1, 0x22);
  guest_copy(&extra_regions, machine_.get(), 0x80000200, ram_end - 2, 4);
  EXPECT_EQ(memory.get32(0x80000200), 0x1122F0F1u);

  // Into a hardware register: the bus takes the bytes.
  guest_copy(&extra_regions, machine_.get(), 0xCC003000, 0x80000100, 2);
  EXPECT_EQ(bus_writes, (std::vector<std::pair<uint32_t, uint8_t>>{{0xCC003000, 1}, {0xCC003001, 2}}));
  guest_copy(&extra_regions, machine_.get(), 0xCC003000, 0x80000100, 0);
  EXPECT_EQ(bus_writes.size(), 2u);
}

class GuestResolveTest : public ExtraRegionsTest {
 protected:
  void SetUp() override {
    ExtraRegionsTest::SetUp();
    guest_resolver_init_machine(&resolver_, &extra_regions, machine_.get());
  }
  GuestResolver resolver_{};
};

TEST_F(GuestResolveTest, WithoutCallbackOrOverride) {
  struct Case {
    uint32_t address;
    uint32_t size;
    uint32_t kind;
    bool ok;
    uint32_t span_kind;
    ptrdiff_t ram_offset;  // -1: not main memory
  };
  const uint32_t ram = machine_->ram_size;
  const Case cases[] = {
      {0x80001000, 16, 2, false, 0, -1},
      {0x80001000, 16, 0, true, 1, 0x1000},
      {0x00001000, 16, 0, true, 2, 0x1000},
      {0x00001000, 16, 2, true, 2, 0x1000},
      {0x00001000, 0, 0, false, 0, -1},
      {ram - 8, 16, 0, false, 0, -1},               // crosses the end of main memory
      {0x80000000 + ram - 8, 16, 1, false, 0, -1},  // likewise through the mirror
      {0xC0000010, 16, 1, true, 1, 0x10},
      {0x00000010, 16, 1, false, 0, -1},  // a virtual kind never decodes physical addresses
      {0xE0000000, 0x4000, 1, true, 1, -1},
      {0x7E000000, 16, 0, true, 1, -1},
      {0x10000000, 4, 0, false, 0, -1},  // never ARAM
      {0xCC003000, 4, 0, false, 0, -1},  // never the hardware registers
      {0x80001000, 16, 7, false, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " kind " << c.kind);
    GuestSpan span{};
    span.tag = 0xDEAD;
    EXPECT_EQ(guest_resolve(&resolver_, c.address, c.size, c.kind, 5, &span), c.ok);
    if (!c.ok) {
      EXPECT_EQ(span.tag, 0xDEADu);  // untouched on failure
      continue;
    }
    EXPECT_EQ(span.kind, c.span_kind);
    EXPECT_EQ(span.tag, 5u);
    EXPECT_EQ(span.address, c.address);
    EXPECT_EQ(span.size, c.size);
    EXPECT_GE(span.available, c.size);
    if (c.ram_offset >= 0) {
      EXPECT_EQ(span.host, machine_->ram + c.ram_offset);
      EXPECT_EQ(span.available, ram - c.ram_offset);
    }
  }
  EXPECT_FALSE(guest_resolve(nullptr, 0x80001000, 4, 0, 0, nullptr));
}

struct CallbackLog {
  int calls = 0;
  uint32_t kind = 0;
  uint32_t tag = 0;
  uint8_t bytes[64] = {};
  bool answer = true;
  uint32_t available = 64;
};

bool test_callback(void* user, uint32_t, uint32_t, uint32_t kind, uint32_t tag, GuestSpan* span) {
  auto* log = static_cast<CallbackLog*>(user);
  ++log->calls;
  log->kind = kind;
  log->tag = tag;
  span->host = log->bytes;
  span->available = log->available;
  span->kind = 99;
  return log->answer;
}

TEST_F(GuestResolveTest, OverrideAndCallback) {
  CallbackLog log;
  guest_resolver_init(&resolver_, test_callback, &log);
  resolver_.ram_override = machine_->ram;
  resolver_.ram_override_size = machine_->ram_size;

  GuestSpan span{};
  ASSERT_TRUE(guest_resolve(&resolver_, 0x80001000, 16, 0, 3, &span));
  EXPECT_EQ(span.host, machine_->ram + 0x1000);
  EXPECT_EQ(span.kind, 0u);  // the asked kind when the override answers
  EXPECT_EQ(log.calls, 0);

  // Kind 2 skips the override's mirrors and asks the callback.
  ASSERT_TRUE(guest_resolve(&resolver_, 0x80001000, 16, 2, 4, &span));
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(span.host, log.bytes);
  EXPECT_EQ(span.kind, 2u);
  EXPECT_EQ(span.tag, 4u);
  EXPECT_EQ(span.address, 0x80001000u);

  // The callback's answer must cover the size; its refusal is final.
  log.available = 8;
  EXPECT_FALSE(guest_resolve(&resolver_, 0x7E000000, 16, 0, 0, &span));
  log.available = 64;
  log.answer = false;
  EXPECT_FALSE(guest_resolve(&resolver_, 0x7E000000, 16, 0, 0, &span));
  log.answer = true;
  EXPECT_FALSE(guest_resolve(&resolver_, 0x7E000000, 0, 0, 0, &span));

  // Without a callback, kind 2 past the override fails.
  guest_resolver_init_machine(&resolver_, &extra_regions, machine_.get());
  resolver_.ram_override = machine_->ram;
  resolver_.ram_override_size = machine_->ram_size;
  EXPECT_FALSE(guest_resolve(&resolver_, 0x80001000, 16, 2, 0, &span));
}

}  // namespace
