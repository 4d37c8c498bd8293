// What every generated unit includes: the in-place forms of guest loads and
// stores (the out-of-line accessors of translated/guest_access.h are the same
// code), the integer, condition-register and floating-point helpers that the
// instruction table's expressions name, fmadd_inline, the quantized
// paired-single routines, the budgeted step and region_dispatch_helper.
// Hand-written; generated code calls nothing else besides the runtime helpers
// of machine/cpu/ppc_runtime.h and machine/cpu/ppc_float.h and the math library.
//
// Everything here runs on the game thread only and works on the one Machine.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "machine/cpu/machine.h"
#include "machine/cpu/ppc_float.h"
#include "machine/cpu/ppc_runtime.h"
#include "machine/memory/guest_memory.h"
#include "translated/forms.h"
#include "translated/guest_access.h"
#include "translated/regions.h"

// Generated code is linked into the program itself, never into a shared
// library, so the globals it works on are declared hidden here: the host
// compiler then addresses them directly, not through the global offset
// table, and a region function needs no register to reach the Machine.
[[gnu::visibility("hidden")]] extern Machine g_machine;
[[gnu::visibility("hidden")]] extern FastmemSwitches fastmem_flags;
[[gnu::visibility("hidden")]] extern uint32_t chain_budget;
[[gnu::visibility("hidden")]] extern uint32_t region_depth;
[[gnu::visibility("hidden")]] extern uint8_t entry_map[ENTRY_MAP_SIZE];
[[gnu::visibility("hidden")]] extern RegionFloors region_floor;
[[gnu::visibility("hidden")]] extern RecompiledRegion* region_table[REGION_COUNT];

namespace generated_support {

// The CpuState through a pointer whose value the host compiler does not
// see: it holds the pointer in a register and reaches the fields at 1-byte
// offsets from it, where the global's own address costs each access 4 bytes
// of displacement. A region function's code is a tenth smaller for it, and
// the compiler still takes the pointer for one that may point into
// g_machine. The register holds the address 0x80 bytes in, so that the
// 1-byte offsets (-128 to 127) reach the first sixteen floating-point
// registers as well as the integer ones, which takes another 2.5% off a
// region's code. The register is rbx, which the compiler then keeps: left
// to choose, it may take r12, which as a base costs every access a byte more.
[[gnu::always_inline]] inline CpuState& cpu_in_register() {
  char* held = reinterpret_cast<char*>(&g_machine.cpu) + 0x80;
  asm("" : "+b"(held));
  return *reinterpret_cast<CpuState*>(held - 0x80);
}

// Guest RAM as the direct paths see it: every access goes through one
// union, so the host compiler knows such an access may overlap any other of
// them (whatever the widths) but no CpuState field and no global. Guest
// registers, the memory switches and the RAM base then stay in host
// registers across a guest store instead of being read again after it.
union [[gnu::packed]] RamCell {
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  uint64_t u64;
  // Two adjacent pairs of singles, which a loop's copy without access tests
  // moves with one access (QuadF below).
  uint64_t u128 __attribute__((vector_size(16)));
};
static_assert(sizeof(RamCell) == 16 && alignof(RamCell) == 1);

template <typename T>
[[gnu::always_inline]] inline T ram_get(const uint8_t* p) {
  const RamCell* cell = reinterpret_cast<const RamCell*>(p);
  if constexpr (sizeof(T) == 1)
    return cell->u8;
  else if constexpr (sizeof(T) == 2)
    return cell->u16;
  else if constexpr (sizeof(T) == 4)
    return cell->u32;
  else if constexpr (sizeof(T) == 8)
    return cell->u64;
  else
    return std::bit_cast<T>(cell->u128);
}

template <typename T>
[[gnu::always_inline]] inline void ram_put(uint8_t* p, T v) {
  RamCell* cell = reinterpret_cast<RamCell*>(p);
  if constexpr (sizeof(T) == 1)
    cell->u8 = v;
  else if constexpr (sizeof(T) == 2)
    cell->u16 = v;
  else if constexpr (sizeof(T) == 4)
    cell->u32 = v;
  else if constexpr (sizeof(T) == 8)
    cell->u64 = v;
  else
    cell->u128 = std::bit_cast<decltype(cell->u128)>(v);
}

// The slow read of N bytes: what a load does off the direct path. Cold, so
// the host compiler moves the paths that call it out of the hot code. It is
// passed the access's offset into the window, which the direct path's test
// has computed already, and finds the address again from it: the hot path
// then computes nothing for the slow path. A byte or halfword comes back
// widened to a word (SlowRead), as the direct path's does, so that the value
// both paths join in needs no widening of its own.
template <typename T>
using SlowRead = std::conditional_t<(sizeof(T) < 4), uint32_t, T>;
template <typename T>
[[gnu::noinline, gnu::cold]] inline SlowRead<T> load_slow_from(uint32_t off) {
  const uint32_t ea = off ^ GUEST_CACHED_BASE;
  if constexpr (sizeof(T) == 1)
    return mem_read8(&g_machine, ea);
  else if constexpr (sizeof(T) == 2)
    return mem_read16(&g_machine, ea);
  else if constexpr (sizeof(T) == 4)
    return mem_read32(&g_machine, ea);
  else
    return mem_read64(&g_machine, ea);
}

template <typename T>
[[gnu::always_inline]] inline SlowRead<T> load_slow(uint32_t ea) {
  return load_slow_from<T>(ea ^ GUEST_CACHED_BASE);
}

// The slow write: straight to the gather pipe for its window, else the
// write of its size. What a store does off the direct path; passed the
// offset as the slow read is.
template <typename T>
[[gnu::noinline, gnu::cold]] inline void store_slow_from(uint32_t off, T v) {
  const uint32_t ea = off ^ GUEST_CACHED_BASE;
  if ((fastmem_flags & FASTMEM_GATHER) && (ea & 0xFFFFFFE0u) == 0xCC008000u) {
    gather_write_route(&g_machine, ea, v, sizeof(T));
    return;
  }
  if constexpr (sizeof(T) == 1)
    mem_write8(&g_machine, ea, v);
  else if constexpr (sizeof(T) == 2)
    mem_write16(&g_machine, ea, v);
  else if constexpr (sizeof(T) == 4)
    mem_write32(&g_machine, ea, v);
  else
    mem_write64(&g_machine, ea, v);
}

template <typename T>
[[gnu::always_inline]] inline void store_slow(uint32_t ea, T v) {
  store_slow_from<T>(ea ^ GUEST_CACHED_BASE, v);
}

// The direct paths as generated code writes them. Each tests the access's
// offset into the window against the end for its size that the switches keep
// beside them (FastmemSwitches), read where it is tested: an ordinary block
// then holds nothing for its accesses and reads nothing again after a slow
// path, which may have changed the switches. False: the access is the slow
// path's (load_slow, store_slow), nothing done. A store is passed the RAM
// base, which a block holds in a host local; its end is 0 while a
// reservation is held, so it tests nothing else. A load
// tests (load_fits) and reads (load_at) apart, so its value comes back by
// value and no local of the generated code has its address taken.
template <typename T>
[[gnu::always_inline]] inline bool store_fits(uint8_t* ram, uint32_t ea, T v) {
  const uint32_t off = ea ^ GUEST_CACHED_BASE;
  if (off >= fastmem_flags.store_end<T>()) return false;
  ram_put<T>(ram + off, std::byteswap(v));
  return true;
}

// Loops test their loads against the same end for each access size, read
// once and held in a local (load_limit): the offsets below it are the
// window's whole accesses while loads may take the direct path, and none are
// when it is 0.
template <typename T>
[[gnu::always_inline]] inline uint32_t load_limit(const FastmemSwitches& switches) {
  return switches.load_end<T>();
}

[[gnu::always_inline]] inline bool load_below(uint32_t limit, uint32_t ea) {
  return (ea ^ GUEST_CACHED_BASE) < limit;
}

template <typename T>
[[gnu::always_inline]] inline bool load_fits(uint32_t ea) {
  return load_below(fastmem_flags.load_end<T>(), ea);
}

template <typename T>
[[gnu::always_inline]] inline T load_at(const uint8_t* ram, uint32_t ea) {
  return std::byteswap(ram_get<T>(ram + (ea ^ GUEST_CACHED_BASE)));
}

// The in-place load of N bytes: the direct path into the first 24 MiB of the
// cached mirror when loads may take it, else the slow read of its size.
template <typename T>
[[gnu::always_inline]] inline T load_in_place(uint32_t ea) {
  if (load_fits<T>(ea)) [[likely]]
    return load_at<T>(g_machine.ram, ea);
  return load_slow<T>(ea);
}

// The in-place store: direct while the access lies below the store end,
// which is 0 while stores may not take the window or a reservation is held
// (the slow write is where a held reservation is cleared); else straight to
// the gather pipe for its window; else the slow write. The order of the
// tests is fixed.
template <typename T>
[[gnu::always_inline]] inline void store_in_place(uint32_t ea, T v) {
  if (!store_fits<T>(g_machine.ram, ea, v)) [[unlikely]]
    store_slow<T>(ea, v);
}

// lfd's direct read as two word reads, for a double the guest has just
// stored as two words (its integer to floating conversion does): the host's
// store buffer forwards each word, where it would stall one 8-byte load
// that spans two 4-byte stores. The empty asm keeps the host compiler from
// joining the reads again.
static_assert(std::endian::native == std::endian::little);
[[gnu::always_inline]] inline uint64_t load_words_at(const uint8_t* ram, uint32_t ea) {
  const uint8_t* p = ram + (ea ^ GUEST_CACHED_BASE);
  uint32_t low = reinterpret_cast<const RamCell*>(p)->u32;
  const uint32_t high = reinterpret_cast<const RamCell*>(p + 4)->u32;
  __asm__("" : "+r"(low));
  return std::byteswap(low | uint64_t{high} << 32);
}
// The same in the copy of a loop without access tests, from the host
// addresses of both words (direct_at, below), each in the form a word
// stored there takes: the host compiler then takes the stored words' values
// where it sees the stores, without reading them back.
// Each word is swapped alone, so that a stored word's swap undoes the
// swap of its store.
[[gnu::always_inline]] inline uint64_t load_words_from(const uint8_t* p, const uint8_t* p4) {
  uint32_t high = std::byteswap(reinterpret_cast<const RamCell*>(p)->u32);
  const uint32_t low = std::byteswap(reinterpret_cast<const RamCell*>(p4)->u32);
  __asm__("" : "+r"(high));
  return uint64_t{high} << 32 | low;
}

// The accesses of a counted loop already known to lie in direct memory (a
// counted loop's accesses tested before it began, loop_range_below): their
// host address from the guest address as a 64-bit sum that does not wrap,
// which the host folds into the access, and the access there.
[[gnu::always_inline]] inline uint8_t* direct_at(uint8_t* ram, int64_t ea) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(ram) - uintptr_t{GUEST_CACHED_BASE} +
                                    static_cast<uintptr_t>(ea));
}
template <typename T>
[[gnu::always_inline]] inline T direct_load(const uint8_t* at) {
  return std::byteswap(ram_get<T>(at));
}
template <typename T>
[[gnu::always_inline]] inline void direct_store(uint8_t* at, T v) {
  ram_put<T>(at, std::byteswap(v));
}

// A word that a loop's copy without access tests keeps in a local between
// its stores, as the field the local is read from and written back to: the
// word at `offset` from `base` in direct memory, which the test before the
// copy found.
struct HeldWord {
  uint8_t* at;
  operator uint32_t() const { return direct_load<uint32_t>(at); }
  void operator=(uint32_t v) const { direct_store<uint32_t>(at, v); }
};
[[gnu::always_inline]] inline HeldWord held_word(uint32_t base, int32_t offset) {
  return {direct_at(g_machine.ram, int64_t{base} + offset)};
}

// Whether the accesses of a counted loop all lie in direct memory over its
// passes: those from base + lo up to (not including) base + hi in the first
// pass, the base moving by `stride` bytes a pass, `count` passes (the CTR it
// starts with; 0 counts 2^32), each below `end`, the switches' load or store
// end for single bytes (0 while such accesses may not be direct). In 64
// bits, so that no address wraps; a byte is direct when its offset in the
// window is below the end, an access of n bytes when its last byte is.
[[gnu::always_inline]] inline bool loop_range_below(uint32_t end, uint32_t base, int32_t lo, int32_t hi,
                                                    int32_t stride, uint32_t count) {
  const int64_t passes = count == 0 ? int64_t{1} << 32 : count;
  const int64_t travel = (passes - 1) * stride;
  const int64_t first = int64_t{base} + lo + std::min<int64_t>(travel, 0) - int64_t{GUEST_CACHED_BASE};
  const int64_t last = int64_t{base} + hi + std::max<int64_t>(travel, 0) - int64_t{GUEST_CACHED_BASE};
  return first >= 0 && last <= int64_t{end};
}

// Whether the bytes from `base` + lo up to base + hi, the same in every pass
// of such a loop, lie apart from those its stores from `store_base` take over
// all its passes (as loop_range_below counts them): the loop may then read
// them once before it starts. With `load_stride`, the loads' bytes move by
// it a pass, and the test is that no pass's loads reach any pass's stores:
// the loop may then move a load past a store. Both ranges have passed
// loop_range_below, so the 64-bit sums are guest addresses of the window,
// where two addresses are the same bytes only when they are equal.
[[gnu::always_inline]] inline bool loop_apart(uint32_t base, int32_t lo, int32_t hi, uint32_t store_base,
                                              int32_t store_lo, int32_t store_hi, int32_t stride,
                                              uint32_t count, int32_t load_stride = 0) {
  const int64_t passes = count == 0 ? int64_t{1} << 32 : count;
  const int64_t travel = (passes - 1) * stride, load_travel = (passes - 1) * load_stride;
  const int64_t first = int64_t{store_base} + store_lo + std::min<int64_t>(travel, 0);
  const int64_t last = int64_t{store_base} + store_hi + std::max<int64_t>(travel, 0);
  return int64_t{base} + hi + std::max<int64_t>(load_travel, 0) <= first ||
         last <= int64_t{base} + lo + std::min<int64_t>(load_travel, 0);
}

// How a loop that ends in a compare and a branch back goes on: while the
// compared value differs from the bound, or is below, at most, above or at
// least the bound, unsigned or signed.
enum LoopWhile : uint8_t {
  kWhileNe,
  kWhileLtU,
  kWhileLeU,
  kWhileGtU,
  kWhileGeU,
  kWhileLt,
  kWhileLe,
  kWhileGt,
  kWhileGe,
};

// The passes such a loop makes when its compared value is `first` in the
// first pass and moves by `stride` a pass, the bound staying put: each pass
// runs the whole body, the last one the pass whose compare fails. 0 when it
// would wrap around or run 2^31 passes or more (the loop then keeps its
// access tests).
[[gnu::always_inline]] inline uint32_t loop_passes(uint32_t first, uint32_t bound, int32_t stride,
                                                   LoopWhile w) {
  constexpr int64_t kMost = int64_t{1} << 31;
  if (stride == 0) return 0;
  if (w == kWhileNe) {
    const uint32_t step = stride > 0 ? static_cast<uint32_t>(stride) : 0u - static_cast<uint32_t>(stride);
    const uint32_t distance = stride > 0 ? bound - first : first - bound;
    if (distance % step != 0 || distance / step >= kMost - 1) return 0;
    return distance / step + 1;
  }
  const bool is_signed = w >= kWhileLt;
  int64_t v = is_signed ? int64_t{static_cast<int32_t>(first)} : int64_t{first};
  int64_t b = is_signed ? int64_t{static_cast<int32_t>(bound)} : int64_t{bound};
  int64_t top = is_signed ? INT32_MAX : UINT32_MAX;
  int64_t step = stride;
  const LoopWhile up = is_signed ? static_cast<LoopWhile>(w - kWhileLt + kWhileLtU) : w;
  // Every form as "while v < b" with v moving up: a bound one higher for
  // "at most", the values negated for the downward forms.
  if (up == kWhileGtU || up == kWhileGeU) {
    v = -v;
    b = -b;
    step = -step;
    top = is_signed ? -int64_t{INT32_MIN} : 0;
  }
  if (up == kWhileLeU || up == kWhileGeU) ++b;
  if (step <= 0) return 0;
  if (v >= b) return 1;
  const int64_t more = (b - v + step - 1) / step;
  if (v + more * step > top || more >= kMost - 1) return 0;
  return static_cast<uint32_t>(more + 1);
}

[[gnu::always_inline]] inline uint8_t load8(uint32_t ea) { return load_in_place<uint8_t>(ea); }
[[gnu::always_inline]] inline uint16_t load16(uint32_t ea) { return load_in_place<uint16_t>(ea); }
[[gnu::always_inline]] inline uint32_t load32(uint32_t ea) { return load_in_place<uint32_t>(ea); }
[[gnu::always_inline]] inline uint64_t load64(uint32_t ea) { return load_in_place<uint64_t>(ea); }
[[gnu::always_inline]] inline void store8(uint32_t ea, uint8_t v) { store_in_place<uint8_t>(ea, v); }
[[gnu::always_inline]] inline void store16(uint32_t ea, uint16_t v) { store_in_place<uint16_t>(ea, v); }
[[gnu::always_inline]] inline void store32(uint32_t ea, uint32_t v) { store_in_place<uint32_t>(ea, v); }
[[gnu::always_inline]] inline void store64(uint32_t ea, uint64_t v) { store_in_place<uint64_t>(ea, v); }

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

// The same on the fields themselves, which generated code may hold in host
// locals.
inline void set_cr_field(uint32_t& cr, uint32_t f, uint32_t value) {
  const uint32_t shift = 28 - 4 * f;
  cr = (cr & ~(0xFu << shift)) | ((value & 0xFu) << shift);
}
inline uint32_t cr_bit(uint32_t cr, uint32_t i) { return (cr >> (31 - i)) & 1u; }
inline void set_cr_bit(uint32_t& cr, uint32_t i, uint32_t bit) {
  const uint32_t mask = 0x80000000u >> i;
  cr = (cr & ~mask) | (bit ? mask : 0u);
}

// LT 8, GT 4, EQ 2; the caller adds SO from XER.
inline uint32_t compare_signed(uint32_t a, uint32_t b) {
  const int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
  return x < y ? 8u : x > y ? 4u : 2u;
}
inline uint32_t compare_unsigned(uint32_t a, uint32_t b) { return a < b ? 8u : a > b ? 4u : 2u; }

// The same for a compare whose result a branch back tests next: whether the
// outcome `kBit` (LT, GT or EQ) holds is asked first, expected to be
// `kHolds` (what takes the branch), so the host lays out that way in line.
template <uint32_t kBit, bool kHolds>
[[gnu::always_inline]] inline uint32_t compare_signed_expect(uint32_t a, uint32_t b) {
  const int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
  const bool holds = kBit == 8u ? x < y : kBit == 4u ? x > y : x == y;
  if (__builtin_expect(holds, kHolds)) return kBit;
  return compare_signed(a, b);
}
template <uint32_t kBit, bool kHolds>
[[gnu::always_inline]] inline uint32_t compare_unsigned_expect(uint32_t a, uint32_t b) {
  const bool holds = kBit == 8u ? a < b : kBit == 4u ? a > b : a == b;
  if (__builtin_expect(holds, kHolds)) return kBit;
  return compare_unsigned(a, b);
}

// CR outside field `f`, with XER.SO in that field: a loop whose only writes
// of CR are compares into `f`, and which leaves XER alone, derives it once
// and sets CR from it and each compare's result.
inline uint32_t loop_cr_base(uint32_t f) {
  const uint32_t shift = 28 - 4 * f;
  return (g_machine.cpu.cr & ~(0xFu << shift)) | ((g_machine.cpu.xer >> 31) << shift);
}

// The record form: CR0 from the signed result and XER.SO.
inline uint32_t record_field(uint32_t xer, uint32_t r) { return compare_signed(r, 0) | (xer >> 31); }
inline void record(CpuState& c, uint32_t r) { set_cr_field(c, 0, record_field(c.xer, r)); }

inline uint32_t carry(const CpuState& c) { return (c.xer >> 29) & 1u; }
inline void set_carry(CpuState& c, uint32_t ca) { c.xer = (c.xer & 0xDFFFFFFFu) | ((ca & 1u) << 29); }

inline void record(uint32_t& cr, uint32_t xer, uint32_t r) { set_cr_field(cr, 0, record_field(xer, r)); }
// CR with CR0, held in a local of its own, put back into its top nibble.
inline uint32_t cr_with_field0(uint32_t cr, uint32_t f0) { return (cr & 0x0FFFFFFFu) | (f0 << 28); }
inline uint32_t carry(uint32_t xer) { return (xer >> 29) & 1u; }
inline void set_carry(uint32_t& xer, uint32_t ca) { xer = (xer & 0xDFFFFFFFu) | ((ca & 1u) << 29); }

inline uint32_t mulhw(uint32_t a, uint32_t b) {
  const int64_t p = int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b);
  return static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
}
inline uint32_t mulhwu(uint32_t a, uint32_t b) { return static_cast<uint32_t>((uint64_t{a} * b) >> 32); }
// Division by 0, and 0x80000000 by -1, give the dividend's sign spread.
inline uint32_t divw(uint32_t a, uint32_t b) {
  if (b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu))
    return static_cast<uint32_t>(static_cast<int32_t>(a) >> 31);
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

// The overflow-enable forms: OV from the condition, SO sticky.
inline uint32_t add_overflow(uint32_t x, uint32_t y, uint32_t r) { return (~(x ^ y) & (x ^ r)) >> 31; }
inline uint32_t mullw_overflow(uint32_t a, uint32_t b) {
  const int64_t p = int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b);
  return p != static_cast<int32_t>(p) ? 1u : 0u;
}
inline void set_overflow(CpuState& c, uint32_t ov) {
  c.xer = (c.xer & ~0x40000000u) | (ov ? 0xC0000000u : 0u);
}

inline void set_overflow(uint32_t& xer, uint32_t ov) { xer = (xer & ~0x40000000u) | (ov ? 0xC0000000u : 0u); }

// lswi/lswx and stswi/stswx: n bytes from rD (or to it) on, four to a
// register from its most significant byte, wrapping from r31 to r0; the
// bytes of the last register that the string does not reach read as 0.
inline void load_string(CpuState& c, uint32_t rd, uint32_t ea, uint32_t n) {
  uint32_t r = rd, shift = 24;
  for (uint32_t i = 0; i < n; ++i) {
    if (shift == 24) c.gpr[r] = 0;
    c.gpr[r] |= uint32_t{load8(ea + i)} << shift;
    if (shift == 0) {
      shift = 24;
      r = (r + 1) & 31;
    } else {
      shift -= 8;
    }
  }
}
inline void store_string(const CpuState& c, uint32_t rs, uint32_t ea, uint32_t n) {
  uint32_t r = rs, shift = 24;
  for (uint32_t i = 0; i < n; ++i) {
    store8(ea + i, static_cast<uint8_t>(c.gpr[r] >> shift));
    if (shift == 0) {
      shift = 24;
      r = (r + 1) & 31;
    } else {
      shift -= 8;
    }
  }
}

// Floating-point register images. The host's IEEE conversions: a
// signalling NaN comes out quiet (lfs, frsp and psq_l keep that by design).
// The host compiler drops a widening followed by a narrowing, so a single
// that was loaded and is stored again unchanged may reach the store still
// signalling: the store quiets it on its bits (for any other value that
// comes from the narrowing, a no-op).
inline constexpr uint64_t kSignBit = 0x8000000000000000ull;
inline double single_to_double(uint32_t bits) { return static_cast<double>(std::bit_cast<float>(bits)); }
// The tests on the magnitude shift the sign out: (b << 1) is twice it.
inline uint32_t single_bits(float f) {
  const uint32_t b = std::bit_cast<uint32_t>(f);
  if ((b << 1) > 0xFF000000u) [[unlikely]]
    return b | 0x00400000u;
  return b;
}
inline uint32_t double_to_single_bits(double v) { return single_bits(static_cast<float>(v)); }
// single_bits without a branch, for a store of a register a loop never
// writes: the host compiler then works it out once before the loop.
[[gnu::always_inline]] inline uint32_t steady_single_bits(float f) {
  const uint32_t b = std::bit_cast<uint32_t>(f);
  return b | (static_cast<uint32_t>((b << 1) > 0xFF000000u) << 22);
}
// Whether `d` is a single widened exactly (a NaN is not): a loop's copy that
// takes a register it never writes as its single, where the single-precision
// arithmetic then works on floats, runs only when this holds for it.
[[gnu::always_inline]] inline bool exact_single(double d) {
  return static_cast<double>(static_cast<float>(d)) == d;
}
inline double from_bits(uint64_t bits) { return std::bit_cast<double>(bits); }
inline uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }
// s(x): rounded to single (nearest, ties to even) and widened back exactly.
inline double single(double x) { return static_cast<double>(static_cast<float>(x)); }

// fcmpu and fcmpo: LT 8, GT 4, EQ 2, UN 1. The FPSCR is not touched.
inline uint32_t fp_compare(double a, double b) {
  if (a < b) return 8u;
  if (a > b) return 4u;
  if (a == b) return 2u;
  return 1u;
}

// The host's truncation gives 0x80000000 for a NaN and for every operand
// whose truncation lies outside the word, -2^31 itself too: one compare
// sends them all to exec_fctiw, and every other operand is below 2^31.
template <typename T>
[[gnu::always_inline]] inline int32_t truncated_or_min(T b) {
#if defined(__x86_64__)
  // The conversion in place of the intrinsic on a vector made of `b`, which
  // the host compiler fills from a copy of its own: `b` serves both the
  // conversion and the test of exactness that follows in one register.
  int32_t integer;
  if constexpr (std::is_same_v<T, float>)
    asm("cvttss2si %1, %0" : "=r"(integer) : "x"(b));
  else
    asm("cvttsd2si %1, %0" : "=r"(integer) : "x"(b));
  return integer;
#else
  return std::fabs(b) < static_cast<T>(2147483648.0) ? static_cast<int32_t>(b) : INT32_MIN;
#endif
}
// -2^31 and 0, the two words that wrap to 0 when doubled: one test of the
// low 31 bits on the common path sends both aside.
[[gnu::always_inline]] inline bool rare_truncation(int32_t integer) {
  return (static_cast<uint32_t>(integer) & 0x7FFFFFFFu) == 0;
}
// exec_fctiw out of line, its result returned: the in-place form's caller
// never hands out the address of its result, which then stays in a
// register instead of going through the stack.
struct FctiwzSlow {
  uint64_t value;
  bool done;
};
[[gnu::noinline, gnu::cold]] inline FctiwzSlow fctiwz_slow(Machine* m, double b) {
  FctiwzSlow slow{0, false};
  slow.done = exec_fctiw(m, b, true, &slow.value);
  return slow;
}
// The FPSCR after fctiwz's common case: truncation never moves away from
// zero, so FR stays clear; XX and FI record an inexact result.
// `f` is the register's field, or a loop's local of it (`held`, held_fpscr).
template <bool held = false>
[[gnu::always_inline]] inline void fctiwz_status(uint32_t& f, bool inexact) {
  // An exact result clears both: held in a host register, without a test;
  // in the field, the register is written only then.
  const uint32_t exact = f & ~(FPSCR_FR | FPSCR_FI);
  if (!inexact) {
    if constexpr (held)
      f = exact;
    else if (exact != f) [[unlikely]]
      f = exact;
    return;
  }
  // With XX and FI set and FR clear, as the last inexact result left them,
  // another changes no bit.
  if ((f & (FPSCR_FR | FPSCR_XX | FPSCR_FI)) != (FPSCR_XX | FPSCR_FI)) {
    f &= ~FPSCR_FR;
    if ((f & FPSCR_XX) == 0) f |= FPSCR_FX;
    f |= FPSCR_XX | FPSCR_FI;
    f = fpscr_summarised(f);
  }
}
// fctiwz in its common case, an operand whose truncation lies above -2^31
// and below 2^31 (a NaN has none): what exec_fctiw does there, in place.
// The rest is exec_fctiw's. On a double, or on the float of an operand known
// to be a single: the float's test of exactness is exact too, since a single
// of magnitude 2^24 or more is an integer.
template <typename T>
[[gnu::always_inline]] inline bool fctiwz_inline(Machine* m, T b, uint64_t* result) {
  static_assert(std::is_same_v<T, double> || std::is_same_v<T, float>);
  const int32_t integer = truncated_or_min(b);
  // A zero's sign picks its high word.
  uint64_t high = FCTIW_HIGH;
  if (rare_truncation(integer)) [[unlikely]] {
    if (integer == INT32_MIN) {
      const FctiwzSlow slow = fctiwz_slow(m, b);
      *result = slow.value;
      return slow.done;
    }
    // A zero from a negative operand keeps its sign in the high word.
    if (std::signbit(b)) high = FCTIW_HIGH_NEGATIVE_ZERO;
  }
  fctiwz_status(m->cpu.fpscr, static_cast<T>(integer) != b);
  *result = high | static_cast<uint32_t>(integer);
  return true;
}
// The FPSCR as a loop's copy holds it in a local: read where the loop
// starts and written back on each way out, as the host compiler would not
// move a store made only on some paths out of the loop by itself.
[[gnu::always_inline]] inline uint32_t& held_fpscr(CpuState& c) { return c.fpscr; }

// fctiwz_inline where it is never refused (VE clear), with the image's low
// word returned beside it: a store of that word (stfiwx) then takes the
// integer as the common case leaves it, and the host builds the image only
// where the register itself is read.
template <typename T>
[[gnu::always_inline]] inline uint32_t fctiwz_word(Machine* m, T b, uint64_t* result) {
  const int32_t integer = truncated_or_min(b);
  if (rare_truncation(integer)) [[unlikely]] {
    fctiwz_inline(m, b, result);
    return static_cast<uint32_t>(*result);
  }
  fctiwz_status(m->cpu.fpscr, static_cast<T>(integer) != b);
  *result = FCTIW_HIGH | static_cast<uint32_t>(integer);
  return static_cast<uint32_t>(integer);
}
// The same on the local a loop's copy holds the FPSCR in (held_fpscr),
// which its rare cases put back in the field for the general form. The
// image is not made here: its high word is FCTIW_HIGH's but for a zero from
// a negative operand, which only the rare cases give, and they alone set
// `negative_zero` to say so; fctiwz_image makes it from the word and that
// flag where the register is read, which in a loop is mostly on the way out.
template <typename T>
[[gnu::always_inline]] inline uint32_t fctiwz_word_held(uint32_t& fpscr, T b, uint32_t& negative_zero) {
  const int32_t integer = truncated_or_min(b);
  if (rare_truncation(integer)) [[unlikely]] {
    uint32_t& field = g_machine.cpu.fpscr;
    field = fpscr;
    uint64_t image;
    const uint32_t word = fctiwz_word(&g_machine, b, &image);
    fpscr = field;
    negative_zero = image == FCTIW_HIGH_NEGATIVE_ZERO;
    return word;
  }
  fctiwz_status<true>(fpscr, static_cast<T>(integer) != b);
  return static_cast<uint32_t>(integer);
}
// The image of fctiwz_word_held's word: the flag matters only for a 0,
// which it gave in the same conversion.
[[gnu::always_inline]] inline uint64_t fctiwz_image(uint32_t word, uint32_t negative_zero) {
  return (word == 0 && negative_zero != 0 ? FCTIW_HIGH_NEGATIVE_ZERO : FCTIW_HIGH) | word;
}

// fctiwz through one call, where the in-place form would cost more compile
// time than it saves: the in-place form's common case out of line, which
// runs half the instructions of the general helper behind it.
[[gnu::noinline]] inline bool fctiwz_call(Machine* m, double b, uint64_t* result) {
  return fctiwz_inline(m, b, result);
}

// The fused multiply-add family in its common case; infinite and NaN
// operands (and a denormal frC in single precision) go to fmadd_exact. The
// single form cuts frC to 25 significant bits first, as the console does,
// and nudges a result that lies exactly halfway between two singles toward
// the exact value so that the final rounding is a single rounding.
inline bool fmadd_inline(Machine* m, double a, double c, double b, bool single_form, bool subtract,
                         bool negate, double* result) {
  constexpr uint64_t kMagnitude = 0x7FFFFFFFFFFFFFFFull;
  constexpr uint64_t kLargestFinite = 0x7FEFFFFFFFFFFFFFull;
  const uint64_t ab = bits(a), bb = bits(b), cb = bits(c);
  if ((ab & kMagnitude) > kLargestFinite || (bb & kMagnitude) > kLargestFinite ||
      (cb & kMagnitude) > kLargestFinite) {
    return fmadd_exact(m, a, c, b, single_form, subtract, negate, result);
  }
  if (single_form && (cb & 0x7FF0000000000000ull) == 0 && (cb & 0x000FFFFFFFFFFFFFull) != 0) {
    return fmadd_exact(m, a, c, b, single_form, subtract, negate, result);
  }
  const double bp = subtract ? -b : b;
  double r;
  if (!single_form) {
    r = std::fma(a, c, bp);
  } else {
    const double cp = from_bits((cb & 0xFFFFFFFFF8000000ull) + (cb & 0x0000000008000000ull));
    r = std::fma(a, cp, bp);
    uint64_t rb = bits(r);
    if ((rb & 0x1FFFFFFFull) == 0x10000000ull) {
      const double t = bp - r;
      const double u = r + t;
      const double q = (bp - u) + std::fma(a, cp, t);
      if (!(q == 0.0)) {
        if ((0.0 < q) != !(r > 0.0)) {
          rb |= 1;
        } else {
          rb -= 1;
        }
        r = from_bits(rb);
      }
    }
    r = single(r);
  }
  if (negate) r = from_bits(bits(r) ^ kSignBit);
  m->cpu.fpscr = (m->cpu.fpscr & 0xFFFE0FFFu) | (single_form ? fprf_class_single(r) : fprf_class_double(r));
  *result = r;
  return true;
}

// 2^e for a GQR scale, built as a double's exponent (e from -32 to 32).
inline double power_of_two(int32_t e) { return from_bits(static_cast<uint64_t>(1023 + e) << 52); }

inline constexpr uint32_t kQuantizedEnabled = HID2_LSQE | HID2_PSE;
// Eight bytes whatever the type and W: the last byte must lie in the window.
inline constexpr uint32_t kQuantizedWindowLast = FASTMEM_WINDOW - 8;

// psq_l and psq_lu: floats and every integer type inside the window with
// paired singles enabled are read in place; everything else (and whatever
// raises) is psq_load_slow's.
[[gnu::noinline]] inline void psq_load_quantized(Machine* m, uint32_t frd, uint32_t ea, bool w, uint32_t i,
                                                 uint32_t address) {
  CpuState& c = m->cpu;
  const uint32_t off = ea ^ GUEST_CACHED_BASE;
  if (off > kQuantizedWindowLast || (fastmem_flags & FASTMEM_LOADS) == 0 ||
      (c.hid2 & kQuantizedEnabled) != kQuantizedEnabled) {
    psq_load_slow(m, static_cast<uint8_t>(frd), ea, w, static_cast<uint8_t>(i), false, address);
    return;
  }
  const uint32_t g = c.gqr[i];
  const uint32_t type = (g >> 16) & 7;
  const uint8_t* p = g_machine.ram + off;
  if (type == 0 && (ea & 3) == 0) {
    c.ps0[frd] = single_to_double(be_load32(p));
    c.ps1[frd] = w ? 1.0 : single_to_double(be_load32(p + 4));
    return;
  }
  if (type < 4) {
    psq_load_slow(m, static_cast<uint8_t>(frd), ea, w, static_cast<uint8_t>(i), false, address);
    return;
  }
  const double factor = power_of_two(-gqr_signed6((g >> 24) & 0x3F));
  auto element = [type, factor](const uint8_t* q) {
    int32_t x;
    switch (type) {
      case 4:
        x = q[0];
        break;
      case 5:
        x = be_load16(q);
        break;
      case 6:
        x = static_cast<int8_t>(q[0]);
        break;
      default:
        x = static_cast<int16_t>(be_load16(q));
        break;
    }
    return single(static_cast<double>(x) * factor);
  };
  const uint32_t size = (type & 1) ? 2u : 1u;
  const double first = element(p);
  c.ps1[frd] = w ? 1.0 : element(p + size);
  c.ps0[frd] = first;
}

// The two elements a quantized load gave, handed back by value.
struct PsPair {
  float first;
  float second;
};

// The rA of a slow path that writes none (the forms without update).
inline constexpr uint32_t kNoUpdate = 32;

// psq_load_quantized for generated code that holds frD in host locals: the
// register's slots afterwards, meaningful only when the access raised
// nothing. Every element a quantized load writes is a single (1.0 for W
// among them), so the narrowing is exact, and the caller's compiler may then
// drop the rounding of a paired-single operation that reads it. The update
// forms name rA, written with `ea` when the access raised nothing, so that
// the caller may go on on the fields without its own write.
[[gnu::noinline]] inline PsPair psq_load_pair(Machine* m, uint32_t frd, uint32_t ea, bool w, uint32_t i,
                                              uint32_t address, uint32_t ra) {
  psq_load_quantized(m, frd, ea, w, i, address);
  if (ra != kNoUpdate && static_cast<uint32_t>(m->cpu.pending) == 0) m->cpu.gpr[ra] = ea;
  return {static_cast<float>(m->cpu.ps0[frd]), static_cast<float>(m->cpu.ps1[frd])};
}

// One element of a quantized store: the float's single encoding (a single
// denormal stores +0.0) or the integer, truncated and saturated.
// The float type's element: the single (quiet when a NaN), or +0 for a
// single denormal.
[[gnu::always_inline]] inline uint32_t quantize_float(float f) {
  const uint32_t b = std::bit_cast<uint32_t>(f);
  // One test passes the normal and infinite singles (twice the magnitude
  // from 0x01000000 to 0xFF000000).
  if ((b << 1) - 0x01000000u > 0xFE000000u) [[unlikely]] {
    const uint32_t magnitude = b & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u) return b | 0x00400000u;
    return magnitude == 0 ? b : 0u;
  }
  return b;
}
inline uint32_t quantize_float(double v) { return quantize_float(static_cast<float>(v)); }

inline uint32_t quantize_element(uint32_t type, double factor, double v) {
  if (type == 0) return quantize_float(v);
  int32_t lo, hi;
  switch (type) {
    case 4:
      lo = 0, hi = 0xFF;
      break;
    case 5:
      lo = 0, hi = 0xFFFF;
      break;
    case 6:
      lo = -128, hi = 127;
      break;
    default:
      lo = -32768, hi = 32767;
      break;
  }
  const uint32_t mask = (type & 1) ? 0xFFFFu : 0xFFu;
  if (std::isnan(v)) return static_cast<uint32_t>(hi) & mask;
  const double x = std::trunc(v * factor);
  if (x <= lo) return static_cast<uint32_t>(lo) & mask;
  if (x >= hi) return static_cast<uint32_t>(hi) & mask;
  return static_cast<uint32_t>(static_cast<int32_t>(x)) & mask;
}

// psq_st and psq_stu: in place inside the window (no reservation held), or
// straight to the gather pipe when all eight bytes lie in its window; else
// psq_store_slow.
[[gnu::noinline]] inline void psq_store_quantized(Machine* m, uint32_t frs, uint32_t ea, bool w, uint32_t i,
                                                  uint32_t address) {
  CpuState& c = m->cpu;
  const uint32_t off = ea ^ GUEST_CACHED_BASE;
  const bool direct = (fastmem_flags & FASTMEM_STORES) && off <= kQuantizedWindowLast && c.reserve_valid == 0;
  const bool gather = (fastmem_flags & FASTMEM_GATHER) && ea - 0xCC008000u < 24;
  const uint32_t g = c.gqr[i];
  const uint32_t type = g & 7;
  if ((!direct && !gather) || (c.hid2 & kQuantizedEnabled) != kQuantizedEnabled || (type >= 1 && type <= 3) ||
      (type == 0 && (ea & 3) != 0)) {
    psq_store_slow(m, static_cast<uint8_t>(frs), ea, w, static_cast<uint8_t>(i), false, address);
    return;
  }
  const double factor = power_of_two(gqr_signed6((g >> 8) & 0x3F));
  const uint32_t size = type == 0 ? 4u : (type & 1) ? 2u : 1u;
  const uint32_t first = quantize_element(type, factor, c.ps0[frs]);
  const uint32_t second = w ? 0u : quantize_element(type, factor, c.ps1[frs]);
  if (direct) {
    uint8_t* p = g_machine.ram + off;
    auto put = [size](uint8_t* q, uint32_t v) {
      if (size == 4)
        be_store32(q, v);
      else if (size == 2)
        be_store16(q, static_cast<uint16_t>(v));
      else
        q[0] = static_cast<uint8_t>(v);
    };
    put(p, first);
    if (!w) put(p + size, second);
    return;
  }
  gather_write_route(m, ea, first, static_cast<uint8_t>(size));
  if (!w) gather_write_route(m, ea + size, second, static_cast<uint8_t>(size));
}

// psq_store_quantized with rA of the update forms written as psq_load_pair
// writes it.
[[gnu::noinline]] inline void psq_store_pair(Machine* m, uint32_t frs, uint32_t ea, bool w, uint32_t i,
                                             uint32_t address, uint32_t ra) {
  psq_store_quantized(m, frs, ea, w, i, address);
  if (ra != kNoUpdate && static_cast<uint32_t>(m->cpu.pending) == 0) m->cpu.gpr[ra] = ea;
}

// The common case of psq_l and psq_lu, expanded in place: a float GQR load
// type at an aligned address inside the window, paired singles enabled and
// loads direct. False sends the access to psq_load_quantized; true, the
// elements are read with float_at (values back by value, so no local of the
// generated code has its address taken). The tests of the switches and of
// the address are apart, each without a branch: a loop holds the switches
// in locals that only its slow paths could change, so the host compiler
// computes their part once per iteration or hoists it out of the loop.
[[gnu::always_inline]] inline bool psq_float_load_open(uint32_t hid2, uint32_t gqr, uint8_t flags) {
  return ((hid2 & kQuantizedEnabled) == kQuantizedEnabled) & (((gqr >> 16) & 7) == 0) &
         ((flags & FASTMEM_LOADS) != 0);
}
[[gnu::always_inline]] inline bool psq_float_store_open(uint32_t hid2, uint32_t gqr, uint8_t flags,
                                                        uint8_t reserve) {
  return ((hid2 & kQuantizedEnabled) == kQuantizedEnabled) & ((gqr & 7) == 0) &
         ((flags & FASTMEM_STORES) != 0) & (reserve == 0);
}
// An address aligned to 4 whose eight bytes lie in the window, in one
// compare: the rotation moves its two low bits to the top.
static_assert(kQuantizedWindowLast % 4 == 0);
[[gnu::always_inline]] inline bool psq_float_at(uint32_t ea) {
  return std::rotr(ea ^ GUEST_CACHED_BASE, 2) <= kQuantizedWindowLast / 4;
}
[[gnu::always_inline]] inline bool psq_float_window(uint32_t hid2, uint32_t gqr, uint8_t flags, uint32_t ea) {
  return psq_float_load_open(hid2, gqr, flags) & psq_float_at(ea);
}

// The float `k` bytes past `ea` in the window, and the same as a double (a
// signalling NaN comes out quiet once widened, or at a single store).
[[gnu::always_inline]] inline float float_from(const uint8_t* at) {
  return std::bit_cast<float>(std::byteswap(ram_get<uint32_t>(at)));
}
[[gnu::always_inline]] inline float float_at(const uint8_t* ram, uint32_t ea, uint32_t k) {
  return float_from(ram + (ea ^ GUEST_CACHED_BASE) + k);
}
[[gnu::always_inline]] inline double single_at(const uint8_t* ram, uint32_t ea, uint32_t k) {
  return float_at(ram, ea, k);
}

// Paired singles as the two lanes of one host vector: the main copies and
// leaf functions compute a paired-single operation whose operands are both
// lanes (ps_add, ps_mul, ps_madd, ps_sum, ps_merge ...) on PairF, which the
// host does with one vector instruction where it did two scalar ones, and
// load and store a float pair with one 8-byte access. Each lane is IEEE
// single arithmetic, as the scalar form's: the results are the same bits.
// A pair holds ps1 in lane 0 and ps0 in lane 1: the byte swap of a pair's
// eight bytes read as one little-endian word leaves the two singles so, and
// a load or store then needs no exchange of the halves. pair, slot0 and
// slot1 put a pair together and take it apart by slot, whatever the lanes.
using PairF = float __attribute__((vector_size(8)));
static_assert(sizeof(PairF) == 8);
[[gnu::always_inline]] inline PairF pair(float ps0, float ps1) { return PairF{ps1, ps0}; }
[[gnu::always_inline]] inline float slot0(PairF x) { return x[1]; }
[[gnu::always_inline]] inline float slot1(PairF x) { return x[0]; }
// Both lanes from slot 0 or slot 1 of x (ps_muls0, ps_madds1 ...): the
// host compiler's shuffles, which it moves out of a loop where x stays put.
[[gnu::always_inline]] inline PairF lane0(PairF x) { return __builtin_shufflevector(x, x, 1, 1); }
[[gnu::always_inline]] inline PairF lane1(PairF x) { return __builtin_shufflevector(x, x, 0, 0); }
// Two pairs side by side in one host vector, the first in lanes 0 and 1: a
// loop's copy without access tests works on two adjacent pairs that undergo
// the same instructions at once. Every operation below is the pair's own on
// each half, lane for lane, in the same host instruction, so each half's
// bits are those the pair alone would have.
using QuadF = float __attribute__((vector_size(16)));
static_assert(sizeof(QuadF) == 16);
[[gnu::always_inline]] inline QuadF lane0(QuadF x) { return __builtin_shufflevector(x, x, 1, 1, 3, 3); }
[[gnu::always_inline]] inline QuadF lane1(QuadF x) { return __builtin_shufflevector(x, x, 0, 0, 2, 2); }
[[gnu::always_inline]] inline QuadF spread0(QuadF x) { return lane0(x); }
[[gnu::always_inline]] inline QuadF spread1(QuadF x) { return lane1(x); }
[[gnu::always_inline]] inline QuadF swap(QuadF x) { return __builtin_shufflevector(x, x, 1, 0, 3, 2); }
[[gnu::always_inline]] inline QuadF merge00(QuadF x, QuadF y) {
  return __builtin_shufflevector(x, y, 5, 1, 7, 3);
}
[[gnu::always_inline]] inline QuadF merge01(QuadF x, QuadF y) {
  return __builtin_shufflevector(x, y, 4, 1, 6, 3);
}
[[gnu::always_inline]] inline QuadF merge10(QuadF x, QuadF y) {
  return __builtin_shufflevector(x, y, 5, 0, 7, 2);
}
[[gnu::always_inline]] inline QuadF merge11(QuadF x, QuadF y) {
  return __builtin_shufflevector(x, y, 4, 0, 6, 2);
}
// A shuffle of x's lanes into a register of its own with one pshufd (lanes
// 2 and 3 as they are), where the compiler's own shuffle copies x first and
// shuffles the copy in place: the lanes exchanged (ps_sum0, ps_sum1), whose
// sum mostly reads x again after it, and the slots spread as lane0 and
// lane1 do, for a loop that writes x (where x stays put, the compiler moves
// its shuffle out of the loop).
#if defined(__x86_64__)
#define KV_PAIR_SHUFFLE(name, order, first, second)      \
  [[gnu::always_inline]] inline PairF name(PairF x) {    \
    PairF r;                                             \
    asm("pshufd $" order ", %1, %0" : "=x"(r) : "x"(x)); \
    return r;                                            \
  }
#else
#define KV_PAIR_SHUFFLE(name, order, first, second) \
  [[gnu::always_inline]] inline PairF name(PairF x) { return __builtin_shufflevector(x, x, first, second); }
#endif
KV_PAIR_SHUFFLE(swap, "0xe1", 1, 0)
KV_PAIR_SHUFFLE(spread0, "0xe5", 1, 1)
KV_PAIR_SHUFFLE(spread1, "0xe0", 0, 0)
#undef KV_PAIR_SHUFFLE
// ps_mergeXY: slot X of x as slot 0, slot Y of y as slot 1.
[[gnu::always_inline]] inline PairF merge00(PairF x, PairF y) { return __builtin_shufflevector(x, y, 3, 1); }
[[gnu::always_inline]] inline PairF merge01(PairF x, PairF y) { return __builtin_shufflevector(x, y, 2, 1); }
[[gnu::always_inline]] inline PairF merge10(PairF x, PairF y) { return __builtin_shufflevector(x, y, 3, 0); }
[[gnu::always_inline]] inline PairF merge11(PairF x, PairF y) { return __builtin_shufflevector(x, y, 2, 0); }

// ps_merge00 of ps_sum0 of x with itself and of y with itself: slot 0 of x
// plus its slot 1 beside the same of y, each sum with slot 0 first. On the
// host one unpcklps puts y's and x's slots 1 (lanes 0 and 1) under their
// slots 0 (lanes 2 and 3), one pshufd takes the upper half down, one addps
// adds it first.
#if defined(__x86_64__)
[[gnu::always_inline]] inline PairF pair_sums00(PairF x, PairF y) {
  PairF t = y, h;
  asm("unpcklps %2, %0\n\tpshufd $0xee, %0, %1\n\taddps %0, %1" : "+x"(t), "=x"(h) : "x"(x));
  return h;
}
#endif

// The arithmetic on both lanes, the operands in the order the scalar form
// writes them: where both are NaNs, the host gives the first one's (quieted),
// as its scalar instruction does, but its compiler may swap the operands of
// a sum or a product, so the host instruction is named here.
template <typename V>
concept Lanes = std::is_same_v<V, PairF> || std::is_same_v<V, QuadF>;
#if defined(__x86_64__)
#define KV_PAIR_OP(name, instruction)              \
  template <Lanes V>                               \
  [[gnu::always_inline]] inline V name(V a, V b) { \
    asm(instruction " %1, %0" : "+x"(a) : "x"(b)); \
    return a;                                      \
  }
KV_PAIR_OP(pair_add, "addps")
KV_PAIR_OP(pair_sub, "subps")
KV_PAIR_OP(pair_mul, "mulps")
KV_PAIR_OP(pair_div, "divps")
#undef KV_PAIR_OP
#else
template <Lanes V>
[[gnu::always_inline]] inline V pair_add(V a, V b) {
  return a + b;
}
template <Lanes V>
[[gnu::always_inline]] inline V pair_sub(V a, V b) {
  return a - b;
}
template <Lanes V>
[[gnu::always_inline]] inline V pair_mul(V a, V b) {
  return a * b;
}
template <Lanes V>
[[gnu::always_inline]] inline V pair_div(V a, V b) {
  return a / b;
}
#endif
#if !defined(__x86_64__)
[[gnu::always_inline]] inline PairF pair_sums00(PairF x, PairF y) {
  return pair_add(merge00(x, y), merge11(x, y));
}
#endif
// a x c + b and a x c - b: the product rounded to single before the sum.
template <Lanes V>
[[gnu::always_inline]] inline V pair_madd(V a, V c, V b) {
  return pair_add(pair_mul(a, c), b);
}
template <Lanes V>
[[gnu::always_inline]] inline V pair_msub(V a, V c, V b) {
  return pair_sub(pair_mul(a, c), b);
}

// The two big-endian singles at `ea` in the window, as one 8-byte read:
// the byte swap of the whole is the pair, the second single in lane 0.
[[gnu::always_inline]] inline PairF pair_from(const uint8_t* at) {
  // Made in a vector register once, so that reading its lanes does not take
  // the integer apart again.
  PairF p = std::bit_cast<PairF>(std::byteswap(ram_get<uint64_t>(at)));
  asm("" : "+x"(p));
  return p;
}
[[gnu::always_inline]] inline PairF pair_at(const uint8_t* ram, uint32_t ea) {
  return pair_from(ram + (ea ^ GUEST_CACHED_BASE));
}
// The pair of psq_l with W: the big-endian single at `at` as slot 0, 1.0 as
// slot 1. Its four bytes widened to eight and byte-swapped whole leave the
// single in lane 1 over a zero lane 0, which 1.0's bits then fill: no
// shuffle, and no register held for the constant.
[[gnu::always_inline]] inline PairF pair_one_from(const uint8_t* at) {
  PairF p = std::bit_cast<PairF>(std::byteswap(uint64_t{ram_get<uint32_t>(at)}) |
                                 uint64_t{std::bit_cast<uint32_t>(1.0f)});
  asm("" : "+x"(p));
  return p;
}
[[gnu::always_inline]] inline PairF pair_one_at(const uint8_t* ram, uint32_t ea) {
  return pair_one_from(ram + (ea ^ GUEST_CACHED_BASE));
}

// psq_st's elements of a float pair (the first alone for W), written at
// `at` in the window: one 8-byte write when quantize_float keeps both
// singles' bits as they are, normal or infinite singles, twice whose
// magnitude lies from 0x01000000 to 0xFF000000. Both lanes are tested at
// once: (b << 1) - 0x01000000 at most 0xFE000000 unsigned is
// (b << 1) + 0x7F000000 at most 0x7E000000 signed.
[[gnu::always_inline]] inline void put_float_pair_at(uint8_t* at, bool w, PairF p) {
  if (w) {
    ram_put<uint32_t>(at, std::byteswap(quantize_float(slot0(p))));
    return;
  }
  using PairU = uint32_t __attribute__((vector_size(8)));
  using PairS = int32_t __attribute__((vector_size(8)));
  const PairS biased = std::bit_cast<PairS>((std::bit_cast<PairU>(p) << 1) + 0x7F000000u);
  uint64_t v = std::bit_cast<uint64_t>(p);
  if (std::bit_cast<uint64_t>(biased > 0x7E000000) != 0) [[unlikely]]
    v = uint64_t{quantize_float(std::bit_cast<float>(static_cast<uint32_t>(v >> 32)))} << 32 |
        quantize_float(std::bit_cast<float>(static_cast<uint32_t>(v)));
  ram_put<uint64_t>(at, std::byteswap(v));
}
// The same for a pair an arithmetic instruction has just computed (or two
// side by side, QuadF below), which holds no signalling NaN: of what
// quantize_float changes only a denormal is left, written as +0, which
// computed_as_stored gives lane for lane. Without a branch: twice a denormal's magnitude,
// 2 to 0x00FFFFFE, plus 0x7F000001 is above 0x7F000002 signed, and no
// other value's is.
template <Lanes V>
[[gnu::always_inline]] inline V computed_as_stored(V p) {
  using PairU = uint32_t __attribute__((vector_size(8)));
  using PairS = int32_t __attribute__((vector_size(8)));
  using QuadU = uint32_t __attribute__((vector_size(16)));
  using QuadS = int32_t __attribute__((vector_size(16)));
  using U = std::conditional_t<sizeof(V) == 8, PairU, QuadU>;
  using S = std::conditional_t<sizeof(V) == 8, PairS, QuadS>;
  const U u = std::bit_cast<U>(p);
  const S biased = std::bit_cast<S>(u + u + 0x7F000001u);
  return std::bit_cast<V>(u & ~std::bit_cast<U>(biased > 0x7F000002));
}
[[gnu::always_inline]] inline void put_computed_pair_at(uint8_t* at, PairF p) {
  ram_put<uint64_t>(at, std::byteswap(std::bit_cast<uint64_t>(computed_as_stored(p))));
}

// A QuadF's two pairs from and to memory (the pairs of a loop's copy
// without access tests that joins the accesses of two adjacent pairs from
// one base, each pair's eight bytes at its own address and the next
// eight): one 16-byte access and one byte swap for both, each half the
// pair that pair_from reads.
[[gnu::always_inline]] inline QuadF quad(PairF first, PairF second) {
  return __builtin_shufflevector(first, second, 0, 1, 2, 3);
}
[[gnu::always_inline]] inline QuadF both(PairF p) { return __builtin_shufflevector(p, p, 0, 1, 0, 1); }
[[gnu::always_inline]] inline PairF first_of(QuadF q) { return __builtin_shufflevector(q, q, 0, 1); }
[[gnu::always_inline]] inline PairF second_of(QuadF q) { return __builtin_shufflevector(q, q, 2, 3); }
// Each 8-byte half of v byte-reversed, without SSSE3's byte shuffle: its
// halfwords reversed, then the bytes of each halfword exchanged.
[[gnu::always_inline]] inline QuadF swap_halves(QuadF v) {
  using Halves = uint16_t __attribute__((vector_size(16)));
  const Halves h = std::bit_cast<Halves>(v);
  const Halves r = __builtin_shufflevector(h, h, 3, 2, 1, 0, 7, 6, 5, 4);
  return std::bit_cast<QuadF>(static_cast<Halves>(r << 8 | r >> 8));
}
[[gnu::always_inline]] inline QuadF quad_from(const uint8_t* at) { return swap_halves(ram_get<QuadF>(at)); }
// Two computed pairs' store, as put_computed_pair_at does each.
[[gnu::always_inline]] inline void put_computed_quad_at(uint8_t* at, QuadF q) {
  ram_put<QuadF>(at, swap_halves(computed_as_stored(q)));
}
// And two pairs of any values, as put_float_pair_at does each.
[[gnu::always_inline]] inline void put_float_quad_at(uint8_t* at, QuadF q) {
  using QuadU = uint32_t __attribute__((vector_size(16)));
  using QuadS = int32_t __attribute__((vector_size(16)));
  const QuadS biased = std::bit_cast<QuadS>((std::bit_cast<QuadU>(q) << 1) + 0x7F000000u);
  const QuadS odd = biased > 0x7E000000;
  if (std::bit_cast<unsigned __int128>(odd) != 0) [[unlikely]] {
    put_float_pair_at(at, false, first_of(q));
    put_float_pair_at(at + 8, false, second_of(q));
    return;
  }
  ram_put<QuadF>(at, swap_halves(q));
}

// psq_st's first element alone (W) of such a value, by the same test.
[[gnu::always_inline]] inline void put_computed_float_at(uint8_t* at, float f) {
  const uint32_t u = std::bit_cast<uint32_t>(f);
  const uint32_t kept = static_cast<int32_t>(u + u + 0x7F000001u) > 0x7F000002 ? 0u : u;
  ram_put<uint32_t>(at, std::byteswap(kept));
}
[[gnu::always_inline]] inline void put_float_pair(uint8_t* ram, uint32_t ea, bool w, PairF p) {
  put_float_pair_at(ram + (ea ^ GUEST_CACHED_BASE), w, p);
}

// A loop's tests of the switches for the quantized float accesses of one
// GQR, in a loop that writes neither that GQR nor HID2: read once into a
// local where the loop starts, and again only after a slow path, so that
// each access tests its address alone.
[[gnu::always_inline]] inline bool loop_psq_load_open(uint32_t hid2, uint32_t gqr, uint8_t flags) {
  return psq_float_load_open(hid2, gqr, flags);
}
[[gnu::always_inline]] inline bool loop_psq_store_open(uint32_t hid2, uint32_t gqr, uint8_t flags,
                                                       uint8_t reserve) {
  return psq_float_store_open(hid2, gqr, flags, reserve);
}

// psq_st of a float pair in place, as psq_store_float with both elements;
// `open` is psq_float_store_open's result.
[[gnu::always_inline]] inline bool psq_store_float_pair_if(bool open, uint8_t* ram, uint32_t ea, PairF p) {
  if (!(open & psq_float_at(ea))) [[unlikely]]
    return false;
  put_float_pair(ram, ea, false, p);
  return true;
}
[[gnu::always_inline]] inline bool psq_store_float_pair(uint32_t hid2, uint32_t gqr, uint8_t flags,
                                                        uint8_t* ram, uint8_t reserve, uint32_t ea, PairF p) {
  return psq_store_float_pair_if(psq_float_store_open(hid2, gqr, flags, reserve), ram, ea, p);
}

// The common case of psq_st and psq_stu, in place: a float GQR store type at
// an aligned address inside the window, no reservation held. False sends the
// access to psq_store_quantized.
[[gnu::always_inline]] inline bool psq_store_float_if(bool open, uint8_t* ram, uint32_t ea, bool w, float p0,
                                                      float p1) {
  if (!(open & psq_float_at(ea))) [[unlikely]]
    return false;
  uint8_t* p = ram + (ea ^ GUEST_CACHED_BASE);
  ram_put<uint32_t>(p, std::byteswap(quantize_float(p0)));
  if (!w) ram_put<uint32_t>(p + 4, std::byteswap(quantize_float(p1)));
  return true;
}
[[gnu::always_inline]] inline bool psq_store_float(uint32_t hid2, uint32_t gqr, uint8_t flags, uint8_t* ram,
                                                   uint8_t reserve, uint32_t ea, bool w, float p0, float p1) {
  return psq_store_float_if(psq_float_store_open(hid2, gqr, flags, reserve), ram, ea, w, p0, p1);
}

// The same on the register file.
[[gnu::always_inline]] inline bool psq_load_float(CpuState& c, uint32_t frd, uint32_t ea, bool w,
                                                  uint32_t i) {
  if (!psq_float_window(c.hid2, c.gqr[i], fastmem_flags, ea)) return false;
  c.ps0[frd] = single_at(g_machine.ram, ea, 0);
  c.ps1[frd] = w ? 1.0 : single_at(g_machine.ram, ea, 4);
  return true;
}
[[gnu::always_inline]] inline bool psq_store_float(CpuState& c, uint32_t frs, uint32_t ea, bool w,
                                                   uint32_t i) {
  return psq_store_float(c.hid2, c.gqr[i], fastmem_flags, g_machine.ram, c.reserve_valid, ea, w,
                         static_cast<float>(c.ps0[frs]), static_cast<float>(c.ps1[frs]));
}

// The MSR.FP test of a floating-point instruction at `address` as one call,
// for the entry copies, which test at every such instruction: true when the
// instruction may not run (the exception is then pending).
inline bool fp_refused(uint32_t address) {
  return (g_machine.cpu.msr & 0x2000u) == 0 && !fp_unavailable_check(&g_machine, address);
}

// Whether generated code may enter the word at `a` by a budgeted transfer.
inline bool entry_enterable(uint32_t a) {
  const uint32_t i = entry_map_index(a);
  return i < ENTRY_MAP_SIZE && entry_map[i] != 0;
}

// Spends one unit of `budget`; false, with the budget left at 0, when none
// was left.
[[gnu::always_inline]] inline bool spend_budget(uint32_t& budget) {
  if (budget == 0) [[unlikely]]
    return false;
  --budget;
  return true;
}

// The budgeted step of every transfer that may repeat (a loop edge, a call,
// a return), with `pc` already holding the target: false means leave. The
// budget is `chain_budget` or a local that generated code holds it in.
inline bool budget_step(uint32_t& budget, uint32_t target) {
  if (!spend_budget(budget)) [[unlikely]]
    return false;
  return entry_enterable(target);
}

inline bool budget_step(uint32_t target) { return budget_step(chain_budget, target); }

// The budgeted step for a target already known to lie in a translated range,
// whose entry-map byte always exists: no test of the index.
inline bool budget_step_in_code(uint32_t& budget, uint32_t target) {
  if (!spend_budget(budget)) [[unlikely]]
    return false;
  return entry_map[entry_map_index(target)] != 0;
}

// region_step where the region's floor is closed: out of line, and cold, as
// most regions' floors are open; each step in the region then stays short.
[[gnu::noinline, gnu::cold]] inline bool closed_region_step(uint32_t& budget, uint32_t target) {
  return budget_step_in_code(budget, target);
}

// The budgeted step to `target` inside the region whose floor is `floor`
// (region_floor): while every word of the region may be entered, a spent
// budget is the only way out, and one comparison finds it; else this is
// budget_step_in_code. Either way it spends as budget_step does.
[[gnu::always_inline]] inline bool region_step(uint32_t& budget, uint32_t floor, uint32_t target) {
  if (budget <= floor) [[unlikely]]
    return closed_region_step(budget, target);
  --budget;
  return true;
}

// A loop's edge back to its own start holds that start's entry-map byte as a
// floor under the budget (loop_floor): 0 while the start may be entered, else
// the largest count. The step then finds both ways out with one comparison,
// and spends as budget_step does: nothing when the budget is 0, else one unit,
// also on the way out at a start that may not be entered. The start lies in
// translated code, so its byte exists; the map changes only while no
// generated code runs.
inline uint32_t loop_floor(uint32_t start) { return entry_map[entry_map_index(start)] != 0 ? 0u : ~0u; }

// Which way reached the block that a loop's copy leaves through both at its
// end and when its budget runs out (0 the end), hidden from the host
// compiler: knowing it on each way in, it would make the block twice again.
[[gnu::always_inline]] inline bool taken_way(uint32_t way) {
  asm("" : "+r"(way));
  return way != 0;
}

[[gnu::always_inline]] inline bool loop_step(uint32_t& budget, uint32_t floor) {
  if (budget <= floor) [[unlikely]] {
    spend_budget(budget);
    return false;
  }
  --budget;
  return true;
}

// The passes of a counted loop (bdnz) entered with `ctr` that take its edge
// back for sure: neither CTR reaching 0 nor loop_step ends them.
[[gnu::always_inline]] inline uint32_t loop_sure_passes(uint32_t ctr, uint32_t budget, uint32_t floor) {
  return floor != 0 ? 0u : std::min(ctr - 1, budget);
}

// The region function that holds `t`, the low region included; null when
// there is no code for it.
inline RecompiledRegion* region_of(uint32_t t) {
  if ((t & 3) == 0 && t - LOW_REGION_BEGIN < LOW_REGION_END - LOW_REGION_BEGIN) return &low_region;
  return region_for(t);
}

// Whether generated code may enter `a`, a word of translated code: its
// region's floor, and only where that is closed its entry-map byte. The
// floors are few and stay cached, where the map's bytes for the targets of
// nested calls lie far apart in its 6 MB and often miss.
inline bool code_enterable(uint32_t a) {
  return region_floor[floor_index(a)] == 0 || entry_map[entry_map_index(a)] != 0;
}

// What a nested region call does once the region function `region` that
// holds `t` is known: the depth and budget tests, the unit spent and the
// entry-map byte of `t`, the call one level deeper, and the tests that it came
// back into the caller's region at [base, base + size) at an enterable word,
// with one unit spent for the way back. `t` and the word it comes back to
// both lie in translated ranges, whose entry-map bytes always exist.
[[gnu::always_inline]] inline bool region_call_body(uint32_t t, RecompiledRegion* region, uint32_t base,
                                                    uint32_t size) {
  if (region_depth > REGION_CALL_DEPTH_LIMIT || !spend_budget(chain_budget)) return false;
  if (!code_enterable(t)) return false;
  ++region_depth;
  region(&g_machine);
  --region_depth;
  if (static_cast<uint32_t>(g_machine.cpu.pending) != 0) return false;
  const uint32_t back = g_machine.cpu.pc;
  if (back - base >= size || !spend_budget(chain_budget)) return false;
  return code_enterable(back);
}

// The nested call at a constant target. Out of line: call sites are many
// and mostly cold, so each stays a few instructions long.
[[gnu::noinline]] inline bool region_call(Machine*, uint32_t t, RecompiledRegion* region, uint32_t base,
                                          uint32_t size) {
  return region_call_body(t, region, base, size);
}

// A nested call of the region holding `t`, made by the region at
// [base, base + size) with `pc` (and `lr`, for a call) already set. True: the
// nested code came back into the caller's region at an enterable word with
// one unit spent for the way back, and the caller goes on at `pc`. False:
// the caller leaves at once. A target without code spends its unit and is
// refused before any call.
[[gnu::noinline]] inline bool region_dispatch_helper(Machine*, uint32_t t, uint32_t base, uint32_t size) {
  if (region_depth > REGION_CALL_DEPTH_LIMIT || chain_budget == 0) return false;
  RecompiledRegion* region = region_of(t);
  if (region == nullptr) {
    --chain_budget;
    return false;
  }
  return region_call_body(t, region, base, size);
}

// The entry copies' budgeted steps, each one call where the main copy
// writes the steps out (the entry copies are built without optimisation, so
// fewer statements compile faster). Each returns what the entry copy returns:
// true to go on at `pc` in the main copy, false to leave.

// bclr or bcctr to `t` from the region at [base, base + size): the region
// test uses `t` before its low bits are dropped.
inline bool computed_step(uint32_t t, uint32_t base, uint32_t size) {
  const uint32_t n = t & ~3u;
  g_machine.cpu.pc = n;
  return t - base < size && budget_step_in_code(chain_budget, n);
}

// bclrl or bcctrl to `t`, coming back to `ret` in the same region: a target
// in the region is jumped to, any other is called as a nested region.
inline bool computed_call_step(uint32_t t, uint32_t ret, uint32_t base, uint32_t size) {
  const uint32_t n = t & ~3u;
  g_machine.cpu.lr = ret;
  g_machine.cpu.pc = n;
  if (n - base < size && spend_budget(chain_budget)) {
    if (entry_map[entry_map_index(n)] != 0) return true;
  }
  return region_dispatch_helper(&g_machine, n, base, size);
}

}  // namespace generated_support
