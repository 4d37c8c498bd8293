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
