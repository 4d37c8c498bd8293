/* Integer and condition-register edge cases, each instruction written out
 * with inline assembly so the compiler cannot fold it. Expected values are
 * worked out by hand from the architecture's definitions. */
#include "verdict.h"

/* Each test seeds the state an instruction reads or changes, runs that instruction, and reads the
   result and status back inside one asm block, so the compiler cannot place a carry- or
   CR-changing instruction in between. The OP_ macros yield rD and store XER or CR through a
   pointer; CMP_CR yields the CR image. The selfcheck functions hand the actual and expected values
   to check. Where a row reads x, it judges the XER left by the nearest operation above it that
   filled x, so such rows must stay in order. */
#define XER_SO 0x80000000u
#define XER_CA 0x20000000u

/* rD = insn rA, rB with XER set to xin first; the XER afterwards in *xout. */
#define OP_RRX(insn, a, b, xin, xout)                            \
  ({                                                             \
    uint32_t r_, x_;                                             \
    __asm__ volatile("mtxer %3\n\t" insn " %0,%2,%4\n\tmfxer %1" \
                     : "=&r"(r_), "=&r"(x_)                      \
                     : "b"(a), "r"(xin), "r"(b));                \
    *(xout) = x_;                                                \
    r_;                                                          \
  })
/* For instructions with no second operand, such as addze and subfme, whose other inputs are CA and
   a constant built into the instruction. Seeding XER therefore supplies a real operand here, not
   just a starting state. */
#define OP_RX(insn, a, xin, xout)                                                                         \
  ({                                                                                                      \
    uint32_t r_, x_;                                                                                      \
    __asm__ volatile("mtxer %3\n\t" insn " %0,%2\n\tmfxer %1" : "=&r"(r_), "=&r"(x_) : "b"(a), "r"(xin)); \
    *(xout) = x_;                                                                                         \
    r_;                                                                                                   \
  })
/* The "i" constraint puts imm into the instruction itself, so it must be a compile-time constant
   that fits that instruction's field: signed 16 bits for addic, subfic and mulli, 0 to 31 for
   srawi. */
#define OP_RIX(insn, a, imm, xin, xout)                          \
  ({                                                             \
    uint32_t r_, x_;                                             \
    __asm__ volatile("mtxer %3\n\t" insn " %0,%2,%4\n\tmfxer %1" \
                     : "=&r"(r_), "=&r"(x_)                      \
                     : "b"(a), "r"(xin), "i"(imm));              \
    *(xout) = x_;                                                \
    r_;                                                          \
  })
/* XER is neither seeded nor returned, so this suits instructions whose result does not depend on
   CA. The "b" constraint keeps a out of r0, which some instructions read as a literal zero when it
   is named as rA. */
#define OP_RR(insn, a, b)                                            \
  ({                                                                 \
    uint32_t r_;                                                     \
    __asm__ volatile(insn " %0,%1,%2" : "=&r"(r_) : "b"(a), "r"(b)); \
    r_;                                                              \
  })
#define OP_R(insn, a)                                     \
  ({                                                      \
    uint32_t r_;                                          \
    __asm__ volatile(insn " %0,%1" : "=&r"(r_) : "b"(a)); \
    r_;                                                   \
  })
/* The record form: CR set to crin and XER to xin first, CR afterwards in *crout. */
#define OP_RR_CR(insn, a, b, crin, xin, crout)                                  \
  ({                                                                            \
    uint32_t r_, c_;                                                            \
    __asm__ volatile("mtcrf 255,%3\n\tmtxer %4\n\t" insn " %0,%2,%5\n\tmfcr %1" \
                     : "=&r"(r_), "=&r"(c_)                                     \
                     : "b"(a), "r"(crin), "r"(xin), "r"(b)                      \
                     : "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7"); \
    *(crout) = c_;                                                              \
    r_;                                                                         \
  })
/* A compare into CR field 3 (or any), with XER set first; returns the whole CR. */
#define CMP_CR(insn, a, b, xin)                                                 \
  ({                                                                            \
    uint32_t c_;                                                                \
    __asm__ volatile("mtcrf 255,%2\n\tmtxer %3\n\t" insn "\n\tmfcr %0"          \
                     : "=&r"(c_)                                                \
                     : "b"(a), "r"(0u), "r"(xin), "r"(b)                        \
                     : "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7"); \
    c_;                                                                         \
  })

void selfcheck_divide(void) {
  uint32_t x;
  /* PowerPC leaves rD undefined for this overflow and for a zero divisor, so these rows pin one
     convention: the word is filled with the dividend's sign. Hence -5 / 0 gives all ones and 5 / 0
     gives 0. */
  check("divw 0x80000000 / -1", OP_RR("divw", 0x80000000u, 0xFFFFFFFFu), 0xFFFFFFFFu);
  check("divw 5 / 0", OP_RR("divw", 5u, 0u), 0u);
  check("divw -5 / 0", OP_RR("divw", 0xFFFFFFFBu, 0u), 0xFFFFFFFFu);
  /* Signed division truncates toward zero: -3.5 becomes -3 (0xFFFFFFFD), where rounding down would
     give -4. Likewise 100 / -7 gives -14. */
  check("divw -7 / 2", OP_RR("divw", 0xFFFFFFF9u, 2u), 0xFFFFFFFDu);
  check("divw 100 / -7", OP_RR("divw", 100u, 0xFFFFFFF9u), 0xFFFFFFF2u);
  check("divwu 0xFFFFFFFF / 0", OP_RR("divwu", 0xFFFFFFFFu, 0u), 0u);
  check("divwu 0xFFFFFFFF / 16", OP_RR("divwu", 0xFFFFFFFFu, 16u), 0x0FFFFFFFu);
  /* The full product is 0x100010000 and mullw keeps its low word. The two rows below take the high
     word: -6 sign-extends to all ones above, and the unsigned square is 0xFFFFFFFE00000001. */
  check("mullw wraps", OP_RR("mullw", 0x10000u, 0x10001u), 0x00010000u);
  check("mulhw -2 * 3", OP_RR("mulhw", 0xFFFFFFFEu, 3u), 0xFFFFFFFFu);
  check("mulhwu 0xFFFFFFFF^2", OP_RR("mulhwu", 0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFEu);
  /* The immediate is sign-extended, so 7 * -3 gives -21. The XER stored in x is not examined. */
  check("mulli -3", OP_RIX("mulli", 7u, -3, 0u, &x), 0xFFFFFFEBu);
}

void selfcheck_shift(void) {
  uint32_t x;
  /* slw and srw read the low six bits of rB: 32 to 63 shift everything out, while 64 has those six
     bits zero and leaves the word unchanged. A host shift that masks the count to five bits would
     return the input for 32. */
  check("slw by 32", OP_RR("slw", 0xFFFFFFFFu, 32u), 0u);
  check("slw by 63", OP_RR("slw", 0xFFFFFFFFu, 63u), 0u);
  check("slw by 64 counts 0", OP_RR("slw", 0x12345678u, 64u), 0x12345678u);
  check("slw by 4", OP_RR("slw", 0x12345678u, 4u), 0x23456780u);
  check("srw by 40", OP_RR("srw", 0xFFFFFFFFu, 40u), 0u);
  check("srw by 31", OP_RR("srw", 0x80000000u, 31u), 1u);
  /* For counts of 32 to 63 sraw fills the word with the sign. CA is set only when the source is
     negative and at least one 1 bit was shifted out, so 0x7FFFFFFF loses ones yet leaves CA clear. */
  check("sraw 0x80000000 by 40", OP_RRX("sraw", 0x80000000u, 40u, 0u, &x), 0xFFFFFFFFu);
  check("sraw 0x80000000 by 40 CA", x & XER_CA, XER_CA);
  /* Where CA should end up clear, XER starts with CA set, so an instruction that failed to write
     CA would be caught. Rows expecting CA set start from zero for the same reason. */
  check("sraw 0x7FFFFFFF by 40", OP_RRX("sraw", 0x7FFFFFFFu, 40u, XER_CA, &x), 0u);
  check("sraw 0x7FFFFFFF by 40 CA", x & XER_CA, 0u);
  /* The two bits lost from -8 are zero, so the result -2 is exact and CA is 0. Shifting -1 by 1
     below loses a 1 and sets CA. */
  check("sraw -8 by 2 exact", OP_RRX("sraw", 0xFFFFFFF8u, 2u, XER_CA, &x), 0xFFFFFFFEu);
  check("sraw -8 by 2 exact CA", x & XER_CA, 0u);
  check("srawi -1 by 1", OP_RIX("srawi", 0xFFFFFFFFu, 1, 0u, &x), 0xFFFFFFFFu);
  check("srawi -1 by 1 CA", x & XER_CA, XER_CA);
  check("srawi -2 by 1", OP_RIX("srawi", 0xFFFFFFFEu, 1, XER_CA, &x), 0xFFFFFFFFu);
  check("srawi -2 by 1 CA", x & XER_CA, 0u);
  /* A zero count loses no bits, so CA must be cleared even though the source is negative. */
  check("srawi by 0", OP_RIX("srawi", 0x80000001u, 0, XER_CA, &x), 0x80000001u);
  check("srawi by 0 CA", x & XER_CA, 0u);
}

void selfcheck_carry(void) {
  uint32_t x;
  /* Subtraction is computed as ~rA + operand + 1, so CA means "no borrow". For 0 - 0 that is
     0xFFFFFFFF + 0 + 1, which carries out; for 3 - 5 it is 0xFFFFFFFA + 3 + 1 = 0xFFFFFFFE, with
     no carry. */
  check("subfic 0 - 0", OP_RIX("subfic", 0u, 0, 0u, &x), 0u);
  check("subfic 0 - 0 CA", x & XER_CA, XER_CA);
  check("subfic 5 from 3", OP_RIX("subfic", 5u, 3, XER_CA, &x), 0xFFFFFFFEu);
  check("subfic 5 from 3 CA", x & XER_CA, 0u);
  check("addic 0xFFFFFFFF + 1", OP_RIX("addic", 0xFFFFFFFFu, 1, 0u, &x), 0u);
  check("addic 0xFFFFFFFF + 1 CA", x & XER_CA, XER_CA);
  /* The sum is 0x1FFFFFFFF. Adding the operands first wraps to 0xFFFFFFFE, and adding CA to that
     does not wrap again, so the carry has to be gathered from both steps. */
  check("adde CA=1 all ones", OP_RRX("adde", 0xFFFFFFFFu, 0xFFFFFFFFu, XER_CA, &x), 0xFFFFFFFFu);
  check("adde CA=1 all ones CA", x & XER_CA, XER_CA);
  check("addc carries", OP_RRX("addc", 0x80000000u, 0x80000000u, 0u, &x), 0u);
  check("addc carries CA", x & XER_CA, XER_CA);
  check("subfc equal", OP_RRX("subfc", 7u, 7u, 0u, &x), 0u);
  check("subfc equal CA", x & XER_CA, XER_CA);
  /* subfe puts CA in place of the + 1: ~1 + 0 + 0 = 0xFFFFFFFE, which is 0 - 1 with a further
     borrow taken off. */
  check("subfe borrow", OP_RRX("subfe", 1u, 0u, 0u, &x), 0xFFFFFFFEu);
  check("subfe borrow CA", x & XER_CA, 0u);
  check("addze CA=1", OP_RX("addze", 0xFFFFFFFFu, XER_CA, &x), 0u);
  check("addze CA=1 CA", x & XER_CA, XER_CA);
  /* The "me" forms add 0xFFFFFFFF along with CA. Here 0 + 0 + 0xFFFFFFFF does not carry, while
     subfme below sums 0xFFFFFFFF + 1 + 0xFFFFFFFF = 0x1FFFFFFFF and does. */
  check("addme CA=0", OP_RX("addme", 0u, 0u, &x), 0xFFFFFFFFu);
  check("addme CA=0 CA", x & XER_CA, 0u);
  check("subfze CA=1", OP_RX("subfze", 0u, XER_CA, &x), 0u);
  check("subfze CA=1 CA", x & XER_CA, XER_CA);
  check("subfme CA=1", OP_RX("subfme", 0u, XER_CA, &x), 0xFFFFFFFFu);
  check("subfme CA=1 CA", x & XER_CA, XER_CA);
  /* The other XER bits survive a carry write. */
  check("addc keeps SO", OP_RRX("addc", 1u, 1u, XER_SO | 0x7Fu, &x), 2u);
  /* The whole XER is compared, not just CA: 1 + 1 does not carry, so the seeded image must come
     back unchanged, low seven bits included. */
  check("addc keeps SO xer", x, XER_SO | 0x7Fu);
  /* Negation is ~rA + 1, which wraps the most negative word back to itself. */
  check("neg 0x80000000", OP_R("neg", 0x80000000u), 0x80000000u);
  check("neg 1", OP_R("neg", 1u), 0xFFFFFFFFu);
  check("subf", OP_RR("subf", 3u, 10u), 7u);
}

void selfcheck_logical(void) {
  check("cntlzw 0", OP_R("cntlzw", 0u), 32u);
  check("cntlzw 1", OP_R("cntlzw", 1u), 31u);
  check("cntlzw 0x80000000", OP_R("cntlzw", 0x80000000u), 0u);
  /* Only the low byte counts: 0x12 is discarded and bit 7 of 0x80 fills the upper 24 bits. In the
     next row the halfword's sign is 0, so the upper ones are cleared. */
  check("extsb 0x80", OP_R("extsb", 0x1280u), 0xFFFFFF80u);
  check("extsh 0x7FFF", OP_R("extsh", 0xFFFF7FFFu), 0x00007FFFu);
  check("nand", OP_RR("nand", 0xF0F0F0F0u, 0xFF00FF00u), 0x0FFF0FFFu);
  check("nor", OP_RR("nor", 0xF0F0F0F0u, 0x0F000000u), 0x000F0F0Fu);
  check("eqv", OP_RR("eqv", 0xF0F0F0F0u, 0xFF00FF00u), 0xF00FF00Fu);
  check("andc", OP_RR("andc", 0xFFFF0000u, 0xF0F0F0F0u), 0x0F0F0000u);
  check("orc", OP_RR("orc", 0x00000001u, 0xFFFFFFF0u), 0x0000000Fu);
  uint32_t r;
  /* With MB greater than ME the mask wraps around the word: bit 31 plus bits 0 to 27, leaving out
     only 28 to 30. Bit 0 is the most significant. */
  __asm__ volatile("rlwinm %0,%1,0,31,27" : "=r"(r) : "r"(0xFFFFFFFFu));
  check("rlwinm MB=31 ME=27 mask", r, 0xFFFFFFF1u);
  __asm__ volatile("rlwinm %0,%1,8,0,31" : "=r"(r) : "r"(0x12345678u));
  check("rlwinm rotate 8", r, 0x34567812u);
  /* The count 36 is taken as 4: the word rotates to 0x23456781 and the mask keeps its low byte. */
  __asm__ volatile("rlwnm %0,%1,%2,24,31" : "=r"(r) : "r"(0x12345678u), "r"(36u));
  check("rlwnm uses rB & 31", r, 0x00000081u);
  /* rlwimi keeps the destination bits outside its mask, so r is preset and passed as "+r". The
     rotated source 0xF0 replaces only bits 24 to 27. */
  r = 0xAAAAAAAAu;
  __asm__ volatile("rlwimi %0,%1,4,24,27" : "+r"(r) : "r"(0x0000000Fu));
  check("rlwimi inserts", r, 0xAAAAAAFAu);
  __asm__ volatile("lis %0,0x1234\n\tori %0,%0,0x5678\n\txoris %0,%0,0xFFFF" : "=&b"(r));
  check("lis ori xoris", r, 0xEDCB5678u);
  /* addis reads r0 as zero when it is named as rA, so "b" keeps the register out of r0. The sum
     0xFFFFFFFF + 0x00010000 wraps to 0x0000FFFF. */
  __asm__ volatile("li %0,-1\n\taddis %0,%0,1" : "=&b"(r));
  check("li -1; addis 1", r, 0x0000FFFFu);
}

void selfcheck_compare(void) {
  uint32_t cr;
  /* A CR field holds LT, GT, EQ and SO as 8, 4, 2 and 1, and field 0 is the top nibble, so LT in
     field 3 is 0x00080000. CMP_CR starts from a zero CR, so comparing the whole image also shows
     that the other fields stay clear. */
  cr = CMP_CR("cmpwi 3,%1,0", 0xFFFFFFFFu, 0u, 0u);
  check("cmpwi -1,0 LT in CR3", cr, 0x00080000u);
  cr = CMP_CR("cmplwi 3,%1,0", 0xFFFFFFFFu, 0u, 0u);
  check("cmplwi -1,0 GT in CR3", cr, 0x00040000u);
  /* A compare copies XER's SO into the field's last bit, turning 8 into 9 and, for the unsigned
     compare below, 4 into 5. */
  cr = CMP_CR("cmpwi 3,%1,0", 0xFFFFFFFFu, 0u, XER_SO);
  check("cmpwi with SO", cr, 0x00090000u);
  cr = CMP_CR("cmplwi 3,%1,0", 0xFFFFFFFFu, 0u, XER_SO);
  check("cmplwi with SO", cr, 0x00050000u);
  cr = CMP_CR("cmpw 7,%1,%4", 5u, 5u, 0u);
  check("cmpw equal in CR7", cr, 0x00000002u);
  /* The same operands go through both compares: 0x80000000 is the larger unsigned value but the
     smallest signed one, so LT becomes GT. */
  cr = CMP_CR("cmplw 0,%1,%4", 1u, 0x80000000u, 0u);
  check("cmplw 1 < 0x80000000", cr, 0x80000000u);
  cr = CMP_CR("cmpw 0,%1,%4", 1u, 0x80000000u, 0u);
  check("cmpw 1 > INT_MIN", cr, 0x40000000u);
}

void selfcheck_record(void) {
  uint32_t cr;
  /* The seed has CR0 clear and distinct nibbles elsewhere, so the result shows EQ entering CR0
     while the other seven fields survive. */
  uint32_t r = OP_RR_CR("add.", 1u, 0xFFFFFFFFu, 0x0ABCDEF1u, 0u, &cr);
  check("add. result 0", r, 0u);
  check("add. 0 gives EQ, CR1-7 kept", cr, 0x2ABCDEF1u);
  /* CR0 starts with all four bits set, so the expected 3 shows that stale LT and GT are cleared as
     EQ and SO are written. */
  r = OP_RR_CR("add.", 1u, 0xFFFFFFFFu, 0xF0000000u, XER_SO, &cr);
  check("add. 0 with SO gives EQ|SO", cr, 0x30000000u);
  r = OP_RR_CR("subf.", 1u, 0u, 0u, 0u, &cr);
  check("subf. negative is LT", cr, 0x80000000u);
  r = OP_RR_CR("or.", 0x40000000u, 0u, 0u, 0u, &cr);
  check("or. positive is GT", cr, 0x40000000u);
  uint32_t x;
  __asm__ volatile("mtcrf 255,%3\n\tmtxer %4\n\taddic. %0,%2,1\n\tmfcr %1"
                   : "=&r"(r), "=&r"(cr)
                   : "b"(0xFFFFFFFFu), "r"(0u), "r"(0u)
                   : "cr0");
  check("addic. to 0 is EQ", cr, 0x20000000u);
  /* XER is zeroed so that SO cannot enter CR0. Bit 0x8000 is clear in 0x12345678, so the result is
     0 and CR0 goes from F to 2. */
  __asm__ volatile("mtxer %4\n\tmtcrf 255,%2\n\tandi. %0,%3,0x8000\n\tmfcr %1"
                   : "=&r"(r), "=&r"(cr)
                   : "r"(0xFFFFFFFFu), "r"(0x12345678u), "r"(0u)
                   : "cr0");
  check("andi. clears to 0 is EQ", cr, 0x2FFFFFFFu);
  /* CR0 compares the result with zero as a signed number, so the surviving 0x80000000 is LT.
     Operand 2 is zero and seeds both XER and CR. */
  __asm__ volatile("mtxer %2\n\tmtcrf 255,%2\n\tandis. %0,%3,0x8000\n\tmfcr %1"
                   : "=&r"(r), "=&r"(cr)
                   : "r"(0u), "r"(0x80000000u)
                   : "cr0");
  check("andis. sign bit is LT", cr, 0x80000000u);
  __asm__ volatile("mtxer %3\n\tmtcrf 255,%4\n\tsrawi. %0,%2,1\n\tmfxer %1"
                   : "=&r"(r), "=&r"(x)
                   : "r"(0xFFFFFFFFu), "r"(0u), "r"(0u)
                   : "cr0");
  check("srawi. sets CA", x & XER_CA, XER_CA);
  __asm__ volatile("mtxer %2\n\tmtcrf 255,%2\n\trlwinm. %0,%3,0,31,31\n\tmfcr %1"
                   : "=&r"(r), "=&r"(cr)
                   : "r"(0u), "r"(2u)
                   : "cr0");
  check("rlwinm. zero is EQ", cr, 0x20000000u);
}

void selfcheck_condition_register(void) {
  uint32_t cr;
  __asm__ volatile("mtcrf 255,%1\n\tmfcr %0"
                   : "=&r"(cr)
                   : "r"(0x13579BDFu)
                   : "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7");
  check("mtcrf 0xFF replaces CR", cr, 0x13579BDFu);
  /* Each bit of the mtcrf mask selects one field, the highest being CR0; 0x81 therefore writes CR0
     and CR7 and leaves the zeros between them. */
  __asm__ volatile("mtcrf 255,%1\n\tmtcrf 0x81,%2\n\tmfcr %0"
                   : "=&r"(cr)
                   : "r"(0u), "r"(0xFFFFFFFFu)
                   : "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7");
  check("mtcrf 0x81 CR0 and CR7", cr, 0xF000000Fu);
  /* CR bits are numbered from the most significant, so bit 6 is 0x02000000, the EQ bit of CR1, and
     bit 31 in the next block is 0x00000001. */
  __asm__ volatile("mtcrf 255,%1\n\tcrclr 6\n\tmfcr %0"
                   : "=&r"(cr)
                   : "r"(0xFFFFFFFFu)
                   : "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7");
  check("crclr 6 clears only bit 6", cr, 0xFDFFFFFFu);
  __asm__ volatile("mtcrf 255,%1\n\tcrset 31\n\tmfcr %0"
                   : "=&r"(cr)
                   : "r"(0u)
                   : "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7");
  check("crset 31", cr, 1u);
  /* bits 0 (1) and 1 (0): and/or/xor/nand/nor/eqv/andc/orc into bits 8..15 */
  __asm__ volatile(
      "mtcrf 255,%1\n\t"
      "crand 8,0,1\n\tcror 9,0,1\n\tcrxor 10,0,1\n\tcrnand 11,0,1\n\t"
      "crnor 12,0,1\n\tcreqv 13,0,1\n\tcrandc 14,0,1\n\tcrorc 15,1,0\n\tmfcr %0"
      : "=&r"(cr)
      : "r"(0x80000000u)
      : "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7");
  /* and 0, or 1, xor 1, nand 1, nor 0, eqv 0, andc 1, orc(1,~0)=0 */
  check("CR logical table", cr, 0x80000000u | 0x00720000u);
  /* mcrf copies a whole field: the A in CR0 also appears in CR5, and CR0 keeps its own copy. */
  __asm__ volatile("mtcrf 255,%1\n\tmcrf 5,0\n\tmfcr %0"
                   : "=&r"(cr)
                   : "r"(0xA0000000u)
                   : "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7");
  check("mcrf 5,0", cr, 0xA0000A00u);
  uint32_t x;
  /* mcrxr moves XER's top four bits into the named field and then clears them in XER. Both
     registers are read afterwards to check each half: E lands in CR2 and only 0x7F remains. */
  __asm__ volatile("mtcrf 255,%2\n\tmtxer %3\n\tmcrxr 2\n\tmfcr %0\n\tmfxer %1"
                   : "=&r"(cr), "=&r"(x)
                   : "r"(0u), "r"(0xE000007Fu)
                   : "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7");
  check("mcrxr 2 field", cr, 0x00E00000u);
  check("mcrxr clears XER top bits", x, 0x0000007Fu);
  uint32_t v;
  /* The first output is written before the CTR input is read, so the early-clobber mark is needed:
     without it both could share a register and mtctr would receive the LR value. */
  __asm__ volatile("mtlr %2\n\tmflr %0\n\tmtctr %3\n\tmfctr %1"
                   : "=&r"(v), "=&r"(x)
                   : "r"(0x11223344u), "r"(0x55667788u)
                   : "lr", "ctr");
  check("mtlr/mflr", v, 0x11223344u);
  check("mtctr/mfctr", x, 0x55667788u);
}
