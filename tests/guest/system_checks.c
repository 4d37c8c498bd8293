/* System instructions that continue in place: SPR moves (the translated ones
 * and those the fallback answers), segment registers, MSR, the time base,
 * rfi, and traps that do not fire. */
#include "verdict.h"

uint32_t asm_rfi_probe(void);

void selfcheck_spr(void) {
  uint32_t v;
  __asm__ volatile("mfspr %0,287" : "=r"(v));
  check("mfspr PVR reads 0", v, 0u);
  /* v holds 77 going in, so an mfspr that left its target alone would show 77 and not 0. */
  __asm__ volatile("li %0,77\n\tmtspr 22,%0\n\tmfspr %0,22" : "=&r"(v));
  check("mtspr DEC is ignored", v, 0u);
  /* The early clobber keeps v out of the input's register; sharing it, a move that did nothing
     would still read back the expected value. */
  __asm__ volatile("mtspr 920,%1\n\tmfspr %0,920" : "=&r"(v) : "r"(0xA0000000u));
  check("HID2 moves", v, 0xA0000000u);
  __asm__ volatile("mtspr 920,%0" : : "r"(0u));
  __asm__ volatile("mtspr 26,%1\n\tmfspr %0,26" : "=&r"(v) : "r"(0x80001234u));
  check("SRR0 moves", v, 0x80001234u);
  __asm__ volatile("mtspr 27,%1\n\tmfspr %0,27" : "=&r"(v) : "r"(0x00003032u));
  check("SRR1 moves", v, 0x00003032u);
  __asm__ volatile("mtspr 282,%1\n\tmfspr %0,282" : "=&r"(v) : "r"(0x8000001Fu));
  check("EAR moves", v, 0x8000001Fu);
  __asm__ volatile("mtspr 917,%1\n\tmfspr %0,917" : "=&r"(v) : "r"(0x00070007u));
  check("GQR5 moves", v, 0x00070007u);
  __asm__ volatile("mtspr 1,%1\n\tmfspr %0,1" : "=&r"(v) : "r"(0x2000007Fu));
  check("XER through mtspr", v, 0x2000007Fu);
  /* Clears the carry bit and the byte count (0x7F) that the test value left in XER. */
  __asm__ volatile("mtspr 1,%0" : : "r"(0u));
  __asm__ volatile("mtsr 3,%1\n\tmfsr %0,3" : "=&r"(v) : "r"(0xCAFE0003u));
  check("segment register 3", v, 0xCAFE0003u);
  /* The top four bits of rB choose the register: 0x90000000 >> 28 is 9, hence the read from sr 9. */
  __asm__ volatile("mtsrin %1,%2\n\tmfsr %0,9" : "=&r"(v) : "r"(0xBEEF0009u), "r"(0x90000000u));
  check("mtsrin picks sr by rB", v, 0xBEEF0009u);
  __asm__ volatile("mfmsr %0" : "=r"(v));
  check("MSR as set by the harness", v, 0x00002000u);
}

void selfcheck_rfi(void) {
  check("rfi continues at the word of SRR0", asm_rfi_probe(), 1u);
  uint32_t v;
  __asm__ volatile("mfmsr %0" : "=r"(v));
  check("rfi keeps MSR from SRR1", v, 0x00002000u);
}

void selfcheck_sync(void) {
  uint32_t v = 5;
  /* "b" keeps v out of r0, which addi reads as literal zero: the result would be 1 instead of 6. */
  __asm__ volatile("sync\n\tisync\n\teieio\n\taddi %0,%0,1" : "+b"(v));
  check("sync, isync, eieio continue", v, 6u);
  __asm__ volatile("dcbt 0,%0\n\tdcbtst 0,%0\n\taddi %0,%0,1" : "+b"(v));
  check("cache hints continue", v, 7u);
}

/* Both halves are compared for equality, so the time base must stand still at the GUEST_TB values. */
void mftb_check(void) {
  uint32_t lo, hi;
  __asm__ volatile("mftb %0\n\tmftbu %1" : "=&r"(lo), "=&r"(hi));
  check("mftb lower half", lo, GUEST_TB_LOWER);
  check("mftbu upper half", hi, GUEST_TB_UPPER);
}

/* dcbst, dcbf, dcbi and icbi go through the fallback one block each. */
void selfcheck_cache_blocks(void) {
  uint32_t v = 0;
  uint32_t p = 0x80300000u;
  /* One addi follows each block operation, so v counts those passed. dcbf precedes dcbi because
     dcbi drops a modified block without writing it back. */
  __asm__ volatile(
      "dcbst 0,%1\n\taddi %0,%0,1\n\tdcbf 0,%1\n\taddi %0,%0,1\n\t"
      "dcbi 0,%1\n\taddi %0,%0,1\n\ticbi 0,%1\n\taddi %0,%0,1"
      : "+b"(v)
      : "r"(p)
      : "memory");
  check("cache block ops continue", v, 4u);
}
