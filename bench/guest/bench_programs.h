/* The compute-heavy programs of the translated-code benchmark, built twice
 * from the same source: cross-compiled for the console (translated and run
 * through the run loop) and natively for the host, where every name gets the
 * prefix native_ so both live in one process; a second host build without
 * the loop vectoriser has the prefix scalar_. */
#ifndef KV_BENCH_GUEST_BENCH_PROGRAMS_H
#define KV_BENCH_GUEST_BENCH_PROGRAMS_H

#include <stdint.h>

#if defined(KV_BENCH_NATIVE_SCALAR)
#define BENCH_NAME(name) scalar_##name
#elif defined(KV_BENCH_NATIVE)
#define BENCH_NAME(name) native_##name
#else
#define BENCH_NAME(name) name
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the inputs; run once before the others. */
void BENCH_NAME(bench_setup)(void);
/* Each returns a checksum of its result, the same on both builds. */
uint32_t BENCH_NAME(bench_crc32)(void);
uint32_t BENCH_NAME(bench_sort)(void);
uint32_t BENCH_NAME(bench_matmul)(void);
uint32_t BENCH_NAME(bench_psvec)(void);
/* Programs shaped like game code: an entity script (tokeniser, parser,
 * tree evaluator, calls through a table) and a paired-single transform and
 * skinning loop. Their set-up functions are called by bench_setup. */
uint32_t BENCH_NAME(bench_script)(void);
uint32_t BENCH_NAME(bench_skin)(void);
void BENCH_NAME(bench_script_setup)(void);
void BENCH_NAME(bench_skin_setup)(void);

#ifdef KV_BENCH_HOST
/* The benchmark itself sees both host builds. */
void scalar_bench_setup(void);
uint32_t scalar_bench_crc32(void);
uint32_t scalar_bench_sort(void);
uint32_t scalar_bench_matmul(void);
uint32_t scalar_bench_psvec(void);
uint32_t scalar_bench_script(void);
uint32_t scalar_bench_skin(void);
#endif

#ifdef __cplusplus
}
#endif

#endif
