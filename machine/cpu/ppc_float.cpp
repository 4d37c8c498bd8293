// The floating-point helpers: table-driven fres and frsqrte estimates worked
// on the encoding, the exact multiply-add for special operands, fctiw and the
// FPSCR bookkeeping. Called by translated code on the game thread.
#include "machine/cpu/ppc_float.h"

#include <bit>
#include <cmath>

namespace {

constexpr uint64_t SIGN_BIT = 0x8000000000000000;
constexpr uint64_t EXPONENT_MASK = 0x7FF0000000000000;
constexpr uint64_t FRACTION_MASK = 0x000FFFFFFFFFFFFF;
constexpr uint64_t QUIET_BIT = 0x0008000000000000;
// Largest single-precision magnitude, as a double's encoding.
constexpr uint64_t MAX_SINGLE_BITS = 0x47EFFFFFE0000000;

struct FresRow {
  uint32_t base;
  uint32_t decrement;
};

// Indexed by the top 5 fraction bits.
constexpr FresRow fres_table[32] = {
    {0x7FF800, 0x3E1}, {0x783800, 0x3A7}, {0x70EA00, 0x371}, {0x6A0800, 0x340}, {0x638800, 0x313},
    {0x5D6200, 0x2EA}, {0x579000, 0x2C4}, {0x520800, 0x2A0}, {0x4CC800, 0x27F}, {0x47CA00, 0x261},
    {0x430800, 0x245}, {0x3E8000, 0x22A}, {0x3A2C00, 0x212}, {0x360800, 0x1FB}, {0x321400, 0x1E5},
    {0x2E4A00, 0x1D1}, {0x2AA800, 0x1BE}, {0x272C00, 0x1AC}, {0x23D600, 0x19B}, {0x209E00, 0x18B},
    {0x1D8800, 0x17C}, {0x1A9000, 0x16E}, {0x17AE00, 0x15B}, {0x14F800, 0x15B}, {0x124400, 0x143},
    {0x0FBE00, 0x143}, {0x0D3800, 0x12D}, {0x0ADE00, 0x12D}, {0x088400, 0x11A}, {0x065000, 0x11A},
    {0x041C00, 0x108}, {0x020C00, 0x106},
};

struct FrsqrteRow {
  int64_t base;
  int64_t slope;
};

// Indexed by the exponent's lowest bit times 16 plus the top 4 fraction bits.
constexpr FrsqrteRow frsqrte_table[32] = {
    {0x1A7E800, -1384}, {0x17CB800, -1267}, {0x1552800, -1165}, {0x130C000, -1077}, {0x10F2000, -999},
    {0x0EFF000, -930},  {0x0D2E000, -869},  {0x0B7C000, -814},  {0x09E5000, -764},  {0x0867000, -720},
    {0x06FF000, -680},  {0x05AB800, -643},  {0x046A000, -609},  {0x0339800, -579},  {0x0218800, -550},
    {0x0105800, -523},  {0x3FFA000, -1956}, {0x3C29000, -1792}, {0x38AA000, -1648}, {0x3572000, -1522},
    {0x3279000, -1412}, {0x2FB7000, -1316}, {0x2D26000, -1228}, {0x2AC0000, -1150}, {0x2881000, -1082},
    {0x2665000, -1018}, {0x2468000, -962},  {0x2287000, -910},  {0x20C1000, -862},  {0x1F12000, -818},
    {0x1D79000, -778},  {0x1BF4000, -742},
};

uint64_t bits_of(double x) { return std::bit_cast<uint64_t>(x); }
double from_bits(uint64_t b) { return std::bit_cast<double>(b); }

uint32_t exponent_of(uint64_t b) { return uint32_t((b >> 52) & 0x7FF); }
bool is_zero_bits(uint64_t b) { return (b & ~SIGN_BIT) == 0; }
bool is_nan_bits(uint64_t b) { return (b & ~SIGN_BIT) > EXPONENT_MASK; }
bool is_infinity_bits(uint64_t b) { return (b & ~SIGN_BIT) == EXPONENT_MASK; }
bool is_snan_bits(uint64_t b) { return is_nan_bits(b) && (b & QUIET_BIT) == 0; }
bool is_snan(double x) { return is_snan_bits(bits_of(x)); }

void clear_fr_fi(Machine* m) { m->cpu.fpscr &= ~(FPSCR_FR | FPSCR_FI); }

// The enable bit that suppresses the result of an exception bit.
uint32_t enable_of(uint32_t bit) {
  if (bit == FPSCR_ZX) return FPSCR_ZE;
  if ((bit & FPSCR_VX_ALL) != 0) return FPSCR_VE;
  return 0;
}

// frC of a single-precision multiply-add is first cut to 25 significant
// bits, rounding half up at the first dropped bit (a carry may reach the
// exponent).
double round_to_25_bits(double c) {
  const uint64_t cb = bits_of(c);
  // A NaN is not rounded: the carry out of an all-ones payload would run
  // through the exponent into the sign and turn the NaN into a zero, and
  // the NaN operand is what the result must carry.
  if (is_zero_bits(cb) || is_nan_bits(cb)) return c;
  const uint64_t fraction = cb & FRACTION_MASK;
  const int top = exponent_of(cb) != 0 ? 52 : 63 - std::countl_zero(fraction);
  const int k = top - 25;
  if (k < 0) return c;
  return from_bits((cb & (~uint64_t(0) << k)) + (cb & (uint64_t(1) << k)));
}

}  // namespace

void fpscr_set_fprf(Machine* m, uint32_t fprf_class) {
  m->cpu.fpscr = (m->cpu.fpscr & ~FPSCR_FPRF) | fprf_class;
}

bool fpscr_raise(Machine* m, uint32_t bit) {
  uint32_t& f = m->cpu.fpscr;
  if ((f & bit) == 0) f |= FPSCR_FX;
  f |= bit;
  f &= ~(FPSCR_FR | FPSCR_FI);
  fpscr_update_summary(m);
  return (f & enable_of(bit)) == 0;
}

bool exec_fres(Machine* m, double b, double* result) {
  const uint64_t bb = bits_of(b);
  const uint64_t sign = bb & SIGN_BIT;
  const uint32_t e = exponent_of(bb);
  const uint64_t f = bb & FRACTION_MASK;
  uint64_t r;
  if (is_zero_bits(bb)) {
    if (!fpscr_raise(m, FPSCR_ZX)) return false;
    r = sign | EXPONENT_MASK;
  } else {
    if (is_snan_bits(bb) && !fpscr_raise(m, FPSCR_VXSNAN)) return false;
    if (e == 2047) clear_fr_fi(m);
    if (is_infinity_bits(bb)) {
      r = sign;
    } else if (is_nan_bits(bb)) {
      r = bb | QUIET_BIT;
    } else if (e <= 894) {
      r = sign | MAX_SINGLE_BITS;
    } else if (e >= 1149) {
      r = sign;
    } else {
      const FresRow& row = fres_table[f >> 47];
      const uint64_t mid = (f >> 37) & 0x3FF;
      const uint64_t v = row.base - ((row.decrement * mid + 1) >> 1);
      r = sign | (uint64_t(2045 - e) << 52) | (v << 29);
    }
  }
  *result = from_bits(r);
  fpscr_set_fprf(m, fprf_class_single(*result));
  return true;
}

bool exec_frsqrte(Machine* m, double b, double* result) {
  const uint64_t bb = bits_of(b);
  uint64_t r;
  if ((bb & SIGN_BIT) != 0 && !is_zero_bits(bb) && !is_nan_bits(bb)) {
    if (!fpscr_raise(m, FPSCR_VXSQRT)) return false;
    r = DEFAULT_NAN_BITS;
  } else if (is_zero_bits(bb)) {
    if (!fpscr_raise(m, FPSCR_ZX)) return false;
    r = (bb & SIGN_BIT) | EXPONENT_MASK;
  } else if (is_snan_bits(bb)) {
    if (!fpscr_raise(m, FPSCR_VXSNAN)) return false;
    r = bb | QUIET_BIT;
  } else if (is_infinity_bits(bb)) {
    clear_fr_fi(m);
    r = 0;
  } else if (is_nan_bits(bb)) {
    r = bb;
  } else {
    int64_t e = exponent_of(bb);
    uint64_t f = bb & FRACTION_MASK;
    if (e == 0) {
      const int p = 63 - std::countl_zero(f);
      f = (f << (52 - p)) & FRACTION_MASK;
      e = p - 51;
    }
    // ceil(x / 2) as floor((x + 1) / 2); the shift of a negative value floors.
    const int64_t exponent = 1023 - ((e - 1022 + 1) >> 1);
    const FrsqrteRow& row = frsqrte_table[((e & 1) << 4) | int64_t(f >> 48)];
    const int64_t mid = int64_t((f >> 37) & 0x7FF);
    r = (uint64_t(exponent) << 52) | (uint64_t(row.base + row.slope * mid) << 26);
  }
  *result = from_bits(r);
  fpscr_set_fprf(m, fprf_class_double(*result));
  return true;
}

bool fmadd_exact(Machine* m, double a, double c, double b, bool single, bool subtract, bool negate,
                 double* result) {
  const double b_used = subtract ? -b : b;
  double r;
  if (!single) {
    r = std::fma(a, c, b_used);
  } else {
    const double c_used = round_to_25_bits(c);
    r = std::fma(a, c_used, b_used);
    uint64_t rb = bits_of(r);
    if ((rb & 0x1FFFFFFF) == 0x10000000) {
      // Exactly halfway between two singles: nudge toward the exact sum so
      // that rounding to single below is one rounding of the exact result.
      const double t = b_used - r;
      const double u = r + t;
      const double q = (b_used - u) + std::fma(a, c_used, t);
      if (q != 0) {
        if ((0 < q) != !(r > 0)) {
          rb |= 1;
        } else {
          rb -= 1;
        }
        r = from_bits(rb);
      }
    }
    r = double(float(r));
  }

  if (std::isnan(r)) {
    clear_fr_fi(m);
    if (std::isnan(a) || std::isnan(b) || std::isnan(c)) {
      const double first = std::isnan(a) ? a : std::isnan(b) ? b : c;
      if ((is_snan(a) || is_snan(b) || is_snan(c)) && !fpscr_raise(m, FPSCR_VXSNAN)) return false;
      r = from_bits(bits_of(first) | QUIET_BIT);
    } else {
      const bool zero_times_infinity = (a == 0 && std::isinf(c)) || (c == 0 && std::isinf(a));
      if (!fpscr_raise(m, zero_times_infinity ? FPSCR_VXIMZ : FPSCR_VXISI)) return false;
      r = from_bits(DEFAULT_NAN_BITS);
    }
  } else {
    if (std::isinf(a) || std::isinf(b) || std::isinf(c)) clear_fr_fi(m);
    if (negate) r = -r;
  }
  *result = r;
  fpscr_set_fprf(m, single ? fprf_class_single(r) : fprf_class_double(r));
  return true;
}

namespace {

double round_by_mode(double b, uint32_t rn) {
  switch (rn) {
    case 1:
      return std::trunc(b);
    case 2:
      return std::ceil(b);
    case 3:
      return std::floor(b);
    default: {
      const double g = std::floor(b);
      const double d = b - g;
      if (d < 0.5) return g;
      if (d > 0.5) return g + 1;
      return std::fmod(g, 2.0) == 0 ? g : g + 1;
    }
  }
}

bool fctiw_invalid(Machine* m, uint32_t saturated, uint64_t* result) {
  if (!fpscr_raise(m, FPSCR_VXCVI)) return false;
  *result = FCTIW_HIGH | saturated;
  return true;
}

}  // namespace

bool exec_fctiw(Machine* m, double b, bool truncate, uint64_t* result) {
  const double v = truncate ? std::trunc(b) : round_by_mode(b, m->cpu.fpscr & FPSCR_RN);
  if (std::isnan(b)) {
    // VXSNAN does not end the operation; only the conversion's own VXCVI can.
    if (is_snan(b)) fpscr_raise(m, FPSCR_VXSNAN);
    return fctiw_invalid(m, 0x80000000, result);
  }
  if (v >= 2147483648.0) return fctiw_invalid(m, 0x7FFFFFFF, result);
  if (v < -2147483648.0) return fctiw_invalid(m, 0x80000000, result);

  const int32_t integer = int32_t(v);
  uint32_t& f = m->cpu.fpscr;
  clear_fr_fi(m);
  if (v != b) {
    if ((f & FPSCR_XX) == 0) f |= FPSCR_FX;
    f |= FPSCR_XX | FPSCR_FI;
    if (std::fabs(v) > std::fabs(b)) f |= FPSCR_FR;
    fpscr_update_summary(m);
  }
  const uint64_t high = integer == 0 && std::signbit(b) ? FCTIW_HIGH_NEGATIVE_ZERO : FCTIW_HIGH;
  *result = high | uint32_t(integer);
  return true;
}
