/* A paired-single program shaped like game code: positions transformed by a
 * 3 x 4 matrix, then skinned with two bones per vertex and their weights.
 * The console build writes each step with psq_l, ps_mul, ps_madd, ps_sum0,
 * ps_merge00, ps_muls0, ps_madds1 and psq_st; the host build does the same
 * arithmetic in float, one rounding per paired-single operation. */
#include "bench_programs.h"

#define SKIN_VERTS 2048u
#define SKIN_BONES 16u
#define SKIN_PASSES 4u

typedef struct {
  float m[3][4];
} Mtx34;

static Mtx34 bones[SKIN_BONES] __attribute__((aligned(8)));
static Mtx34 model_view __attribute__((aligned(8)));
static float positions[SKIN_VERTS][4] __attribute__((aligned(8))); /* x y z and 1 */
static float transformed[SKIN_VERTS][4] __attribute__((aligned(8)));
static float skinned[SKIN_VERTS][4] __attribute__((aligned(8)));
static float weights[SKIN_VERTS][2] __attribute__((aligned(8)));
static uint8_t bone_index[SKIN_VERTS][2];

static uint32_t lcg(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

static float unit(uint32_t* s) { return (float)(lcg(s) & 0xFFFF) / 65536.0f; }

void BENCH_NAME(bench_skin_setup)(void) {
  uint32_t s = 99;
  for (uint32_t b = 0; b < SKIN_BONES; ++b) {
    for (uint32_t r = 0; r < 3; ++r) {
      for (uint32_t c = 0; c < 4; ++c) bones[b].m[r][c] = (r == c ? 1.0f : 0.0f) + unit(&s) * 0.25f - 0.125f;
    }
  }
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 4; ++c) model_view.m[r][c] = (r == c ? 0.75f : 0.0f) + unit(&s) * 0.5f - 0.25f;
  }
  for (uint32_t v = 0; v < SKIN_VERTS; ++v) {
    positions[v][0] = unit(&s) * 20.0f - 10.0f;
    positions[v][1] = unit(&s) * 20.0f - 10.0f;
    positions[v][2] = unit(&s) * 20.0f - 10.0f;
    positions[v][3] = 1.0f;
    const float w = unit(&s) * 0.5f + 0.25f;
    weights[v][0] = w;
    weights[v][1] = 1.0f - w;
    bone_index[v][0] = (uint8_t)(lcg(&s) % SKIN_BONES);
    bone_index[v][1] = (uint8_t)(lcg(&s) % SKIN_BONES);
  }
}

#ifdef __powerpc__
/* One row of a 3 x 4 matrix times (x, y, z, 1): f0 = (x, y) and f1 = (z, 1)
 * on entry, the row's dot product in ps0 of the result register. */
#define ROW(result, matrix, offset) \
  "psq_l 2," #offset "(" matrix     \
  "),0,0\n\t"                       \
  "psq_l 3," #offset "+8(" matrix   \
  "),0,0\n\t"                       \
  "ps_mul " result                  \
  ",0,2\n\t"                        \
  "ps_madd " result ",1,3," result  \
  "\n\t"                            \
  "ps_sum0 " result "," result "," result "," result "\n\t"

static void transform(const Mtx34* m, const float* in, float* out) {
  __asm__ volatile(
      "psq_l 0,0(%0),0,0\n\t"
      "psq_l 1,8(%0),1,0\n\t" ROW("4", "%1", 0) ROW("5", "%1", 16) ROW("6", "%1", 32)
      "ps_merge00 4,4,5\n\t"
      "psq_st 4,0(%2),0,0\n\t"
      "psq_st 6,8(%2),1,0"
      :
      : "b"(in), "b"(m), "b"(out)
      : "fr0", "fr1", "fr2", "fr3", "fr4", "fr5", "fr6", "memory");
}

static void skin(const Mtx34* a, const Mtx34* b, const float* w, const float* in, float* out) {
  __asm__ volatile(
      "psq_l 0,0(%0),0,0\n\t"
      "psq_l 1,8(%0),1,0\n\t"
      "psq_l 13,0(%3),0,0\n\t" ROW("4", "%1", 0) ROW("5", "%1", 16) ROW("6", "%1", 32) ROW("7", "%2", 0)
          ROW("8", "%2", 16) ROW("9", "%2", 32)
      "ps_merge00 4,4,5\n\t"
      "ps_merge00 7,7,8\n\t"
      "ps_muls0 10,4,13\n\t"
      "ps_madds1 10,7,13,10\n\t"
      "ps_merge00 11,6,9\n\t"
      "ps_mul 11,11,13\n\t"
      "ps_sum0 11,11,11,11\n\t"
      "psq_st 10,0(%4),0,0\n\t"
      "psq_st 11,8(%4),1,0"
      :
      : "b"(in), "b"(a), "b"(b), "b"(w), "b"(out)
      : "fr0", "fr1", "fr2", "fr3", "fr4", "fr5", "fr6", "fr7", "fr8", "fr9", "fr10", "fr11", "fr13", "memory");
}
#else
/* ps_mul, ps_madd and ps_sum0 of one row: (z m2 + x m0) + (m3 + y m1). */
static float row(const float* r, const float* v) {
  const float even = v[2] * r[2] + v[0] * r[0];
  const float odd = r[3] + v[1] * r[1];
  return even + odd;
}

static void transform(const Mtx34* m, const float* in, float* out) {
  out[0] = row(m->m[0], in);
  out[1] = row(m->m[1], in);
  out[2] = row(m->m[2], in);
}

static void skin(const Mtx34* a, const Mtx34* b, const float* w, const float* in, float* out) {
  const float ax = row(a->m[0], in), ay = row(a->m[1], in), az = row(a->m[2], in);
  const float bx = row(b->m[0], in), by = row(b->m[1], in), bz = row(b->m[2], in);
  const float ax0 = ax * w[0], ay0 = ay * w[0];
  out[0] = bx * w[1] + ax0;
  out[1] = by * w[1] + ay0;
  out[2] = az * w[0] + bz * w[1];
}
#endif

uint32_t BENCH_NAME(bench_skin)(void) {
  for (uint32_t pass = 0; pass < SKIN_PASSES; ++pass) {
    for (uint32_t v = 0; v < SKIN_VERTS; ++v) transform(&model_view, positions[v], transformed[v]);
    for (uint32_t v = 0; v < SKIN_VERTS; ++v) {
      skin(&bones[bone_index[v][0]], &bones[(bone_index[v][1] + pass) % SKIN_BONES], weights[v],
           transformed[v], skinned[v]);
    }
  }
  uint32_t h = 0;
  for (uint32_t v = 0; v < SKIN_VERTS; ++v) {
    for (uint32_t k = 0; k < 3; ++k) {
      union {
        float f;
        uint32_t u;
      } bits = {skinned[v][k]};
      h = h * 31u + bits.u;
    }
  }
  return h;
}
