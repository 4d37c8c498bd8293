/* Loads and stores in their plain, update, indexed, multiple and
 * byte-reversed forms, and the memory instructions a C compiler emits that
 * the game itself lacks (stfiwx, dcbz). Expected values by hand. */
#include "verdict.h"

static volatile uint32_t words[8] __attribute__((aligned(32)));
static volatile uint8_t bytes[64] __attribute__((aligned(32)));

void selfcheck_loads(void) {
  words[0] = 0x8000F00Du;
  uint32_t v;
  const volatile uint32_t* p = words;
  __asm__ volatile("lha %0,0(%1)" : "=r"(v) : "b"(p));
  check("lha 0x8000 sign-extends", v, 0xFFFF8000u);
  __asm__ volatile("lhz %0,0(%1)" : "=r"(v) : "b"(p));
  check("lhz 0x8000 zero-extends", v, 0x00008000u);
  __asm__ volatile("lbz %0,3(%1)" : "=r"(v) : "b"(p));
  check("lbz", v, 0x0Du);
  __asm__ volatile("lwbrx %0,0,%1" : "=r"(v) : "r"(p));
  check("lwbrx", v, 0x0DF00080u);
  __asm__ volatile("lhbrx %0,0,%1" : "=r"(v) : "r"(p));
  check("lhbrx", v, 0x00000080u);
  uint32_t base = (uint32_t)p;
  uint32_t ea = base;
  __asm__ volatile("lhau %0,2(%1)" : "=r"(v), "+b"(ea));
  check("lhau value", v, 0xFFFFF00Du);
  check("lhau updates rA", ea, base + 2);
  ea = base;
  __asm__ volatile("lbzux %0,%1,%2" : "=r"(v), "+b"(ea) : "r"(1u));
  check("lbzux value", v, 0x00u);
  check("lbzux updates rA", ea, base + 1);
  __asm__ volatile("lwzx %0,%1,%2" : "=r"(v) : "b"(base - 4), "r"(4u));
  check("lwzx", v, 0x8000F00Du);
}

void selfcheck_stores(void) {
  uint32_t base = (uint32_t)words;
  words[1] = 0;
  __asm__ volatile("sthbrx %0,0,%1" : : "r"(0x1234u), "r"(base + 4) : "memory");
  check("sthbrx", words[1], 0x34120000u);
  __asm__ volatile("stwbrx %0,0,%1" : : "r"(0x11223344u), "r"(base + 4) : "memory");
  check("stwbrx", words[1], 0x44332211u);
  __asm__ volatile("stb %0,7(%1)" : : "r"(0xABCDu), "b"(base) : "memory");
  check("stb low byte", words[1], 0x443322CDu);
  __asm__ volatile("sth %0,4(%1)" : : "r"(0xFFFF5566u), "b"(base) : "memory");
  check("sth low half", words[1], 0x556622CDu);
  /* stwu r,-4(r) stores the old value at the new address, then updates. */
  uint32_t r = base + 12;
  __asm__ volatile("stwu %0,-4(%0)" : "+b"(r) : : "memory");
  check("stwu stores old rA", words[2], base + 12);
  check("stwu updates rA", r, base + 8);
  uint32_t ea = base;
  __asm__ volatile("stbux %1,%0,%2" : "+b"(ea) : "r"(0x77u), "r"(16u) : "memory");
  check("stbux", words[4] >> 24, 0x77u);
  check("stbux updates rA", ea, base + 16);
}

void selfcheck_multiple(void) {
  uint32_t base = (uint32_t)words;
  /* stmw/lmw of r29-r31; the compiler saves and restores them around this. */
  uint32_t a, b, c;
  register uint32_t area __asm__("r9") = base; /* outside the registers lmw loads */
  __asm__ volatile(
      "lis 29,0x1111\n\tlis 30,0x2222\n\tlis 31,0x3333\n\t"
      "stmw 29,0(%3)\n\t"
      "li 29,0\n\tli 30,0\n\tli 31,0\n\t"
      "lmw 29,0(%3)\n\t"
      "mr %0,29\n\tmr %1,30\n\tmr %2,31"
      : "=&r"(a), "=&r"(b), "=&r"(c)
      : "b"(area)
      : "r29", "r30", "r31", "memory");
  check("stmw word 0", words[0], 0x11110000u);
  check("stmw word 2", words[2], 0x33330000u);
  check("lmw r29", a, 0x11110000u);
  check("lmw r31", c, 0x33330000u);
  check("lmw r30", b, 0x22220000u);
}

void selfcheck_compiler_memory(void) {
  /* dcbz zeroes the whole 32-byte block that holds the address. */
  for (int i = 0; i < 64; ++i) bytes[i] = 0xEE;
  __asm__ volatile("dcbz 0,%0" : : "r"((uint32_t)bytes + 37) : "memory");
  check("dcbz keeps the block before", bytes[31], 0xEEu);
  check("dcbz zeroes block start", bytes[32], 0u);
  check("dcbz zeroes block end", bytes[63], 0u);
  /* stfiwx stores the low word of the register image: load a double whose
   * low word is known and store it back as an integer word. */
  static volatile uint32_t image[2] __attribute__((aligned(8))) = {0x43300000u, 0x80000005u};
  __asm__ volatile("lfd 0,0(%0)\n\tstfiwx 0,0,%1" : : "b"(image), "r"(&words[5]) : "fr0", "memory");
  check("stfiwx low word", words[5], 0x80000005u);
  __asm__ volatile("lfd 0,0(%0)\n\tstfd 0,0(%1)" : : "b"(image), "b"(&words[6]) : "fr0", "memory");
  check("lfd/stfd high", words[6], 0x43300000u);
  check("lfd/stfd low", words[7], 0x80000005u);
  /* 1.0f through lfs/stfs */
  words[0] = 0x3F800000u;
  __asm__ volatile("lfs 1,0(%0)\n\tstfd 1,8(%0)" : : "b"(words) : "fr1", "memory");
  check("lfs widens 1.0", words[2], 0x3FF00000u);
  check("lfs widens 1.0 low", words[3], 0u);
  __asm__ volatile("lfd 2,8(%0)\n\tstfs 2,16(%0)" : : "b"(words) : "fr2", "memory");
  check("stfs narrows 1.0", words[4], 0x3F800000u);
}
