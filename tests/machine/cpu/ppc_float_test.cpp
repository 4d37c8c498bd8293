// Floating-point helpers: the fres and frsqrte estimates, fmadd_exact's
// special operands and single-precision rounding, fctiw rounding and
// saturation, and the FPSCR raise and summary rules. Expected values are the
// console's documented results or worked out by hand from the encodings.
#include "machine/cpu/ppc_float.h"

#include "tests/support/guest_memory_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using test_support::TestMachine;

double from_bits(uint64_t b) { return std::bit_cast<double>(b); }
uint64_t bits_of(double d) { return std::bit_cast<uint64_t>(d); }

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr uint64_t kQuietNan = 0x7FF8000000000123;
constexpr uint64_t kSignallingNan = 0x7FF0000000000456;

class PpcFloatTest : public ::testing::Test {
 protected:
  Machine* m() { return machine_.get(); }
  uint32_t& fpscr() { return machine_->cpu.fpscr; }
  TestMachine machine_{0x1000};
};

TEST_F(PpcFloatTest, FpscrRaise) {
  struct Case {
    uint32_t before;
    uint32_t bit;
    uint32_t after;
    bool goes_on;
  };
  const Case cases[] = {
      {0, FPSCR_ZX, FPSCR_FX | FPSCR_ZX, true},
      {FPSCR_ZX, FPSCR_ZX, FPSCR_ZX, true},  // FX only on a 0 -> 1 change
      {FPSCR_ZE, FPSCR_ZX, FPSCR_FX | FPSCR_FEX | FPSCR_ZX | FPSCR_ZE, false},
      {FPSCR_FR | FPSCR_FI | FPSCR_RN, FPSCR_VXSNAN, FPSCR_FX | FPSCR_VX | FPSCR_VXSNAN | FPSCR_RN, true},
      {FPSCR_VE, FPSCR_VXIMZ, FPSCR_FX | FPSCR_FEX | FPSCR_VX | FPSCR_VXIMZ | FPSCR_VE, false},
      {FPSCR_VE, FPSCR_VXCVI, FPSCR_FX | FPSCR_FEX | FPSCR_VX | FPSCR_VXCVI | FPSCR_VE, false},
      // An unrelated raise still recomputes the summaries.
      {FPSCR_VE | FPSCR_VXSOFT, FPSCR_ZX,
       FPSCR_FX | FPSCR_FEX | FPSCR_VX | FPSCR_VXSOFT | FPSCR_VE | FPSCR_ZX, true},
  };
  for (const Case& c : cases) {
    fpscr() = c.before;
    EXPECT_EQ(fpscr_raise(m(), c.bit), c.goes_on) << std::hex << c.before << " " << c.bit;
    EXPECT_EQ(fpscr(), c.after) << std::hex << c.before << " " << c.bit;
  }
}

TEST_F(PpcFloatTest, FpscrUpdateSummary) {
  struct Case {
    uint32_t before;
    uint32_t after;
  };
  const Case cases[] = {
      {FPSCR_VXSOFT | FPSCR_VE, FPSCR_VXSOFT | FPSCR_VE | FPSCR_VX | FPSCR_FEX},
      {FPSCR_VX | FPSCR_FEX, 0},  // stale summaries go
      {FPSCR_OX | FPSCR_OE, FPSCR_OX | FPSCR_OE | FPSCR_FEX},
      {FPSCR_UX | FPSCR_UE, FPSCR_UX | FPSCR_UE | FPSCR_FEX},
      {FPSCR_XX | FPSCR_XE, FPSCR_XX | FPSCR_XE | FPSCR_FEX},
      {FPSCR_ZX | FPSCR_ZE, FPSCR_ZX | FPSCR_ZE | FPSCR_FEX},
      {FPSCR_FX | FPSCR_ZX | FPSCR_OE, FPSCR_FX | FPSCR_ZX | FPSCR_OE},  // FX is left alone
  };
  for (const Case& c : cases) {
    fpscr() = c.before;
    fpscr_update_summary(m());
    EXPECT_EQ(fpscr(), c.after) << std::hex << c.before;
  }
}

TEST_F(PpcFloatTest, FprfClasses) {
  struct Case {
    double x;
    uint32_t as_double;
    uint32_t as_single;
  };
  const Case cases[] = {
      {1.0, FPRF_POS_NORMAL, FPRF_POS_NORMAL},
      {-1.0, FPRF_NEG_NORMAL, FPRF_NEG_NORMAL},
      {0.0, FPRF_POS_ZERO, FPRF_POS_ZERO},
      {-0.0, FPRF_NEG_ZERO, FPRF_NEG_ZERO},
      {1e-40, FPRF_POS_NORMAL, FPRF_POS_DENORMAL},
      {-1e-40, FPRF_NEG_NORMAL, FPRF_NEG_DENORMAL},
      {from_bits(1), FPRF_POS_DENORMAL, FPRF_POS_ZERO},
      {1e300, FPRF_POS_NORMAL, FPRF_POS_INFINITY},
      {-kInf, FPRF_NEG_INFINITY, FPRF_NEG_INFINITY},
      {from_bits(0xFFF8000000000000), FPRF_NAN, FPRF_NAN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fprf_class_double(c.x), c.as_double) << c.x;
    EXPECT_EQ(fprf_class_single(c.x), c.as_single) << c.x;
  }
}

TEST_F(PpcFloatTest, FresEstimates) {
  struct Case {
    double b;
    double expected;
  };
  const Case cases[] = {
      {1.0, 0.9998779296875},
      {2.0, 0.49993896484375},
      {0.5, 1.999755859375},
      {3.0, 0.33331298828125},
      {-3.0, -0.33331298828125},
      // Fraction bit 37 set: row 0, m = 1, v = 0x7FF800 - ((0x3E1 + 1) >> 1).
      {1.0 + 0x1p-15, 1.0 - 2545.0 / 16777216.0},
      // Fraction bit 46 set: row 0, m = 512, v = 0x7FF800 - 254208.
      {1.0 + 0x1p-6, 0.9847259521484375},
      {1e-40, 3.4028234663852886e38},  // too small: the largest single
      {-1e-40, -3.4028234663852886e38},
      {-1e300, -0.0},  // too large: zero
      {kInf, 0.0},
      {-kInf, -0.0},
  };
  for (const Case& c : cases) {
    fpscr() = FPSCR_FR | FPSCR_FI;
    double r = 123.0;
    ASSERT_TRUE(exec_fres(m(), c.b, &r)) << c.b;
    EXPECT_EQ(bits_of(r), bits_of(c.expected)) << c.b << " gave " << r;
    EXPECT_EQ(fpscr() & FPSCR_FPRF, fprf_class_single(c.expected)) << c.b;
    EXPECT_EQ(fpscr() & ~(FPSCR_FPRF | FPSCR_FR | FPSCR_FI), 0u) << c.b;  // no exception bit
    if (std::isinf(c.b)) {
      EXPECT_EQ(fpscr() & (FPSCR_FR | FPSCR_FI), 0u);
    }
  }
}

TEST_F(PpcFloatTest, FresOfZeroAndNans) {
  double r = 7.0;
  ASSERT_TRUE(exec_fres(m(), 0.0, &r));
  EXPECT_EQ(r, kInf);
  EXPECT_EQ(fpscr(), FPSCR_FX | FPSCR_ZX | FPRF_POS_INFINITY);

  fpscr() = FPSCR_ZE;
  r = 7.0;
  EXPECT_FALSE(exec_fres(m(), -0.0, &r));
  EXPECT_EQ(r, 7.0);
  EXPECT_EQ(fpscr(), FPSCR_FX | FPSCR_FEX | FPSCR_ZX | FPSCR_ZE);

  fpscr() = 0;
  ASSERT_TRUE(exec_fres(m(), from_bits(kSignallingNan), &r));
  EXPECT_EQ(bits_of(r), kSignallingNan | 0x0008000000000000);
  EXPECT_EQ(fpscr(), FPSCR_FX | FPSCR_VX | FPSCR_VXSNAN | FPRF_NAN);

  fpscr() = FPSCR_VE;
  r = 7.0;
  EXPECT_FALSE(exec_fres(m(), from_bits(kSignallingNan), &r));
  EXPECT_EQ(r, 7.0);

  fpscr() = 0;
  ASSERT_TRUE(exec_fres(m(), from_bits(kQuietNan), &r));
  EXPECT_EQ(bits_of(r), kQuietNan);
  EXPECT_EQ(fpscr(), FPRF_NAN);
}

TEST_F(PpcFloatTest, FrsqrteEstimates) {
  struct Case {
    double b;
    double expected;
  };
  const Case cases[] = {
      {1.0, 0.99981689453125},
      {2.0, 0.7069854736328125},
      {0.5, 1.413970947265625},
      {3.0, 0.577301025390625},
      // Odd exponent, fraction bit 37 set: row 16, m = 1, 0x3FFA000 - 1956.
      {1.0 + 0x1p-15, 0.5 + 67082332.0 / 134217728.0},
      {kInf, 0.0},
      // The smallest denormal normalises to exponent -51 (odd): row 16, no
      // interpolation, result exponent 1023 + 536.
      {from_bits(1), from_bits((uint64_t(1559) << 52) | (uint64_t(0x3FFA000) << 26))},
  };
  for (const Case& c : cases) {
    fpscr() = 0;
    double r = 123.0;
    ASSERT_TRUE(exec_frsqrte(m(), c.b, &r)) << c.b;
    EXPECT_EQ(bits_of(r), bits_of(c.expected)) << c.b << " gave " << r;
    EXPECT_EQ(fpscr(), fprf_class_double(c.expected)) << c.b;
  }
  double r = 0;
  ASSERT_TRUE(exec_frsqrte(m(), from_bits(1), &r));
  EXPECT_NEAR(r / 4.498e161, 1.0, 1e-3);
}

TEST_F(PpcFloatTest, FrsqrteSpecialOperands) {
  struct Case {
    double b;
    uint32_t fpscr_before;
    bool goes_on;
    uint64_t result;
    uint32_t fpscr_after;
  };
  const uint32_t vxsqrt = FPSCR_FX | FPSCR_VX | FPSCR_VXSQRT;
  const Case cases[] = {
      {-1.0, 0, true, DEFAULT_NAN_BITS, vxsqrt | FPRF_NAN},
      {-kInf, 0, true, DEFAULT_NAN_BITS, vxsqrt | FPRF_NAN},
      {-from_bits(1), 0, true, DEFAULT_NAN_BITS, vxsqrt | FPRF_NAN},
      {-1.0, FPSCR_VE, false, 0, vxsqrt | FPSCR_FEX | FPSCR_VE},
      {-0.0, 0, true, bits_of(-kInf), FPSCR_FX | FPSCR_ZX | FPRF_NEG_INFINITY},
      {0.0, FPSCR_ZE, false, 0, FPSCR_FX | FPSCR_FEX | FPSCR_ZX | FPSCR_ZE},
      {kInf, FPSCR_FR | FPSCR_FI, true, 0, FPRF_POS_ZERO},
      {from_bits(kSignallingNan | 0x8000000000000000), 0, true, kSignallingNan | 0x8008000000000000,
       FPSCR_FX | FPSCR_VX | FPSCR_VXSNAN | FPRF_NAN},  // a negative NaN is not "negative"
      {from_bits(kQuietNan), 0, true, kQuietNan, FPRF_NAN},
  };
  for (const Case& c : cases) {
    fpscr() = c.fpscr_before;
    double r = from_bits(0x1234);
    EXPECT_EQ(exec_frsqrte(m(), c.b, &r), c.goes_on) << c.b;
    EXPECT_EQ(bits_of(r), c.goes_on ? c.result : 0x1234u) << c.b;
    EXPECT_EQ(fpscr(), c.fpscr_after) << std::hex << bits_of(c.b);
  }
}

TEST_F(PpcFloatTest, FctiwRoundsAndSaturates) {
  struct Case {
    uint32_t rn;
    bool truncate;
    double b;
    uint32_t high;
    uint32_t low;
    uint32_t flags;  // of FX FR FI XX VX VXCVI
  };
  const uint32_t inexact = FPSCR_FX | FPSCR_XX | FPSCR_FI;
  const uint32_t invalid = FPSCR_FX | FPSCR_VX | FPSCR_VXCVI;
  const Case cases[] = {
      {0, false, 2.5, 0xFFF80000, 2, inexact},  // tie to even, down
      {0, false, 3.5, 0xFFF80000, 4, inexact | FPSCR_FR},
      {0, false, 0.5, 0xFFF80000, 0, inexact},
      {0, false, -0.4, 0xFFF80001, 0, inexact},  // a negative value rounded to 0
      {0, false, -0.0, 0xFFF80001, 0, 0},
      {0, false, 5.0, 0xFFF80000, 5, 0},
      {0, false, -2.7, 0xFFF80000, 0xFFFFFFFD, inexact | FPSCR_FR},
      {3, false, -2.7, 0xFFF80000, 0xFFFFFFFD, inexact | FPSCR_FR},
      {1, false, -2.7, 0xFFF80000, 0xFFFFFFFE, inexact},
      {2, false, -2.7, 0xFFF80000, 0xFFFFFFFE, inexact},
      {0, true, -2.7, 0xFFF80000, 0xFFFFFFFE, inexact},
      {3, true, 2.7, 0xFFF80000, 2, inexact},  // truncate ignores RN
      {2, false, 0.1, 0xFFF80000, 1, inexact | FPSCR_FR},
      {1, false, -0.5, 0xFFF80001, 0, inexact},
      {0, false, -2147483648.0, 0xFFF80000, 0x80000000, 0},
      {0, false, -2147483648.5, 0xFFF80000, 0x80000000, inexact},  // the tie rounds to the even -2^31
      {0, false, 2147483647.5, 0xFFF80000, 0x7FFFFFFF, invalid},   // the tie rounds up to 2^31
      {1, false, 2147483647.5, 0xFFF80000, 0x7FFFFFFF, inexact},
      {0, false, 3e9, 0xFFF80000, 0x7FFFFFFF, invalid},
      {0, false, -3e9, 0xFFF80000, 0x80000000, invalid},
      {0, false, kInf, 0xFFF80000, 0x7FFFFFFF, invalid},
      {0, false, -kInf, 0xFFF80000, 0x80000000, invalid},
      {0, false, from_bits(kQuietNan), 0xFFF80000, 0x80000000, invalid},
      {0, false, from_bits(kSignallingNan), 0xFFF80000, 0x80000000, invalid | FPSCR_VXSNAN},
  };
  for (const Case& c : cases) {
    fpscr() = c.rn | FPRF_NEG_NORMAL;
    uint64_t r = 0;
    ASSERT_TRUE(exec_fctiw(m(), c.b, c.truncate, &r)) << c.b;
    SCOPED_TRACE(testing::Message() << "RN " << c.rn << (c.truncate ? " truncate " : " ") << c.b);
    EXPECT_EQ(r, (uint64_t(c.high) << 32) | c.low);
    EXPECT_EQ(fpscr(), c.rn | FPRF_NEG_NORMAL | c.flags);  // FPRF is left alone
  }
}

TEST_F(PpcFloatTest, FctiwFlagDetails) {
  uint64_t r = 0;
  // FX only when XX goes from 0 to 1.
  fpscr() = FPSCR_XX;
  ASSERT_TRUE(exec_fctiw(m(), 2.5, false, &r));
  EXPECT_EQ(fpscr(), FPSCR_XX | FPSCR_FI);
  // An exact conversion clears FR and FI left by an earlier one.
  fpscr() = FPSCR_FR | FPSCR_FI;
  ASSERT_TRUE(exec_fctiw(m(), 4.0, false, &r));
  EXPECT_EQ(fpscr(), 0u);
  // Inexact never suppresses, even with XE: FEX is just summarised.
  fpscr() = FPSCR_XE;
  ASSERT_TRUE(exec_fctiw(m(), 2.5, false, &r));
  EXPECT_EQ(fpscr(), FPSCR_XE | FPSCR_FX | FPSCR_FEX | FPSCR_XX | FPSCR_FI);
  // VE suppresses an invalid conversion.
  fpscr() = FPSCR_VE;
  r = 99;
  EXPECT_FALSE(exec_fctiw(m(), 3e9, false, &r));
  EXPECT_EQ(r, 99u);
  EXPECT_EQ(fpscr(), FPSCR_VE | FPSCR_FX | FPSCR_FEX | FPSCR_VX | FPSCR_VXCVI);
  // A signalling NaN raises VXSNAN and goes on to the conversion's VXCVI.
  fpscr() = FPSCR_VE;
  EXPECT_FALSE(exec_fctiw(m(), from_bits(kSignallingNan), false, &r));
  EXPECT_EQ(fpscr(), FPSCR_VE | FPSCR_FX | FPSCR_FEX | FPSCR_VX | FPSCR_VXSNAN | FPSCR_VXCVI);
}

TEST_F(PpcFloatTest, FmaddExact) {
  struct Case {
    double a, c, b;
    bool single, subtract, negate;
    uint32_t fpscr_before;
    bool goes_on;
    uint64_t result;
    uint32_t fpscr_after;
  };
  const uint64_t one = bits_of(1.0);
  const double nan_q = from_bits(kQuietNan);
  const double nan_s = from_bits(kSignallingNan);
  const uint32_t vximz = FPSCR_FX | FPSCR_VX | FPSCR_VXIMZ;
  const uint32_t vxisi = FPSCR_FX | FPSCR_VX | FPSCR_VXISI;
  const uint32_t vxsnan = FPSCR_FX | FPSCR_VX | FPSCR_VXSNAN;
  const Case cases[] = {
      // Invalid operations give the default NaN, also when negated.
      {kInf, 0.0, 1.0, false, false, false, 0, true, DEFAULT_NAN_BITS, vximz | FPRF_NAN},
      {kInf, 0.0, 1.0, false, false, true, 0, true, DEFAULT_NAN_BITS, vximz | FPRF_NAN},
      {0.0, -kInf, 1.0, true, false, false, 0, true, DEFAULT_NAN_BITS, vximz | FPRF_NAN},
      {kInf, 1.0, -kInf, false, false, false, 0, true, DEFAULT_NAN_BITS, vxisi | FPRF_NAN},
      {kInf, 1.0, kInf, false, true, false, 0, true, DEFAULT_NAN_BITS, vxisi | FPRF_NAN},
      {kInf, 0.0, 1.0, false, false, false, FPSCR_VE, false, 0, vximz | FPSCR_FEX | FPSCR_VE},
      // NaN operands: the first of a, b, c, made quiet; VXSNAN for any signalling one.
      {nan_q, 1.0, nan_s, false, false, false, 0, true, kQuietNan, vxsnan | FPRF_NAN},
      {1.0, nan_q, nan_s, false, false, false, 0, true, kSignallingNan | 0x0008000000000000,
       vxsnan | FPRF_NAN},
      {1.0, nan_q, 1.0, true, false, true, FPSCR_FR | FPSCR_FI, true, kQuietNan, FPRF_NAN},
      {1.0, 1.0, from_bits(0xFFF8000000000001), false, true, true, 0, true, 0xFFF8000000000001, FPRF_NAN},
      {nan_s, 1.0, 1.0, false, false, false, FPSCR_VE, false, 0, vxsnan | FPSCR_FEX | FPSCR_VE},
      // An all-ones NaN in frC stays a NaN in the single form.
      {1.0, from_bits(0x7FFFFFFFFFFFFFFF), 1.0, true, false, false, 0, true, 0x7FFFFFFFFFFFFFFF, FPRF_NAN},
      {1.0, from_bits(0xFFFFFFFFFFFFFFFF), 1.0, true, false, false, 0, true, 0xFFFFFFFFFFFFFFFF, FPRF_NAN},
      // Infinite operands clear FR and FI.
      {kInf, 1.0, 1.0, false, false, false, FPSCR_FR | FPSCR_FI, true, bits_of(kInf), FPRF_POS_INFINITY},
      {kInf, 1.0, 1.0, true, false, true, FPSCR_FR | FPSCR_FI, true, bits_of(-kInf), FPRF_NEG_INFINITY},
      // The double form rounds once: (1 + 2^-30)^2 - 1 keeps its 2^-60.
      {1.0 + 0x1p-30, 1.0 + 0x1p-30, -1.0, false, false, false, 0, true, bits_of(0x1p-29 + 0x1p-60),
       FPRF_POS_NORMAL},
      // The single form cuts frC to 25 bits first: 1 + 2^-24 + 2^-26 becomes
      // 1 + 2^-24, a tie that rounds to even 1.0 (the exact product would
      // round to 1 + 2^-23).
      {1.0, 1.0 + 0x1p-24 + 0x1p-26, 0.0, true, false, false, 0, true, one, FPRF_POS_NORMAL},
      // 1 + 2^-30 is cut to 1.0 (round bit clear), so 1 x c + 2^-24 is the
      // tie 1 + 2^-24 and rounds to even; the uncut c would round up.
      {1.0, 1.0 + 0x1p-30, 0x1p-24, true, false, false, 0, true, one, FPRF_POS_NORMAL},
      // A double sum that lands on a tie between singles is moved toward the
      // exact sum before rounding (2^-70 is lost in the double sum).
      {1.0, 1.0, 0x1p-24 + 0x1p-70, true, false, false, 0, true, bits_of(1.0 + 0x1p-23), FPRF_POS_NORMAL},
      {1.0, 1.0, 0x1p-24 - 0x1p-70, true, false, false, 0, true, one, FPRF_POS_NORMAL},
      {-1.0, 1.0, -0x1p-24 - 0x1p-70, true, false, false, 0, true, bits_of(-1.0 - 0x1p-23), FPRF_NEG_NORMAL},
      // fnmadds 1 x 1 + 1.
      {1.0, 1.0, 1.0, true, false, true, 0, true, bits_of(-2.0), FPRF_NEG_NORMAL},
      // fmsub: a x c - b.
      {2.0, 3.0, 1.0, false, true, false, 0, true, bits_of(5.0), FPRF_POS_NORMAL},
      // The class is taken in the precision of the form.
      {1e-40, 1.0, 0.0, false, false, false, 0, true, bits_of(1e-40), FPRF_POS_NORMAL},
      {1e-40, 1.0, 0.0, true, false, false, 0, true, bits_of(double(float(1e-40))), FPRF_POS_DENORMAL},
  };
  for (const Case& c : cases) {
    fpscr() = c.fpscr_before;
    double r = from_bits(0x1234);
    SCOPED_TRACE(testing::Message() << c.a << " x " << c.c << " + " << c.b << (c.single ? " single" : "")
                                    << (c.subtract ? " subtract" : "") << (c.negate ? " negate" : ""));
    EXPECT_EQ(fmadd_exact(m(), c.a, c.c, c.b, c.single, c.subtract, c.negate, &r), c.goes_on);
    EXPECT_EQ(bits_of(r), c.goes_on ? c.result : 0x1234u) << r;
    EXPECT_EQ(fpscr(), c.fpscr_after);
  }
}

}  // namespace
