// The forms harness: one start image, three ways to run a function from it,
// and the comparison of what the runs left.
#include "tests/translated/forms_harness.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <format>
#include <limits>

#include "machine/boot/dol.h"
#include "machine/boot/guest_symbols.h"
#include "machine/cpu/run_loop.h"
#include "machine/memory/guest_memory.h"
#include "translated/guest_access.h"
#include "translated/regions.h"

namespace forms {
namespace {

// Where the seeds point: a scratch area filled with a pattern, above the
// test programs' data and verdicts, and a stack above it.
constexpr uint32_t kScratch = 0x80400000;
constexpr uint32_t kScratchSize = 0x80000;
constexpr uint32_t kStackTop = 0x80600000;

// Hardware registers read a value of their address and take writes without
// a word: the runs must not depend on what a device model does.
uint64_t quiet_read(Machine*, uint32_t address, uint8_t) { return address * 0x9E3779B1u; }
void quiet_write(Machine*, uint32_t, uint64_t, uint8_t) {}

// The part of an entry copy holding `pc`, or null.
const EntryPart* part_of(uint32_t pc) {
  const EntryPart* end = entry_parts + entry_part_count;
  const EntryPart* at =
      std::upper_bound(entry_parts, end, pc, [](uint32_t a, const EntryPart& p) { return a < p.begin; });
  if (at == entry_parts) return nullptr;
  --at;
  return pc < at->end ? at : nullptr;
}

// The range of the region function holding `pc`: the low region or region k.
bool region_range(uint32_t pc, uint32_t& base, uint32_t& size) {
  if (pc - LOW_REGION_BEGIN < LOW_REGION_END - LOW_REGION_BEGIN) {
    base = LOW_REGION_BEGIN;
    size = LOW_REGION_END - LOW_REGION_BEGIN;
    return true;
  }
  if (pc < REGION_BASE || pc >= REGION_END) return false;
  base = REGION_BASE + ((pc - REGION_BASE) >> REGION_SHIFT) * REGION_SIZE;
  size = std::min(REGION_SIZE, REGION_END - base);
  return true;
}

// The dispatch of a region function whose jump table sent every word to its
// entry copy: the budget reset at depth 0, then the entry copy's parts one
// after another while they go on at `pc` in the same region, as the main
// copy's dispatch goes on at their `true`.
bool entry_copy_dispatch(Machine* m, uint32_t pc) {
  uint32_t base = 0, size = 0;
  const EntryPart* part = part_of(pc);
  if (part == nullptr || !region_range(pc, base, size)) return false;
  m->cpu.pc = pc;
  if (region_depth == 0) chain_budget = CHAIN_BUDGET_RESET;
  for (;;) {
    if (!part->run()) return true;
    const uint32_t next = m->cpu.pc;
    if ((next & 3) != 0 || next - base >= size) return true;
    part = part_of(next);
    if (part == nullptr) return true;
  }
}

std::string hex(uint32_t v) { return std::format("0x{:08X}", v); }

}  // namespace

const char* form_name(Form form) {
  switch (form) {
    case Form::Region:
      return "region";
    case Form::Leaf:
      return "leaf";
    case Form::Entry:
      return "entry copy";
  }
  return "?";
}

std::vector<Seed> standard_seeds() {
  auto base = [](uint32_t cr, uint32_t xer) {
    CpuState c{};
    c.cr = cr;
    c.xer = xer;
    c.msr = MSR_FP;
    c.hid2 = HID2_LSQE | HID2_PSE;
    // Float in GQR0 (the programs' own choice); integer types with scales
    // in the others, so quantized accesses through them take every route.
    const uint32_t gqrs[8] = {0, 0x00040004, 0x00050005, 0x00060006, 0x00070007, 0x08040804, 0x3C073C07, 0};
    std::copy(std::begin(gqrs), std::end(gqrs), c.gqr);
    c.gpr[1] = kStackTop;
    const double values[] = {1.5,
                             -2.25,
                             0.0,
                             -0.0,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             1e-310,
                             3.0e38,
                             0.1,
                             -7.0,
                             std::bit_cast<double>(0x7FF4000000000001ull),
                             1.0 + 0x1p-24,
                             65536.5,
                             -1e-40,
                             2.0,
                             1e300};
    for (int r = 0; r < 32; ++r) {
      c.ps0[r] = values[r % 16];
      c.ps1[r] = values[(r + 5) % 16];
    }
    return c;
  };
  Seed pointers{"pointer arguments", base(0x2A4C6E81u, 0x20000000u)};
  Seed counts{"count arguments", base(0x9C3A5E70u, 0x80000000u)};
  for (int r = 3; r < 32; ++r) {
    // r3-r10 point into the scratch area, 4 KB apart, in the first seed; in
    // the second the odd ones are small counts. The rest mix both.
    pointers.cpu.gpr[r] = r <= 10 || r % 3 == 0 ? kScratch + 0x1000 * static_cast<uint32_t>(r) : r * 7u;
    counts.cpu.gpr[r] = r % 2 != 0 ? static_cast<uint32_t>(r) : kScratch + 0x800 * static_cast<uint32_t>(r);
  }
  return {pointers, counts};
}

bool Harness::prepare(const char* dol, const std::vector<std::string>& setup, std::string& error) {
  if (!machine_init(&g_machine)) {
    error = "machine_init failed";
    return false;
  }
  DolHeader header{};
  if (!load_dol(&g_machine, dol, &header)) {
    error = std::string("cannot load ") + dol;
    return false;
  }
  fastmem_flags = FASTMEM_LOADS | FASTMEM_STORES | FASTMEM_GATHER;
  open_entry_map();
  g_machine.unhandled_hook = fallback_instruction;
  g_machine.mmio_read = quiet_read;
  g_machine.mmio_write = quiet_write;
  route_ = gather_write_route;
  gather_write_route = quiet_write;
  uint32_t s = 0x1234567u;
  for (uint32_t a = kScratch; a < kScratch + kScratchSize; a += 4) {
    s = s * 1664525u + 1013904223u;
    be_store32(g_machine.ram + (a - GUEST_CACHED_BASE), s);
  }
  for (const std::string& name : setup) {
    const uint32_t address = guest_symbol_address(name.c_str());
    if (address == 0) {
      error = "no setup function " + name;
      return false;
    }
    CpuState& c = g_machine.cpu;
    c = standard_seeds()[0].cpu;
    c.pc = address;
    c.lr = CALL_MODE_SENTINEL;
    RunRequest request{};
    request.machine = &g_machine;
    request.max_blocks = RUN_NO_BLOCK_LIMIT;
    request.call_address = address;
    run_loop(&request);
    if (std::string(request.stop_reason) != STOP_CALL_RETURNED) {
      error = name + " did not return: " + request.stop_reason;
      return false;
    }
  }
  image_.assign(g_machine.ram, g_machine.ram + g_machine.ram_size);
  dirty_.clear();
  return true;
}

void Harness::release() {
  machine_release(&g_machine);
  fastmem_flags = 0;
  if (route_ != nullptr) gather_write_route = route_;
  image_.clear();
}

std::vector<const LeafFunction*> Harness::leaves(uint32_t entry) const {
  std::vector<const LeafFunction*> out;
  for (const LeafFunction* const* list = leaf_lists; *list != nullptr; ++list) {
    for (const LeafFunction* f = *list; f->run != nullptr; ++f) {
      if (f->entry == entry) out.push_back(f);
    }
  }
  return out;
}

Outcome Harness::run(uint32_t address, Form form, const LeafFunction* leaf, const CpuState& start,
                     uint64_t max_blocks) {
  uint8_t* const ram = g_machine.ram;
  for (uint32_t page : dirty_) std::memcpy(ram + page, image_.data() + page, kPageSize);
  dirty_.clear();
  CpuState& c = g_machine.cpu;
  c = start;
  c.pc = address;
  c.lr = CALL_MODE_SENTINEL;
  chain_budget = 0;
  region_depth = 0;
  g_machine.dispatch_hook = form == Form::Entry ? entry_copy_dispatch : nullptr;
  Outcome out;
  bool go_on = true;
  if (form == Form::Leaf) {
    // As a leaf call makes it: the caller's unit of budget spent, then the
    // host call; a leaf that stops early leaves its caller, and the run loop
    // goes on at `pc`.
    chain_budget = CHAIN_BUDGET_RESET - 1;
    leaf->run();
    if (static_cast<uint32_t>(c.pending) != 0) {
      out.stop = STOP_CALL_EXCEPTION;
      go_on = false;
    }
  }
  if (go_on) {
    RunRequest request{};
    request.machine = &g_machine;
    request.max_blocks = max_blocks;
    request.call_address = c.pc;
    run_loop(&request);
    out.stop = request.stop_reason;
  }
  g_machine.dispatch_hook = nullptr;
  out.cpu = c;
  for (uint32_t page = 0; page < g_machine.ram_size; page += kPageSize) {
    if (std::memcmp(ram + page, image_.data() + page, kPageSize) == 0) continue;
    dirty_.push_back(page);
    auto& [at, bytes] = out.pages.emplace_back();
    at = GUEST_CACHED_BASE + page;
    std::memcpy(bytes.data(), ram + page, kPageSize);
  }
  return out;
}

std::string Harness::difference(const Outcome& a, const Outcome& b) const {
  if (a.stop != b.stop) return std::format("stop \"{}\", not \"{}\"", b.stop, a.stop);
  const CpuState &x = a.cpu, &y = b.cpu;
  auto word = [](const char* name, uint32_t p, uint32_t q) {
    return p == q ? std::string() : std::format("{} {}, not {}", name, hex(q), hex(p));
  };
  for (int r = 0; r < 32; ++r) {
    if (x.gpr[r] != y.gpr[r]) return word(std::format("r{}", r).c_str(), x.gpr[r], y.gpr[r]);
  }
  const std::pair<const char*, uint32_t CpuState::*> fields[] = {
      {"pc", &CpuState::pc},       {"cr", &CpuState::cr},     {"xer", &CpuState::xer},
      {"fpscr", &CpuState::fpscr}, {"lr", &CpuState::lr},     {"ctr", &CpuState::ctr},
      {"msr", &CpuState::msr},     {"srr0", &CpuState::srr0}, {"srr1", &CpuState::srr1},
      {"dar", &CpuState::dar},     {"hid2", &CpuState::hid2}, {"reserve", &CpuState::reserve_addr},
  };
  for (const auto& [name, field] : fields) {
    if (std::string d = word(name, x.*field, y.*field); !d.empty()) return d;
  }
  for (int r = 0; r < 32; ++r) {
    for (int slot = 0; slot < 2; ++slot) {
      const uint64_t p = std::bit_cast<uint64_t>(slot == 0 ? x.ps0[r] : x.ps1[r]);
      const uint64_t q = std::bit_cast<uint64_t>(slot == 0 ? y.ps0[r] : y.ps1[r]);
      if (p != q) return std::format("f{} slot {} 0x{:016X}, not 0x{:016X}", r, slot, q, p);
    }
  }
  for (int g = 0; g < 8; ++g) {
    if (x.gqr[g] != y.gqr[g]) return word(std::format("gqr{}", g).c_str(), x.gqr[g], y.gqr[g]);
  }
  if (x.pending != y.pending) return std::format("pending 0x{:X}, not 0x{:X}", y.pending, x.pending);
  if (x.reserve_valid != y.reserve_valid)
    return std::format("reservation {}, not {}", int{y.reserve_valid}, int{x.reserve_valid});
  // The pages each changed, merged in address order; a page that only one
  // of them changed the other left as the start image has it.
  size_t i = 0, k = 0;
  while (i < a.pages.size() || k < b.pages.size()) {
    const uint32_t pa = i < a.pages.size() ? a.pages[i].first : UINT32_MAX;
    const uint32_t pb = k < b.pages.size() ? b.pages[k].first : UINT32_MAX;
    const uint32_t page = std::min(pa, pb);
    const uint8_t* start = image_.data() + (page - GUEST_CACHED_BASE);
    const uint8_t* p = pa == page ? a.pages[i++].second.data() : start;
    const uint8_t* q = pb == page ? b.pages[k++].second.data() : start;
    for (uint32_t off = 0; off < kPageSize; off += 4) {
      const uint32_t u = be_load32(p + off), v = be_load32(q + off);
      if (u != v) return std::format("word {} {}, not {}", hex(page + off), hex(v), hex(u));
    }
  }
  return {};
}

uint32_t ram_word(uint32_t address) { return be_load32(g_machine.ram + (address - GUEST_CACHED_BASE)); }

}  // namespace forms
