/* Every paired-single instruction that translated code computes on two
 * lanes, over a table of inputs: normal singles, both signs of zero and
 * infinity, denormals, quiet and signalling NaNs with payloads, and the two
 * kinds of rounding that decide a lane's bits (a product that lies halfway
 * between two singles before the multiply-add's sum, and an operand slot
 * holding a double that is first rounded to single). Each lanes_* function
 * runs its instruction over every pair of input pairs and leaves both result
 * slots of each, unconverted, in lane_results; the harness runs each in the
 * region code (the two-lane form) and in the entry copies (the scalar form)
 * and compares what they left bit for bit (lanes_test.cpp), as the forms
 * check does for every function. */
#include <stdint.h>

#define LANE_SINGLES 16
#define LANE_DOUBLES 8
#define LANE_RUNS (LANE_SINGLES * LANE_SINGLES + LANE_DOUBLES * LANE_SINGLES)

/* As pairs: entry 2i and 2i + 1 are the two singles of pair i. */
static const uint32_t lane_singles[2 * LANE_SINGLES] __attribute__((aligned(8))) = {
    0x3F800000, 0xBFC00000, /* 1.0, -1.5 */
    0x00000000, 0x80000000, /* +0, -0 */
    0x7F800000, 0xFF800000, /* +inf, -inf */
    0x00000001, 0x807FFFFF, /* the smallest denormal, the largest negative one */
    0x7FC00000, 0xFFC12345, /* quiet NaNs, one with a payload */
    0x7F800001, 0xFFA00005, /* signalling NaNs */
    0x7F7FFFFF, 0x00800000, /* the largest single, the smallest normal one */
    0x3F800800, 0x3F800800, /* 1 + 2^-12: its square is halfway between two singles */
    0xBF800000, 0x33800000, /* -1, 2^-24 */
    0x40490FDB, 0xC0490FDB, /* +-pi */
    0x3EAAAAAB, 0x3F2AAAAB, /* 1/3, 2/3 */
    0x00400000, 0x80400000, /* denormals of both signs */
    0x4B800001, 0x4B000001, /* 2^24 + 2, 2^23 + 1 */
    0x7F000000, 0x7F000000, /* 2^127: products overflow */
    0x0C000000, 0x34000000, /* products underflow to denormals */
    0xC2F70000, 0x3DCCCCCD, /* -123.5, 0.1 */
};

/* Doubles put in an operand's first slot, each rounded to single first. */
static const uint64_t lane_doubles[LANE_DOUBLES] __attribute__((aligned(8))) = {
    0x3FF0000010000000ull, /* 1 + 2^-24: halfway, to even */
    0x3FF0000010000001ull, /* just above halfway: up */
    0x37E5A8E8A8F6C71Full, /* about 1e-39: a single denormal */
    0x47F0000000000000ull, /* 2^128: infinity as a single */
    0x3690000000000000ull, /* 2^-150: halfway to the smallest denormal, to even (0) */
    0x7FF8000000000001ull, /* a quiet NaN whose payload no single holds */
    0x7FF0000000000001ull, /* a signalling NaN */
    0xBFF00000F0000000ull, /* -(1 + 15 x 2^-28): rounds to -1 */
};

/* Both slots of each run's result, as their doubles' bits. */
uint64_t lane_results[2 * LANE_RUNS] __attribute__((aligned(8)));

/* f1 = pair a, f2 = pair b, f3 = pair c; the instruction writes f4; f4's
 * slots are stored unconverted (ps1 through ps_merge10, exact on a single).
 * The second half of the runs has a double in f1's first slot and f3's. */
#define LANES(name, insn)                                                                                  \
  void lanes_##name(void) {                                                                                \
    uint64_t* out = lane_results;                                                                          \
    for (uint32_t j = 0; j < LANE_SINGLES + LANE_DOUBLES; j++) {                                           \
      for (uint32_t k = 0; k < LANE_SINGLES; k++) {                                                        \
        const uint32_t* a = &lane_singles[2 * (j % LANE_SINGLES)];                                         \
        const uint32_t* b = &lane_singles[2 * k];                                                          \
        const uint32_t* c = &lane_singles[2 * ((j + k + 3) % LANE_SINGLES)];                               \
        if (j < LANE_SINGLES) {                                                                            \
          __asm__ volatile("psq_l 1,0(%1),0,0\n\tpsq_l 2,0(%2),0,0\n\tpsq_l 3,0(%3),0,0\n\t" insn          \
                           "\n\tstfd 4,0(%0)\n\tps_merge10 5,4,4\n\tstfd 5,8(%0)"                          \
                           :                                                                               \
                           : "b"(out), "b"(a), "b"(b), "b"(c)                                              \
                           : "fr1", "fr2", "fr3", "fr4", "fr5", "memory");                                 \
        } else {                                                                                           \
          const uint64_t* d = &lane_doubles[j - LANE_SINGLES];                                             \
          __asm__ volatile(                                                                                \
              "psq_l 1,0(%1),0,0\n\tpsq_l 2,0(%2),0,0\n\tpsq_l 3,0(%3),0,0\n\t"                            \
              "lfd 1,0(%4)\n\tlfd 3,0(%4)\n\t" insn "\n\tstfd 4,0(%0)\n\tps_merge10 5,4,4\n\tstfd 5,8(%0)" \
              :                                                                                            \
              : "b"(out), "b"(a), "b"(b), "b"(c), "b"(d)                                                   \
              : "fr1", "fr2", "fr3", "fr4", "fr5", "memory");                                              \
        }                                                                                                  \
        out += 2;                                                                                          \
      }                                                                                                    \
    }                                                                                                      \
  }

LANES(ps_add, "ps_add 4,1,2")
LANES(ps_sub, "ps_sub 4,1,2")
LANES(ps_mul, "ps_mul 4,1,3")
LANES(ps_div, "ps_div 4,1,2")
LANES(ps_muls0, "ps_muls0 4,1,3")
LANES(ps_muls1, "ps_muls1 4,1,3")
LANES(ps_madd, "ps_madd 4,1,3,2")
LANES(ps_madds0, "ps_madds0 4,1,3,2")
LANES(ps_madds1, "ps_madds1 4,1,3,2")
LANES(ps_msub, "ps_msub 4,1,3,2")
LANES(ps_nmadd, "ps_nmadd 4,1,3,2")
LANES(ps_nmsub, "ps_nmsub 4,1,3,2")
LANES(ps_sum0, "ps_sum0 4,1,3,2")
LANES(ps_sum1, "ps_sum1 4,1,3,2")
LANES(ps_merge00, "ps_merge00 4,1,2")
/* Two dot products' ends: each register summed across with itself, the two
 * sums merged. */
LANES(ps_sum0_merge00, "ps_sum0 4,1,1,1\n\tps_sum0 5,3,3,3\n\tps_merge00 4,4,5")
LANES(ps_merge01, "ps_merge01 4,1,2")
LANES(ps_merge10, "ps_merge10 4,1,2")
LANES(ps_merge11, "ps_merge11 4,1,2")
LANES(ps_mr, "ps_mr 4,1")
LANES(ps_neg, "ps_neg 4,1")

/* The products by one slot of C in a counted loop that loads C each pass
 * (the loop's own form of the spread slot): A and B stay put, C runs over
 * the table; f4's slots are stored as above. */
#define LOOP_LANES(name, insn)                                                                             \
  void lanes_##name##_in_a_loop(void) {                                                                    \
    uint64_t* out = lane_results;                                                                          \
    for (uint32_t j = 0; j < LANE_SINGLES; j++) {                                                          \
      const uint32_t* c = lane_singles;                                                                    \
      __asm__ volatile(                                                                                    \
          "psq_l 1,0(%2),0,0\n\tpsq_l 2,0(%3),0,0\n\tmtctr %4\n"                                           \
          "1:\tpsq_l 3,0(%1),0,0\n\t" insn                                                                 \
          "\n\tstfd 4,0(%0)\n\tps_merge10 5,4,4\n\tstfd 5,8(%0)\n\t"                                       \
          "addi %1,%1,8\n\taddi %0,%0,16\n\tbdnz 1b"                                                       \
          : "+b"(out), "+b"(c)                                                                             \
          : "b"(&lane_singles[2 * j]), "b"(&lane_singles[2 * ((j + 5) % LANE_SINGLES)]), "r"(LANE_SINGLES) \
          : "ctr", "fr1", "fr2", "fr3", "fr4", "fr5", "memory");                                           \
    }                                                                                                      \
  }

LOOP_LANES(ps_muls0, "ps_muls0 4,1,3")
LOOP_LANES(ps_madds1, "ps_madds1 4,1,3,2")
LOOP_LANES(ps_sum0_merge00, "ps_sum0 4,1,1,1\n\tps_sum0 5,3,3,3\n\tps_merge00 4,4,5")

/* psq_l with W in a counted loop (its copy without access tests): each pass
 * loads one single of the table as slot 0, with 1.0 as slot 1, and stores
 * both slots unconverted. */
void lanes_psq_one_in_a_loop(void) {
  uint64_t* out = lane_results;
  const uint32_t* c = lane_singles;
  __asm__ volatile(
      "mtctr %2\n"
      "1:\tpsq_l 4,0(%1),1,0\n\tstfd 4,0(%0)\n\tps_merge10 5,4,4\n\tstfd 5,8(%0)\n\t"
      "addi %1,%1,4\n\taddi %0,%0,16\n\tbdnz 1b"
      : "+b"(out), "+b"(c)
      : "r"(2 * LANE_SINGLES)
      : "ctr", "fr4", "fr5", "memory");
}

/* psq_l and psq_st of float pairs: each pair loaded and stored again
 * through the float quantizer (which stores a single denormal as +0 and
 * quiets a signalling NaN), into the first word pairs of lane_results. */
void lanes_psq_float(void) {
  uint32_t* out = (uint32_t*)lane_results;
  for (uint32_t j = 0; j < LANE_SINGLES; j++) {
    __asm__ volatile("psq_l 1,0(%1),0,0\n\tpsq_st 1,0(%0),0,0\n\tpsq_l 2,0(%1),1,0\n\tpsq_st 2,8(%0),0,0"
                     :
                     : "b"(out), "b"(&lane_singles[2 * j])
                     : "fr1", "fr2", "memory");
    out += 4;
  }
}
