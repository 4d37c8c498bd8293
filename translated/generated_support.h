// What every generated unit includes: the guest memory accessors of
// translated code, the integer and condition-register helpers the
// instruction table's expressions name, the budgeted step and
// region_dispatch_helper. Hand-written; generated code calls nothing else
// besides the runtime helpers of machine/ppc_runtime.h.
//
// Everything here runs on the game thread only and works on the one Machine.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "machine/guest_memory.h"
#include "machine/machine.h"
#include "machine/ppc_runtime.h"
#include "translated/regions.h"

// The out-of-line accessors of translated code: the direct path into the
// first 24 MiB of main memory when the start-up switches allow it, else the
// full guest memory functions. A store takes the direct path only while no
// reservation is held, so that the slow write can clear it.
inline uint8_t guest_read8(uint32_t ea) {
  const uint32_t off = ea ^ GUEST_CACHED_BASE;
  if (off <= FASTMEM_WINDOW - 1 && (fastmem_flags & FASTMEM_LOADS)) return g_machine.ram[off];
  return mem_read8(&g_machine, ea);
}
inline uint16_t guest_read16(uint32_t ea) {
  const uint32_t off = ea ^ GUEST_CACHED_BASE;
  if (off <= FASTMEM_WINDOW - 2 && (fastmem_flags & FASTMEM_LOADS)) return be_load16(g_machine.ram + off);
  return mem_read16(&g_machine, ea);
}
inline uint32_t guest_read32(uint32_t ea) {
  const uint32_t off = ea ^ GUEST_CACHED_BASE;
  if (off <= FASTMEM_WINDOW - 4 && (fastmem_flags & FASTMEM_LOADS)) return be_load32(g_machine.ram + off);
  return mem_read32(&g_machine, ea);
}
inline uint64_t guest_read64(uint32_t ea) {
  const uint32_t off = ea ^ GUEST_CACHED_BASE;
  if (off <= FASTMEM_WINDOW - 8 && (fastmem_flags & FASTMEM_LOADS)) return be_load64(g_machine.ram + off);
  return mem_read64(&g_machine, ea);
}
inline void guest_write8(uint32_t ea, uint8_t v) {
  const uint32_t off = ea ^ GUEST_CACHED_BASE;
  if ((fastmem_flags & FASTMEM_STORES) && off <= FASTMEM_WINDOW - 1 && g_machine.cpu.reserve_valid == 0) {
    g_machine.ram[off] = v;
    return;
  }
  mem_write8(&g_machine, ea, v);
}
inline void guest_write16(uint32_t ea, uint16_t v) {
  const uint32_t off = ea ^ GUEST_CACHED_BASE;
  if ((fastmem_flags & FASTMEM_STORES) && off <= FASTMEM_WINDOW - 2 && g_machine.cpu.reserve_valid == 0) {
    be_store16(g_machine.ram + off, v);
    return;
  }
  mem_write16(&g_machine, ea, v);
}
inline void guest_write32(uint32_t ea, uint32_t v) {
  const uint32_t off = ea ^ GUEST_CACHED_BASE;
  if ((fastmem_flags & FASTMEM_STORES) && off <= FASTMEM_WINDOW - 4 && g_machine.cpu.reserve_valid == 0) {
    be_store32(g_machine.ram + off, v);
    return;
  }
  mem_write32(&g_machine, ea, v);
}
inline void guest_write64(uint32_t ea, uint64_t v) {
  const uint32_t off = ea ^ GUEST_CACHED_BASE;
  if ((fastmem_flags & FASTMEM_STORES) && off <= FASTMEM_WINDOW - 8 && g_machine.cpu.reserve_valid == 0) {
    be_store64(g_machine.ram + off, v);
    return;
  }
  mem_write64(&g_machine, ea, v);
}

namespace generated_support {

inline uint32_t rotl32(uint32_t v, uint32_t n) { return std::rotl(v, static_cast<int>(n & 31)); }

// CR field f (0 = CR0, the top nibble) and CR bit i (0 = the most significant).
inline void set_cr_field(CpuState& c, uint32_t f, uint32_t value) {
  const uint32_t shift = 28 - 4 * f;
  c.cr = (c.cr & ~(0xFu << shift)) | ((value & 0xFu) << shift);
}
inline uint32_t cr_bit(const CpuState& c, uint32_t i) { return (c.cr >> (31 - i)) & 1u; }
inline void set_cr_bit(CpuState& c, uint32_t i, uint32_t bit) {
  const uint32_t mask = 0x80000000u >> i;
  c.cr = (c.cr & ~mask) | (bit ? mask : 0u);
}

// LT 8, GT 4, EQ 2; the caller adds SO from XER.
inline uint32_t compare_signed(uint32_t a, uint32_t b) {
  const int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
  return x < y ? 8u : x > y ? 4u : 2u;
}
inline uint32_t compare_unsigned(uint32_t a, uint32_t b) { return a < b ? 8u : a > b ? 4u : 2u; }

// The record form: CR0 from the signed result and XER.SO.
inline void record(CpuState& c, uint32_t r) { set_cr_field(c, 0, compare_signed(r, 0) | (c.xer >> 31)); }

inline uint32_t carry(const CpuState& c) { return (c.xer >> 29) & 1u; }
inline void set_carry(CpuState& c, uint32_t ca) { c.xer = (c.xer & 0xDFFFFFFFu) | ((ca & 1u) << 29); }

inline uint32_t mulhw(uint32_t a, uint32_t b) {
  const int64_t p = int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b);
  return static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
}
inline uint32_t mulhwu(uint32_t a, uint32_t b) { return static_cast<uint32_t>((uint64_t{a} * b) >> 32); }
// Division by 0, and 0x80000000 by -1, give the dividend's sign spread.
inline uint32_t divw(uint32_t a, uint32_t b) {
  if (b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu)) return static_cast<uint32_t>(static_cast<int32_t>(a) >> 31);
  return static_cast<uint32_t>(static_cast<int32_t>(a) / static_cast<int32_t>(b));
}
inline uint32_t divwu(uint32_t a, uint32_t b) { return b == 0 ? 0u : a / b; }
inline uint32_t cntlzw(uint32_t a) { return static_cast<uint32_t>(std::countl_zero(a)); }

// Shifts count the low six bits of rB.
inline uint32_t slw(uint32_t a, uint32_t b) {
  const uint32_t n = b & 0x3F;
  return n >= 32 ? 0u : a << n;
}
inline uint32_t srw(uint32_t a, uint32_t b) {
  const uint32_t n = b & 0x3F;
  return n >= 32 ? 0u : a >> n;
}
inline uint32_t sraw(uint32_t a, uint32_t b) {
  const uint32_t n = b & 0x3F;
  if (n >= 32) return static_cast<uint32_t>(static_cast<int32_t>(a) >> 31);
  return static_cast<uint32_t>(static_cast<int32_t>(a) >> n);
}
// CA: a negative value lost 1 bits.
inline uint32_t sraw_carry(uint32_t a, uint32_t b) {
  const uint32_t n = b & 0x3F;
  if (n == 0 || static_cast<int32_t>(a) >= 0) return 0u;
  if (n >= 32) return 1u;
  return (a << (32 - n)) != 0 ? 1u : 0u;
}

// Floating-point register images for the FP loads and stores.
inline double single_to_double(uint32_t bits) { return static_cast<double>(std::bit_cast<float>(bits)); }
inline uint32_t double_to_single_bits(double v) { return std::bit_cast<uint32_t>(static_cast<float>(v)); }
inline double bits_to_double(uint64_t bits) { return std::bit_cast<double>(bits); }
inline uint64_t double_to_bits(double v) { return std::bit_cast<uint64_t>(v); }

// Whether generated code may enter the word at `a` by a budgeted transfer.
inline bool entry_enterable(uint32_t a) {
  const uint32_t i = entry_map_index(a);
  return i < ENTRY_MAP_SIZE && entry_map[i] != 0;
}

// The budgeted step of every transfer that may repeat (a loop edge, a call,
// a return), with `pc` already holding the target: false means leave.
inline bool budget_step(uint32_t target) {
  if (chain_budget == 0) return false;
  --chain_budget;
  return entry_enterable(target);
}

// The region function that holds `t`, the low region included; null when
// there is no code for it.
inline RecompiledRegion* region_of(uint32_t t) {
  if ((t & 3) == 0 && t - LOW_REGION_BEGIN < LOW_REGION_END - LOW_REGION_BEGIN) return &low_region;
  return region_for(t);
}

// A nested call of the region holding `t`, made by the region at
// [base, base + size) with `pc` (and `lr`, for a call) already set. True: the
// nested code came back into the caller's region at an enterable word with
// one unit spent for the way back, and the caller goes on at `pc`. False:
// the caller leaves at once.
inline bool region_dispatch_helper(Machine* m, uint32_t t, uint32_t base, uint32_t size) {
  if (region_depth > REGION_CALL_DEPTH_LIMIT || chain_budget == 0) return false;
  --chain_budget;
  if (!entry_enterable(t)) return false;
  RecompiledRegion* region = region_of(t);
  if (region == nullptr) return false;
  ++region_depth;
  region(m);
  --region_depth;
  if (static_cast<uint32_t>(m->cpu.pending) != 0) return false;
  if (m->cpu.pc - base >= size) return false;
  if (chain_budget == 0) return false;
  --chain_budget;
  return entry_enterable(m->cpu.pc);
}

}  // namespace generated_support
