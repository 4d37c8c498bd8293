// How the co-op mode touches the guest: the tests that a small-data word or
// a guest pointer may be used, the small-data words themselves, the guest
// frame and host-order fields of the co-op quick-state blocks. Game thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/cpu/machine.h"
#include "machine/memory/guest_memory.h"

// The game's small-data base.
inline constexpr uint32_t COOP_GAME_R13 = 0x80625420;
inline constexpr uint64_t COOP_TICKS_PER_FRAME = 675000;

inline uint64_t coop_frame(const Machine* m) { return m->cpu.tb / COOP_TICKS_PER_FRAME; }

// r13 may be used as the game's small-data base: a RAM address at least
// 0x80008000 with the whole signed 16-bit window inside RAM.
inline bool coop_r13_valid(const Machine* m) {
  uint32_t r13 = m->cpu.gpr[13];
  return m->ram_size >= 0x8000 && r13 >= 0x80008000 && (r13 & 0x7FFFFFFF) <= m->ram_size - 0x8000;
}

// A guest pointer with `n` bytes behind it inside RAM.
inline bool coop_pointer_ok(const Machine* m, uint32_t p, uint32_t n) {
  return (p & 0x80000000) != 0 && n <= m->ram_size && (p & 0x7FFFFFFF) <= m->ram_size - n;
}

// The host bytes of a checked guest pointer.
inline uint8_t* coop_host(Machine* m, uint32_t p) { return m->ram + (p & 0x7FFFFFFF); }

inline uint32_t coop_read32(Machine* m, uint32_t p) {
  return coop_pointer_ok(m, p, 4) ? be_load32(coop_host(m, p)) : 0;
}
inline void coop_write32(Machine* m, uint32_t p, uint32_t v) {
  if (coop_pointer_ok(m, p, 4)) be_store32(coop_host(m, p), v);
}
inline float coop_read_float(Machine* m, uint32_t p) { return std::bit_cast<float>(coop_read32(m, p)); }
inline void coop_write_float(Machine* m, uint32_t p, float v) {
  coop_write32(m, p, std::bit_cast<uint32_t>(v));
}
inline uint16_t coop_read16(Machine* m, uint32_t p) {
  return coop_pointer_ok(m, p, 2) ? be_load16(coop_host(m, p)) : 0;
}
inline void coop_write16(Machine* m, uint32_t p, uint16_t v) {
  if (coop_pointer_ok(m, p, 2)) be_store16(coop_host(m, p), v);
}
inline uint8_t coop_read8(Machine* m, uint32_t p) { return coop_pointer_ok(m, p, 1) ? *coop_host(m, p) : 0; }
inline void coop_write8(Machine* m, uint32_t p, uint8_t v) {
  if (coop_pointer_ok(m, p, 1)) *coop_host(m, p) = v;
}

// The small-data word at r13 + offset; 0 (and no write) while r13 is not a
// valid base.
inline uint32_t coop_sdata_address(const Machine* m, int32_t offset) {
  return m->cpu.gpr[13] + static_cast<uint32_t>(offset);
}
inline uint32_t coop_sdata_read(Machine* m, int32_t offset) {
  return coop_r13_valid(m) ? coop_read32(m, coop_sdata_address(m, offset)) : 0;
}
inline void coop_sdata_write(Machine* m, int32_t offset, uint32_t v) {
  if (coop_r13_valid(m)) coop_write32(m, coop_sdata_address(m, offset), v);
}

// Host byte order fields of the co-op blocks (the host is little-endian, as
// the CPU block already requires).
template <typename T>
inline T coop_le_load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <typename T>
inline void coop_le_store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

// Reads a KV_ switch once: 1 when the variable exists.
bool coop_switch_set(const char* name, int* cache);
