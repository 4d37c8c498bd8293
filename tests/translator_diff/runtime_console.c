/* The console build's part of the runtime: the end of a random program (the
 * checksum and a mark that the program got there, at the fixed address the
 * runner reads), and the memory routines the compiler calls for copies of
 * whole structures. The routines' loops must not become calls of
 * themselves. */
#include <stddef.h>
#include <stdint.h>

#include "diff_abi.h"

void platform_main_end(uint32_t crc, int flag) {
  (void)flag;
  volatile uint32_t* out = (volatile uint32_t*)DIFF_RESULT_ADDRESS;
  out[0] = crc;
  out[1] = DIFF_RESULT_DONE;
}

#define KV_PLAIN_LOOP __attribute__((optimize("no-tree-loop-distribute-patterns")))

KV_PLAIN_LOOP void* memcpy(void* to, const void* from, size_t n) {
  uint8_t* d = to;
  const uint8_t* s = from;
  for (size_t i = 0; i < n; i++) d[i] = s[i];
  return to;
}

KV_PLAIN_LOOP void* memmove(void* to, const void* from, size_t n) {
  uint8_t* d = to;
  const uint8_t* s = from;
  if (d < s) {
    for (size_t i = 0; i < n; i++) d[i] = s[i];
  } else {
    for (size_t i = n; i > 0; i--) d[i - 1] = s[i - 1];
  }
  return to;
}

KV_PLAIN_LOOP void* memset(void* to, int value, size_t n) {
  uint8_t* d = to;
  for (size_t i = 0; i < n; i++) d[i] = (uint8_t)value;
  return to;
}

int memcmp(const void* a, const void* b, size_t n) {
  const uint8_t *p = a, *q = b;
  for (size_t i = 0; i < n; i++) {
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  }
  return 0;
}
