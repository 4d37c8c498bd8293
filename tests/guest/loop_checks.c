/* Counted loops whose accesses translated code tests once before the loop
 * (when the whole range lies in direct memory) or at each access (when it
 * does not): the same results either way. Ranges inside the window, ranges
 * that cross its end (the words from 0x817FFFF0 on, past which every access
 * takes the slow path), a base that moves down, and stores while a
 * reservation is held (each must take the slow write, which drops it).
 * Expected values by hand. */
#include "verdict.h"

static uint32_t words[16] __attribute__((aligned(32)));

/* r3 = the sum of n words from p up, r4 = p after the loop (lwzu). */
static uint32_t sum_up(uint32_t p, uint32_t n, uint32_t* end) {
  uint32_t sum = 0, v;
  p -= 4;
  __asm__ volatile(
      "mtctr %3\n"
      "1:\tlwzu %2,4(%1)\n\t"
      "add %0,%0,%2\n\t"
      "bdnz 1b"
      : "+r"(sum), "+b"(p), "=&r"(v)
      : "r"(n)
      : "ctr", "memory");
  *end = p;
  return sum;
}

/* Copies n words from `from` to `to`, the other way round (from the last). */
static void copy_down(uint32_t from, uint32_t to, uint32_t n) {
  uint32_t v;
  from += 4 * n;
  to += 4 * n;
  __asm__ volatile(
      "mtctr %3\n"
      "1:\tlwzu %2,-4(%0)\n\t"
      "stwu %2,-4(%1)\n\t"
      "bdnz 1b"
      : "+b"(from), "+b"(to), "=&r"(v)
      : "r"(n)
      : "ctr", "memory");
}

/* r3 = the sum of 2n words from p up, two a pass, the second read through
 * a register the pass sets to p + 8 (the shape of an unrolled loop). */
static uint32_t sum_pairs(uint32_t p, uint32_t n) {
  uint32_t sum = 0, a, b, q;
  __asm__ volatile(
      "mtctr %5\n"
      "1:\taddi %3,%1,8\n\t"
      "lwz %2,0(%1)\n\t"
      "lwz %4,-4(%3)\n\t"
      "addi %1,%1,8\n\t"
      "add %0,%0,%2\n\t"
      "add %0,%0,%4\n\t"
      "bdnz 1b"
      : "+r"(sum), "+b"(p), "=&r"(a), "=&b"(q), "=&r"(b)
      : "r"(n)
      : "ctr", "memory");
  return sum;
}

void selfcheck_counted_loops(void) {
  for (uint32_t i = 0; i < 16; ++i) words[i] = i * 3 + 1;
  uint32_t end = 0;
  check("sum of a range inside the window", sum_up((uint32_t)words, 16, &end), 376);
  check("the base after the loop", end, (uint32_t)&words[15]);
  /* Across the window's end: the last four words lie beyond it. */
  volatile uint32_t* edge = (volatile uint32_t*)0x817FFFF0u;
  for (uint32_t i = 0; i < 8; ++i) edge[i] = 0x100u << i;
  check("sum of a range across the window's end", sum_up(0x817FFFF0u, 8, &end), 0xFF00);
  check("the base after the loop across the end", end, 0x8180000Cu);
  check("pairs read through a moved register inside the window", sum_pairs((uint32_t)words, 8), 376);
  check("pairs read through a moved register across the end", sum_pairs(0x817FFFF0u, 4), 0xFF00);
  copy_down(0x817FFFF0u, (uint32_t)words, 8);
  check("a copy down from across the end, first word", words[0], 0x100);
  check("a copy down from across the end, last word", words[7], 0x8000);
  copy_down((uint32_t)words, 0x817FFFF8u, 4);
  check("a copy down into across the end", edge[2] + edge[3] + edge[4] + edge[5],
        0x100 + 0x200 + 0x400 + 0x800);
}

/* A store loop while a reservation is held: the first store into the
 * reserved granule drops it, so the stwcx. after the loop fails. */
void selfcheck_loop_under_reservation(void) {
  for (uint32_t i = 0; i < 16; ++i) words[i] = 0;
  uint32_t v, cr, p = (uint32_t)words - 4;
  const uint32_t seven = 7;
  __asm__ volatile(
      "lwarx %0,0,%3\n\t"
      "mtctr %4\n"
      "1:\tstwu %5,4(%1)\n\t"
      "bdnz 1b\n\t"
      "stwcx. %0,0,%3\n\t"
      "mfcr %2"
      : "=&r"(v), "+b"(p), "=r"(cr)
      : "r"(&words[0]), "r"(4u), "r"(seven)
      : "ctr", "cr0", "memory");
  check("stores under a reservation", words[0] + words[1] + words[2] + words[3], 28);
  check("the reservation is gone after them", cr & 0x20000000u, 0);
}

/* r3 = the sum of the words from p up to (not including) end, a loop that
 * ends in a compare of the moving base with the end and a bne. */
static uint32_t sum_to(uint32_t p, uint32_t end) {
  uint32_t sum = 0, v;
  __asm__ volatile(
      "1:\tlwz %2,0(%1)\n\t"
      "addi %1,%1,4\n\t"
      "add %0,%0,%2\n\t"
      "cmplw %1,%3\n\t"
      "bne 1b"
      : "+r"(sum), "+b"(p), "=&r"(v)
      : "r"(end)
      : "cr0", "memory");
  return sum;
}

/* r3 = the sum of n words from p up (n at least 1), a loop that counts n
 * down with addic. and ends on its record of CR0 (bne). */
static uint32_t sum_counted_down(uint32_t p, uint32_t n) {
  uint32_t sum = 0, v;
  __asm__ volatile(
      "1:\tlwz %2,0(%1)\n\t"
      "addi %1,%1,4\n\t"
      "add %0,%0,%2\n\t"
      "addic. %3,%3,-1\n\t"
      "bne 1b"
      : "+r"(sum), "+b"(p), "=&r"(v), "+r"(n)
      :
      : "cr0", "xer", "memory");
  return sum;
}

/* Stores i * 7 into the halfwords at p + 2i for a signed counter i from
 * first while below `bound` (i moves by 2 after the compare: blt on the
 * value before the step). */
static void fill_below(uint32_t p, int32_t first, int32_t bound) {
  uint32_t v;
  __asm__ volatile(
      "1:\tmulli %1,%2,7\n\t"
      "add %1,%1,%2\n\t" /* 8i */
      "srawi %1,%1,3\n\t"
      "mulli %1,%1,7\n\t"
      "sth %1,0(%0)\n\t"
      "cmpw cr7,%2,%3\n\t"
      "addi %0,%0,4\n\t"
      "addi %2,%2,2\n\t"
      "blt cr7,1b"
      : "+b"(p), "=&r"(v), "+r"(first)
      : "r"(bound - 2)
      : "cr7", "memory");
}

/* Copies the words of `table` that the bytes from `index` pick (each byte
 * times 4 through a mask) to `out`, down from the last: a base loaded in
 * the loop, its offset known to lie in the table, the counter moving down
 * to 0 (bgt). */
static void gather(uint32_t table, uint32_t index, uint32_t out, uint32_t n) {
  uint32_t k, v;
  __asm__ volatile(
      "1:\tlbzu %1,-1(%0)\n\t"
      "rlwinm %1,%1,2,26,29\n\t" /* (byte & 15) * 4 */
      "lwzx %4,%5,%1\n\t"
      "stwu %4,-4(%2)\n\t"
      "addi %3,%3,-1\n\t"
      "cmpwi %3,0\n\t"
      "bgt 1b"
      : "+&b"(index), "=&b"(k), "+&b"(out), "+&r"(n), "=&r"(v)
      : "b"(table)
      : "cr0", "memory");
}

/* The loops above with their whole range inside the window, and reaching
 * across its end (where each access takes the slow path); the passes of a
 * compare loop are those its bound gives, none more. */
void selfcheck_compare_loops(void) {
  for (uint32_t i = 0; i < 16; ++i) words[i] = i * 3 + 1;
  check("a bne loop inside the window", sum_to((uint32_t)words, (uint32_t)&words[16]), 376);
  check("a bne loop of one pass", sum_to((uint32_t)&words[5], (uint32_t)&words[6]), 16);
  check("an addic. counter loop inside the window", sum_counted_down((uint32_t)words, 16), 376);
  volatile uint32_t* edge = (volatile uint32_t*)0x817FFFF0u;
  for (uint32_t i = 0; i < 8; ++i) edge[i] = 0x100u << i;
  check("a bne loop across the window's end", sum_to(0x817FFFF0u, 0x81800010u), 0xFF00);
  check("an addic. counter loop across the window's end", sum_counted_down(0x817FFFF0u, 8), 0xFF00);
  check("an addic. counter loop of one pass", sum_counted_down(0x817FFFF4u, 1), 0x200);
  for (uint32_t i = 0; i < 16; ++i) words[i] = 0xFFFFFFFFu;
  fill_below((uint32_t)words, -4, 10);
  check("a blt loop's first store", words[0] >> 16, (uint32_t)(-28) & 0xFFFF);
  check("a blt loop's last store", words[6] >> 16, 56);
  check("a blt loop stops at its bound", words[7], 0xFFFFFFFFu);
  fill_below((uint32_t)words, 5, 0);
  check("a blt loop whose first compare fails runs once", words[0] >> 16, 35);
  fill_below(0x817FFFF8u, 0, 8);
  check("a blt loop across the window's end", edge[2] >> 16, 0);
  check("a blt loop across the window's end, past it", edge[5] >> 16, 42);
  static const uint32_t table[16] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
  static const uint8_t picks[4] = {3, 0x1F, 9, 0xF0};
  gather((uint32_t)table, (uint32_t)picks + 4, (uint32_t)&words[4], 4);
  check("a gather through loaded offsets", words[0] + words[1] * 100 + words[2] * 10000 + words[3] * 1000000,
        13 + 25 * 100 + 19 * 10000 + 10 * 1000000);
  for (uint32_t i = 0; i < 16; ++i) edge[i] = 40 + i;
  gather(0x817FFFF0u, (uint32_t)picks + 4, (uint32_t)&words[4], 4);
  check("a gather from a table across the window's end",
        words[0] + words[1] * 100 + words[2] * 10000 + words[3] * 1000000,
        43 + 55 * 100 + 49 * 10000 + 40 * 1000000);
}

/* Scales by k each pair that the n addresses from `table` point to, with
 * psq_l and psq_st through GQR1: the bases are loaded in the loop, so each
 * access keeps its address test, while the test of the switches and GQR1,
 * which nothing in the loop writes, is read once and again after a slow
 * path. */
static void scale_picked(uint32_t table, uint32_t n, float k) {
  uint32_t at;
  table -= 4;
  __asm__ volatile(
      "mtctr %2\n"
      "1:\tlwzu %1,4(%0)\n\t"
      "psq_l 1,0(%1),0,1\n\t"
      "ps_muls0 1,1,%3\n\t"
      "psq_st 1,0(%1),0,1\n\t"
      "bdnz 1b"
      : "+b"(table), "=&b"(at)
      : "r"(n), "f"(k)
      : "ctr", "fr1", "memory");
}

void selfcheck_quantized_loop(void) {
  uint32_t hid2, gqr1;
  __asm__ volatile("mfspr %0,920\n\tmfspr %1,913" : "=r"(hid2), "=r"(gqr1));
  __asm__ volatile("mtspr 920,%0\n\tmtspr 913,%1" : : "r"(0xA0000000u), "r"(0u));
  static float pairs[4] __attribute__((aligned(8)));
  volatile float* edge = (volatile float*)0x817FFFFCu; /* its eight bytes cross the window's end */
  pairs[0] = 1.5f, pairs[1] = -2.0f, pairs[2] = 0.25f, pairs[3] = 3.0f;
  edge[0] = 5.0f, edge[1] = -7.0f;
  uint32_t table[3] = {(uint32_t)&pairs[2], (uint32_t)edge, (uint32_t)&pairs[0]};
  scale_picked((uint32_t)table, 3, 2.0f);
  check("a float pair a loaded base picks", pairs[0] == 3.0f && pairs[1] == -4.0f, 1);
  check("another float pair a loaded base picks", pairs[2] == 0.5f && pairs[3] == 6.0f, 1);
  check("a float pair across the window's end", edge[0] == 10.0f && edge[1] == -14.0f, 1);
  /* GQR1 as signed halfwords, unscaled: every access takes the slow path. */
  __asm__ volatile("mtspr 913,%0" : : "r"(0x00070007u));
  volatile int16_t* halves = (volatile int16_t*)pairs;
  halves[0] = 3, halves[1] = -5, halves[2] = 100, halves[3] = -1;
  table[0] = (uint32_t)&halves[2], table[1] = (uint32_t)&halves[0];
  scale_picked((uint32_t)table, 2, 2.0f);
  check("halfwords through a loaded base, first", (uint16_t)halves[0] | (uint32_t)(uint16_t)halves[1] << 16,
        6u | 0xFFF6u << 16);
  check("halfwords through a loaded base, second", (uint16_t)halves[2] | (uint32_t)(uint16_t)halves[3] << 16,
        200u | 0xFFFEu << 16);
  __asm__ volatile("mtspr 920,%0\n\tmtspr 913,%1" : : "r"(hid2), "r"(gqr1));
}

/* Integers to singles in a counted loop, the compiler's way: each integer
 * and 0x43300000 stored as the two words of a double on the stack, read
 * back as that double at once, less 2^52 + 2^31. */
static float converted[16];

void selfcheck_converting_loop(void) {
  for (int32_t i = 0; i < 16; ++i) converted[i] = (float)(i * 3 - 20);
  union {
    float f;
    uint32_t u;
  } first = {converted[0]}, zero = {converted[7]}, last = {converted[15]};
  check("the first of integers converted in a loop (-20)", first.u, 0xC1A00000u);
  check("one that comes out 1", zero.u, 0x3F800000u);
  check("the last of them (25)", last.u, 0x41C80000u);
}

/* out[i] = in[i] x m, a pair a pass through GQR1, m read again every pass.
 * Where the stores never reach m's bytes the loop may read m once; where
 * they do, each pass must see what the last stored there. */
static void scale_by_pair(uint32_t in, uint32_t out, uint32_t m, uint32_t n) {
  __asm__ volatile(
      "mtctr %3\n"
      "1:\tpsq_l 2,0(%2),0,1\n\t"
      "psq_l 1,0(%0),0,1\n\t"
      "ps_mul 1,1,2\n\t"
      "psq_st 1,0(%1),0,1\n\t"
      "addi %0,%0,8\n\t"
      "addi %1,%1,8\n\t"
      "bdnz 1b"
      : "+b"(in), "+b"(out)
      : "b"(m), "r"(n)
      : "ctr", "fr1", "fr2", "memory");
}

void selfcheck_loop_reading_a_fixed_pair(void) {
  uint32_t hid2, gqr1;
  __asm__ volatile("mfspr %0,920\n\tmfspr %1,913" : "=r"(hid2), "=r"(gqr1));
  __asm__ volatile("mtspr 920,%0\n\tmtspr 913,%1" : : "r"(0xA0000000u), "r"(0u));
  static float buf[8] __attribute__((aligned(8)));
  static float out[8] __attribute__((aligned(8)));
  static float m[2] __attribute__((aligned(8)));
  /* Each row: whether the loop writes over its input (else into out),
   * where the fixed pair lies (-1: m, else buf + k), the passes, and the
   * eight floats written. */
  static const struct {
    const char* name;
    int in_place, m_at;
    uint32_t passes;
    float want[8];
  } rows[] = {
      {"stores apart from the fixed pair", 0, -1, 4, {0.5f, -4, 1.5f, -8, 2.5f, -12, 3.5f, -16}},
      {"stores that end where the fixed pair begins", 1, 6, 3, {7, 16, 21, 32, 35, 48, 7, 8}},
      {"a store into the fixed pair in the last pass", 1, 6, 4, {7, 16, 21, 32, 35, 48, 49, 64}},
      {"a store into the fixed pair two passes before the end", 1, 4, 4, {5, 12, 15, 24, 25, 36, 175, 288}},
      {"a store into the fixed pair in the second pass", 1, 2, 4, {3, 8, 9, 16, 45, 96, 63, 128}},
  };
  for (uint32_t r = 0; r < sizeof rows / sizeof rows[0]; ++r) {
    for (uint32_t i = 0; i < 8; ++i) buf[i] = (float)(i + 1);
    m[0] = 0.5f, m[1] = -2.0f;
    float* to = rows[r].in_place ? buf : out;
    const float* by = rows[r].m_at < 0 ? m : &buf[rows[r].m_at];
    scale_by_pair((uint32_t)buf, (uint32_t)to, (uint32_t)by, rows[r].passes);
    uint32_t same = 1;
    for (uint32_t i = 0; i < 8; ++i) same &= to[i] == rows[r].want[i];
    check(rows[r].name, same, 1);
  }
  __asm__ volatile("mtspr 920,%0\n\tmtspr 913,%1" : : "r"(hid2), "r"(gqr1));
}

/* y = x k + y over n pairs with psq_l, ps_madds0 and psq_st (GQR0 floats),
 * the shape of a vector loop, whose stores take values the arithmetic has
 * just computed. */
static void madd_pairs(uint32_t x, uint32_t y, uint32_t n, float k) {
  __asm__ volatile(
      "mtctr %2\n"
      "1:\tpsq_l 1,0(%0),0,0\n\t"
      "psq_l 2,0(%1),0,0\n\t"
      "ps_madds0 2,1,%3,2\n\t"
      "psq_st 2,0(%1),0,0\n\t"
      "addi %0,%0,8\n\t"
      "addi %1,%1,8\n\t"
      "bdnz 1b"
      : "+b"(x), "+b"(y)
      : "r"(n), "f"(k)
      : "ctr", "fr1", "fr2", "memory");
}

/* The same sums x k + y over n pairs the way a dot product ends: each
 * element by ps_sum0, the two put together by ps_merge00 and stored (to
 * `sums`), the first also alone (psq_st W, to `firsts`) and beside the first
 * x as it was loaded (to `raw`): a merge or sum across passes on a computed
 * slot and a loaded one alike. */
static void sum_across_pairs(uint32_t x, uint32_t y, uint32_t n, float k, uint32_t sums, uint32_t firsts,
                             uint32_t raw) {
  __asm__ volatile(
      "mtctr %5\n"
      "1:\tpsq_l 1,0(%0),0,0\n\t"
      "psq_l 2,0(%1),0,0\n\t"
      "ps_muls0 3,1,%6\n\t"
      "ps_merge10 4,2,2\n\t"
      "ps_merge00 9,1,1\n\t"
      "ps_sum0 5,3,9,4\n\t"
      "ps_merge11 6,3,3\n\t"
      "ps_sum0 7,6,2,2\n\t"
      "ps_merge00 8,5,7\n\t"
      "psq_st 8,0(%2),0,0\n\t"
      "psq_st 5,0(%3),1,0\n\t"
      "psq_st 5,0(%4),0,0\n\t"
      "addi %0,%0,8\n\t"
      "addi %1,%1,8\n\t"
      "addi %2,%2,8\n\t"
      "addi %3,%3,4\n\t"
      "addi %4,%4,8\n\t"
      "bdnz 1b"
      : "+b"(x), "+b"(y), "+b"(sums), "+b"(firsts), "+b"(raw)
      : "r"(n), "f"(k)
      : "ctr", "fr1", "fr2", "fr3", "fr4", "fr5", "fr6", "fr7", "fr8", "fr9", "memory");
}

/* to[i] = from[i] k over n singles with lfs, fmuls and stfs. */
static void scale_singles(uint32_t from, uint32_t to, uint32_t n, double k) {
  __asm__ volatile(
      "mtctr %2\n"
      "1:\tlfs 1,0(%0)\n\t"
      "fmuls 1,1,%3\n\t"
      "stfs 1,0(%1)\n\t"
      "addi %0,%0,4\n\t"
      "addi %1,%1,4\n\t"
      "bdnz 1b"
      : "+b"(from), "+b"(to)
      : "r"(n), "f"(k)
      : "ctr", "fr1", "memory");
}

/* Stores of results in loops, by class: psq_st of a float pair writes a
 * single denormal as +0 whatever its sign and keeps a zero's sign, stfs
 * keeps the denormal; a NaN the arithmetic makes of a signalling one is
 * quiet, a quiet one passes as it came. */
void selfcheck_computed_stores(void) {
  uint32_t hid2, gqr0;
  __asm__ volatile("mfspr %0,920\n\tmfspr %1,912" : "=r"(hid2), "=r"(gqr0));
  __asm__ volatile("mtspr 920,%0\n\tmtspr 912,%1" : : "r"(0xA0000000u), "r"(0u));
  static const struct {
    const char* what;
    uint32_t x, y, pair; /* the pair's slot: x 0.5 + y */
    uint32_t single;     /* stfs of x 0.5 */
  } rows[] = {
      {"the smallest normal", 0x01000000u, 0x00000000u, 0x00800000u, 0x00800000u},
      {"a denormal", 0x00800000u, 0x00000000u, 0x00000000u, 0x00400000u},
      {"a negative denormal", 0x80800000u, 0x00000000u, 0x00000000u, 0x80400000u},
      {"a denormal sum", 0x00800000u, 0x80700000u, 0x00000000u, 0x00400000u},
      {"a negative zero", 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u},
      {"a normal", 0x3F800000u, 0x40000000u, 0x40200000u, 0x3F000000u},
      {"an overflow", 0x7F7FFFFFu, 0x7F7FFFFFu, 0x7F800000u, 0x7EFFFFFFu},
      {"a quiet NaN", 0x3F800000u, 0x7FC00001u, 0x7FC00001u, 0x3F000000u},
      {"a signalling NaN", 0x7F800001u, 0x3F800000u, 0x7FC00001u, 0x7FC00001u},
  };
  enum { kRows = sizeof rows / sizeof rows[0] };
  static uint32_t x[kRows + 1] __attribute__((aligned(8))), y[kRows + 1] __attribute__((aligned(8)));
  static uint32_t scaled[kRows];
  for (int i = 0; i < kRows; ++i) x[i] = rows[i].x, y[i] = rows[i].y;
  x[kRows] = y[kRows] = 0x3F800000u;
  static uint32_t sums[kRows + 1] __attribute__((aligned(8))), raw[kRows + 1] __attribute__((aligned(8)));
  static uint32_t firsts[(kRows + 1) / 2];
  sum_across_pairs((uint32_t)x, (uint32_t)y, (kRows + 1) / 2, 0.5f, (uint32_t)sums, (uint32_t)firsts,
                   (uint32_t)raw);
  for (int i = 0; i < kRows; ++i) {
    check(rows[i].what, sums[i], rows[i].pair);
    if (i % 2 != 0) continue;
    check(rows[i].what, firsts[i / 2], rows[i].pair);
    check(rows[i].what, raw[i], rows[i].pair);
    /* The loaded x, quieted when signalling. */
    const uint32_t quiet = (rows[i].x & 0x7FFFFFFFu) > 0x7F800000u ? rows[i].x | 0x00400000u : rows[i].x;
    check(rows[i].what, raw[i + 1], quiet);
  }
  madd_pairs((uint32_t)x, (uint32_t)y, (kRows + 1) / 2, 0.5f);
  scale_singles((uint32_t)x, (uint32_t)scaled, kRows, 0.5f);
  for (int i = 0; i < kRows; ++i) {
    check(rows[i].what, y[i], rows[i].pair);
    check(rows[i].what, scaled[i], rows[i].single);
  }
  __asm__ volatile("mtspr 920,%0\n\tmtspr 912,%1" : : "r"(hid2), "r"(gqr0));
}

/* n words at `to`, each k stored by stfs: a register the loop never writes. */
static void fill_singles(uint32_t to, uint32_t n, double k) {
  __asm__ volatile(
      "mtctr %1\n"
      "1:\tstfs %2,0(%0)\n\t"
      "addi %0,%0,4\n\t"
      "bdnz 1b"
      : "+b"(to)
      : "r"(n), "f"(k)
      : "ctr", "memory");
}

/* out[i] = the low word of fctiwz of in[i] over n singles (lfs, fctiwz,
 * stfiwx); f0's image as the loop leaves it in last[0..1]. */
static void truncate_singles(uint32_t in, uint32_t out, uint32_t n, uint32_t last) {
  __asm__ volatile(
      "mtctr %2\n"
      "1:\tlfs 1,0(%0)\n\t"
      "fctiwz 0,1\n\t"
      "stfiwx 0,0,%1\n\t"
      "addi %0,%0,4\n\t"
      "addi %1,%1,4\n\t"
      "bdnz 1b\n\t"
      "stfd 0,0(%3)"
      : "+b"(in), "+b"(out)
      : "r"(n), "b"(last)
      : "ctr", "fr0", "fr1", "memory");
}

union Word {
  double d;
  uint32_t w[2]; /* big-endian: w[0] is the high word */
};

/* A loop's register that it never writes: a product rounded to single takes
 * it whole whether or not it is a single, and a store of it rounds and
 * quiets it as one stfs does. Each beside the instruction out of a loop. */
void selfcheck_loop_steady_operands(void) {
  static const struct {
    const char* what;
    uint32_t high, low;
  } rows[] = {
      {"a single", 0x3FE00000u, 0},                           /* 0.5 */
      {"a double between singles", 0x3FF7FFFFu, 0xFC000000u}, /* 1.5 less 2^-26 */
      {"a double below the singles", 0x00000000u, 1},
      {"a single denormal", 0x36A00000u, 0},
      {"a negative zero", 0x80000000u, 0},
      {"an infinity", 0x7FF00000u, 0},
      {"a signalling NaN", 0x7FF00000u, 1},
  };
  enum { kRows = sizeof rows / sizeof rows[0], kWords = 3 };
  static uint32_t from[kWords] = {0x3F800001u, 0x3F800001u, 0xC0400000u}, to[kWords], filled[kWords];
  for (int i = 0; i < kRows; ++i) {
    union Word k;
    k.w[0] = rows[i].high;
    k.w[1] = rows[i].low;
    scale_singles((uint32_t)from, (uint32_t)to, kWords, k.d);
    fill_singles((uint32_t)filled, kWords, k.d);
    for (int j = 0; j < kWords; ++j) {
      union Word x, r;
      uint32_t one = 0;
      __asm__ volatile("lfs %0,0(%1)" : "=f"(x.d) : "b"(&from[j]));
      __asm__ volatile("fmuls %0,%1,%2\n\tstfs %0,0(%3)"
                       : "=&f"(r.d)
                       : "f"(x.d), "f"(k.d), "b"(&one)
                       : "memory");
      check(rows[i].what, to[j], one);
      __asm__ volatile("stfs %1,0(%0)" : : "b"(&one), "f"(k.d) : "memory");
      check(rows[i].what, filled[j], one);
    }
  }
  /* (1 + 2^-23)(1.5 - 2^-26) lies below the halfway point that 1.5 would give. */
  union Word k;
  k.w[0] = 0x3FF7FFFFu;
  k.w[1] = 0xFC000000u;
  scale_singles((uint32_t)from, (uint32_t)to, 1, k.d);
  check("a double between singles, by hand", to[0], 0x3FC00001u);
}

/* Over n passes: to[2i] = i, to[2i + 1] = from[i] + i, each store made
 * through a copy of a register that the pass then moves (mr, addi), or
 * through the register itself after it moved; the copies as the loop
 * leaves them in left[0..1]. */
static void copied_bases(uint32_t from, uint32_t to, uint32_t n, uint32_t left) {
  uint32_t i = 0, copy = 0, ahead = 0, word = 0;
  __asm__ volatile(
      "mtctr %6\n"
      "1:\tmr %2,%1\n\t"
      "addi %3,%0,4\n\t"
      "addi %1,%1,8\n\t"
      "addi %0,%0,4\n\t"
      "stw %5,0(%2)\n\t"
      "lwz %4,-4(%3)\n\t"
      "add %4,%4,%5\n\t"
      "stw %4,-4(%1)\n\t"
      "addi %5,%5,1\n\t"
      "bdnz 1b\n\t"
      "stw %2,0(%7)\n\t"
      "stw %3,4(%7)"
      : "+b"(from), "+b"(to), "=&b"(copy), "=&b"(ahead), "=&r"(word), "+r"(i)
      : "r"(n), "b"(left)
      : "ctr", "memory");
}

/* Accesses through copies of a loop's moving registers land where the guest
 * puts them, and the copies leave the loop as it last set them; over 3000
 * passes too, which the budget cuts. */
void selfcheck_loop_copied_bases(void) {
  enum { kLong = 3000 };
  static uint32_t from[kLong], to[2 * kLong], left[2];
  for (uint32_t n = 5; n <= kLong; n += kLong - 5) {
    for (uint32_t i = 0; i < n; ++i) from[i] = 1000u * i + 7u;
    copied_bases((uint32_t)from, (uint32_t)to, n, (uint32_t)left);
    uint32_t differ = 0;
    for (uint32_t i = 0; i < n; ++i) differ += to[2 * i] != i || to[2 * i + 1] != from[i] + i;
    check("stores through copies of moving bases", differ, 0);
    check("the last copy of the store base", left[0], (uint32_t)&to[2 * (n - 1)]);
    check("the last copy of the load base", left[1], (uint32_t)&from[n - 1] + 4u);
  }
}

/* One conversion through a call, which keeps the caller's loop out of the
 * translator's loop copies: each fctiwz as it runs alone. */
static __attribute__((noinline)) void truncate_one(uint32_t in, uint32_t out, uint32_t image) {
  __asm__ volatile("lfs 1,0(%0)\n\tfctiwz 0,1\n\tstfiwx 0,0,%1\n\tstfd 0,0(%2)"
                   :
                   : "b"(in), "b"(out), "b"(image)
                   : "fr0", "fr1", "memory");
}

static uint32_t read_fpscr(void) {
  union Word f;
  __asm__ volatile("mffs %0" : "=f"(f.d));
  return f.w[1];
}

static void write_fpscr(uint32_t v) {
  union Word f;
  f.w[0] = 0;
  f.w[1] = v;
  __asm__ volatile("mtfsf 255,%0" : : "f"(f.d) : "memory");
}

/* The FPSCR a loop of fctiwz leaves, against the same conversions one at a
 * time: XX sticky with FX where it is first set, FI and FR of the last, FEX
 * under XE, VXCVI and VX for a NaN, a negative fraction's zero, from a
 * register with FR and FI or XX already set; and over 3000 words, whose
 * loop its budget cuts more than once. The register's image after the loop
 * is the last conversion's. */
void selfcheck_loop_conversion_status(void) {
  enum { kLong = 3000, kExact = 0x40400000u, kInexact = 0x40200000u, kNaN = 0x7FC00000u };
  enum { kFR = 0x40000u, kFI = 0x20000u, kXX = 0x2000000u, kFX = 0x80000000u, kXE = 0x8u };
  static const struct {
    const char* what;
    uint32_t before, n;
    uint32_t at[2], word[2]; /* words in place of the exact 3.0 */
  } rows[] = {
      {"exact words clear FR and FI", kFR | kFI, 5, {0, 0}, {kExact, kExact}},
      {"an inexact word last", 0, 5, {4, 4}, {kInexact, kInexact}},
      {"an inexact word before exact ones", 0, 5, {1, 1}, {kInexact, kInexact}},
      {"an inexact word under XE", kXE, 5, {2, 2}, {kInexact, kInexact}},
      {"XX already set", kXX | kFX, 4, {1, 3}, {kInexact, kInexact}},
      {"a NaN", 0, 5, {2, 2}, {kNaN, kNaN}},
      {"a negative fraction", 0, 3, {2, 2}, {0xBF000000u, 0xBF000000u}},
      {"a long loop, inexact in its middle", kFR, kLong, {1500, 1500}, {kInexact, kInexact}},
      {"a long loop, inexact at its end", 0, kLong, {100, kLong - 1}, {kNaN, kInexact}},
  };
  static uint32_t in[kLong], out[kLong], one[kLong];
  static union Word image, alone_image;
  const uint32_t saved = read_fpscr();
  for (unsigned r = 0; r < sizeof rows / sizeof rows[0]; ++r) {
    for (int i = 0; i < kLong; ++i) in[i] = kExact;
    for (int k = 0; k < 2; ++k) in[rows[r].at[k]] = rows[r].word[k];
    write_fpscr(rows[r].before);
    for (uint32_t i = 0; i < rows[r].n; ++i)
      truncate_one((uint32_t)&in[i], (uint32_t)&one[i], (uint32_t)&alone_image);
    const uint32_t alone = read_fpscr();
    write_fpscr(rows[r].before);
    truncate_singles((uint32_t)in, (uint32_t)out, rows[r].n, (uint32_t)&image);
    check(rows[r].what, read_fpscr(), alone);
    check(rows[r].what, image.w[0], alone_image.w[0]);
    check(rows[r].what, image.w[1], alone_image.w[1]);
    uint32_t differ = 0;
    for (uint32_t i = 0; i < rows[r].n; ++i) differ += out[i] != one[i];
    check(rows[r].what, differ, 0);
  }
  write_fpscr(saved);
}

/* fctiwz in a loop refused by VE leaves f0 as it was: its stfiwx stores the
 * integer before, where without VE it stores the saturated word. */
void selfcheck_loop_refused_conversions(void) {
  static const uint32_t in[] = {0x40300000u, 0x7FC00000u, 0xC0F00000u, 0x4F800000u, 0x3F800000u};
  static const uint32_t with_ve[] = {2, 2, 0xFFFFFFF9u, 0xFFFFFFF9u, 1};
  static const uint32_t without[] = {2, 0x80000000u, 0xFFFFFFF9u, 0x7FFFFFFFu, 1};
  enum { kWords = sizeof in / sizeof in[0] };
  static uint32_t out[kWords];
  static union Word last;
  union Word saved, fpscr;
  __asm__ volatile("mffs %0" : "=f"(saved.d));
  fpscr.w[0] = 0;
  fpscr.w[1] = 0;
  __asm__ volatile("mtfsf 255,%0\n\tmtfsb1 24" : : "f"(fpscr.d) : "memory");
  truncate_singles((uint32_t)in, (uint32_t)out, kWords, (uint32_t)&last);
  for (int i = 0; i < kWords; ++i) check("fctiwz refused in a loop", out[i], with_ve[i]);
  __asm__ volatile("mtfsf 255,%0" : : "f"(fpscr.d) : "memory");
  truncate_singles((uint32_t)in, (uint32_t)out, kWords, (uint32_t)&last);
  for (int i = 0; i < kWords; ++i) check("fctiwz saturating in a loop", out[i], without[i]);
  __asm__ volatile("mtfsf 255,%0" : : "f"(saved.d) : "memory");
}

/* y = x k + y over 4n pairs, four a pass at offsets 0, 8, 16 and 24 from
 * two bases that move by 32 (the shape of an unrolled vector loop): each
 * two adjacent pairs undergo the same instructions. */
static void madd_pairs_by_four(uint32_t x, uint32_t y, uint32_t n, float k) {
  __asm__ volatile(
      "mtctr %2\n"
      "1:\tpsq_l 1,0(%0),0,0\n\t"
      "psq_l 2,0(%1),0,0\n\t"
      "ps_madds0 2,1,%3,2\n\t"
      "psq_st 2,0(%1),0,0\n\t"
      "psq_l 1,8(%0),0,0\n\t"
      "psq_l 2,8(%1),0,0\n\t"
      "ps_madds0 2,1,%3,2\n\t"
      "psq_st 2,8(%1),0,0\n\t"
      "psq_l 1,16(%0),0,0\n\t"
      "psq_l 2,16(%1),0,0\n\t"
      "ps_madds0 2,1,%3,2\n\t"
      "psq_st 2,16(%1),0,0\n\t"
      "psq_l 1,24(%0),0,0\n\t"
      "psq_l 2,24(%1),0,0\n\t"
      "ps_madds0 2,1,%3,2\n\t"
      "psq_st 2,24(%1),0,0\n\t"
      "addi %0,%0,32\n\t"
      "addi %1,%1,32\n\t"
      "bdnz 1b"
      : "+b"(x), "+b"(y)
      : "r"(n), "f"(k)
      : "ctr", "fr1", "fr2", "memory");
}

/* n pairs copied, two a pass (psq_l and psq_st of what it loaded); the
 * copy is the last pair's. */
static void copy_pairs_by_two(uint32_t from, uint32_t to, uint32_t n, uint32_t* last) {
  __asm__ volatile(
      "mtctr %2\n"
      "1:\tpsq_l 3,0(%0),0,0\n\t"
      "psq_st 3,0(%1),0,0\n\t"
      "psq_l 3,8(%0),0,0\n\t"
      "psq_st 3,8(%1),0,0\n\t"
      "addi %0,%0,16\n\t"
      "addi %1,%1,16\n\t"
      "bdnz 1b\n\t"
      "psq_st 3,0(%3),0,0"
      : "+b"(from), "+b"(to)
      : "r"(n), "b"(last)
      : "ctr", "fr3", "memory");
}

/* The same one pair a pass. */
static void copy_pairs(uint32_t from, uint32_t to, uint32_t n, uint32_t* last) {
  __asm__ volatile(
      "mtctr %2\n"
      "1:\tpsq_l 3,0(%0),0,0\n\t"
      "psq_st 3,0(%1),0,0\n\t"
      "addi %0,%0,8\n\t"
      "addi %1,%1,8\n\t"
      "bdnz 1b\n\t"
      "psq_st 3,0(%3),0,0"
      : "+b"(from), "+b"(to)
      : "r"(n), "b"(last)
      : "ctr", "fr3", "memory");
}

/* n pairs copied at a stride of two pairs, each twice a pass, the second
 * time through copies of the bases moved back a pair, at 8 from them: the
 * same pair again, not the next one. */
static void copy_pairs_twice(uint32_t from, uint32_t to, uint32_t n) {
  uint32_t from_copy, to_copy;
  __asm__ volatile(
      "mtctr %4\n"
      "1:\tpsq_l 3,0(%0),0,0\n\t"
      "psq_st 3,0(%1),0,0\n\t"
      "addi %0,%0,-8\n\t"
      "addi %1,%1,-8\n\t"
      "mr %2,%0\n\t"
      "mr %3,%1\n\t"
      "psq_l 3,8(%2),0,0\n\t"
      "psq_st 3,8(%3),0,0\n\t"
      "addi %0,%0,24\n\t"
      "addi %1,%1,24\n\t"
      "bdnz 1b"
      : "+b"(from), "+b"(to), "=&b"(from_copy), "=&b"(to_copy)
      : "r"(n)
      : "ctr", "fr3", "memory");
}

/* A loop doing the same to two adjacent pairs of each base at once, against
 * the loop that takes one pair a pass, from the same memory: the words it
 * leaves are the same when its x and y ranges lie apart, overlap exactly,
 * by one pair or by half a pair (each pass's later pairs then read what
 * its earlier ones stored), whatever the values (the class edges of
 * singles, denormals of both signs and NaNs among them). */
void selfcheck_loop_adjacent_pairs(void) {
  uint32_t hid2, gqr0;
  __asm__ volatile("mfspr %0,920\n\tmfspr %1,912" : "=r"(hid2), "=r"(gqr0));
  __asm__ volatile("mtspr 920,%0\n\tmtspr 912,%1" : : "r"(0xA0000000u), "r"(0u));
  static const uint32_t values[] = {
      0x00000001u, 0x807FFFFFu, 0x00800000u, 0x80800000u, 0x80000000u, 0x00000000u, 0x7F800000u,
      0xFF800000u, 0x7FC00001u, 0x7F800001u, 0xFFBFFFFFu, 0x7F7FFFFFu, 0x3F800001u, 0x3F7FFFFFu,
      0x4B800001u, 0xC0490FDBu, 0x01000000u, 0x00FFFFFFu, 0x3F800000u, 0xBF000001u,
  };
  enum { kWords = 80, kPairs = 16 };
  static uint32_t joined[kWords] __attribute__((aligned(8))), alone[kWords] __attribute__((aligned(8)));
  /* Each row: where x and y begin in the buffer (words; half a pair off, x
   * is only word-aligned, which psq_l allows). */
  static const struct {
    const char* madd;
    const char* copy;
    uint32_t x, y;
  } rows[] = {
      {"adjacent pairs' madd apart", "adjacent pairs' copy apart", 0, 40},
      {"adjacent pairs' madd in place", "adjacent pairs' copy in place", 8, 8},
      {"adjacent pairs' madd, x a pair behind", "adjacent pairs' copy, x a pair behind", 38, 40},
      {"adjacent pairs' madd, x a pair ahead", "adjacent pairs' copy, x a pair ahead", 42, 40},
      {"adjacent pairs' madd, x half a pair behind", "adjacent pairs' copy, x half a pair behind", 39, 40},
      {"adjacent pairs' madd, x half a pair ahead", "adjacent pairs' copy, x half a pair ahead", 41, 40},
  };
  const uint32_t n = sizeof values / sizeof values[0];
  for (uint32_t r = 0; r < sizeof rows / sizeof rows[0]; ++r) {
    for (uint32_t i = 0; i < kWords; ++i) joined[i] = alone[i] = values[(i * 7 + r) % n];
    madd_pairs_by_four((uint32_t)&joined[rows[r].x], (uint32_t)&joined[rows[r].y], kPairs / 4, 0.5f);
    madd_pairs((uint32_t)&alone[rows[r].x], (uint32_t)&alone[rows[r].y], kPairs, 0.5f);
    uint32_t same = 1;
    for (uint32_t i = 0; i < kWords; ++i) same &= joined[i] == alone[i];
    check(rows[r].madd, same, 1);
    same = 1;
    uint32_t last_joined[2], last_alone[2];
    for (uint32_t i = 0; i < kWords; ++i) joined[i] = alone[i] = values[(i * 5 + r) % n];
    copy_pairs_by_two((uint32_t)&joined[rows[r].x], (uint32_t)&joined[rows[r].y], kPairs / 2, last_joined);
    copy_pairs((uint32_t)&alone[rows[r].x], (uint32_t)&alone[rows[r].y], kPairs, last_alone);
    for (uint32_t i = 0; i < kWords; ++i) same &= joined[i] == alone[i];
    same &= last_joined[0] == last_alone[0] && last_joined[1] == last_alone[1];
    check(rows[r].copy, same, 1);
  }
  /* By hand: a denormal pair stores +0, a signalling NaN comes out quiet. */
  static uint32_t x[8] __attribute__((aligned(8))), y[8] __attribute__((aligned(8)));
  for (uint32_t i = 0; i < 8; ++i) x[i] = 0x3F800000u, y[i] = 0;
  x[1] = 0x00800000u, x[2] = 0x80800000u, x[5] = 0x7F800001u;
  madd_pairs_by_four((uint32_t)x, (uint32_t)y, 1, 0.5f);
  check("a denormal product, joined", y[1], 0);
  check("a negative denormal product, joined", y[2], 0);
  check("a signalling NaN's product, joined", y[5], 0x7FC00001u);
  check("a normal product, joined", y[7], 0x3F000000u);
  /* Pairs that only look adjacent through bases moved between them. */
  for (uint32_t i = 0; i < 8; ++i) x[i] = 0x3F800000u + i, y[i] = 0;
  copy_pairs_twice((uint32_t)x, (uint32_t)y, 2);
  uint32_t copied = 1;
  for (uint32_t i = 0; i < 8; ++i) copied &= y[i] == ((i & 2) == 0 ? x[i] : 0);
  check("pairs that only look adjacent", copied, 1);
  __asm__ volatile("mtspr 920,%0\n\tmtspr 912,%1" : : "r"(hid2), "r"(gqr0));
}

/* n passes of: the word at p read, raised by one and stored back. Returns
 * the register the word passed through, as the loop leaves it. */
static uint32_t count_in_place(uint32_t p, uint32_t n) {
  uint32_t v;
  __asm__ volatile(
      "mtctr %2\n"
      "1:\tlwz %0,0(%1)\n\t"
      "addi %0,%0,1\n\t"
      "stw %0,0(%1)\n\t"
      "bdnz 1b"
      : "=&r"(v)
      : "b"(p), "r"(n)
      : "ctr", "memory");
  return v;
}

/* The sum of the integers of n singles from `in`, each converted by fctiwz
 * and read back through the word at `slot` (stfiwx, lwz), as compiled code
 * takes a float's integer into a GPR. */
static uint32_t sum_truncated(uint32_t in, uint32_t n, uint32_t slot) {
  uint32_t sum = 0, v;
  __asm__ volatile(
      "mtctr %3\n"
      "1:\tlfs 1,0(%1)\n\t"
      "fctiwz 0,1\n\t"
      "stfiwx 0,0,%4\n\t"
      "lwz %2,0(%4)\n\t"
      "add %0,%0,%2\n\t"
      "addi %1,%1,4\n\t"
      "bdnz 1b"
      : "+r"(sum), "+b"(in), "=&r"(v)
      : "r"(n), "b"(slot)
      : "ctr", "fr0", "fr1", "memory");
  return sum;
}

/* n passes of: the word at p raised by one, then `fill` stored at q, which
 * moves on by a word a pass. */
static void count_and_fill(uint32_t p, uint32_t q, uint32_t n, uint32_t fill) {
  uint32_t v;
  __asm__ volatile(
      "mtctr %3\n"
      "1:\tlwz %0,0(%1)\n\t"
      "addi %0,%0,1\n\t"
      "stw %0,0(%1)\n\t"
      "stw %4,0(%2)\n\t"
      "addi %2,%2,4\n\t"
      "bdnz 1b"
      : "=&r"(v), "+b"(p), "+b"(q)
      : "r"(n), "r"(fill)
      : "ctr", "memory");
}

/* n passes of: the word at p raised by one, then the word at q added to the
 * sum, q moving on by a word a pass. */
static uint32_t count_and_sum(uint32_t p, uint32_t q, uint32_t n) {
  uint32_t v, w, sum = 0;
  __asm__ volatile(
      "mtctr %5\n"
      "1:\tlwz %0,0(%3)\n\t"
      "addi %0,%0,1\n\t"
      "stw %0,0(%3)\n\t"
      "lwz %1,0(%4)\n\t"
      "add %2,%2,%1\n\t"
      "addi %4,%4,4\n\t"
      "bdnz 1b"
      : "=&r"(v), "=&r"(w), "+r"(sum), "+b"(p), "+b"(q)
      : "r"(n)
      : "ctr", "memory");
  return sum;
}

/* out[k] = the double of the integer k, made as compiled code makes one:
 * the integer and 0x43300000 stored as a double's two words at `slot`, read
 * back by lfd, less 2^52 (the double of 0x43300000 00000000). */
static void integers_to_doubles(uint32_t out, uint32_t n, uint32_t slot) {
  const double magic = 4503599627370496.0;
  uint32_t k = 0;
  __asm__ volatile(
      "mtctr %2\n"
      "1:\tstw %0,4(%3)\n\t"
      "stw %4,0(%3)\n\t"
      "lfd 0,0(%3)\n\t"
      "fsub 0,0,%5\n\t"
      "stfd 0,0(%1)\n\t"
      "addi %0,%0,1\n\t"
      "addi %1,%1,8\n\t"
      "bdnz 1b"
      : "+r"(k), "+b"(out)
      : "r"(n), "b"(slot), "r"(0x43300000u), "f"(magic)
      : "ctr", "fr0", "memory");
}

/* A loop that stores a word at a place that stays put, reading it back
 * there: the word may live in a host register over the passes, and must
 * be in memory whenever the loop leaves (its end, the budget's cuts of a
 * long loop), read first from memory, and left in place where another base
 * of the loop reaches it (stores and loads through a base that walks over
 * it, or just past it). Expected values by hand. */
void selfcheck_loop_kept_words(void) {
  static uint32_t word;
  word = 7;
  check("a word counted in place, its register", count_in_place((uint32_t)&word, 5), 12);
  check("a word counted in place", word, 12);
  word = 0;
  count_in_place((uint32_t)&word, 3000);
  check("a word counted in place over 3000 passes", word, 3000);
  enum { kLong = 3000 };
  static float in[kLong];
  static uint32_t slot;
  uint32_t expected = 0;
  for (uint32_t i = 0; i < kLong; ++i) {
    in[i] = (i & 1) ? -((float)i + 0.25f) : (float)i + 0.25f;
    expected += (i & 1) ? -i : i;
  }
  check("integers read back through a word", sum_truncated((uint32_t)in, kLong, (uint32_t)&slot), expected);
  check("the word holds the last integer", slot, -(kLong - 1));
  slot = 5;
  check("one integer read back through a word", sum_truncated((uint32_t)&in[3], 1, (uint32_t)&slot), -3);
  check("the word holds the one integer", slot, -3);
  /* Rows: the counted word (words into the buffer, whose first five words
   * the walking base takes), the buffer after count_and_fill, the sum of
   * count_and_sum. */
  static const struct {
    const char* what;
    uint32_t p, after[8];
    uint32_t sum;
  } rows[] = {
      {"a word the walking base passes over", 2, {100, 100, 102, 100, 100, 6, 7, 8}, 18},
      {"a word the walking base starts on", 0, {104, 100, 100, 100, 100, 6, 7, 8}, 16},
      {"a word just past the walking base", 5, {100, 100, 100, 100, 100, 11, 7, 8}, 15},
      {"a word apart from the walking base", 7, {100, 100, 100, 100, 100, 6, 7, 13}, 15},
  };
  static uint32_t buffer[8];
  for (uint32_t r = 0; r < sizeof rows / sizeof rows[0]; ++r) {
    for (uint32_t i = 0; i < 8; ++i) buffer[i] = i + 1;
    count_and_fill((uint32_t)&buffer[rows[r].p], (uint32_t)buffer, 5, 100);
    uint32_t same = 1;
    for (uint32_t i = 0; i < 8; ++i) same &= buffer[i] == rows[r].after[i];
    check(rows[r].what, same, 1);
    for (uint32_t i = 0; i < 8; ++i) buffer[i] = i + 1;
    check(rows[r].what, count_and_sum((uint32_t)&buffer[rows[r].p], (uint32_t)buffer, 5), rows[r].sum);
    check(rows[r].what, buffer[rows[r].p], rows[r].p + 6);
  }
  /* Two words read back as one double, over 3000 passes; then with the
   * last pass's double stored over them. */
  static union Word doubles[kLong], place[6];
  integers_to_doubles((uint32_t)doubles, kLong, (uint32_t)&place[0]);
  double total = 0;
  for (uint32_t i = 0; i < kLong; ++i) total += doubles[i].d;
  check("integers made doubles through two words", total == 4498500.0, 1);
  check("the two words after the loop", place[0].w[0], 0x43300000u);
  check("the two words after the loop", place[0].w[1], kLong - 1);
  integers_to_doubles((uint32_t)place, 3, (uint32_t)&place[2]);
  check("two words the last double is stored over", place[2].w[0], 0x40000000u);
  check("two words the last double is stored over", place[2].w[1], 0);
  check("the double before them", place[1].w[0], 0x3FF00000u);
}

/* The registers a counted loop leaves, stored after it at `left`: its two
 * bases, CTR, then the pair registers it last loaded or computed. */
struct LoopLeft {
  uint32_t first, second, ctr, pair[4];
};

/* y = x k + y over 4n pairs, as madd_pairs_by_four, the bases, CTR, fr1 and
 * fr2 then stored at `left`. */
static void madd_pairs_by_four_left(uint32_t x, uint32_t y, uint32_t n, float k, struct LoopLeft* left) {
  uint32_t ctr;
  __asm__ volatile(
      "mtctr %3\n"
      "1:\tpsq_l 1,0(%0),0,0\n\t"
      "psq_l 2,0(%1),0,0\n\t"
      "ps_madds0 2,1,%4,2\n\t"
      "psq_st 2,0(%1),0,0\n\t"
      "psq_l 1,8(%0),0,0\n\t"
      "psq_l 2,8(%1),0,0\n\t"
      "ps_madds0 2,1,%4,2\n\t"
      "psq_st 2,8(%1),0,0\n\t"
      "psq_l 1,16(%0),0,0\n\t"
      "psq_l 2,16(%1),0,0\n\t"
      "ps_madds0 2,1,%4,2\n\t"
      "psq_st 2,16(%1),0,0\n\t"
      "psq_l 1,24(%0),0,0\n\t"
      "psq_l 2,24(%1),0,0\n\t"
      "ps_madds0 2,1,%4,2\n\t"
      "psq_st 2,24(%1),0,0\n\t"
      "addi %0,%0,32\n\t"
      "addi %1,%1,32\n\t"
      "bdnz 1b\n\t"
      "mfctr %2\n\t"
      "psq_st 1,12(%5),0,0\n\t"
      "psq_st 2,20(%5),0,0"
      : "+b"(x), "+b"(y), "=&r"(ctr)
      : "r"(n), "f"(k), "b"(left)
      : "ctr", "fr1", "fr2", "memory");
  left->first = x, left->second = y, left->ctr = ctr;
}

/* 4n words copied two pairs a pass from the ends of `from` and `to` down,
 * both bases moving by -16; then as madd_pairs_by_four_left, with fr3. */
static void copy_pairs_down_left(uint32_t from, uint32_t to, uint32_t n, struct LoopLeft* left) {
  uint32_t ctr;
  __asm__ volatile(
      "mtctr %3\n"
      "1:\tpsq_l 3,-16(%0),0,0\n\t"
      "psq_st 3,-16(%1),0,0\n\t"
      "psq_l 3,-8(%0),0,0\n\t"
      "psq_st 3,-8(%1),0,0\n\t"
      "addi %0,%0,-16\n\t"
      "addi %1,%1,-16\n\t"
      "bdnz 1b\n\t"
      "mfctr %2\n\t"
      "psq_st 3,12(%4),0,0"
      : "+b"(from), "+b"(to), "=&r"(ctr)
      : "r"(n), "b"(left)
      : "ctr", "fr3", "memory");
  left->first = from, left->second = to, left->ctr = ctr;
}

/* The sum of two words a pass, the base moved by two addi of 4 (`forth`
 * 4) or by 8 and back by 8 (`forth` 8: the same two words every pass, a
 * base that ends each pass where it began); the sum in `second`. */
static void sum_words_stepped(uint32_t p, uint32_t n, uint32_t forth, struct LoopLeft* left) {
  uint32_t sum = 0, v, ctr;
  if (forth == 4) {
    __asm__ volatile(
        "mtctr %4\n"
        "1:\tlwz %2,0(%0)\n\t"
        "add %1,%1,%2\n\t"
        "addi %0,%0,4\n\t"
        "lwz %2,0(%0)\n\t"
        "add %1,%1,%2\n\t"
        "addi %0,%0,4\n\t"
        "bdnz 1b\n\t"
        "mfctr %3"
        : "+b"(p), "+r"(sum), "=&r"(v), "=r"(ctr)
        : "r"(n)
        : "ctr", "memory");
  } else {
    __asm__ volatile(
        "mtctr %4\n"
        "1:\tlwz %2,0(%0)\n\t"
        "add %1,%1,%2\n\t"
        "addi %0,%0,8\n\t"
        "lwz %2,-4(%0)\n\t"
        "add %1,%1,%2\n\t"
        "addi %0,%0,-8\n\t"
        "bdnz 1b\n\t"
        "mfctr %3"
        : "+b"(p), "+r"(sum), "=&r"(v), "=r"(ctr)
        : "r"(n)
        : "ctr", "memory");
  }
  left->first = p, left->second = sum, left->ctr = ctr;
}

/* Loops whose bases only move by addi of themselves, up, down, twice a pass
 * or forth and back, over 1, 2 and 5 passes and over 3000, which the budget
 * cuts: the memory they leave and the registers after them (the bases as
 * the last pass moved them, CTR at 0, the last pair loaded or computed). */
void selfcheck_loop_stepped_bases(void) {
  uint32_t hid2, gqr0;
  __asm__ volatile("mfspr %0,920\n\tmfspr %1,912" : "=r"(hid2), "=r"(gqr0));
  __asm__ volatile("mtspr 920,%0\n\tmtspr 912,%1" : : "r"(0xA0000000u), "r"(0u));
  enum { kLong = 3000 };
  static float x[8 * kLong] __attribute__((aligned(8))), y[8 * kLong] __attribute__((aligned(8)));
  static uint32_t from[4 * kLong] __attribute__((aligned(8))), to[4 * kLong + 4] __attribute__((aligned(8)));
  static const uint32_t passes[] = {1, 2, 5, kLong};
  struct LoopLeft left;
  for (uint32_t r = 0; r < sizeof passes / sizeof passes[0]; ++r) {
    const uint32_t n = passes[r];
    for (uint32_t i = 0; i < 8 * n; ++i) x[i] = (float)(i & 1023), y[i] = 1.0f;
    madd_pairs_by_four_left((uint32_t)x, (uint32_t)y, n, 0.5f, &left);
    uint32_t differ = 0;
    for (uint32_t i = 0; i < 8 * n; ++i) differ += y[i] != x[i] * 0.5f + 1.0f;
    check("a joined loop's sums over its passes", differ, 0);
    const uint32_t* last_x = (const uint32_t*)&x[8 * n - 2];
    const uint32_t* last_y = (const uint32_t*)&y[8 * n - 2];
    check("a joined loop's bases, CTR and last pairs after it",
          left.first == (uint32_t)&x[8 * n] && left.second == (uint32_t)&y[8 * n] && left.ctr == 0 &&
              left.pair[0] == last_x[0] && left.pair[1] == last_x[1] && left.pair[2] == last_y[0] &&
              left.pair[3] == last_y[1],
          1);

    for (uint32_t i = 0; i < 4 * n; ++i) from[i] = 0x3F800000u + i, to[i] = 0;
    to[4 * n] = 0xDEADBEEFu;
    copy_pairs_down_left((uint32_t)&from[4 * n], (uint32_t)&to[4 * n], n, &left);
    differ = to[4 * n] != 0xDEADBEEFu;
    for (uint32_t i = 0; i < 4 * n; ++i) differ += to[i] != from[i];
    check("a joined copy down over its passes", differ, 0);
    check("a joined copy down's bases, CTR and last pair after it",
          left.first == (uint32_t)from && left.second == (uint32_t)to && left.ctr == 0 &&
              left.pair[0] == from[2] && left.pair[1] == from[3],
          1);

    for (uint32_t i = 0; i < 2 * n; ++i) from[i] = 3u * i + 1u;
    sum_words_stepped((uint32_t)from, n, 4, &left);
    check("words summed through a base stepped twice a pass, the base and CTR after",
          left.second == 3u * n * (2u * n - 1u) + 2u * n && left.first == (uint32_t)&from[2 * n] &&
              left.ctr == 0,
          1);
    sum_words_stepped((uint32_t)from, n, 8, &left);
    check("words summed through a base moved forth and back, the base and CTR after",
          left.second == 5u * n && left.first == (uint32_t)from && left.ctr == 0, 1);
  }
  __asm__ volatile("mtspr 920,%0\n\tmtspr 912,%1" : : "r"(hid2), "r"(gqr0));
}
