/* Scalar floating point: which slots each instruction writes, the single
 * rounding of the single forms, the fused multiply-add with its halfway
 * case, compares, selects and the FPSCR moves. Every value is worked out by
 * hand; the instructions are written out so the compiler cannot fold them. */
#include "verdict.h"

union Bits {
  double d;
  uint32_t w[2]; /* big-endian: w[0] is the high word */
};

static uint32_t hi(double d) {
  union Bits b;
  b.d = d;
  return b.w[0];
}
static uint32_t lo(double d) {
  union Bits b;
  b.d = d;
  return b.w[1];
}
static double from_words(uint32_t h, uint32_t l) {
  union Bits b;
  b.w[0] = h;
  b.w[1] = l;
  return b.d;
}
static void check_bits(const char* name, double v, uint32_t h, uint32_t l) {
  check(name, hi(v), h);
  check(name, lo(v), l);
}

/* ps1 of a register, through ps_merge11 (which rounds to single: callers
 * only look at ps1 values that are singles already). */
#define PS1(reg_value)                                                   \
  ({                                                                     \
    double s_;                                                           \
    __asm__ volatile("ps_merge11 %0,%1,%1" : "=f"(s_) : "f"(reg_value)); \
    s_;                                                                  \
  })

static uint32_t fpscr(void) {
  double f;
  __asm__ volatile("mffs %0" : "=f"(f));
  return lo(f);
}
static void set_fpscr(uint32_t v) {
  double f = from_words(0, v);
  __asm__ volatile("mtfsf 255,%0" : : "f"(f));
}

void selfcheck_fp_single_rounding(void) {
  set_fpscr(0);
  const double one = 1.0, tiny = from_words(0x3E100000u, 0); /* 2^-30 */
  double r = 2.0; /* ps1 = 2.0 too: the value lfs or a move leaves */
  __asm__ volatile("fmr %0,%0\n\tps_merge00 %0,%0,%0" : "+f"(r));
  __asm__ volatile("fadds %0,%1,%2" : "=f"(r) : "f"(one), "f"(tiny));
  check_bits("fadds 1 + 2^-30 rounds to 1.0", r, 0x3FF00000u, 0);
  check_bits("fadds writes ps1 too", PS1(r), 0x3FF00000u, 0);
  r = 2.0;
  __asm__ volatile("ps_merge00 %0,%0,%0\n\tfadd %0,%1,%2" : "+f"(r) : "f"(one), "f"(tiny));
  check_bits("fadd 1 + 2^-30 in double", r, 0x3FF00000u, 0x00400000u);
  check_bits("fadd leaves ps1", PS1(r), 0x40000000u, 0);
  const double zero = 0.0;
  __asm__ volatile("fdivs %0,%1,%2" : "=f"(r) : "f"(one), "f"(zero));
  check_bits("fdivs 1/0 is +inf", r, 0x7FF00000u, 0);
  check("fdivs 1/0 raises nothing", fpscr(), 0);
  /* frsp of a signalling NaN: quiet, the fraction cut to 23 bits. */
  const double snan = from_words(0x7FF40000u, 0);
  __asm__ volatile("frsp %0,%1" : "=f"(r) : "f"(snan));
  check_bits("frsp quiets a signalling NaN", r, 0x7FFC0000u, 0);
  check("frsp leaves VXSNAN clear", fpscr(), 0);
  /* fmuls does not cut frC: 1.5 x (1 + 2^-52) rounds to 1.5 in single. */
  __asm__ volatile("fmuls %0,%1,%2" : "=f"(r) : "f"(1.5), "f"(from_words(0x3FF00000u, 1)));
  check_bits("fmuls", r, 0x3FF80000u, 0);
}

void selfcheck_fp_multiply_add(void) {
  set_fpscr(0);
  double r = 0;
  const double one = 1.0, zero = 0.0;
  /* frC = 1 + 2^-24 + 2^-26 is cut to 1 + 2^-24, halfway, even: 1.0. */
  const double c = from_words(0x3FF00000u, 0x14000000u);
  __asm__ volatile("fmadds %0,%1,%2,%3" : "=f"(r) : "f"(one), "f"(c), "f"(zero));
  check_bits("fmadds halfway after the frC cut", r, 0x3FF00000u, 0);
  check_bits("fmadds writes ps1", PS1(r), 0x3FF00000u, 0);
  /* fmadd keeps the whole product: 1 + 2^-24 + 2^-26 exactly. */
  __asm__ volatile("fmadd %0,%1,%2,%3" : "=f"(r) : "f"(one), "f"(c), "f"(zero));
  check_bits("fmadd is fused in double", r, 0x3FF00000u, 0x14000000u);
  /* One rounding: (1 + 2^-27)^2 - 1 = 2^-26 + 2^-54 exactly. */
  const double e = from_words(0x3FF00000u, 0x02000000u);
  __asm__ volatile("fmsub %0,%1,%1,%2" : "=f"(r) : "f"(e), "f"(one));
  check_bits("fmsub rounds once", r, 0x3E500000u, 0x01000000u); /* 2^-26 (1 + 2^-28) */
  __asm__ volatile("fnmadds %0,%1,%1,%1" : "=f"(r) : "f"(one));
  check_bits("fnmadds 1*1+1", r, 0xC0000000u, 0);
  check("fnmadds sets FPRF negative normal", fpscr() & 0x1F000u, 0x08000u);
  /* inf x 0 + 1: the exact helper, default NaN and VXIMZ. */
  const double inf = from_words(0x7FF00000u, 0);
  set_fpscr(0);
  __asm__ volatile("fmadd %0,%1,%2,%3" : "=f"(r) : "f"(inf), "f"(zero), "f"(one));
  check_bits("fmadd inf*0+1 gives the default NaN", r, 0x7FF80000u, 0);
  check("fmadd inf*0+1 sets VXIMZ", (fpscr() & 0x00100000u) != 0, 1);
  /* With VE set the target keeps its value. */
  set_fpscr(0);
  __asm__ volatile("mtfsb1 24" ::: "memory");
  r = 5.0;
  __asm__ volatile("fmadd %0,%1,%2,%3" : "+f"(r) : "f"(inf), "f"(zero), "f"(one));
  check_bits("fmadd with VE leaves frD", r, 0x40140000u, 0);
  set_fpscr(0);
}

void selfcheck_fp_moves_and_compares(void) {
  set_fpscr(0);
  const double nan = from_words(0x7FF80000u, 0), one = 1.0, two = 2.0, mzero = from_words(0x80000000u, 0);
  uint32_t cr;
  __asm__ volatile("fcmpu 3,%1,%2\n\tmfcr %0" : "=r"(cr) : "f"(nan), "f"(one) : "cr3");
  check("fcmpu NaN writes UN alone", (cr >> 16) & 0xF, 1);
  __asm__ volatile("fcmpo 3,%1,%2\n\tmfcr %0" : "=r"(cr) : "f"(one), "f"(nan) : "cr3");
  check("fcmpo NaN writes UN alone", (cr >> 16) & 0xF, 1);
  check("compares leave the FPSCR", fpscr(), 0);
  __asm__ volatile("fcmpu 3,%1,%2\n\tmfcr %0" : "=r"(cr) : "f"(one), "f"(two) : "cr3");
  check("fcmpu LT", (cr >> 16) & 0xF, 8);
  __asm__ volatile("fcmpu 3,%1,%2\n\tmfcr %0" : "=r"(cr) : "f"(mzero), "f"(0.0) : "cr3");
  check("fcmpu -0 = +0", (cr >> 16) & 0xF, 2);
  double r;
  __asm__ volatile("fsel %0,%1,%2,%3" : "=f"(r) : "f"(mzero), "f"(one), "f"(two));
  check_bits("fsel -0.0 selects frC", r, 0x3FF00000u, 0);
  __asm__ volatile("fsel %0,%1,%2,%3" : "=f"(r) : "f"(nan), "f"(one), "f"(two));
  check_bits("fsel NaN selects frB", r, 0x40000000u, 0);
  __asm__ volatile("fneg %0,%1" : "=f"(r) : "f"(nan));
  check_bits("fneg flips a NaN's sign", r, 0xFFF80000u, 0);
  __asm__ volatile("fabs %0,%1" : "=f"(r) : "f"(mzero));
  check_bits("fabs", r, 0, 0);
  __asm__ volatile("fnabs %0,%1" : "=f"(r) : "f"(one));
  check_bits("fnabs", r, 0xBFF00000u, 0);
  /* mffs: 0xFFF80000 above the FPSCR; ps1 keeps its value. */
  set_fpscr(0x00000003u);
  r = 2.0;
  __asm__ volatile("ps_merge00 %0,%0,%0\n\tmffs %0" : "+f"(r));
  check_bits("mffs image", r, 0xFFF80000u, 3);
  check_bits("mffs leaves ps1", PS1(r), 0x40000000u, 0);
  set_fpscr(0);
  __asm__ volatile("mtfsb1 29" ::: "memory");
  check("mtfsb1 29 sets NI alone", fpscr(), 0x00000004u);
  set_fpscr(0x000000F8u);
  check("mtfsf round trip", fpscr(), 0x000000F8u);
  set_fpscr(0);
  /* fctiwz truncates; the image has 0xFFF80000 above the integer. */
  __asm__ volatile("fctiwz %0,%1" : "=f"(r) : "f"(-2.75));
  check_bits("fctiwz -2.75", r, 0xFFF80000u, 0xFFFFFFFEu);
  __asm__ volatile("fctiwz %0,%1" : "=f"(r) : "f"(2.75));
  check_bits("fctiwz 2.75", r, 0xFFF80000u, 2);
  __asm__ volatile("fres %0,%1" : "=f"(r) : "f"(two));
  check("fres 2 estimates 0.5", r > 0.499 && r < 0.501, 1);
  __asm__ volatile("frsqrte %0,%1" : "=f"(r) : "f"(4.0));
  check("frsqrte 4 estimates 0.5", r > 0.499 && r < 0.501, 1);
  set_fpscr(0);
}
