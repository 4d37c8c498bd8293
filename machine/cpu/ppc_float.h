// The floating-point helpers behind translated code: the fres and frsqrte
// estimates, the fused multiply-add family in the cases the inline form
// leaves out, fctiw/fctiwz, and the FPSCR bookkeeping they share (raising an
// exception bit, the summary bits, the FPRF result class).
//
// An operation helper returns false, writing no result, when an enabled
// exception occurred; the caller then leaves the target register unchanged.
// No helper takes a processor exception. All results are bit-exact and use
// only the host's default rounding.
#pragma once

#include <bit>
#include <cstdint>

#include "machine/cpu/machine.h"

// FPSCR masks, PowerPC layout.
inline constexpr uint32_t FPSCR_FX = 0x80000000;
inline constexpr uint32_t FPSCR_FEX = 0x40000000;
inline constexpr uint32_t FPSCR_VX = 0x20000000;
inline constexpr uint32_t FPSCR_OX = 0x10000000;
inline constexpr uint32_t FPSCR_UX = 0x08000000;
inline constexpr uint32_t FPSCR_ZX = 0x04000000;
inline constexpr uint32_t FPSCR_XX = 0x02000000;
inline constexpr uint32_t FPSCR_VXSNAN = 0x01000000;
inline constexpr uint32_t FPSCR_VXISI = 0x00800000;
inline constexpr uint32_t FPSCR_VXIDI = 0x00400000;
inline constexpr uint32_t FPSCR_VXZDZ = 0x00200000;
inline constexpr uint32_t FPSCR_VXIMZ = 0x00100000;
inline constexpr uint32_t FPSCR_VXVC = 0x00080000;
inline constexpr uint32_t FPSCR_FR = 0x00040000;
inline constexpr uint32_t FPSCR_FI = 0x00020000;
inline constexpr uint32_t FPSCR_FPRF = 0x0001F000;
inline constexpr uint32_t FPSCR_VXSOFT = 0x00000400;
inline constexpr uint32_t FPSCR_VXSQRT = 0x00000200;
inline constexpr uint32_t FPSCR_VXCVI = 0x00000100;
inline constexpr uint32_t FPSCR_VE = 0x00000080;
inline constexpr uint32_t FPSCR_OE = 0x00000040;
inline constexpr uint32_t FPSCR_UE = 0x00000020;
inline constexpr uint32_t FPSCR_ZE = 0x00000010;
inline constexpr uint32_t FPSCR_XE = 0x00000008;
inline constexpr uint32_t FPSCR_NI = 0x00000004;
inline constexpr uint32_t FPSCR_RN = 0x00000003;
// Every invalid-operation bit; VX is their summary.
inline constexpr uint32_t FPSCR_VX_ALL = 0x01F80700;

// FPRF result classes.
inline constexpr uint32_t FPRF_POS_NORMAL = 0x04000;
inline constexpr uint32_t FPRF_NEG_NORMAL = 0x08000;
inline constexpr uint32_t FPRF_POS_ZERO = 0x02000;
inline constexpr uint32_t FPRF_NEG_ZERO = 0x12000;
inline constexpr uint32_t FPRF_POS_DENORMAL = 0x14000;
inline constexpr uint32_t FPRF_NEG_DENORMAL = 0x18000;
inline constexpr uint32_t FPRF_POS_INFINITY = 0x05000;
inline constexpr uint32_t FPRF_NEG_INFINITY = 0x09000;
inline constexpr uint32_t FPRF_NAN = 0x11000;

inline constexpr uint64_t DEFAULT_NAN_BITS = 0x7FF8000000000000;

// The class of x as a double, and of x rounded to single precision. Inline:
// translated code's multiply-add sets the class in place.
inline uint32_t fprf_class_double(double x) {
  const uint64_t b = std::bit_cast<uint64_t>(x);
  const bool negative = (b >> 63) != 0;
  const uint64_t magnitude = b & 0x7FFFFFFFFFFFFFFFull;
  if (magnitude > 0x7FF0000000000000ull) return FPRF_NAN;
  if (magnitude == 0x7FF0000000000000ull) return negative ? FPRF_NEG_INFINITY : FPRF_POS_INFINITY;
  if (magnitude == 0) return negative ? FPRF_NEG_ZERO : FPRF_POS_ZERO;
  if ((magnitude >> 52) == 0) return negative ? FPRF_NEG_DENORMAL : FPRF_POS_DENORMAL;
  return negative ? FPRF_NEG_NORMAL : FPRF_POS_NORMAL;
}
inline uint32_t fprf_class_single(double x) {
  const uint32_t b = std::bit_cast<uint32_t>(static_cast<float>(x));
  const bool negative = (b & 0x80000000) != 0;
  const uint32_t magnitude = b & 0x7FFFFFFF;
  if (magnitude > 0x7F800000) return FPRF_NAN;
  if (magnitude == 0x7F800000) return negative ? FPRF_NEG_INFINITY : FPRF_POS_INFINITY;
  if (magnitude == 0) return negative ? FPRF_NEG_ZERO : FPRF_POS_ZERO;
  if ((magnitude & 0x7F800000) == 0) return negative ? FPRF_NEG_DENORMAL : FPRF_POS_DENORMAL;
  return negative ? FPRF_NEG_NORMAL : FPRF_POS_NORMAL;
}
// Replaces the FPRF field, keeping every other bit.
void fpscr_set_fprf(Machine* m, uint32_t fprf_class);

// Sets exception bit `bit` (FX when it goes from 0 to 1), clears FR and FI,
// and recomputes VX and FEX. Returns false when the bit's enable is set: the
// operation must then write no result.
bool fpscr_raise(Machine* m, uint32_t bit);
// Recomputes VX and FEX after the guest wrote the FPSCR (mtfsf). Inline:
// translated code calls it in place.
// The same on a value of the register, wherever translated code holds it.
constexpr uint32_t fpscr_summarised(uint32_t f) {
  f = (f & FPSCR_VX_ALL) != 0 ? f | FPSCR_VX : f & ~FPSCR_VX;
  // Each of VX, OX, UX, ZX, XX sits 22 bits above its enable VE, OE, UE, ZE, XE.
  return ((f >> 22) & f & 0xF8) != 0 ? f | FPSCR_FEX : f & ~FPSCR_FEX;
}
inline void fpscr_update_summary(Machine* m) { m->cpu.fpscr = fpscr_summarised(m->cpu.fpscr); }

bool exec_fres(Machine* m, double b, double* result);
bool exec_frsqrte(Machine* m, double b, double* result);
// fmadd (subtract, negate false), fmsub (subtract), fnmadd (negate), fnmsub
// (both); `single` for the forms ending in "s".
bool fmadd_exact(Machine* m, double a, double c, double b, bool single, bool subtract, bool negate,
                 double* result);
// fctiw (truncate false: rounds by FPSCR RN) and fctiwz (truncate true). The
// result is the 64-bit register image: 0xFFF80000 (or 0xFFF80001 for a
// negative zero) above the 32-bit integer.
inline constexpr uint64_t FCTIW_HIGH = uint64_t(0xFFF80000) << 32;
inline constexpr uint64_t FCTIW_HIGH_NEGATIVE_ZERO = uint64_t(0xFFF80001) << 32;
bool exec_fctiw(Machine* m, double b, bool truncate, uint64_t* result);
