// The support header of generated code without the translator: the region
// call protocol of region_dispatch_helper driven by hand-written region
// functions, the budgeted step, the accessors' direct and slow paths, and the
// integer helpers at their edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "translated/generated_support.h"

using namespace generated_support;

namespace {

constexpr uint32_t kCallerBase = REGION_BASE;                // region 0
constexpr uint32_t kCalleeBase = REGION_BASE + REGION_SIZE;  // region 1

// What the hand-written callee does when entered.
enum class Callee { ReturnToCaller, StayOutside, RaiseException, SpendBudget, RecordDepth };
Callee callee_mode = Callee::ReturnToCaller;
uint32_t depth_seen = 0;

void callee_region(Machine* m) {
  depth_seen = region_depth;
  switch (callee_mode) {
    case Callee::ReturnToCaller:
      m->cpu.pc = m->cpu.lr;
      break;
    case Callee::StayOutside:
      m->cpu.pc = kCalleeBase + 0x40;
      break;
    case Callee::RaiseException:
      m->cpu.pending |= PENDING_PROGRAM;
      m->cpu.pc = 0x700;
      break;
    case Callee::SpendBudget:
      chain_budget = 0;
      m->cpu.pc = m->cpu.lr;
      break;
    case Callee::RecordDepth:
      m->cpu.pc = m->cpu.lr;
      break;
  }
}

class GeneratedSupport : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_init(&g_machine));
    open_entry_map();
    saved_ = region_table[1];
    region_table[1] = callee_region;
    callee_mode = Callee::ReturnToCaller;
    chain_budget = 100;
    region_depth = 0;
    g_machine.cpu.lr = kCallerBase + 0x104;
    g_machine.cpu.pc = kCalleeBase;
  }
  void TearDown() override {
    region_table[1] = saved_;
    std::memset(entry_map, 0, ENTRY_MAP_SIZE);
    refresh_region_floors();
    machine_release(&g_machine);
    fastmem_flags = 0;
  }
  // Through the table look-up, or straight to the callee's region function
  // as generated code calls a constant target.
  bool call_callee(bool direct) {
    return direct ? region_call(&g_machine, kCalleeBase, callee_region, kCallerBase, REGION_SIZE)
                  : region_dispatch_helper(&g_machine, kCalleeBase, kCallerBase, REGION_SIZE);
  }
  RecompiledRegion* saved_ = nullptr;
};

TEST_F(GeneratedSupport, RegionCallThatComesBackSpendsTwoUnitsAndRestoresDepth) {
  callee_mode = Callee::RecordDepth;
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "table");
    // Open floors, where the entry-map bytes are not read.
    refresh_region_floors();
    chain_budget = 100;
    g_machine.cpu.pc = kCalleeBase;
    EXPECT_TRUE(call_callee(direct));
    EXPECT_EQ(chain_budget, 98u);
    EXPECT_EQ(depth_seen, 1u);
    EXPECT_EQ(region_depth, 0u);
    EXPECT_EQ(g_machine.cpu.pc, kCallerBase + 0x104);
  }
}

TEST_F(GeneratedSupport, RegionCallRefusals) {
  struct Case {
    const char* what;
    uint32_t depth;
    uint32_t budget;
    Callee mode;
    bool unenterable_target;
    bool unenterable_return;
    uint32_t budget_after;
  };
  const Case cases[] = {
      {"depth 16 makes no call", 16, 100, Callee::ReturnToCaller, false, false, 100},
      {"no budget makes no call", 0, 0, Callee::ReturnToCaller, false, false, 0},
      {"hooked target leaves after one unit", 0, 100, Callee::ReturnToCaller, true, false, 99},
      {"exception pending in the callee", 0, 100, Callee::RaiseException, false, false, 99},
      {"pc left outside the caller", 0, 100, Callee::StayOutside, false, false, 99},
      {"budget spent by the callee", 0, 100, Callee::SpendBudget, false, false, 0},
      {"hooked return point", 0, 100, Callee::ReturnToCaller, false, true, 98},
  };
  // With the floors closed each call reads the entry-map bytes; refreshed,
  // only the floor of a region with a hooked word stays closed.
  for (const bool floors : {false, true}) {
    for (const bool direct : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.what << (direct ? " (direct)" : " (table)") << (floors ? " floors" : ""));
        g_machine.cpu.pending = 0;
        g_machine.cpu.lr = kCallerBase + 0x104;
        g_machine.cpu.pc = kCalleeBase;
        entry_map[entry_map_index(kCalleeBase)] = 1;
        entry_map[entry_map_index(kCallerBase + 0x104)] = 1;
        region_depth = c.depth;
        chain_budget = c.budget;
        callee_mode = c.mode;
        if (c.unenterable_target) entry_map[entry_map_index(kCalleeBase)] = 0;
        if (c.unenterable_return) entry_map[entry_map_index(kCallerBase + 0x104)] = 0;
        region_floor = closed_region_floors();
        if (floors) refresh_region_floors();
        EXPECT_FALSE(call_callee(direct));
        EXPECT_EQ(chain_budget, c.budget_after);
        EXPECT_EQ(region_depth, c.depth);
      }
    }
  }
  region_depth = 0;
}

TEST_F(GeneratedSupport, TargetsWithoutCodeAreRefused) {
  // The gap between the low region and region 0, a misaligned word, and a
  // word above the translated range.
  for (const uint32_t t : {0x80005600u, 0x800068E2u, REGION_END, 0x81800000u}) {
    chain_budget = 10;
    EXPECT_FALSE(region_dispatch_helper(&g_machine, t, kCallerBase, REGION_SIZE)) << std::hex << t;
    EXPECT_EQ(chain_budget, 9u) << "the refused call still costs its unit";
  }
}

TEST_F(GeneratedSupport, BudgetedStep) {
  chain_budget = 1;
  EXPECT_TRUE(budget_step(kCallerBase));
  EXPECT_EQ(chain_budget, 0u);
  EXPECT_FALSE(budget_step(kCallerBase)) << "an empty budget leaves";
  chain_budget = 5;
  entry_map[entry_map_index(kCallerBase)] = 0;
  EXPECT_FALSE(budget_step(kCallerBase));
  EXPECT_EQ(chain_budget, 4u) << "a hooked target still costs its unit";
  EXPECT_FALSE(entry_enterable(0x81800000u)) << "no entry-map byte above 24 MiB";
}

// A loop's edge with its start's entry-map byte held as a floor under the
// budget leaves and spends exactly as the plain step does.
TEST_F(GeneratedSupport, LoopStepWithItsFloorSpendsAsTheBudgetedStep) {
  for (const uint8_t enterable : {0, 1}) {
    for (const uint32_t budget : {0u, 1u, 2u, 0x400u}) {
      SCOPED_TRACE(testing::Message() << "enterable " << int{enterable} << " budget " << budget);
      entry_map[entry_map_index(kCallerBase)] = enterable;
      uint32_t plain = budget, held = budget;
      const uint32_t floor = loop_floor(kCallerBase);
      EXPECT_EQ(loop_step(held, floor), budget_step(plain, kCallerBase));
      EXPECT_EQ(held, plain);
    }
  }
}

// A region's floor opens only while every word of that region may be
// entered, and a step inside the region then leaves and spends exactly as the
// plain step does, with the floor open or closed.
TEST_F(GeneratedSupport, RegionStepWithItsRegionsFloorSpendsAsTheBudgetedStep) {
  region_floor = closed_region_floors();
  refresh_region_floors();
  EXPECT_EQ(region_floor[0], 0u);
  EXPECT_EQ(region_floor[REGION_COUNT - 1], 0u);
  EXPECT_EQ(region_floor[LOW_REGION_FLOOR], 0u);
  entry_map[entry_map_index(LOW_REGION_END - 4)] = 0;
  entry_map[entry_map_index(kCalleeBase + REGION_SIZE - 4)] = 0;
  refresh_region_floors();
  EXPECT_EQ(region_floor[0], 0u);
  EXPECT_EQ(region_floor[1], ~0u) << "one closed word closes its region's floor";
  EXPECT_EQ(region_floor[2], 0u);
  EXPECT_EQ(region_floor[LOW_REGION_FLOOR], ~0u);

  const uint32_t target = kCallerBase + 0x40;
  for (const uint8_t enterable : {0, 1}) {
    for (const uint8_t neighbour : {0, 1}) {
      for (const uint32_t budget : {0u, 1u, 2u, 0x400u}) {
        SCOPED_TRACE(testing::Message() << "enterable " << int{enterable} << " neighbour " << int{neighbour}
                                        << " budget " << budget);
        entry_map[entry_map_index(target)] = enterable;
        entry_map[entry_map_index(kCallerBase + 0x80)] = neighbour;
        refresh_region_floors();
        uint32_t plain = budget, held = budget;
        EXPECT_EQ(region_step(held, region_floor[0], target), budget_step(plain, target));
        EXPECT_EQ(held, plain);
      }
    }
  }
}

TEST_F(GeneratedSupport, AccessorsUseTheWindowOnlyWhenAllowed) {
  fastmem_flags = FASTMEM_LOADS | FASTMEM_STORES | FASTMEM_GATHER;
  guest_write32(0x817FFFFC, 0x11223344);
  EXPECT_EQ(be_load32(g_machine.ram + 0x17FFFFC), 0x11223344u);
  EXPECT_EQ(guest_read32(0x817FFFFC), 0x11223344u);
  EXPECT_EQ(guest_read8(0x817FFFFF), 0x44u);
  guest_write16(0x80000010, 0xBEEF);
  EXPECT_EQ(guest_read16(0x80000010), 0xBEEFu);
  guest_write64(0x80000018, 0x0102030405060708ull);
  EXPECT_EQ(guest_read64(0x80000018), 0x0102030405060708ull);
  EXPECT_EQ(guest_read32(0xC0000018), 0x01020304u) << "the uncached mirror goes through the slow path";
  // A held reservation sends stores to the slow path, which clears it in its granule.
  g_machine.cpu.reserve_addr = 0x80000100;
  g_machine.cpu.reserve_valid = 1;
  reservation_sync(&g_machine);
  guest_write32(0x80000204, 9);
  EXPECT_EQ(g_machine.cpu.reserve_valid, 1) << "a store outside the granule keeps it";
  EXPECT_EQ(fastmem_flags.store_end<uint32_t>(), 0u);
  guest_write32(0x80000104, 7);
  EXPECT_EQ(g_machine.cpu.reserve_valid, 0);
  EXPECT_EQ(fastmem_flags.store_end<uint32_t>(), FASTMEM_WINDOW - 3) << "the direct path opens again";
  EXPECT_EQ(guest_read32(0x80000104), 7u);
  EXPECT_EQ(guest_read32(0x80000204), 9u);
  fastmem_flags = 0;
  guest_write8(0x80000200, 0x5A);
  EXPECT_EQ(guest_read8(0x80000200), 0x5Au);
}

// Which way an access went: the direct path leaves no trace, the slow path
// reaches the bus (memory above a shrunken ram_size does), the gather route
// has its own recorder.
struct Access {
  char via;  // 'b' bus read, 'w' bus write, 'g' gather route
  uint32_t address;
  uint64_t value;
  uint8_t size;
  bool operator==(const Access&) const = default;
};
std::vector<Access> accesses;
uint64_t bus_read(Machine*, uint32_t address, uint8_t size) {
  accesses.push_back({'b', address, 0, size});
  return 0x5A5A5A5A5A5A5A5Aull;
}
void bus_write(Machine*, uint32_t address, uint64_t value, uint8_t size) {
  accesses.push_back({'w', address, value, size});
}
void gather(Machine*, uint32_t address, uint64_t value, uint8_t size) {
  accesses.push_back({'g', address, value, size});
}

TEST_F(GeneratedSupport, AccessorsAndInPlaceFormsTakeTheRoutesTheFlagsAllow) {
  GatherWriteRoute* const saved = gather_write_route;
  gather_write_route = gather;
  g_machine.mmio_read = bus_read;
  g_machine.mmio_write = bus_write;
  // 0x81400000 lies in the direct window but, with 16 MiB of RAM, outside
  // main memory: only the slow path sends it to the bus.
  const uint32_t ram_size = g_machine.ram_size;
  g_machine.ram_size = 0x01000000;
  constexpr uint32_t kHigh = 0x81400000;
  // A direct load sees the buffer (written only by a direct store); a slow one the bus.
  auto expected_load = [](uint8_t flags) {
    if (!(flags & FASTMEM_LOADS)) return 0x5A5A5A5Au;
    return (flags & FASTMEM_STORES) ? 0x11223344u : 0u;
  };
  for (const uint8_t flags : {uint8_t{7}, uint8_t{5}, uint8_t{0}}) {
    for (const bool in_place : {false, true}) {
      SCOPED_TRACE(testing::Message() << "flags " << int{flags} << (in_place ? " in place" : " accessor"));
      fastmem_flags = flags;
      accesses.clear();
      if (in_place) {
        store32(kHigh, 0x11223344);
        store16(0xCC00801E, 0xBEEF);
        store8(0xCC008020, 0x7F);
        EXPECT_EQ(load32(kHigh), expected_load(flags));
        store64(0xC0001000, 1);  // the uncached mirror: always slow, in RAM
      } else {
        guest_write32(kHigh, 0x11223344);
        guest_write16(0xCC00801E, 0xBEEF);
        guest_write8(0xCC008020, 0x7F);
        EXPECT_EQ(guest_read32(kHigh), expected_load(flags));
        guest_write64(0xC0001000, 1);
      }
      std::vector<Access> want;
      if (!(flags & FASTMEM_STORES)) want.push_back({'w', kHigh, 0x11223344, 4});
      want.push_back({(flags & FASTMEM_GATHER) ? 'g' : 'w', 0xCC00801E, 0xBEEF, 2});
      want.push_back({'w', 0xCC008020, 0x7F, 1});  // one past the window
      if (!(flags & FASTMEM_LOADS)) want.push_back({'b', kHigh, 0, 4});
      EXPECT_EQ(accesses, want);
      std::memset(g_machine.ram + 0x1400000, 0, 4);
    }
  }
  g_machine.ram_size = ram_size;
  gather_write_route = saved;
}

// The direct path needs the whole access inside the first 24 MiB above
// 0x80000000; one byte past it, or any other mirror, is the slow path's.
TEST_F(GeneratedSupport, DirectWindowEndsWithTheLastWholeAccess) {
  fastmem_flags = FASTMEM_LOADS | FASTMEM_STORES | FASTMEM_GATHER;
  g_machine.mmio_read = bus_read;
  g_machine.mmio_write = bus_write;
  // With 16 MiB of RAM every address below lies outside main memory, so a
  // slow access reaches the bus and a direct one leaves no trace.
  const uint32_t ram_size = g_machine.ram_size;
  g_machine.ram_size = 0x01000000;
  struct Row {
    uint32_t ea;
    uint8_t size;
    bool direct;
  } rows[] = {
      {0x817FFFFC, 4, true},  {0x817FFFFD, 4, false}, {0x817FFFFF, 1, true},  {0x817FFFFE, 2, true},
      {0x817FFFFF, 2, false}, {0x817FFFF8, 8, true},  {0x817FFFF9, 8, false}, {0x81800000, 1, false},
      {0x81400000, 4, true},  {0xC1400000, 4, false}, {0x7FFFFFFC, 4, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.ea << " size " << int{row.size});
    accesses.clear();
    switch (row.size) {
      case 1:
        load8(row.ea);
        store8(row.ea, 1);
        break;
      case 2:
        load16(row.ea);
        store16(row.ea, 1);
        break;
      case 4:
        load32(row.ea);
        store32(row.ea, 1);
        break;
      default:
        load64(row.ea);
        store64(row.ea, 1);
        break;
    }
    const std::vector<Access> slow = {{'b', row.ea, 0, row.size}, {'w', row.ea, 1, row.size}};
    EXPECT_EQ(accesses, row.direct ? std::vector<Access>{} : slow);
    // A loop's one comparison against the limit for the size agrees; the
    // limit with loads off admits nothing.
    const auto fits = [&] {
      switch (row.size) {
        case 1:
          return load_below(load_limit<uint8_t>(fastmem_flags), row.ea);
        case 2:
          return load_below(load_limit<uint16_t>(fastmem_flags), row.ea);
        case 4:
          return load_below(load_limit<uint32_t>(fastmem_flags), row.ea);
        default:
          return load_below(load_limit<uint64_t>(fastmem_flags), row.ea);
      }
    };
    EXPECT_EQ(fits(), row.direct);
    fastmem_flags = FASTMEM_STORES;
    EXPECT_FALSE(fits());
    fastmem_flags = FASTMEM_LOADS | FASTMEM_STORES | FASTMEM_GATHER;
  }
  g_machine.ram_size = ram_size;
}

// What the ends kept beside the switches admit, against the rule they stand
// for: the whole access inside the window, and loads (or stores) switched on.
template <typename T>
void expect_ends_follow(uint8_t flags) {
  SCOPED_TRACE(testing::Message() << "size " << sizeof(T));
  const uint32_t last = GUEST_CACHED_BASE + FASTMEM_WINDOW - sizeof(T);
  for (const uint32_t ea :
       {GUEST_CACHED_BASE, last, last + 1, GUEST_CACHED_BASE + FASTMEM_WINDOW - 1,
        GUEST_CACHED_BASE + FASTMEM_WINDOW, GUEST_CACHED_BASE - 1, GUEST_UNCACHED_BASE, 0u}) {
    SCOPED_TRACE(testing::Message() << std::hex << ea);
    const bool inside = ea - GUEST_CACHED_BASE <= FASTMEM_WINDOW - sizeof(T);
    EXPECT_EQ(load_fits<T>(ea), inside && (flags & FASTMEM_LOADS));
    EXPECT_EQ(load_below(load_limit<T>(fastmem_flags), ea), load_fits<T>(ea));
    // A held reservation keeps every store off the direct path, also across
    // an assignment of the switches while it is held; once it goes, the
    // ends come back.
    for (const uint8_t reserve : {uint8_t{0}, uint8_t{1}, uint8_t{0}}) {
      reservation_stores(reserve);
      fastmem_flags = flags;
      EXPECT_EQ(store_fits<T>(g_machine.ram, ea, T{1}), inside && (flags & FASTMEM_STORES) && reserve == 0);
      EXPECT_EQ(store_fits<T>(g_machine.ram, ea, T{1}),
                fastmem_flags.store_end<T>() > (ea ^ GUEST_CACHED_BASE));
    }
  }
}

TEST_F(GeneratedSupport, EndsBesideTheSwitchesFollowEveryAssignment) {
  // Every combination, set in an order that turns each switch both on and off.
  for (const uint8_t flags : {0, 1, 2, 3, 4, 5, 6, 7, 0, 7, 5, 2, 0}) {
    SCOPED_TRACE(testing::Message() << "flags " << int{flags});
    fastmem_flags = flags;
    EXPECT_EQ(uint8_t{fastmem_flags}, flags);
    expect_ends_follow<uint8_t>(flags);
    expect_ends_follow<uint16_t>(flags);
    expect_ends_follow<uint32_t>(flags);
    expect_ends_follow<uint64_t>(flags);
  }
}

// A device register that turns the direct paths off between two accesses:
// the next access, with nothing read again, takes the slow path.
uint8_t switches_after_write = 0;
void switching_write(Machine*, uint32_t address, uint64_t value, uint8_t size) {
  accesses.push_back({'w', address, value, size});
  fastmem_flags = switches_after_write;
}

TEST_F(GeneratedSupport, AccessesAfterADeviceChangesTheSwitchesTakeTheirNewRoute) {
  g_machine.mmio_read = bus_read;
  g_machine.mmio_write = switching_write;
  const uint32_t ram_size = g_machine.ram_size;
  g_machine.ram_size = 0x01000000;  // 0x81400000 then reaches the bus only by the slow path
  constexpr uint32_t kHigh = 0x81400000, kDevice = 0xCC003000;
  for (const uint8_t from : {uint8_t{7}, uint8_t{0}}) {
    SCOPED_TRACE(testing::Message() << "from " << int{from});
    fastmem_flags = from;
    switches_after_write = 7 - from;
    accesses.clear();
    store32(kHigh, 1);
    store32(kDevice, 2);
    store32(kHigh, 3);
    load32(kHigh);
    // The high address reaches the bus only while the switches are off, and
    // the device's store flips them for the accesses after it.
    const std::vector<Access> want =
        from == 0 ? std::vector<Access>{{'w', kHigh, 1, 4}, {'w', kDevice, 2, 4}}
                  : std::vector<Access>{{'w', kDevice, 2, 4}, {'w', kHigh, 3, 4}, {'b', kHigh, 0, 4}};
    EXPECT_EQ(accesses, want);
  }
  g_machine.ram_size = ram_size;
}

// The inline quantized routines give what the slow helpers give, for every
// type, a few scales and values at and past the limits.
TEST_F(GeneratedSupport, QuantizedInlineRoutinesMatchTheSlowHelpers) {
  fastmem_flags = FASTMEM_LOADS | FASTMEM_STORES | FASTMEM_GATHER;
  CpuState& c = g_machine.cpu;
  c.hid2 = HID2_LSQE | HID2_PSE;
  const double values[] = {0.0,     -0.0,  1.5,    -2.75,        127.9,    -128.5,    300.7, -40000.2,
                           70000.0, 1e-40, -1e-42, std::nan(""), INFINITY, -INFINITY, 3.4e38};
  const uint32_t scales[] = {0, 3, 0x3E, 31, 32};
  const uint32_t inline_at = 0x80001000, slow_at = 0x80002000;
  for (const uint32_t type : {0u, 4u, 5u, 6u, 7u}) {
    for (const uint32_t scale : scales) {
      for (const double v : values) {
        for (const bool w : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << "type " << type << " scale " << scale << " value " << v << " W " << w);
          c.gqr[2] = type | scale << 8 | type << 16 | scale << 24;
          c.ps0[1] = v;
          c.ps1[1] = -v * 0.5;
          std::memset(g_machine.ram + 0x1000, 0xEE, 8);
          std::memset(g_machine.ram + 0x2000, 0xEE, 8);
          psq_store_quantized(&g_machine, 1, inline_at, w, 2, 0x80006900);
          psq_store_slow(&g_machine, 1, slow_at, w, 2, false, 0x80006900);
          ASSERT_EQ(std::memcmp(g_machine.ram + 0x1000, g_machine.ram + 0x2000, 8), 0);
          psq_load_quantized(&g_machine, 2, inline_at, w, 2, 0x80006900);
          psq_load_slow(&g_machine, 3, slow_at, w, 2, false, 0x80006900);
          EXPECT_EQ(bits(c.ps0[2]), bits(c.ps0[3]));
          EXPECT_EQ(bits(c.ps1[2]), bits(c.ps1[3]));
          ASSERT_EQ(static_cast<uint32_t>(c.pending), 0u);
        }
      }
    }
  }
}

// The float forms expanded in place either do what the helpers do, bit for
// bit, or decline and touch nothing: other GQR types, misaligned addresses,
// a held reservation (stores), paired singles or the direct path switched off.
TEST_F(GeneratedSupport, FloatPsqInPlaceMatchesTheHelpersOrDeclines) {
  CpuState& c = g_machine.cpu;
  struct Case {
    uint32_t type, ea;
    uint8_t flags;
    uint32_t hid2;
    uint8_t reserve;
    bool in_place;  // loads; stores also need no reservation held
  };
  constexpr uint32_t kQuantized = HID2_LSQE | HID2_PSE;
  const Case cases[] = {
      {0, 0x80001000, FASTMEM_LOADS | FASTMEM_STORES, kQuantized, 0, true},
      {0, 0x80001004, FASTMEM_LOADS | FASTMEM_STORES, kQuantized, 0, true},
      {0, 0x817FFFF8, FASTMEM_LOADS | FASTMEM_STORES, kQuantized, 0, true},  // the last eight bytes
      {0, 0x817FFFFC, FASTMEM_LOADS | FASTMEM_STORES, kQuantized, 0, false},
      {0, 0x80001002, FASTMEM_LOADS | FASTMEM_STORES, kQuantized, 0, false},
      {4, 0x80001000, FASTMEM_LOADS | FASTMEM_STORES, kQuantized, 0, false},
      {7, 0x80001000, FASTMEM_LOADS | FASTMEM_STORES, kQuantized, 0, false},
      {0, 0x80001000, 0, kQuantized, 0, false},
      {0, 0x80001000, FASTMEM_LOADS | FASTMEM_STORES, HID2_PSE, 0, false},
      {0, 0x80001000, FASTMEM_LOADS | FASTMEM_STORES, kQuantized, 1, true},  // loads only
  };
  const double values[] = {1.5, -2.75, 1e-40, std::nan(""), -INFINITY, 3.4e38};
  for (const Case& k : cases) {
    for (const double v : values) {
      for (const bool w : {false, true}) {
        SCOPED_TRACE(testing::Message() << "type " << k.type << " ea " << std::hex << k.ea << " flags "
                                        << int{k.flags} << " value " << v << " W " << w);
        const uint32_t off = k.ea - 0x80000000u;
        const uint32_t span = std::min<uint32_t>(8, FASTMEM_WINDOW - off);  // the bytes RAM has there
        c.gqr[3] = k.type | k.type << 16;
        c.hid2 = k.hid2;
        c.reserve_valid = k.reserve;
        reservation_sync(&g_machine);
        c.reserve_addr = 0x80100000;
        c.ps0[1] = v;
        c.ps1[1] = -v * 0.5;
        c.ps0[4] = c.ps1[4] = 7.0;
        fastmem_flags = k.flags;
        std::memset(g_machine.ram + off, 0xEE, span);
        const bool loaded = psq_load_float(c, 4, k.ea, w, 3);
        const bool stored = psq_store_float(c, 1, k.ea, w, 3);
        EXPECT_EQ(loaded, k.in_place);
        EXPECT_EQ(stored, k.in_place && k.reserve == 0);
        if (!loaded) {
          EXPECT_EQ(bits(c.ps0[4]), bits(7.0));
        }
        if (!stored) {
          for (uint32_t i = 0; i < span; ++i) ASSERT_EQ(g_machine.ram[off + i], 0xEE);
          continue;
        }
        // The helpers on the same state, at another address.
        uint8_t in_place[8];
        std::memcpy(in_place, g_machine.ram + off, 8);
        std::memset(g_machine.ram + 0x2000, 0xEE, 8);
        psq_store_slow(&g_machine, 1, 0x80002000, w, 3, false, 0x80006900);
        ASSERT_EQ(std::memcmp(in_place, g_machine.ram + 0x2000, 8), 0);
        ASSERT_TRUE(psq_load_float(c, 4, k.ea, w, 3));
        psq_load_slow(&g_machine, 5, 0x80002000, w, 3, false, 0x80006900);
        EXPECT_EQ(bits(c.ps0[4]), bits(c.ps0[5]));
        EXPECT_EQ(bits(c.ps1[4]), bits(c.ps1[5]));
        ASSERT_EQ(static_cast<uint32_t>(c.pending), 0u);
      }
    }
  }
  c.reserve_valid = 0;
  reservation_sync(&g_machine);
}

// fmadd_inline against the exact helper on finite operands: the same
// result bits in both precisions and every sign form (the halfway cases are
// the guest program's).
TEST_F(GeneratedSupport, FmaddInlineMatchesTheExactHelper) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // Operands from 1/16 to 16 with random fractions and signs.
  auto operand = [&next] {
    const uint64_t r = next();
    const uint64_t exponent = 1023 - 4 + (r >> 60);
    return from_bits((r & 0x8000000000000000ull) | exponent << 52 | (r & 0x000FFFFFFFFFFFFFull));
  };
  for (int i = 0; i < 20000; ++i) {
    const double a = operand(), c = operand(), b = operand();
    const bool single_form = i & 1, subtract = i & 2, negate = i & 4;
    double inline_result = 0, exact_result = 0;
    ASSERT_TRUE(fmadd_inline(&g_machine, a, c, b, single_form, subtract, negate, &inline_result));
    ASSERT_TRUE(fmadd_exact(&g_machine, a, c, b, single_form, subtract, negate, &exact_result));
    ASSERT_EQ(bits(inline_result), bits(exact_result))
        << std::hexfloat << a << " " << c << " " << b << " single " << single_form;
  }
}

// fctiwz in place against exec_fctiw: the same register image and the same
// FPSCR, from FPSCR states with the inexact bit clear or sticky, its enable
// set, and a stale VX summary; operands at the edges of the in-place range
// (the truncations next to -2^31 in it, -2^31 itself out), signed zeros and
// negatives that truncate to zero, NaNs and infinities.
TEST_F(GeneratedSupport, FctiwzInlineMatchesTheHelper) {
  const double operands[] = {0.0,           -0.0,          -0.25,
                             0.75,          1.0,           -7.5,
                             2147483647.0,  2147483647.5,  2147483648.0,
                             -2147483648.0, -2147483648.5, -2147483649.0,
                             1e300,         -1e-300,       INFINITY,
                             -INFINITY,     std::nan(""),  from_bits(0x7FF0000000000001ull),
                             -0.5,          -2147483647.5, -2147483647.0};
  // The last two are what an inexact result leaves, with XE off and on.
  const uint32_t states[] = {0,
                             FPSCR_XX | FPSCR_FX,
                             FPSCR_XE,
                             FPSCR_VX | FPSCR_FR | FPSCR_FI,
                             FPSCR_VE,
                             FPSCR_FX | FPSCR_XX | FPSCR_FI,
                             FPSCR_FX | FPSCR_FEX | FPSCR_XX | FPSCR_FI | FPSCR_XE};
  // An operand held as a single takes the float form.
  const float singles[] = {0.0f,           -0.0f,        -0.25f,        0.75f,         -7.5f,
                           4194304.5f,     -16777216.0f, 2147483520.0f, 2147483648.0f, -2147483648.0f,
                           -2147483904.0f, 1e30f,        -1e-45f,       INFINITY,      std::nanf(""),
                           -2147483520.0f, -0.5f};
  auto check = [&states](auto b) {
    for (const uint32_t state : states) {
      SCOPED_TRACE(testing::Message() << std::hexfloat << b << " fpscr " << std::hex << state);
      uint64_t in_place = 1, helper = 2;
      g_machine.cpu.fpscr = state;
      const bool wrote = fctiwz_inline(&g_machine, b, &in_place);
      const uint32_t after = g_machine.cpu.fpscr;
      g_machine.cpu.fpscr = state;
      ASSERT_EQ(wrote, exec_fctiw(&g_machine, b, true, &helper));
      EXPECT_EQ(after, g_machine.cpu.fpscr);
      if (wrote) {
        EXPECT_EQ(in_place, helper);
      }
      // The form never refused (VE clear) gives the image and its low word,
      // on the field or on a loop's local of the register, whose value the
      // field's stale one does not disturb.
      if ((state & FPSCR_VE) == 0) {
        uint64_t image = 3;
        g_machine.cpu.fpscr = state;
        const uint32_t word = fctiwz_word(&g_machine, b, &image);
        EXPECT_EQ(g_machine.cpu.fpscr, after);
        EXPECT_EQ(image, helper);
        EXPECT_EQ(word, static_cast<uint32_t>(helper));
        uint32_t held = state, negative_zero = 1;
        g_machine.cpu.fpscr = ~state;
        const uint32_t word_held = fctiwz_word_held(held, b, negative_zero);
        EXPECT_EQ(word_held, static_cast<uint32_t>(helper));
        EXPECT_EQ(held, after);
        EXPECT_EQ(fctiwz_image(word_held, negative_zero), helper);
      }
    }
  };
  for (const double b : operands) check(b);
  for (const float s : singles) check(s);
}

// A single loaded in place and stored again unchanged: the host compiler
// sees through the widening, and the store still quiets a signalling NaN.
TEST(GeneratedHelpers, SingleRoundTripQuietsASignallingNaN) {
  for (const uint32_t word : {0x7F800001u, 0xFFA00000u, 0x7FC00005u, 0x3FC00000u, 0x00000001u}) {
    uint8_t ram[4];
    const uint32_t big = std::byteswap(word);
    std::memcpy(ram, &big, 4);
    const double widened = float_at(ram, GUEST_CACHED_BASE, 0);
    const uint32_t quiet = (word & 0x7FFFFFFFu) > 0x7F800000u ? word | 0x00400000u : word;
    EXPECT_EQ(double_to_single_bits(widened), quiet) << std::hex << word;
    EXPECT_EQ(double_to_single_bits(single_to_double(word)), quiet) << std::hex << word;
  }
}

// The float element of a quantized store at each class's edges: a single
// denormal stores +0, a NaN comes out quiet, everything else as it is.
TEST(GeneratedHelpers, QuantizedFloatElementAtTheClassEdges) {
  struct Case {
    uint32_t in, out;
  } const cases[] = {
      {0x00000000u, 0x00000000u}, {0x80000000u, 0x80000000u}, {0x00000001u, 0u},
      {0x807FFFFFu, 0u},          {0x00800000u, 0x00800000u}, {0x80800000u, 0x80800000u},
      {0x7F7FFFFFu, 0x7F7FFFFFu}, {0x7F800000u, 0x7F800000u}, {0xFF800000u, 0xFF800000u},
      {0x7F800001u, 0x7FC00001u}, {0xFFBFFFFFu, 0xFFFFFFFFu}, {0x7FC00000u, 0x7FC00000u},
      {0x3F800000u, 0x3F800000u}, {0xC0490FDBu, 0xC0490FDBu},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(quantize_float(std::bit_cast<float>(k.in)), k.out) << std::hex << k.in;
    const uint32_t quiet = (k.in & 0x7FFFFFFFu) > 0x7F800000u ? k.in | 0x00400000u : k.in;
    EXPECT_EQ(single_bits(std::bit_cast<float>(k.in)), quiet) << std::hex << k.in;
    EXPECT_EQ(steady_single_bits(std::bit_cast<float>(k.in)), quiet) << std::hex << k.in;
  }
  // A pair an arithmetic instruction has computed holds no signalling NaN:
  // its store without a branch writes what quantize_float makes of each
  // lane, each case beside the next.
  const auto signalling = [](uint32_t b) {
    return (b & 0x7FC00000u) == 0x7F800000u && (b & 0x003FFFFFu) != 0;
  };
  const size_t n = std::size(cases);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t first = cases[i].in, second = cases[(i + 1) % n].in;
    if (signalling(first) || signalling(second)) continue;
    uint8_t ram[8];
    put_computed_pair_at(ram, pair(std::bit_cast<float>(first), std::bit_cast<float>(second)));
    uint32_t words[2];
    std::memcpy(words, ram, sizeof words);
    EXPECT_EQ(std::byteswap(words[0]), quantize_float(std::bit_cast<float>(first))) << std::hex << first;
    EXPECT_EQ(std::byteswap(words[1]), quantize_float(std::bit_cast<float>(second))) << std::hex << second;
    // The first alone (W), the word after it left as it was.
    std::memset(ram, 0xA5, sizeof ram);
    put_computed_float_at(ram, std::bit_cast<float>(first));
    std::memcpy(words, ram, sizeof words);
    EXPECT_EQ(std::byteswap(words[0]), quantize_float(std::bit_cast<float>(first))) << std::hex << first;
    EXPECT_EQ(words[1], 0xA5A5A5A5u);
  }
}

// Two pairs side by side: read, worked on and written as each pair is on
// its own, bit for bit, over the class edges of singles (denormals of both
// signs, zeros, infinities, NaNs quiet and signalling).
TEST(GeneratedHelpers, QuadsAreTwoPairsSideBySide) {
  const uint32_t values[] = {0x00000001u, 0x807FFFFFu, 0x00800000u, 0x80800000u, 0x80000000u, 0x00000000u,
                             0x7F800000u, 0xFF800000u, 0x7FC00001u, 0x7F800001u, 0xFFBFFFFFu, 0x7F7FFFFFu,
                             0x3F800001u, 0xC0490FDBu, 0x01000000u, 0x3F800000u};
  const auto signalling = [](uint32_t b) {
    return (b & 0x7FC00000u) == 0x7F800000u && (b & 0x003FFFFFu) != 0;
  };
  const auto bits = [](PairF p) { return std::bit_cast<uint64_t>(p); };
  const size_t n = std::size(values);
  for (size_t i = 0; i < n; ++i) {
    uint8_t ram[16], rot[16];
    for (size_t k = 0; k < 4; ++k) {
      const uint32_t big = std::byteswap(values[(i + k) % n]);
      const uint32_t other = std::byteswap(values[(i + 3 * k + 5) % n]);
      std::memcpy(ram + 4 * k, &big, 4);
      std::memcpy(rot + 4 * k, &other, 4);
    }
    const QuadF x = quad_from(ram), y = quad_from(rot);
    const PairF x0 = pair_from(ram), x1 = pair_from(ram + 8), y0 = pair_from(rot), y1 = pair_from(rot + 8);
    ASSERT_EQ(bits(first_of(x)), bits(x0));
    ASSERT_EQ(bits(second_of(x)), bits(x1));
    EXPECT_EQ(bits(first_of(quad(x0, x1))), bits(x0));
    EXPECT_EQ(bits(second_of(both(y1))), bits(y1));
    struct Op {
      const char* name;
      QuadF (*quad)(QuadF, QuadF);
      PairF (*pair)(PairF, PairF);
    } const ops[] = {
        {"add", [](QuadF a, QuadF b) { return pair_add(a, b); },
         [](PairF a, PairF b) { return pair_add(a, b); }},
        {"sub", [](QuadF a, QuadF b) { return pair_sub(a, b); },
         [](PairF a, PairF b) { return pair_sub(a, b); }},
        {"div", [](QuadF a, QuadF b) { return pair_div(a, b); },
         [](PairF a, PairF b) { return pair_div(a, b); }},
        {"madds0", [](QuadF a, QuadF b) { return pair_madd(a, lane0(b), a); },
         [](PairF a, PairF b) { return pair_madd(a, lane0(b), a); }},
        {"msubs1", [](QuadF a, QuadF b) { return -pair_msub(b, lane1(a), a); },
         [](PairF a, PairF b) { return -pair_msub(b, lane1(a), a); }},
        {"spread", [](QuadF a, QuadF b) { return pair_mul(spread0(a), spread1(b)); },
         [](PairF a, PairF b) { return pair_mul(spread0(a), spread1(b)); }},
        {"sum0", [](QuadF a, QuadF b) { return merge01(pair_add(a, swap(b)), a); },
         [](PairF a, PairF b) { return merge01(pair_add(a, swap(b)), a); }},
        {"merge00", [](QuadF a, QuadF b) { return merge00(a, b); },
         [](PairF a, PairF b) { return merge00(a, b); }},
        {"merge10", [](QuadF a, QuadF b) { return merge10(a, b); },
         [](PairF a, PairF b) { return merge10(a, b); }},
        {"merge11", [](QuadF a, QuadF b) { return merge11(a, b); },
         [](PairF a, PairF b) { return merge11(a, b); }},
    };
    for (const Op& op : ops) {
      const QuadF r = op.quad(x, y);
      EXPECT_EQ(bits(first_of(r)), bits(op.pair(x0, y0))) << op.name << ' ' << i;
      EXPECT_EQ(bits(second_of(r)), bits(op.pair(x1, y1))) << op.name << ' ' << i;
    }
    // The stores: the general one over every value, the one of computed
    // values over those an arithmetic instruction may give.
    uint8_t quad_out[16], pair_out[16];
    put_float_quad_at(quad_out, x);
    put_float_pair_at(pair_out, false, x0);
    put_float_pair_at(pair_out + 8, false, x1);
    EXPECT_EQ(std::memcmp(quad_out, pair_out, 16), 0) << i;
    bool quiet = true;
    for (size_t k = 0; k < 4; ++k) quiet = quiet && !signalling(values[(i + k) % n]);
    if (!quiet) continue;
    put_computed_quad_at(quad_out, x);
    put_computed_pair_at(pair_out, x0);
    put_computed_pair_at(pair_out + 8, x1);
    EXPECT_EQ(std::memcmp(quad_out, pair_out, 16), 0) << i;
  }
  // Normal values only: the store without the quantizer's slow path.
  const uint32_t normal[4] = {0x3F800000u, 0xC0490FDBu, 0x00800000u, 0xFF7FFFFFu};
  uint8_t ram[16], out[16];
  for (size_t k = 0; k < 4; ++k) {
    const uint32_t big = std::byteswap(normal[k]);
    std::memcpy(ram + 4 * k, &big, 4);
  }
  put_float_quad_at(out, quad_from(ram));
  EXPECT_EQ(std::memcmp(out, ram, 16), 0);
}

// Loads that move a pass against stores that move: apart only when no
// pass's loads reach any pass's stores.
TEST(GeneratedHelpers, LoopApartWithMovingLoads) {
  struct Case {
    uint32_t base;
    int32_t lo, hi;
    uint32_t store_base;
    int32_t store_lo, store_hi, stride, load_stride;
    uint32_t count;
    bool apart;
  } const cases[] = {
      {0x80001000u, 0, 32, 0x80002000u, 0, 32, 32, 32, 128, true},    // ends where the stores begin
      {0x80001000u, 0, 32, 0x80002000u, 0, 32, 32, 32, 129, false},   // one pass more
      {0x80002000u, 0, 32, 0x80001000u, 0, 32, 32, 32, 129, false},   // the stores below
      {0x80002020u, 0, 32, 0x80001000u, 0, 32, 32, 32, 129, true},    // and just apart
      {0x80001004u, 0, 32, 0x80001000u, 0, 32, 32, 32, 1, false},     // half a pair off
      {0x80001000u, 0, 32, 0x80001000u, 0, 32, 32, 32, 4, false},     // in place
      {0x80001000u, -32, 0, 0x80001000u, 0, 32, -32, -32, 4, false},  // both moving down
      {0x80001000u, 0, 8, 0x80000FF8u, 0, 8, -8, 8, 0x10000, true},   // apart ways
  };
  for (const Case& k : cases) {
    EXPECT_EQ(loop_apart(k.base, k.lo, k.hi, k.store_base, k.store_lo, k.store_hi, k.stride, k.count,
                         k.load_stride),
              k.apart)
        << std::hex << k.base << ' ' << k.store_base << ' ' << k.count;
  }
}

// A double is a single widened exactly when its float widens back to it
// bit for bit: a NaN never is, whatever its payload.
TEST(GeneratedHelpers, ExactSingleAtTheEdges) {
  struct Case {
    uint64_t bits;
    bool exact;
  } const cases[] = {
      {0x3FE0000000000000ull, true},   // 0.5
      {0x8000000000000000ull, true},   // -0
      {0x7FF0000000000000ull, true},   // infinity
      {0x3810000000000000ull, true},   // the smallest normal single
      {0x36A0000000000000ull, true},   // the smallest single denormal
      {0x3690000000000000ull, false},  // half of it
      {0x0000000000000001ull, false},  // the smallest double denormal
      {0x3FF7FFFFF0000000ull, false},  // 1.5 less 2^-24
      {0x47EFFFFFE0000000ull, true},   // the largest single
      {0x47EFFFFFF0000000ull, false},  // past it, below what rounds to infinity
      {0x7FF8000000000000ull, false},  // a quiet NaN
      {0x7FF0000000000001ull, false},  // a signalling NaN
  };
  for (const Case& k : cases)
    EXPECT_EQ(exact_single(std::bit_cast<double>(k.bits)), k.exact) << std::hex << k.bits;
}

TEST(GeneratedHelpers, IntegerEdges) {
  EXPECT_EQ(divw(0x80000000u, 0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(divw(5, 0), 0u);
  EXPECT_EQ(divw(0xFFFFFFFBu, 0), 0xFFFFFFFFu);
  EXPECT_EQ(divw(0xFFFFFFF9u, 2), 0xFFFFFFFDu);
  EXPECT_EQ(divwu(9, 0), 0u);
  EXPECT_EQ(slw(1, 64), 1u);
  EXPECT_EQ(srw(0xFFFFFFFFu, 32), 0u);
  EXPECT_EQ(sraw(0x80000000u, 40), 0xFFFFFFFFu);
  EXPECT_EQ(sraw_carry(0x80000000u, 40), 1u);
  EXPECT_EQ(sraw_carry(0x7FFFFFFFu, 40), 0u);
  EXPECT_EQ(sraw_carry(0xFFFFFFFEu, 1), 0u);
  EXPECT_EQ(sraw_carry(0xFFFFFFFFu, 1), 1u);
  EXPECT_EQ(sraw_carry(0xFFFFFFFFu, 0), 0u);
  EXPECT_EQ(cntlzw(0), 32u);
  EXPECT_EQ(mulhw(0x80000000u, 0x80000000u), 0x40000000u);
}

TEST(GeneratedHelpers, RecordAndCrFields) {
  CpuState c{};
  c.cr = 0x0FFFFFFFu;
  c.xer = 0x80000000u;
  record(c, 0);
  EXPECT_EQ(c.cr, 0x3FFFFFFFu);
  c.xer = 0;
  record(c, 0x80000000u);
  EXPECT_EQ(c.cr, 0x8FFFFFFFu);
  set_cr_field(c, 7, 0x2);
  EXPECT_EQ(c.cr & 0xF, 0x2u);
  set_cr_bit(c, 6, 0);
  EXPECT_EQ(c.cr, 0x8DFFFFF2u);
  EXPECT_EQ(cr_bit(c, 0), 1u);
}

// The compares that ask a likely outcome first give the plain compares'
// results, for each outcome asked and either expectation.
TEST(GeneratedHelpers, CompareWithAnExpectedOutcomeGivesThePlainResult) {
  const std::pair<uint32_t, uint32_t> pairs[] = {{1, 2}, {2, 1}, {7, 7}, {0x80000000u, 1}, {1, 0x80000000u}};
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(testing::Message() << std::hex << a << " " << b);
    const uint32_t s = compare_signed(a, b), u = compare_unsigned(a, b);
    EXPECT_EQ((compare_signed_expect<8u, true>(a, b)), s);
    EXPECT_EQ((compare_signed_expect<4u, false>(a, b)), s);
    EXPECT_EQ((compare_signed_expect<2u, true>(a, b)), s);
    EXPECT_EQ((compare_unsigned_expect<8u, false>(a, b)), u);
    EXPECT_EQ((compare_unsigned_expect<4u, true>(a, b)), u);
    EXPECT_EQ((compare_unsigned_expect<2u, false>(a, b)), u);
  }
}

// A loop's CR base: the other fields as they are, XER.SO in the field.
TEST_F(GeneratedSupport, LoopCrBaseKeepsTheOtherFieldsAndSo) {
  g_machine.cpu.cr = 0xA2345678u;
  g_machine.cpu.xer = 0x80000000u;
  EXPECT_EQ(loop_cr_base(0), 0x12345678u);
  EXPECT_EQ(loop_cr_base(7), 0xA2345671u);
  g_machine.cpu.xer = 0x7FFFFFFFu;
  EXPECT_EQ(loop_cr_base(2), 0xA2045678u);
}

}  // namespace
