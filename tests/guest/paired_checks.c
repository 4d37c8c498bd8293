/* Paired singles and the quantized loads and stores: operands rounded to
 * single, the unfused ps_madd, the slot rules of merge, sum and the scalar
 * forms, and the conversion tables of psq_l and psq_st with their
 * saturation. Values worked out by hand. */
#include "verdict.h"

union Bits {
  double d;
  uint32_t w[2];
};

static uint32_t hi(double d) {
  union Bits b;
  b.d = d;
  return b.w[0];
}
static double from_words(uint32_t h, uint32_t l) {
  union Bits b;
  b.w[0] = h;
  b.w[1] = l;
  return b.d;
}

#define PAIR(v0, v1)                                                       \
  ({                                                                       \
    double p_;                                                             \
    __asm__ volatile("ps_merge00 %0,%1,%2" : "=f"(p_) : "f"(v0), "f"(v1)); \
    p_;                                                                    \
  })
#define SLOT1(v)                                                 \
  ({                                                             \
    double s_;                                                   \
    __asm__ volatile("ps_merge11 %0,%1,%1" : "=f"(s_) : "f"(v)); \
    s_;                                                          \
  })
#define PS3(insn, a, b, c)                                                     \
  ({                                                                           \
    double r_;                                                                 \
    __asm__ volatile(insn " %0,%1,%2,%3" : "=f"(r_) : "f"(a), "f"(b), "f"(c)); \
    r_;                                                                        \
  })
#define PS2(insn, a, b)                                             \
  ({                                                                \
    double r_;                                                      \
    __asm__ volatile(insn " %0,%1,%2" : "=f"(r_) : "f"(a), "f"(b)); \
    r_;                                                             \
  })

static void check_pair(const char* name, double r, double e0, double e1) {
  check(name, hi(r), hi(e0));
  check(name, hi(SLOT1(r)), hi(e1));
}

static void enable_paired_singles(void) { __asm__ volatile("mtspr 920,%0" : : "r"(0xA0000000u)); }
static void set_gqr1(uint32_t g) { __asm__ volatile("mtspr 913,%0" : : "r"(g)); }

void selfcheck_paired_arithmetic(void) {
  enable_paired_singles();
  const double a = PAIR(1.0, 2.0), b = PAIR(3.0, 4.0), c = PAIR(5.0, 6.0);
  check_pair("ps_add", PS2("ps_add", a, b), 4.0, 6.0);
  check_pair("ps_sub", PS2("ps_sub", a, b), -2.0, -2.0);
  check_pair("ps_mul", PS2("ps_mul", a, c), 5.0, 12.0);
  check_pair("ps_muls0", PS2("ps_muls0", a, c), 5.0, 10.0);
  check_pair("ps_muls1", PS2("ps_muls1", a, c), 6.0, 12.0);
  check_pair("ps_madd", PS3("ps_madd", a, c, b), 8.0, 16.0);
  check_pair("ps_madds0", PS3("ps_madds0", a, c, b), 8.0, 14.0);
  check_pair("ps_madds1", PS3("ps_madds1", a, c, b), 9.0, 16.0);
  check_pair("ps_msub", PS3("ps_msub", a, c, b), 2.0, 8.0);
  check_pair("ps_nmadd", PS3("ps_nmadd", a, c, b), -8.0, -16.0);
  check_pair("ps_nmsub", PS3("ps_nmsub", a, c, b), -2.0, -8.0);
  check_pair("ps_sum0", PS3("ps_sum0", a, c, b), 5.0, 6.0);
  check_pair("ps_sum1", PS3("ps_sum1", a, c, b), 5.0, 5.0);
  check_pair("ps_merge01", PS2("ps_merge01", a, b), 1.0, 4.0);
  check_pair("ps_merge11", PS2("ps_merge11", a, b), 2.0, 4.0);
  double r;
  __asm__ volatile("ps_neg %0,%1" : "=f"(r) : "f"(a));
  check_pair("ps_neg", r, -1.0, -2.0);
  const double s = PAIR(-1.0, 0.0);
  check_pair("ps_sel: -1 picks frB, +0 picks frC", PS3("ps_sel", s, c, b), 3.0, 6.0);
  /* ps_merge10 of a register with itself swaps its slots. */
  /* (A register copy moves ps0 alone, so the pair is made in place.) */
  __asm__ volatile("ps_merge00 %0,%1,%2\n\tps_merge10 %0,%0,%0" : "=&f"(r) : "f"(1.0), "f"(2.0));
  check_pair("ps_merge10 swaps", r, 2.0, 1.0);
}

void selfcheck_paired_rounding(void) {
  enable_paired_singles();
  /* a = c = 1 + 2^-12: the product 1 + 2^-11 + 2^-24 rounds to single
   * (even: 1 + 2^-11) before -1 is added, so the result is 2^-11. */
  const double x = from_words(0x3FF00100u, 0), m1 = -1.0;
  const double a = PAIR(x, x), b = PAIR(m1, m1);
  check_pair("ps_madd is not fused", PS3("ps_madd", a, a, b), from_words(0x3F400000u, 0),
             from_words(0x3F400000u, 0));
  /* Operands are rounded to single first: 1 + 2^-30 counts as 1.0. */
  const double y = from_words(0x3FF00000u, 0x00400000u), zero = 0.0;
  const double p = PAIR(y, y), z = PAIR(zero, zero);
  check_pair("ps_add rounds its operands", PS2("ps_add", p, z), 1.0, 1.0);
  /* ps_merge rounds the copied slots. */
  check_pair("ps_merge00 rounds", PS2("ps_merge00", p, p), 1.0, 1.0);
  uint32_t cr;
  const double nan = from_words(0x7FF80000u, 0), one = 1.0;
  const double n = PAIR(nan, one), o = PAIR(one, one);
  __asm__ volatile("ps_cmpu0 2,%1,%2\n\tmfcr %0" : "=r"(cr) : "f"(n), "f"(o) : "cr2");
  check("ps_cmpu0 NaN is unordered", (cr >> 20) & 0xF, 1);
  __asm__ volatile("ps_cmpo1 2,%1,%2\n\tmfcr %0" : "=r"(cr) : "f"(n), "f"(o) : "cr2");
  check("ps_cmpo1 compares ps1", (cr >> 20) & 0xF, 2);
}

static volatile uint8_t qbuf[32] __attribute__((aligned(32)));

void selfcheck_quantized_loads(void) {
  enable_paired_singles();
  volatile uint32_t* words = (volatile uint32_t*)qbuf;
  words[1] = 0x3F800000u;
  words[2] = 0x40000000u;
  double r;
  set_gqr1(0);
  __asm__ volatile("psq_l %0,4(%1),0,1" : "=f"(r) : "b"(qbuf) : "memory");
  check_pair("psq_l floats at an address ending in 4", r, 1.0, 2.0);
  struct {
    uint32_t gqr; /* load type and scale */
    uint8_t bytes[4];
    uint32_t w;
    double e0, e1;
  } rows[] = {
      {0x08070000u, {0xFF, 0x00, 0x01, 0x00}, 0, -1.0, 1.0},    /* s16, scale 8: 0xFF00 is -1 */
      {0x08070000u, {0xFF, 0x00, 0x7F, 0xFF}, 1, -1.0, 1.0},    /* W: ps1 is 1.0 */
      {0x00040000u, {0xFF, 0x01, 0, 0}, 0, 255.0, 1.0},         /* u8 */
      {0x00060000u, {0xFF, 0x80, 0, 0}, 0, -1.0, -128.0},       /* s8 */
      {0x01050000u, {0x00, 0x03, 0xFF, 0xFF}, 0, 1.5, 32767.5}, /* u16, scale 1 */
      {0x3F040000u, {0x03, 0x80, 0, 0}, 0, 6.0, 256.0},         /* u8, scale -1 */
  };
  for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    for (int k = 0; k < 4; ++k) qbuf[8 + k] = rows[i].bytes[k];
    set_gqr1(rows[i].gqr);
    if (rows[i].w) {
      __asm__ volatile("psq_l %0,8(%1),1,1" : "=f"(r) : "b"(qbuf) : "memory");
    } else {
      __asm__ volatile("psq_l %0,8(%1),0,1" : "=f"(r) : "b"(qbuf) : "memory");
    }
    check_pair("psq_l conversion row", r, rows[i].e0, rows[i].e1);
  }
  /* psq_lu writes the address back. */
  words[1] = 0x3F800000u;
  words[2] = 0x40000000u;
  set_gqr1(0);
  uint32_t base = (uint32_t)qbuf;
  __asm__ volatile("psq_lu %0,4(%1),0,1" : "=f"(r), "+b"(base) : : "memory");
  check("psq_lu updates rA", base, (uint32_t)qbuf + 4);
  check_pair("psq_lu value", r, 1.0, 2.0);
}

void selfcheck_quantized_stores(void) {
  enable_paired_singles();
  const double nan = from_words(0x7FF80000u, 0), inf = from_words(0x7FF00000u, 0);
  struct {
    uint32_t gqr; /* store type and scale */
    double v;
    uint32_t expected;
  } rows[] = {
      {0x0005, 70000.5, 0xFFFF},  {0x0005, -1.0, 0},      {0x0005, nan, 0xFFFF},     {0x0006, -200.0, 0x80},
      {0x0004, 2.9, 2},           {0x0007, -2.9, 0xFFFE}, {0x0207, 1.75, 7},         {0x3F04, 9.0, 4},
      {0x0006, inf, 0x7F},        {0x0006, -inf, 0x80},   {0x0007, 32767.9, 0x7FFF}, {0x0004, -0.5, 0},
      {0x0007, -32768.5, 0x8000},
  };
  for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    for (int k = 0; k < 8; ++k) qbuf[k] = 0xEE;
    set_gqr1(rows[i].gqr);
    const double pair = PAIR(rows[i].v, 1.0);
    __asm__ volatile("psq_st %0,0(%1),0,1" : : "f"(pair), "b"(qbuf) : "memory");
    const uint32_t size = (rows[i].gqr & 1) ? 2 : 1;
    const uint32_t got = size == 2 ? (uint32_t)qbuf[0] << 8 | qbuf[1] : qbuf[0];
    check("psq_st saturation row", got, rows[i].expected);
    const uint32_t second = size == 2 ? (uint32_t)qbuf[2] << 8 | qbuf[3] : qbuf[1];
    check("psq_st second element 1.0", second,
          (rows[i].gqr & 0x3F00) == 0x0200   ? 4u
          : (rows[i].gqr & 0x3F00) == 0x3F00 ? 0u
                                             : 1u);
  }
  /* W: only the first element is written. */
  for (int k = 0; k < 8; ++k) qbuf[k] = 0xEE;
  set_gqr1(0x0004);
  const double pair = PAIR(3.0, 4.0);
  __asm__ volatile("psq_st %0,0(%1),1,1" : : "f"(pair), "b"(qbuf) : "memory");
  check("psq_st W first element", qbuf[0], 3);
  check("psq_st W leaves the second", qbuf[1], 0xEE);
  /* Floats: a single denormal (negative here) stores +0.0. */
  volatile uint32_t* words = (volatile uint32_t*)qbuf;
  set_gqr1(0);
  const double denormal = PAIR(from_words(0xB7400000u, 0) /* -2^-139 */, 1.0);
  __asm__ volatile("psq_st %0,0(%1),0,1" : : "f"(denormal), "b"(qbuf) : "memory");
  check("psq_st single denormal stores +0", words[0], 0);
  check("psq_st float second", words[1], 0x3F800000u);
  /* psq_stu writes the address back. */
  uint32_t base = (uint32_t)qbuf + 16;
  const double two = PAIR(2.0, 2.0);
  __asm__ volatile("psq_stu %1,-8(%0),0,1" : "+b"(base) : "f"(two) : "memory");
  check("psq_stu updates rA", base, (uint32_t)qbuf + 8);
  check("psq_stu value", words[2], 0x40000000u);
}

static volatile uint8_t loop_in[8] __attribute__((aligned(8))) = {1, 2, 3, 4, 100, 200, 0, 7};
static volatile uint8_t loop_out[8] __attribute__((aligned(8)));
static volatile uint32_t loop_words_in[4]
    __attribute__((aligned(8))) = {0x3FC00000u, 0x7F800001u, 0xFF800000u, 0x00000001u};
static volatile uint32_t loop_words_out[4] __attribute__((aligned(8)));
static volatile float loop_sum_in[8]
    __attribute__((aligned(8))) = {0.5f, 1.5f, 0.25f, 2.0f, 4.0f, -0.5f, 0.125f, 8.0f};

/* Loops of one block, the shape whose registers stay in host locals: the
 * update forms advance rA at every turn, whether an access takes the direct
 * path or not (bytes never do). */
void selfcheck_quantized_loops(void) {
  enable_paired_singles();
  set_gqr1(0x00040004u); /* u8 both ways, scale 0 */
  uint32_t p = (uint32_t)loop_in - 2, q = (uint32_t)loop_out - 2;
  const double two = PAIR(2.0, 2.0), one = PAIR(1.0, 1.0);
  __asm__ volatile(
      "mtctr %2\n"
      "1:\tpsq_lu 1,2(%0),0,1\n\t"
      "ps_madds0 1,1,%3,%4\n\t"
      "psq_stu 1,2(%1),0,1\n\t"
      "bdnz 1b"
      : "+b"(p), "+b"(q)
      : "r"(4u), "f"(two), "f"(one)
      : "fr1", "ctr", "memory");
  check("psq_lu loop advances rA", p, (uint32_t)loop_in + 6);
  check("psq_stu loop advances rA", q, (uint32_t)loop_out + 6);
  static const uint8_t expected[8] = {3, 5, 7, 9, 201, 255, 1, 15};
  for (int k = 0; k < 8; ++k) check("u8 loop element", loop_out[k], expected[k]);
  /* Floats copied unchanged: a signalling NaN comes out quiet and a single
   * denormal stores +0. */
  set_gqr1(0);
  uint32_t r = (uint32_t)loop_words_in - 8, s = (uint32_t)loop_words_out - 8;
  __asm__ volatile(
      "mtctr %2\n"
      "1:\tpsq_lu 1,8(%0),0,1\n\t"
      "psq_stu 1,8(%1),0,1\n\t"
      "bdnz 1b"
      : "+b"(r), "+b"(s)
      : "r"(2u)
      : "fr1", "ctr", "memory");
  check("float loop advances rA", s, (uint32_t)loop_words_out + 8);
  static const uint32_t copied[4] = {0x3FC00000u, 0x7FC00001u, 0xFF800000u, 0};
  for (int k = 0; k < 4; ++k) check("float loop element", loop_words_out[k], copied[k]);
  /* A sum carried round the loop in a register and a factor only read (1 +
   * 2^-50, 1.0 once rounded to single): the sum's slots after the loop, and
   * the factor's register left as it was. */
  uint32_t t = (uint32_t)loop_sum_in - 8;
  double sum = PAIR(1.0, -1.0), slot1, kept;
  const double factor = from_words(0x3FF00000u, 0x00000004u);
  __asm__ volatile(
      "mtctr %4\n"
      "1:\tpsq_lu 2,8(%1),0,1\n\t"
      "ps_madds0 %0,2,%5,%0\n\t"
      "bdnz 1b\n\t"
      "ps_merge11 %2,%0,%0\n\t"
      "fmr %3,%5"
      : "+f"(sum), "+b"(t), "=&f"(slot1), "=&f"(kept)
      : "r"(4u), "f"(factor)
      : "fr2", "ctr", "memory");
  check("sum carried round a loop, slot 0", hi(sum), hi(5.875));
  check("sum carried round a loop, slot 1", hi(slot1), hi(10.0));
  union Bits b;
  b.d = kept;
  check("factor only read, high word", b.w[0], 0x3FF00000u);
  check("factor only read, low word", b.w[1], 0x00000004u);
}
