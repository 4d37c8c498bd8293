/* Every update and indexed load and store form (integer and floating
 * point), lwarx/stwcx., the string forms and the overflow-enable forms of
 * the arithmetic. Expected values by hand. */
#include "verdict.h"

/* Runs PowerPC load, store, reservation, string and overflow instructions one or a few at a time
   through inline assembly and hands each outcome to check() with a constant worked out beforehand.
   The four memory tests share this buffer and start by calling fill(), so none relies on what
   another left behind. The macros read a local named base, which a function must set to the
   buffer's address before it uses them. The buffer is volatile so that each check reads memory
   again, and its 32-byte alignment puts words 0 to 7 in one reservation granule and word 8 at the
   start of the next. */
static volatile uint32_t area[16] __attribute__((aligned(32)));

/* Loads with update: rD gets the value, rA the effective address. */
#define LOAD_UPDATE_D(insn, off, name, expect)                                        \
  do {                                                                                \
    uint32_t v_, ea_ = base;                                                          \
    __asm__ volatile(insn " %0,%2(%1)" : "=&r"(v_), "+b"(ea_) : "i"(off) : "memory"); \
    check(name, v_, expect);                                                          \
    check(name " updates rA", ea_, base + (off));                                     \
  } while (0)
/* The "b" constraint keeps ea_ out of r0, which an update form cannot use as rA. The early clobber
   on v_ keeps rD off the index register. */
#define LOAD_UPDATE_X(insn, idx, name, expect)                                       \
  do {                                                                               \
    uint32_t v_, ea_ = base;                                                         \
    __asm__ volatile(insn " %0,%1,%2" : "=&r"(v_), "+b"(ea_) : "r"(idx) : "memory"); \
    check(name, v_, expect);                                                         \
    check(name " updates rA", ea_, base + (idx));                                    \
  } while (0)
/* rA needs "b" here too: a register field of 0 means the literal value zero, not the contents of
   r0. */
#define LOAD_X(insn, idx, name, expect)                                             \
  do {                                                                              \
    uint32_t v_;                                                                    \
    __asm__ volatile(insn " %0,%1,%2" : "=r"(v_) : "b"(base), "r"(idx) : "memory"); \
    check(name, v_, expect);                                                        \
  } while (0)
/* Checks only the updated rA. The caller must compare the stored data in area itself. "i" puts the
   offset into the instruction, so it has to be a constant that fits the signed 16-bit field. */
#define STORE_UPDATE_D(insn, value, off, name)                                         \
  do {                                                                                 \
    uint32_t ea_ = base;                                                               \
    __asm__ volatile(insn " %1,%2(%0)" : "+b"(ea_) : "r"(value), "i"(off) : "memory"); \
    check(name " updates rA", ea_, base + (off));                                      \
  } while (0)
#define STORE_UPDATE_X(insn, value, idx, name)                                        \
  do {                                                                                \
    uint32_t ea_ = base;                                                              \
    __asm__ volatile(insn " %1,%0,%2" : "+b"(ea_) : "r"(value), "r"(idx) : "memory"); \
    check(name " updates rA", ea_, base + (idx));                                     \
  } while (0)
/* A bare statement that checks nothing; the caller adds the semicolon and reads area afterwards. */
#define STORE_X(insn, value, idx) \
  __asm__ volatile(insn " %0,%1,%2" : : "r"(value), "b"(base), "r"(idx) : "memory")

/* The first four words give the loads recognisable bytes, with halfwords at offsets 4 and 12 whose
   top bit is set so that sign extension shows. The zeros after them let a store test see bytes
   written beyond its operand. */
static void fill(void) {
  area[0] = 0x11223344u;
  area[1] = 0x8000F00Du;
  area[2] = 0x55667788u;
  area[3] = 0x99AABBCCu;
  for (int i = 4; i < 16; ++i) area[i] = 0;
}

void selfcheck_integer_load_forms(void) {
  fill();
  const uint32_t base = (uint32_t)area;
  /* Big-endian order: bytes 4 to 7 are 80 00 F0 0D, so offset 5 reads 00 and offset 6 reads F0. */
  LOAD_UPDATE_D("lbzu", 5, "lbzu", 0x00u);
  LOAD_X("lbzx", 6u, "lbzx", 0xF0u);
  LOAD_UPDATE_D("lhzu", 4, "lhzu", 0x8000u);
  LOAD_X("lhzx", 6u, "lhzx", 0xF00Du);
  LOAD_UPDATE_X("lhzux", 2u, "lhzux", 0x3344u);
  /* The same halfword lhzu read as 0x00008000; the algebraic load must fill the upper half with
     its sign. */
  LOAD_X("lhax", 4u, "lhax", 0xFFFF8000u);
  LOAD_UPDATE_X("lhaux", 12u, "lhaux", 0xFFFF99AAu);
  LOAD_UPDATE_D("lwzu", 8, "lwzu", 0x55667788u);
  LOAD_UPDATE_X("lwzux", 12u, "lwzux", 0x99AABBCCu);
  LOAD_X("lwzx", 4u, "lwzx", 0x8000F00Du);
}

void selfcheck_integer_store_forms(void) {
  fill();
  const uint32_t base = (uint32_t)area;
  /* Three stores build one word: AB at byte 16, CD at 17, 1234 at 18. The single check of area[4]
     therefore covers the data of all three. */
  STORE_UPDATE_D("stbu", 0xABu, 16, "stbu");
  STORE_X("stbx", 0xCDu, 17u);
  STORE_UPDATE_D("sthu", 0x1234u, 18, "sthu");
  check("stbu, stbx, sthu", area[4], 0xABCD1234u);
  /* The upper half FFFF must be dropped. Were it stored, 5678 would not stand in bytes 20 and 21. */
  STORE_X("sthx", 0xFFFF5678u, 20u);
  STORE_UPDATE_X("sthux", 0x9ABCu, 22u, "sthux");
  check("sthx, sthux store the low half", area[5], 0x56789ABCu);
  STORE_X("stwx", 0xCAFEF00Du, 24u);
  check("stwx", area[6], 0xCAFEF00Du);
  STORE_UPDATE_X("stwux", 0x0BADBEEFu, 28u, "stwux");
  check("stwux", area[7], 0x0BADBEEFu);
  /* stwu r,-d(r): the old value at the new address, then the update. */
  uint32_t r = base + 40;
  /* The address is base + 40 - 8, which is area[8]. Updating rA before the store would leave base
     + 32 there instead of base + 40. */
  __asm__ volatile("stwu %0,-8(%0)" : "+b"(r) : : "memory");
  check("stwu stores the old rA", area[8], base + 40);
  check("stwu updates rA", r, base + 32);
}

/* The FP forms move 1.5 (0x3FF80000 00000000, single 0x3FC00000). */
void selfcheck_float_load_store_forms(void) {
  fill();
  const uint32_t base = (uint32_t)area;
  /* The single sits at byte 16 and the double at byte 24, hence the displacements and indexes used
     by the loads below. */
  area[4] = 0x3FC00000u;
  area[6] = 0x3FF80000u;
  area[7] = 0;
  uint32_t ea;
  double f;
  /* Every update form moves ea, so it is set back to base before the next one. */
  ea = base;
  __asm__ volatile("lfsu %0,16(%1)" : "=f"(f), "+b"(ea) : : "memory");
  check("lfsu value", f == 1.5, 1);
  check("lfsu updates rA", ea, base + 16);
  __asm__ volatile("lfsx %0,%1,%2" : "=f"(f) : "b"(base), "r"(16u) : "memory");
  check("lfsx value", f == 1.5, 1);
  ea = base;
  __asm__ volatile("lfsux %0,%1,%2" : "=f"(f), "+b"(ea) : "r"(16u) : "memory");
  check("lfsux value", f == 1.5, 1);
  check("lfsux updates rA", ea, base + 16);
  ea = base;
  __asm__ volatile("lfdu %0,24(%1)" : "=f"(f), "+b"(ea) : : "memory");
  check("lfdu value", f == 1.5, 1);
  check("lfdu updates rA", ea, base + 24);
  __asm__ volatile("lfdx %0,%1,%2" : "=f"(f) : "b"(base), "r"(24u) : "memory");
  check("lfdx value", f == 1.5, 1);
  ea = base;
  __asm__ volatile("lfdux %0,%1,%2" : "=f"(f), "+b"(ea) : "r"(24u) : "memory");
  check("lfdux value", f == 1.5, 1);
  check("lfdux updates rA", ea, base + 24);

  const double v = 1.5;
  ea = base;
  __asm__ volatile("stfsu %1,32(%0)" : "+b"(ea) : "f"(v) : "memory");
  check("stfsu", area[8], 0x3FC00000u);
  check("stfsu updates rA", ea, base + 32);
  __asm__ volatile("stfsx %0,%1,%2" : : "f"(v), "b"(base), "r"(36u) : "memory");
  check("stfsx", area[9], 0x3FC00000u);
  ea = base;
  __asm__ volatile("stfsux %1,%0,%2" : "+b"(ea) : "f"(v), "r"(40u) : "memory");
  check("stfsux", area[10], 0x3FC00000u);
  check("stfsux updates rA", ea, base + 40);
  ea = base;
  __asm__ volatile("stfdu %1,48(%0)" : "+b"(ea) : "f"(v) : "memory");
  /* Only the high word is compared, since the low word of 1.5 is zero, as it already was after
     fill(). */
  check("stfdu", area[12], 0x3FF80000u);
  check("stfdu updates rA", ea, base + 48);
  /* stfdu left the very image stfdx is to write, so the word is cleared to make the next check
     prove something. */
  area[12] = 0;
  __asm__ volatile("stfdx %0,%1,%2" : : "f"(v), "b"(base), "r"(48u) : "memory");
  check("stfdx", area[12], 0x3FF80000u);
  ea = base;
  __asm__ volatile("stfdux %1,%0,%2" : "+b"(ea) : "f"(v), "r"(56u) : "memory");
  check("stfdux", area[14], 0x3FF80000u);
  check("stfdux updates rA", ea, base + 56);
  /* stfs rounds to nearest, ties to even: 1 + 2^-24 is 1.0, 1 + 3 x 2^-24 is 1 + 2^-22. */
  union {
    double d;
    uint32_t w[2];
  } t;
  t.w[0] = 0x3FF00000u;
  t.w[1] = 0x10000000u;
  __asm__ volatile("stfs %0,0(%1)" : : "f"(t.d), "b"(base) : "memory");
  check("stfs tie to even down", area[0], 0x3F800000u);
  /* A single's last fraction bit is 0x20000000 in this low word, so 0x30000000 is one and a half
     units. The tie goes to the even 2, where cutting the bits would give 0x3F800001. */
  t.w[1] = 0x30000000u;
  __asm__ volatile("stfs %0,0(%1)" : : "f"(t.d), "b"(base) : "memory");
  check("stfs tie to even up", area[0], 0x3F800002u);
  /* lfd leaves ps1; lfs writes both slots. */
  double r = 0;
  area[0] = 0x40000000u; /* 2.0f */
  area[2] = 0x3FF00000u; /* 1.0 */
  area[3] = 0;
  /* lfs puts 2.0 in both slots, lfd replaces ps0 with 1.0, and ps_merge11 brings ps1 to where C
     can read it. A result of 1.0 would mean lfd had written ps1 as well. */
  __asm__ volatile("lfs %0,0(%1)\n\tlfd %0,8(%1)\n\tps_merge11 %0,%0,%0" : "=&f"(r) : "b"(base) : "memory");
  check("lfd leaves ps1", r == 2.0, 1);
}

void selfcheck_reservation_and_strings(void) {
  fill();
  const uint32_t base = (uint32_t)area;
  uint32_t v, cr;
  __asm__ volatile("lwarx %0,0,%2\n\taddi %0,%0,1\n\tstwcx. %0,0,%2\n\tmfcr %1"
                   : "=&r"(v), "=&r"(cr)
                   : "r"(base)
                   : "memory", "cr0");
  /* The shift leaves CR0 as LT 8, GT 4, EQ 2, SO 1; stwcx. sets EQ when it has stored. */
  check("stwcx. after lwarx succeeds", (cr >> 28) & 2, 2);
  check("stwcx. stored", area[0], 0x11223345u);
  /* The successful stwcx. above used up the reservation, so this one must fail. Keep any lwarx out
     from between them. */
  __asm__ volatile("stwcx. %1,0,%2\n\tmfcr %0" : "=&r"(cr) : "r"(7u), "r"(base) : "memory", "cr0");
  check("stwcx. without a reservation fails", (cr >> 28) & 2, 0);
  check("a failed stwcx. stores nothing", area[0], 0x11223345u);
  /* A store into the granule between them takes the reservation away. */
  __asm__ volatile("lwarx %0,0,%2\n\tstw %0,4(%2)\n\tstwcx. %0,0,%2\n\tmfcr %1"
                   : "=&r"(v), "=&r"(cr)
                   : "b"(base)
                   : "memory", "cr0");
  /* base + 4 shares the 32-byte granule of base, while the base + 32 used next is the first byte
     of the following one. */
  check("a store in the granule cancels the reservation", (cr >> 28) & 2, 0);
  /* A store outside the granule keeps it, also round a loop of atomic
   * increments that stores each new value into the next granule. */
  __asm__ volatile("lwarx %0,0,%2\n\tstw %0,32(%2)\n\tstwcx. %0,0,%2\n\tmfcr %1"
                   : "=&r"(v), "=&r"(cr)
                   : "b"(base)
                   : "memory", "cr0");
  check("a store outside the granule keeps the reservation", (cr >> 28) & 2, 2);
  area[0] = 100;
  /* Eight passes take 100 to 108. A failed stwcx. branches back without counting down CTR, so if
     the store at base + 32 cancelled the reservation each time, the loop would never end rather
     than fail a check. */
  __asm__ volatile(
      "mtctr %2\n"
      "1:\tlwarx %0,0,%1\n\taddi %0,%0,1\n\tstw %0,32(%1)\n\tstwcx. %0,0,%1\n\tbne- 1b\n\tbdnz 1b"
      : "=&r"(v)
      : "b"(base), "r"(8u)
      : "memory", "cr0", "ctr");
  check("a loop of lwarx and stwcx. round a store", area[0], 108);
  check("the loop's store outside the granule", area[8], 108);
  area[1] = 0x5A5A5A5Au;
  check("an ordinary store after the reservation goes", area[1], 0x5A5A5A5Au);

  /* lswi of 6 bytes into r5, r6 (the rest of r6 is 0); stswi back. */
  fill();
  uint32_t r5, r6;
  /* String forms fill consecutive registers, so r5 and r6 are named outright, listed as clobbered
     and copied out. The last two bytes loaded are 80 00; loading eight would show F00D in the
     second register. */
  __asm__ volatile("lswi 5,%2,6\n\tmr %0,5\n\tmr %1,6"
                   : "=r"(r5), "=r"(r6)
                   : "b"(base)
                   : "r5", "r6", "memory");
  check("lswi first register", r5, 0x11223344u);
  check("lswi pads the last register", r6, 0x80000000u);
  /* Five bytes take all of r5 and only the top byte of r6. The 06 behind it must not reach memory,
     so area[9] keeps zeros after 05. */
  __asm__ volatile("lis 5,0x0102\n\tori 5,5,0x0304\n\tlis 6,0x0506\n\tstswi 5,%0,5"
                   :
                   : "b"(base + 32)
                   : "r5", "r6", "memory");
  check("stswi word", area[8], 0x01020304u);
  check("stswi last byte", area[9], 0x05000000u);
  /* lswx takes the count from XER. */
  __asm__ volatile("mtxer %2\n\tlswx 5,0,%1\n\tmr %0,5" : "=r"(r5) : "r"(base + 8), "r"(3u) : "r5", "memory");
  check("lswx 3 bytes", r5, 0x55667700u);
  /* mtxer replaced the whole register, so the byte count is cleared before leaving. */
  __asm__ volatile("mtxer %0" : : "r"(0u));
}

/* rD = insn rA, rB after XER = xin; the XER afterwards in *xout. */
#define OVF2(insn, a, b, xin, xout)                              \
  ({                                                             \
    uint32_t r_, x_;                                             \
    __asm__ volatile("mtxer %3\n\t" insn " %0,%2,%4\n\tmfxer %1" \
                     : "=&r"(r_), "=&r"(x_)                      \
                     : "r"(a), "r"(xin), "r"(b));                \
    *(xout) = x_;                                                \
    r_;                                                          \
  })
/* Setting XER, the operation and reading XER share one asm statement, so the compiler can place
   nothing between them that changes the carry. The macro yields rD as its value. */
#define OVF1(insn, a, xin, xout)                                                                          \
  ({                                                                                                      \
    uint32_t r_, x_;                                                                                      \
    __asm__ volatile("mtxer %3\n\t" insn " %0,%2\n\tmfxer %1" : "=&r"(r_), "=&r"(x_) : "r"(a), "r"(xin)); \
    *(xout) = x_;                                                                                         \
    r_;                                                                                                   \
  })

/* In the expected XER values SO is 0x80000000, OV 0x40000000 and CA 0x20000000, so 0xC0000000 is
   an overflow without a carry and 0xE0000000 has all three. SO is sticky, which is why each case
   loads its own starting XER. */
void selfcheck_overflow_forms(void) {
  uint32_t x, r;
  r = OVF2("addo", 0x7FFFFFFFu, 1u, 0u, &x);
  check("addo result", r, 0x80000000u);
  check("addo sets OV and SO", x, 0xC0000000u);
  r = OVF2("addo", 1u, 1u, 0x80000000u, &x);
  check("addo clears OV, SO stays", x, 0x80000000u);
  /* subfo computes rB - rA, so the operands look reversed. */
  r = OVF2("subfo", 1u, 0x80000000u, 0u, &x); /* 0x80000000 - 1 */
  check("subfo overflow", x, 0xC0000000u);
  r = OVF1("nego", 0x80000000u, 0u, &x);
  check("nego of the most negative", x, 0xC0000000u);
  /* The product is 2^32, whose low word is 0; overflow is judged on the full signed product. */
  r = OVF2("mullwo", 0x10000u, 0x10000u, 0u, &x);
  check("mullwo", x, 0xC0000000u);
  /* As signed numbers this is -2147483647, which fits; an unsigned reading would report overflow. */
  r = OVF2("mullwo", 0xFFFFFFFFu, 0x7FFFFFFFu, 0u, &x);
  check("mullwo -1 x max fits", x, 0u);
  r = OVF2("divwo", 0x80000000u, 0xFFFFFFFFu, 0u, &x);
  check("divwo min / -1", x, 0xC0000000u);
  check("divwo min / -1 result", r, 0xFFFFFFFFu);
  r = OVF2("divwuo", 5u, 0u, 0u, &x);
  check("divwuo by 0", x, 0xC0000000u);
  r = OVF2("addco", 0xFFFFFFFFu, 1u, 0u, &x);
  check("addco carries without overflow", x, 0x20000000u);
  /* The carry-in is consumed and 0x7FFFFFFF + 0 + 1 carries nothing out, so CA ends clear. */
  r = OVF2("addeo", 0x7FFFFFFFu, 0u, 0x20000000u, &x);
  check("addeo overflow through the carry-in", x, 0xC0000000u);
  r = OVF1("addzeo", 0x7FFFFFFFu, 0x20000000u, &x);
  check("addzeo", x, 0xC0000000u);
  /* Adds CA - 1, here 0x80000000 + 0xFFFFFFFF: the result 0x7FFFFFFF has the wrong sign and a
     carry leaves the top. */
  r = OVF1("addmeo", 0x80000000u, 0u, &x);
  check("addmeo", x, 0xE0000000u);
  r = OVF1("subfzeo", 0x80000000u, 0x20000000u, &x); /* ~a + CA = 0x7FFFFFFF + 1 */
  check("subfzeo", x, 0xC0000000u);
  uint32_t cr;
  __asm__ volatile("mtxer %2\n\taddo. %0,%3,%3\n\tmfcr %1"
                   : "=&r"(r), "=&r"(cr)
                   : "r"(0u), "r"(0x40000000u)
                   : "cr0");
  /* 0x40000000 doubled is 0x80000000, negative as a signed word, so LT (8) joins SO (1). XER
     started at 0, so that SO can only come from this addition. */
  check("addo. copies the new SO into CR0", cr >> 28, 0x9);
  /* Nothing but a write to XER clears the sticky SO left by the last case. */
  __asm__ volatile("mtxer %0" : : "r"(0u));
}
