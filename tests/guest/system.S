/* The assembly half of the test program: the entry, two memory routines in
 * the low region (as the game keeps its fill and copy routines there), and
 * the system-instruction probes whose exact words matter. Every probe is a
 * function of its own so the harness finds it by name; the *_site labels mark
 * the instruction whose address an exception must report. */

#define FUNC(name) .globl name; .type name, @function; name:

  .section .low.text, "ax"
/* memset(r3 dst, r4 byte, r5 count) -> r3 */
FUNC(memset)
  cmpwi r5, 0
  beqlr
  mtctr r5
  addi r6, r3, -1
1:
  stbu r4, 1(r6)
  bdnz 1b
  blr
  .size memset, . - memset
/* memcpy(r3 dst, r4 src, r5 count) -> r3, forwards */
FUNC(memcpy)
  cmpwi r5, 0
  beqlr
  mtctr r5
  addi r6, r3, -1
  addi r4, r4, -1
1:
  lbzu r0, 1(r4)
  stbu r0, 1(r6)
  bdnz 1b
  blr
  .size memcpy, . - memcpy
/* A table like the game's section tables: words that hold no instruction. */
  .long 0x00000000, 0x00000010
/* low_add(r3, r4) -> r3 + r4: reached from region code by a region call. */
FUNC(low_add)
  add r3, r3, r4
  blr
  .size low_add, . - low_add

  .section .entry.text, "ax"
FUNC(_start)
  blr
  .size _start, . - _start

  .text
/* rfi to a target whose low two bits are set: returns 1 when execution went
 * on at the word address with the MSR taken from SRR1. */
FUNC(asm_rfi_probe)
  lis r4, 1f@ha
  addi r4, r4, 1f@l
  ori r4, r4, 3
  mtsrr0 r4
  mfmsr r5
  mtsrr1 r5
  li r3, 0
  rfi
  li r3, 99
  blr
1:
  li r3, 1
  blr
  .size asm_rfi_probe, . - asm_rfi_probe

/* sc in the middle of a block; after the return from the system call r3 = 7. */
FUNC(asm_sc_probe)
  li r3, 5
FUNC(asm_sc_site)
  sc
  addi r3, r3, 2
  blr
  .size asm_sc_probe, . - asm_sc_probe

/* Two traps that must not fire, then one that always does (r3 = 1 there). */
FUNC(asm_trap_probe)
  li r3, 6
  li r4, 5
  twi 4, r3, 5
  tw 4, r3, r4
  tw 0x10, r3, r4
  li r3, 1
FUNC(asm_trap_site)
  twi 31, r0, 0
  li r3, 2
  blr
  .size asm_trap_probe, . - asm_trap_probe

/* mftb with a time-base number other than 268/269 (287): illegal. */
FUNC(asm_mftb_bad_probe)
  li r3, 77
FUNC(asm_mftb_bad_site)
  .long (31 << 26) | (3 << 21) | (31 << 16) | (8 << 11) | (371 << 1)
  li r3, 3
  blr
  .size asm_mftb_bad_probe, . - asm_mftb_bad_probe

/* 5000 passes of a counted loop: 4999 taken loop edges, more than four
 * chain budgets' worth. Returns r3 = 5000. */
FUNC(asm_long_loop)
  li r3, 0
  li r4, 5000
  mtctr r4
1:
  addi r3, r3, 1
  bdnz 1b
  blr
  .size asm_long_loop, . - asm_long_loop

/* A word the translator has no form for (primary opcode 1): the run stops. */
FUNC(asm_unknown_probe)
  li r3, 4
FUNC(asm_unknown_site)
  .long 0x04000000
  blr
  .size asm_unknown_probe, . - asm_unknown_probe

/* The delay loop as the game has it, a leaf function with a counted loop:
 * li r0,12; mtctr r0; bdnz .; blr. */
FUNC(leaf_delay)
  li r0, 12
  mtctr r0
FUNC(leaf_delay_head)
  bdnz leaf_delay_head
  blr
  .size leaf_delay, . - leaf_delay
/* delay_caller(r3): r3 - 1 loop edges spend that much budget, then the
 * leaf call spends one more, so the leaf starts with 1024 - r3 units. */
FUNC(delay_caller)
  mflr r11
  mtctr r3
1:
  bdnz 1b
  bl leaf_delay
  mtlr r11
  blr
  .size delay_caller, . - delay_caller

/* The same with a counted loop that loads, which has a copy without the
 * load's test: r3 = the sum of the 12 words at sum_words, a word a pass
 * (2^n - 1 after n passes). */
FUNC(leaf_sum_words)
  li r3, 0
  lis r4, sum_words@ha
  addi r4, r4, sum_words@l
  li r0, 12
  mtctr r0
FUNC(leaf_sum_words_head)
  lwz r6, 0(r4)
  add r3, r3, r6
  addi r4, r4, 4
  bdnz leaf_sum_words_head
  blr
  .size leaf_sum_words, . - leaf_sum_words
FUNC(sum_words_caller)
  mflr r11
  mtctr r3
1:
  bdnz 1b
  bl leaf_sum_words
  mtlr r11
  blr
  .size sum_words_caller, . - sum_words_caller
  .pushsection .data
  .balign 4
sum_words:
  .long 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048
  .popsection

/* Counted loops that load through a masked index (a copy without the load's
 * test) with CTR from `set`: a constant as the compiler writes it for a
 * fixed count, or r12 (a count the translator cannot know). They return r3
 * = the passes run and r5 = the sum of count_words[pass & 15]. The callers
 * spend budget as delay_caller does. */
.macro COUNTED name, set
FUNC(leaf_count_\name)
  li r3, 0
  li r5, 0
  lis r4, count_words@ha
  addi r4, r4, count_words@l
  \set
  mtctr r0
FUNC(leaf_count_\name\()_head)
  rlwinm r7, r3, 2, 26, 29
  lwzx r6, r4, r7
  add r5, r5, r6
  addi r3, r3, 1
  bdnz leaf_count_\name\()_head
  blr
  .size leaf_count_\name, . - leaf_count_\name
FUNC(count_caller_\name)
  mflr r11
  mtctr r3
1:
  bdnz 1b
  bl leaf_count_\name
  mtlr r11
  blr
  .size count_caller_\name, . - count_caller_\name
.endm
  COUNTED 0, "li r0, 0"
  COUNTED 1, "li r0, 1"
  COUNTED 2, "li r0, 2"
  COUNTED 16, "li r0, 16"
  COUNTED 17, "li r0, 17"
  COUNTED any, "mr r0, r12"
  .pushsection .data
  .balign 4
count_words:
  .long 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768
  .popsection

/* A leaf function whose FP instruction finds floating point unavailable. */
FUNC(leaf_fadds)
  fadds f1, f1, f2
  blr
  .size leaf_fadds, . - leaf_fadds
FUNC(fp_leaf_caller)
  mflr r11
  li r3, 9
  bl leaf_fadds
  li r3, 1
  mtlr r11
  blr
  .size fp_leaf_caller, . - fp_leaf_caller

/* A leaf function whose psq_lu raises the alignment exception. */
FUNC(leaf_psq_lu)
  psq_lu f1, 2(r3), 0, 0
  blr
  .size leaf_psq_lu, . - leaf_psq_lu
FUNC(psq_leaf_caller)
  mflr r11
  bl leaf_psq_lu
  mtlr r11
  blr
  .size psq_leaf_caller, . - psq_leaf_caller

/* psq_st f1 to r3 with GQR0, and psq_l f1 from r3. */
FUNC(psq_store_probe)
  psq_st f1, 0(r3), 0, 0
  blr
  .size psq_store_probe, . - psq_store_probe
FUNC(psq_load_probe)
  psq_l f1, 0(r3), 0, 0
  blr
  .size psq_load_probe, . - psq_load_probe

/* lfd f1 from r3: refused whole while floating point is unavailable. */
FUNC(lfd_probe)
FUNC(lfd_site)
  lfd f1, 0(r3)
  li r3, 1
  blr
  .size lfd_probe, . - lfd_probe

/* A counted loop over r4 words from r3 whose floating-point load follows an
 * integer instruction: with floating point unavailable the first pass raises
 * at the load, after the add, whichever copy of the loop runs. */
FUNC(fp_loop_probe)
  mtctr r4
  addi r3, r3, -4
  li r5, 0
1:
  addi r5, r5, 1
FUNC(fp_loop_site)
  lfsu f1, 4(r3)
  bdnz 1b
  mr r3, r5
  blr
  .size fp_loop_probe, . - fp_loop_probe

/* Integer stores at and around the write-gather window (r3 = 0xCC008000). */
FUNC(gather_store_probe)
  stw r4, 0(r3)
  stb r4, 31(r3)
  stw r4, 32(r3)
  sth r4, 2(r3)
  blr
  .size gather_store_probe, . - gather_store_probe

/* Accesses at r3 around a store of r6 to a device register at r4, all in one
   block: a device may change the memory switches, and what follows it goes
   the way they then allow. */
FUNC(switch_change_probe)
  stw r6, 0(r3)
  stw r6, 0(r4)
  stw r6, 4(r3)
  lwz r5, 0(r3)
  lhz r7, 6(r3)
  blr
  .size switch_change_probe, . - switch_change_probe

/* bdnz on ctr = r3: r3 = 1 when it branched, 0 when it fell through. */
FUNC(asm_bdnz_probe)
  mtctr r3
  li r3, 0
  bdnz 1f
  blr
1:
  li r3, 1
  blr
  .size asm_bdnz_probe, . - asm_bdnz_probe

/* dcbz_l of the line at r3; r3 = 1 once it went on. */
FUNC(asm_dcbz_l_probe)
FUNC(asm_dcbz_l_site)
  dcbz_l 0, r3
  li r3, 1
  blr
  .size asm_dcbz_l_probe, . - asm_dcbz_l_probe

/* Three loads from the hardware registers at r3, which the harness records
 * with the pc of each: the first two lie in one block (the word after the
 * conditional branch starts it), the third starts a block of its own. */
FUNC(asm_block_probe)
  cmpwi r4, 0
  beq 1f
FUNC(asm_block_start)
  lwz r5, 0(r3)
FUNC(asm_block_middle)
  lwz r6, 4(r3)
FUNC(asm_block_next)
1:
  lwz r7, 8(r3)
  blr
  .size asm_block_probe, . - asm_block_probe

/* A jump through ctr into the middle of asm_block_probe's first block, to an
 * address built by arithmetic that the translator does not follow. */
FUNC(asm_computed_middle)
  lis r4, asm_block_probe@ha
  addi r4, r4, asm_block_probe@l
  addi r4, r4, asm_block_middle - asm_block_probe
  mtctr r4
  bctr
  .size asm_computed_middle, . - asm_computed_middle

/* Entered at asm_entry_forms_middle, which starts no block, everything up
 * to the return runs in the entry copy: loads and stores of each size, the
 * signed, byte-reversed and indexed forms, a rotate, float loads,
 * arithmetic whose result register is also an operand, float stores and
 * the return. r3 points at the harness's buffer. */
FUNC(asm_entry_forms)
  li r12, 0
FUNC(asm_entry_forms_middle)
  li r9, 16
  lwz r5, 0(r3)
  stw r5, 48(r3)
  lha r6, 4(r3)
  sth r6, 52(r3)
  lbz r7, 6(r3)
  stb r7, 54(r3)
  lwbrx r8, 0, r3
  stwbrx r8, r3, r9
  lwzx r12, r3, r9
  rlwinm r11, r5, 8, 24, 31
  lfs f1, 20(r3)
  lfd f2, 24(r3)
  fadds f1, f1, f1
  fmul f2, f2, f1
  stfs f1, 56(r3)
  stfd f2, 64(r3)
  blr
  .size asm_entry_forms, . - asm_entry_forms

/* Entered at asm_entry_loop_middle, the loop's edge back runs in the entry
 * copy and the next rounds in the main copy: ctr rounds, r4 += 2 each, r3
 * += 1 each but the first. */
FUNC(asm_entry_loop)
1:
  addi r3, r3, 1
FUNC(asm_entry_loop_middle)
  addi r4, r4, 2
  bdnz 1b
  blr
  .size asm_entry_loop, . - asm_entry_loop

/* Entered at asm_entry_call_middle, the call through ctr of r4 (r3 in, r3
 * out) runs in the entry copy; the main copy goes on at its return point and
 * adds 10. */
FUNC(asm_entry_call)
  li r3, 0
FUNC(asm_entry_call_middle)
  mflr r0
  mtctr r4
  bctrl
  mtlr r0
  addi r3, r3, 10
  blr
  .size asm_entry_call, . - asm_entry_call
/* r3 + 1 -> r3 */
FUNC(asm_entry_callee)
  addi r3, r3, 1
  blr
  .size asm_entry_callee, . - asm_entry_callee

/* Leaf functions: a getter of a small-data global, and one whose
 * conditional return leaves r3 = 5 when r4 is 0. */
FUNC(leaf_getter)
  lwz r3, -21496(r13)
  blr
  .size leaf_getter, . - leaf_getter
FUNC(leaf_early_return)
  li r3, 5
  cmpwi r4, 0
  beqlr
  li r3, 6
  blr
  .size leaf_early_return, . - leaf_early_return
FUNC(leaf_callers)
  mflr r11
  bl leaf_getter
  mr r12, r3
  bl leaf_early_return
  mtlr r11
  blr
  .size leaf_callers, . - leaf_callers

/* A compare loop that outlasts the chain budget: when the run loop takes
 * over, CR0 holds the last compare (LT) with XER.SO. Returns with EQ. */
FUNC(asm_cr0_loop_probe)
  li r3, 0
  li r4, 3000
1:
  addi r3, r3, 1
  cmpw r3, r4
  blt 1b
  blr
  .size asm_cr0_loop_probe, . - asm_cr0_loop_probe

/* CR0 into and out of calls: r3 = CR as a callee in another region finds
 * it after cmpwi (EQ), r4 = CR after its return (GT, from the callee), r5 =
 * CR as a leaf finds it after cmpwi (LT), r6 = CR after the leaf (GT), read
 * only once a branch on CR0 took the leaf's result. */
FUNC(asm_cr0_call_probe)
  mflr r0
  stw r0, 4(r1)
  stwu r1, -16(r1)
  /* The harness enters at a word no branch reaches, which the entry copy
   * runs up to the next block start: from here the main copy does. */
  b 2f
2:
  li r7, 1
  cmpwi r7, 1
  bl far_cr0_probe
  mfcr r4
  li r7, 2
  cmpwi r7, 3
  bl leaf_cr0_probe
  li r6, 0
  ble 1f
  mfcr r6
1:
  addi r1, r1, 16
  lwz r0, 4(r1)
  mtlr r0
  blr
  .size asm_cr0_call_probe, . - asm_cr0_call_probe
/* mfcr r5; cmplwi r5, 0 (GT for any CR but zero). */
FUNC(leaf_cr0_probe)
  mfcr r5
  cmplwi r5, 0
  blr
  .size leaf_cr0_probe, . - leaf_cr0_probe

  .section .far.text, "ax"
/* mfcr r3; cmplwi r3, 0 (GT for any CR but zero), in another region. */
FUNC(far_cr0_probe)
  mfcr r3
  cmplwi r3, 0
  blr
  .size far_cr0_probe, . - far_cr0_probe
