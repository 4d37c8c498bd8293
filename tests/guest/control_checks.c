/* Control flow as compiled C makes it: switch jump tables, function pointers
 * within and between regions, recursion, loops long enough to spend the chain
 * budget, and call chains that nest more than sixteen regions deep. */
#include "verdict.h"

/* noipa: the compiler must neither inline these nor use what it knows of them. */
#define FAR __attribute__((section(".far.text"), noipa))
#define NEAR __attribute__((noipa))

uint32_t low_add(uint32_t a, uint32_t b);

NEAR static uint32_t classify(uint32_t v) {
  switch (v) {
    case 0:
      return 11;
    case 1:
      return 23;
    case 2:
      return 35;
    case 3:
      return 47;
    case 4:
      return 59;
    case 5:
      return 61;
    case 6:
      return 73;
    case 7:
      return 85;
    case 8:
      return 97;
    case 9:
      return 109;
    default:
      return 0;
  }
}

void selfcheck_switch(void) {
  static const uint32_t expected[11] = {11, 23, 35, 47, 59, 61, 73, 85, 97, 109, 0};
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 11; ++i) sum += classify(i) == expected[i];
  check("switch table cases", sum, 11);
  check("switch default", classify(1000), 0);
}

NEAR static uint32_t near_double(uint32_t v) { return v * 2; }
FAR uint32_t far_triple(uint32_t v) { return v * 3; }
FAR uint32_t far_apply(uint32_t (*fn)(uint32_t), uint32_t v) { return fn(v) + 1; }

typedef uint32_t (*UnaryFn)(uint32_t);
static UnaryFn volatile table[3] = {near_double, far_triple, 0};

void selfcheck_function_pointers(void) {
  check("pointer call in region", table[0](21), 42);
  check("pointer call to another region", table[1](14), 42);
  check("far code calls back through a pointer", far_apply(table[0], 10), 21);
  check("far code calls far through a pointer", far_apply(table[1], 10), 31);
  check("call into the low region", low_add(40, 2), 42);
}

NEAR static uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
NEAR static uint32_t ackermann(uint32_t m, uint32_t n) {
  if (m == 0) return n + 1;
  if (n == 0) return ackermann(m - 1, 1);
  return ackermann(m - 1, ackermann(m, n - 1));
}

void selfcheck_recursion(void) {
  check("fib(20)", fib(20), 6765);
  check("ackermann(2,3)", ackermann(2, 3), 9);
}

/* Ping-pong between two regions: every call is a region call, so a depth of
 * 40 passes the limit of 16 nested regions more than twice. */
FAR uint32_t far_depth(uint32_t n);
NEAR uint32_t near_depth(uint32_t n) { return n == 0 ? 0 : far_depth(n - 1) + 1; }
FAR uint32_t far_depth(uint32_t n) { return n == 0 ? 1000 : near_depth(n - 1) + 1; }

NEAR uint32_t deep_calls(void) { return near_depth(40); }

/* The hooked-call probes, a direct call and one through a pointer: the
 * harness marks hook_target unenterable and answers it from host code. */
NEAR uint32_t hook_target(void) {
  __asm__ volatile("");
  return 1;
}
NEAR uint32_t call_hooked(void) { return hook_target() + 100; }
static uint32_t (*volatile hooked_pointer)(void) = hook_target;
NEAR uint32_t call_hooked_through_pointer(void) { return hooked_pointer() + 100; }
