/* The benchmark programs: CRC-32 of 64 KiB, a quicksort of 8192 words, a
 * 48 x 48 double matrix product, and a paired-single y = a x + y over 4096
 * floats. The console build does the vector loop with psq_l, ps_madds0 and
 * psq_st; the host build does the same arithmetic in float (the product
 * rounded to single before the sum, as ps_madds0 does). */
#include "bench_programs.h"

/* Four kernels each fold their result into a 32-bit checksum that can be compared between runs and
   builds. The setup must run first: one fixed-seed generator fills the CRC bytes, the unsorted
   words and both matrices in turn, so changing one size shifts the data after it. The kernels do
   not modify those inputs, so they can be repeated in any order. */
#define CRC_BYTES 65536u
#define SORT_COUNT 8192u
#define MAT_N 48u
#define VEC_COUNT 4096u
#define VEC_PASSES 8u

static uint32_t crc_table[256];
static uint8_t crc_data[CRC_BYTES];
static uint32_t sort_source[SORT_COUNT];
static uint32_t sort_work[SORT_COUNT];
static double mat_a[MAT_N * MAT_N], mat_b[MAT_N * MAT_N], mat_c[MAT_N * MAT_N];
static float vec_x[VEC_COUNT] __attribute__((aligned(8)));
static float vec_y[VEC_COUNT] __attribute__((aligned(8)));

static uint32_t lcg(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state;
}

void BENCH_NAME(bench_setup)(void) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    /* Entry 128 shifts down to 1 in seven steps, and the eighth turns it into the reflected
       polynomial itself. */
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[i] = c;
  }
  uint32_t s = 12345;
  for (uint32_t i = 0; i < CRC_BYTES; ++i) crc_data[i] = (uint8_t)(lcg(&s) >> 24);
  for (uint32_t i = 0; i < SORT_COUNT; ++i) sort_source[i] = lcg(&s);
  for (uint32_t i = 0; i < MAT_N * MAT_N; ++i) {
    mat_a[i] = (double)(lcg(&s) >> 16) / 65536.0;
    mat_b[i] = (double)(lcg(&s) >> 16) / 65536.0 - 0.5;
  }
  BENCH_NAME(bench_script_setup)();
  BENCH_NAME(bench_skin_setup)();
}

uint32_t BENCH_NAME(bench_crc32)(void) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < CRC_BYTES; ++i) crc = crc_table[(crc ^ crc_data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

static void quicksort(uint32_t* v, int lo, int hi) {
  while (lo < hi) {
    const uint32_t pivot = v[(lo + hi) / 2];
    int i = lo, j = hi;
    /* Strict comparisons stop both scans at values equal to the pivot. For {3, 1, 2} the pivot is
       1; one swap gives {1, 3, 2} and leaves i = 1, j = 0. */
    while (i <= j) {
      while (v[i] < pivot) ++i;
      while (v[j] > pivot) --j;
      if (i <= j) {
        const uint32_t t = v[i];
        v[i] = v[j];
        v[j] = t;
        ++i;
        --j;
      }
    }
    /* Recurse into the smaller side, loop on the larger. */
    if (j - lo < hi - i) {
      quicksort(v, lo, j);
      lo = i;
    } else {
      quicksort(v, i, hi);
      hi = j;
    }
  }
}

uint32_t BENCH_NAME(bench_sort)(void) {
  for (uint32_t i = 0; i < SORT_COUNT; ++i) sort_work[i] = sort_source[i];
  quicksort(sort_work, 0, (int)SORT_COUNT - 1);
  uint32_t h = 0;
  for (uint32_t i = 0; i < SORT_COUNT; ++i) h = h * 31u + sort_work[i];
  return h;
}

uint32_t BENCH_NAME(bench_matmul)(void) {
  for (uint32_t i = 0; i < MAT_N; ++i) {
    for (uint32_t j = 0; j < MAT_N; ++j) {
      double sum = 0.0;
      for (uint32_t k = 0; k < MAT_N; ++k) sum += mat_a[i * MAT_N + k] * mat_b[k * MAT_N + j];
      mat_c[i * MAT_N + j] = sum;
    }
  }
  uint32_t h = 0;
  /* Products are multiples of 2^-32 and sums stay below 24 in magnitude, so they are exact in
     double and the scaled value fits int32_t. */
  for (uint32_t i = 0; i < MAT_N * MAT_N; ++i) h = h * 31u + (uint32_t)(int32_t)(mat_c[i] * 1048576.0);
  return h;
}

uint32_t BENCH_NAME(bench_psvec)(void) {
  for (uint32_t i = 0; i < VEC_COUNT; ++i) {
    vec_x[i] = (float)i * 0.25f;
    vec_y[i] = 1.0f;
  }
  const float a = 0.5f;
  for (uint32_t pass = 0; pass < VEC_PASSES; ++pass) {
    for (uint32_t i = 0; i < VEC_COUNT; i += 2) {
#ifdef __powerpc__
      /* The "b" constraint keeps the addresses out of r0, which would read as zero as a base.
         Quantisation register 0 must select plain floats. */
      __asm__ volatile("psq_l 1,0(%0),0,0\n\tpsq_l 2,0(%1),0,0\n\tps_madds0 2,1,%2,2\n\tpsq_st 2,0(%1),0,0"
                       :
                       : "b"(&vec_x[i]), "b"(&vec_y[i]), "f"(a)
                       : "fr1", "fr2", "memory");
#else
      vec_y[i] = (float)(vec_x[i] * a) + vec_y[i];
      vec_y[i + 1] = (float)(vec_x[i + 1] * a) + vec_y[i + 1];
#endif
    }
  }
  uint32_t h = 0;
  /* Each pass adds i / 8 exactly, so eight passes leave 1 + i: element 4095 ends at 4096. */
  for (uint32_t i = 0; i < VEC_COUNT; ++i) h = h * 31u + (uint32_t)(int32_t)vec_y[i];
  return h;
}
