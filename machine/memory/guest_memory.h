// Guest memory by guest address: the eight accessors that host code (hooks,
// SDK emulation, interrupts, quick states, the PowerPC helpers) and the slow
// path of translated code use, the byte-order helpers for guest bytes, and the
// fast-path switches that translated code reads.
//
// Main memory is seen through two mirrors of the whole `ram_size`: cached
// from 0x80000000 and uncached from 0xC0000000. Everything else, physical
// addresses below 0x80000000 included, goes to the machine's MMIO hooks.
// Accessors never fail: with no hook, a read yields 0 and a write is dropped,
// each with a warning line.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "machine/cpu/machine.h"

inline constexpr uint32_t GUEST_CACHED_BASE = 0x80000000;
inline constexpr uint32_t GUEST_UNCACHED_BASE = 0xC0000000;

// Translated code may bypass the accessors only inside this much of the
// cached mirror, whatever the RAM size.
inline constexpr uint32_t FASTMEM_WINDOW = 0x01800000;

enum FastmemFlag : uint8_t {
  FASTMEM_LOADS = 0x01,   // loads from the window inline
  FASTMEM_STORES = 0x02,  // stores to the window inline
  FASTMEM_GATHER = 0x04,  // stores to 0xCC008000-0xCC00801F straight to the gather pipe
};

// The switches, with what translated code tests an access against: for each
// access size, the end of the window's offsets (address ^ 0x80000000) that a
// load, or a store, may take directly; 0 while the switch is off. A store's
// end is also 0 while a reservation is held, so that every store then takes
// the slow write, which is where a reservation is cleared. Every assignment
// of the switches, and every change of the reservation (hold_stores), rewrites
// the ends, so they can never disagree and no generated block derives them
// itself.
class FastmemSwitches {
 public:
  constexpr FastmemSwitches() = default;
  constexpr FastmemSwitches& operator=(uint8_t flags) {
    flags_ = flags;
    for (uint32_t k = 0; k < 4; ++k) load_end_[k] = (flags & FASTMEM_LOADS) != 0 ? window_end(k) : 0;
    rewrite_store_ends();
    return *this;
  }
  constexpr operator uint8_t() const { return flags_; }

  // Whether a reservation is held; kept across assignments of the switches.
  constexpr void hold_stores(bool reserved) {
    reserved_ = reserved;
    rewrite_store_ends();
  }
  constexpr bool stores_held() const { return reserved_; }

  template <typename T>
  constexpr uint32_t load_end() const {
    return load_end_[std::countr_zero(sizeof(T))];
  }
  template <typename T>
  constexpr uint32_t store_end() const {
    return store_end_[std::countr_zero(sizeof(T))];
  }

 private:
  static constexpr uint32_t window_end(uint32_t k) { return FASTMEM_WINDOW - (1u << k) + 1; }
  constexpr void rewrite_store_ends() {
    const bool open = (flags_ & FASTMEM_STORES) != 0 && !reserved_;
    for (uint32_t k = 0; k < 4; ++k) store_end_[k] = open ? window_end(k) : 0;
  }

  // By access size: 1, 2, 4 and 8 bytes.
  uint32_t load_end_[4] = {};
  uint32_t store_end_[4] = {};
  uint8_t flags_ = 0;
  bool reserved_ = false;
};

// Written by hle_install before any translated code runs (and by tests); read
// by translated code at every access. 0 until then.
extern FastmemSwitches fastmem_flags;

// The store ends in step with a reservation flag just written: generated
// code calls it after each lwarx and stwcx. with the flag it wrote (a loop
// holds the flag in a local).
inline void reservation_stores(uint8_t reserve_valid) { fastmem_flags.hold_stores(reserve_valid != 0); }
// The same after host code writes the flag of `m` (the slow write, the gather
// pipe's flush, a quick-state restore): translated code runs on g_machine,
// so another machine's flag leaves the switches alone. machine_init, which
// only clears the flag, needs no call: ends left at 0 with no reservation
// held are only slower, and the next slow write opens them again.
inline void reservation_sync(const Machine* m) {
  if (m == &g_machine) reservation_stores(m->cpu.reserve_valid);
}

// What hle_install writes: 0 when KV_NO_FASTMEM exists (any value), else
// loads and gather, plus stores unless KV_STORE_WATCH exists (a store watch
// must see every store).
uint8_t fastmem_flags_from_environment();
// The same rule for switches already read.
uint8_t fastmem_flags_for(bool no_fastmem, bool store_watch);

uint8_t mem_read8(Machine* m, uint32_t address);
uint16_t mem_read16(Machine* m, uint32_t address);
uint32_t mem_read32(Machine* m, uint32_t address);
uint64_t mem_read64(Machine* m, uint32_t address);
void mem_write8(Machine* m, uint32_t address, uint8_t value);
void mem_write16(Machine* m, uint32_t address, uint16_t value);
void mem_write32(Machine* m, uint32_t address, uint32_t value);
void mem_write64(Machine* m, uint32_t address, uint64_t value);
// A single-precision float in guest memory: its word's bits.
inline float mem_read_float(Machine* m, uint32_t address) {
  return std::bit_cast<float>(mem_read32(m, address));
}
inline void mem_write_float(Machine* m, uint32_t address, float value) {
  mem_write32(m, address, std::bit_cast<uint32_t>(value));
}

// The diagnostic watches read KV_LOAD_WATCH and KV_STORE_WATCH once, at first
// use. This forgets what was read, so the next access reads them again; for
// tests, which change the environment between cases.
void guest_memory_watches_reset();

// Big-endian byte order for buffers of guest bytes (guest memory, files).
inline uint16_t be_load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return std::byteswap(v);
}
inline uint32_t be_load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return std::byteswap(v);
}
inline uint64_t be_load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return std::byteswap(v);
}
inline void be_store16(uint8_t* p, uint16_t v) {
  v = std::byteswap(v);
  std::memcpy(p, &v, 2);
}
inline void be_store32(uint8_t* p, uint32_t v) {
  v = std::byteswap(v);
  std::memcpy(p, &v, 4);
}
inline void be_store64(uint8_t* p, uint64_t v) {
  v = std::byteswap(v);
  std::memcpy(p, &v, 8);
}
// The host's own order, for the little-endian files and blocks the host
// writes (GX traces, the render side's quick-state block).
inline uint16_t le_load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t le_load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void le_store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void le_store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
