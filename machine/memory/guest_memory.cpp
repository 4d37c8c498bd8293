// The guest memory accessors: address decode over the two mirrors of main
// memory, the MMIO hand-off for everything else, the reservation rule, and the
// load and store watches (KV_LOAD_WATCH, KV_STORE_WATCH) that report who
// touches a range of guest memory.
//
// Everything here runs on the game thread; the watch state is plain globals
// parsed lazily without a lock.
#include "machine/memory/guest_memory.h"

#include "platform/log_line.h"

#include <cstdio>
#include <cstdlib>

constinit FastmemSwitches fastmem_flags;

uint8_t fastmem_flags_for(bool no_fastmem, bool store_watch) {
  if (no_fastmem) return 0;
  uint8_t flags = FASTMEM_LOADS | FASTMEM_GATHER;
  if (!store_watch) flags |= FASTMEM_STORES;
  return flags;
}

uint8_t fastmem_flags_from_environment() {
  return fastmem_flags_for(std::getenv("KV_NO_FASTMEM") != nullptr, std::getenv("KV_STORE_WATCH") != nullptr);
}

namespace {

// One time-base tick count per 60 Hz field.
constexpr uint64_t TICKS_PER_FIELD = 675000;
constexpr uint32_t LOAD_WATCH_MAX_PCS = 64;
constexpr uint32_t STORE_WATCH_MAX_LINES = 32;

struct WatchRange {
  uint32_t start;
  uint32_t length;
};

// -1: not parsed yet; then the number of ranges (0 is off).
int32_t load_watch_count = -1;
WatchRange load_watch_ranges[2];
uint32_t load_watch_pc_count = 0;
uint32_t load_watch_pcs[LOAD_WATCH_MAX_PCS];

// -1: not parsed yet; 0 off; 1 on.
int32_t store_watch_state = -1;
WatchRange store_watch_range{0, 4};
uint32_t store_watch_lines = 0;

// Ranges are compared in 64 bits so that a range reaching the top of the
// address space does not wrap around to address 0.
bool overlaps(uint32_t a, uint32_t n, uint32_t start, uint32_t length) {
  return uint64_t(a) + n > start && a < uint64_t(start) + length;
}

uint32_t parse_number(const char* p, const char** end) {
  char* stop = nullptr;
  const unsigned long value = std::strtoul(p, &stop, 0);
  *end = stop;
  return uint32_t(value);
}

void parse_load_watch() {
  load_watch_count = 0;
  const char* p = std::getenv("KV_LOAD_WATCH");
  if (p == nullptr || *p == '\0') return;
  while (load_watch_count < 2 && *p != '\0') {
    WatchRange range{parse_number(p, &p) | GUEST_CACHED_BASE, 4};
    if (*p == ':') range.length = parse_number(p + 1, &p);
    load_watch_ranges[load_watch_count++] = range;
    if (*p != ',') break;
    ++p;
  }
}

void load_watch(Machine* m, uint32_t address, uint32_t size) {
  if (load_watch_count < 0) {
    parse_load_watch();
    if (load_watch_count == 0) return;
  }
  const uint32_t a = address | GUEST_CACHED_BASE;
  bool hit = false;
  for (int32_t i = 0; i < load_watch_count; ++i) {
    hit = hit || overlaps(a, size, load_watch_ranges[i].start, load_watch_ranges[i].length);
  }
  if (!hit) return;
  const CpuState& cpu = m->cpu;
  for (int32_t i = 0; i < load_watch_count; ++i) {
    if (load_watch_ranges[i].start == a) {
      log_topic("load-watch", "pass over 0x%08X pc=0x%08X lr=0x%08X frame=%llu", a, cpu.pc, cpu.lr,
                static_cast<unsigned long long>(cpu.tb / TICKS_PER_FIELD));
    }
  }
  if (load_watch_pc_count >= LOAD_WATCH_MAX_PCS) return;
  for (uint32_t i = 0; i < load_watch_pc_count; ++i) {
    if (load_watch_pcs[i] == cpu.pc) return;
  }
  load_watch_pcs[load_watch_pc_count++] = cpu.pc;
  log_topic("load-watch", "pc=0x%08X lr=0x%08X addr=0x%08X size=%u r3=0x%08X r4=0x%08X r5=0x%08X", cpu.pc,
            cpu.lr, address, size, cpu.gpr[3], cpu.gpr[4], cpu.gpr[5]);
}

void parse_store_watch() {
  store_watch_range = {0, 4};
  const char* p = std::getenv("KV_STORE_WATCH");
  if (p == nullptr) {
    store_watch_state = 0;
    return;
  }
  store_watch_state = *p != '\0' ? 1 : 0;
  store_watch_range.start = parse_number(p, &p);
  if (*p == ':') store_watch_range.length = parse_number(p + 1, &p);
}

void store_watch(Machine* m, uint32_t address, uint32_t size, uint64_t value) {
  if (store_watch_state < 0) parse_store_watch();
  if (store_watch_state == 0) return;
  const uint32_t a = address | GUEST_CACHED_BASE;
  const uint32_t w = store_watch_range.start | GUEST_CACHED_BASE;
  if (!overlaps(a, size, w, store_watch_range.length)) return;
  if (store_watch_lines >= STORE_WATCH_MAX_LINES) return;
  ++store_watch_lines;
  const CpuState& cpu = m->cpu;
  log_topic("store-watch",
            "pc=0x%08X lr=0x%08X addr=0x%08X size=%u value=0x%llX r1=0x%08X r26=0x%08X "
            "r27=0x%08X r28=0x%08X r29=0x%08X r30=0x%08X r31=0x%08X",
            cpu.pc, cpu.lr, address, size, static_cast<unsigned long long>(value), cpu.gpr[1], cpu.gpr[26],
            cpu.gpr[27], cpu.gpr[28], cpu.gpr[29], cpu.gpr[30], cpu.gpr[31]);
}

// The host bytes of an access that lies wholly in main memory through either
// mirror, or null. An access that runs past the end is not split: the whole
// of it goes to the MMIO hooks.
uint8_t* ram_bytes(Machine* m, uint32_t address, uint32_t size) {
  if (address < GUEST_CACHED_BASE) return nullptr;
  uint32_t offset;
  if (address - GUEST_CACHED_BASE < m->ram_size) {
    offset = address - GUEST_CACHED_BASE;
  } else if (address >= GUEST_UNCACHED_BASE && address - GUEST_UNCACHED_BASE < m->ram_size) {
    offset = address - GUEST_UNCACHED_BASE;
  } else {
    return nullptr;
  }
  if (m->ram == nullptr || m->ram_size - offset < size) return nullptr;
  return m->ram + offset;
}

template <typename T>
T load_big_endian(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  if constexpr (sizeof(T) > 1) v = std::byteswap(v);
  return v;
}

template <typename T>
void store_big_endian(uint8_t* p, T v) {
  if constexpr (sizeof(T) > 1) v = std::byteswap(v);
  std::memcpy(p, &v, sizeof(T));
}

template <typename T>
T read_guest(Machine* m, uint32_t address) {
  constexpr uint32_t size = sizeof(T);
  if (load_watch_count != 0) load_watch(m, address, size);
  if (const uint8_t* p = ram_bytes(m, address, size)) return load_big_endian<T>(p);
  if (m->mmio_read != nullptr) return static_cast<T>(m->mmio_read(m, address, uint8_t(size)));
  log_message("warn: read%u from unmapped 0x%08X", size * 8, address);
  return 0;
}

template <typename T>
void write_guest(Machine* m, uint32_t address, T value) {
  constexpr uint32_t size = sizeof(T);
  if (uint8_t* p = ram_bytes(m, address, size)) {
    if (store_watch_state != 0) store_watch(m, address, size, uint64_t(value));
    // The addresses are compared as given, not folded onto one mirror, so a
    // store through the other mirror keeps the reservation.
    CpuState& cpu = m->cpu;
    if (cpu.reserve_valid == 1 && (address ^ cpu.reserve_addr) <= 0x1F) cpu.reserve_valid = 0;
    // Every store while a reservation is held comes here; once none is, the
    // direct path opens again.
    if (cpu.reserve_valid == 0 && fastmem_flags.stores_held()) reservation_sync(m);
    store_big_endian<T>(p, value);
    return;
  }
  if (m->mmio_write != nullptr) {
    m->mmio_write(m, address, uint64_t(value), uint8_t(size));
    return;
  }
  log_message("warn: write%u to unmapped 0x%08X", size * 8, address);
}

}  // namespace

void guest_memory_watches_reset() {
  load_watch_count = -1;
  load_watch_pc_count = 0;
  store_watch_state = -1;
  store_watch_range = {0, 4};
  store_watch_lines = 0;
}

uint8_t mem_read8(Machine* m, uint32_t address) { return read_guest<uint8_t>(m, address); }
uint16_t mem_read16(Machine* m, uint32_t address) { return read_guest<uint16_t>(m, address); }
uint32_t mem_read32(Machine* m, uint32_t address) { return read_guest<uint32_t>(m, address); }
uint64_t mem_read64(Machine* m, uint32_t address) { return read_guest<uint64_t>(m, address); }
void mem_write8(Machine* m, uint32_t address, uint8_t value) { write_guest(m, address, value); }
void mem_write16(Machine* m, uint32_t address, uint16_t value) { write_guest(m, address, value); }
void mem_write32(Machine* m, uint32_t address, uint32_t value) { write_guest(m, address, value); }
void mem_write64(Machine* m, uint32_t address, uint64_t value) { write_guest(m, address, value); }
