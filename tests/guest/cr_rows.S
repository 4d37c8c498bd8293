/* The rows of the condition-register table (cr_table_test.cpp): each row
 * writes CR0 other than through a compare, reads it other than through a
 * compare, or both, and stores three result words at r3. Each starts from a
 * clear CR and XER. All but the last are leaf functions (cr_rows_as_leaves
 * calls them), so the table runs each in its region code, as a leaf and in
 * its entry copies; the last calls another region and a leaf. */

#define FUNC(name) .globl name; .type name, @function; name:
#define CLEAR li r0, 0; mtcrf 255, r0; mtxer r0

  .text
/* mcrf into CR0, read by mfcr and by a branch. */
FUNC(cr_row_mcrf_into_cr0)
  CLEAR
  li r4, 5
  cmpwi cr0, r4, 10
  cmpwi cr7, r4, 5
  mcrf cr0, cr7
  mfcr r5
  stw r5, 0(r3)
  cmpwi cr0, r4, 10
  mcrf cr0, cr7
  li r6, 0
  bne 1f
  li r6, 1
1:
  stw r6, 4(r3)
  cmpwi cr1, r4, 10
  cmpwi cr7, r4, 99
  cmpwi cr0, r4, 5
  mcrf cr0, cr1
  mfcr r5
  rlwinm r5, r5, 0, 0xF000000F
  stw r5, 8(r3)
  blr
  .size cr_row_mcrf_into_cr0, . - cr_row_mcrf_into_cr0

/* mcrf from CR0, and from CR0 into itself. */
FUNC(cr_row_mcrf_from_cr0)
  CLEAR
  li r4, 5
  cmpwi r4, 10
  mcrf cr6, cr0
  mfcr r5
  stw r5, 0(r3)
  cmpwi r4, 5
  mcrf cr0, cr0
  mfcr r5
  stw r5, 4(r3)
  mcrf cr1, cr6
  mcrf cr0, cr1
  mfcr r5
  stw r5, 8(r3)
  blr
  .size cr_row_mcrf_from_cr0, . - cr_row_mcrf_from_cr0

/* mtcrf of CR0 alone after a compare, then of CR7 alone. */
FUNC(cr_row_mtcrf)
  CLEAR
  lis r5, 0x4000
  ori r5, r5, 3
  li r4, 5
  cmpwi r4, 5
  mtcrf 0x80, r5
  mfcr r6
  stw r6, 0(r3)
  li r6, 1
  ble 1f
  li r6, 2
1:
  stw r6, 4(r3)
  cmpwi r4, 9
  mtcrf 0x01, r5
  mfcr r6
  stw r6, 8(r3)
  blr
  .size cr_row_mtcrf, . - cr_row_mtcrf

/* mcrxr into CR0 (SO and CA set) clears XER's top bits. */
FUNC(cr_row_mcrxr)
  CLEAR
  lis r5, 0xA000
  mtxer r5
  li r4, 1
  cmpwi r4, 1
  mcrxr cr0
  li r6, 0
  bne 1f
  li r6, 1
1:
  stw r6, 0(r3)
  mfcr r6
  stw r6, 4(r3)
  mfxer r6
  stw r6, 8(r3)
  blr
  .size cr_row_mcrxr, . - cr_row_mcrxr

/* mcrfs of FPSCR field 7 into CR0 and CR1. */
FUNC(cr_row_mcrfs)
  CLEAR
  mtfsfi 7, 5
  li r4, 1
  cmpwi r4, 2
  mcrfs cr0, 7
  mfcr r6
  stw r6, 0(r3)
  li r6, 1
  bgt 1f
  li r6, 2
1:
  stw r6, 4(r3)
  mcrfs cr1, 7
  mfcr r6
  stw r6, 8(r3)
  mtfsfi 7, 0
  blr
  .size cr_row_mcrfs, . - cr_row_mcrfs

/* CR logical instructions whose target bit lies in CR0. */
FUNC(cr_row_cr_logical_into_cr0)
  CLEAR
  li r4, 5
  cmpwi r4, 5
  crxor 2, 2, 2
  li r6, 1
  bne 1f
  li r6, 2
1:
  stw r6, 0(r3)
  cmpwi cr7, r4, 9
  cror 1, 28, 2
  creqv 3, 3, 3
  mfcr r6
  stw r6, 4(r3)
  crandc 0, 1, 28
  crnor 2, 0, 28
  crnand 0, 1, 3
  crorc 2, 28, 1
  mfcr r6
  stw r6, 8(r3)
  blr
  .size cr_row_cr_logical_into_cr0, . - cr_row_cr_logical_into_cr0

/* CR logical instructions whose sources lie in CR0. */
FUNC(cr_row_cr_logical_from_cr0)
  CLEAR
  li r4, 5
  cmpwi r4, 9
  crand 31, 0, 0
  crnor 30, 1, 2
  mfcr r6
  stw r6, 0(r3)
  cmpwi r4, 1
  crxor 29, 1, 0
  mfcr r6
  stw r6, 4(r3)
  cmpwi r4, 5
  cror 23, 2, 2
  mfcr r6
  stw r6, 8(r3)
  blr
  .size cr_row_cr_logical_from_cr0, . - cr_row_cr_logical_from_cr0

/* stwcx. with and without the reservation, and with XER.SO. */
FUNC(cr_row_stwcx)
  CLEAR
  addi r8, r3, 12
  lwarx r5, 0, r8
  stwcx. r5, 0, r8
  mfcr r6
  stw r6, 0(r3)
  stwcx. r5, 0, r8
  li r6, 1
  beq 1f
  li r6, 2
1:
  stw r6, 4(r3)
  lis r7, 0x8000
  mtxer r7
  lwarx r5, 0, r8
  addi r5, r5, 1
  stwcx. r5, 0, r8
  mfcr r6
  stw r6, 8(r3)
  blr
  .size cr_row_stwcx, . - cr_row_stwcx

/* fcmpu and fcmpo into CR0: LT, GT, unordered (and EQ into CR7). */
FUNC(cr_row_fcmp)
  CLEAR
  lis r5, 0x3F80
  stw r5, 16(r3)
  lis r5, 0x4000
  stw r5, 20(r3)
  lis r5, 0x7FC0
  stw r5, 24(r3)
  lfs f1, 16(r3)
  lfs f2, 20(r3)
  lfs f3, 24(r3)
  fcmpu cr0, f1, f2
  mfcr r6
  stw r6, 0(r3)
  fcmpo cr0, f2, f1
  li r6, 1
  bgt 1f
  li r6, 2
1:
  stw r6, 4(r3)
  fcmpu cr0, f1, f3
  fcmpo cr7, f2, f2
  mfcr r6
  stw r6, 8(r3)
  blr
  .size cr_row_fcmp, . - cr_row_fcmp

/* Record forms: add., and. with XER.SO, srawi. kept by mcrf, addic. */
FUNC(cr_row_record)
  CLEAR
  li r4, -3
  add. r5, r4, r4
  mfcr r6
  stw r6, 0(r3)
  lis r7, 0x8000
  mtxer r7
  li r4, 0
  and. r5, r4, r4
  li r6, 1
  bne 1f
  li r6, 2
1:
  stw r6, 4(r3)
  li r4, -7
  srawi. r5, r4, 1
  mcrf cr6, cr0
  addic. r9, r4, 10
  mfcr r6
  stw r6, 8(r3)
  blr
  .size cr_row_record, . - cr_row_record

/* Paired-single compares into CR0 and CR3. */
FUNC(cr_row_paired_compare)
  CLEAR
  lis r5, 0x3F80
  stw r5, 16(r3)
  lis r5, 0x4000
  stw r5, 20(r3)
  lfs f1, 16(r3)
  lfs f2, 20(r3)
  ps_cmpu0 cr0, f1, f2
  mfcr r6
  stw r6, 0(r3)
  ps_cmpo1 cr0, f2, f1
  li r6, 1
  bgt 1f
  li r6, 2
1:
  stw r6, 4(r3)
  ps_cmpu0 cr3, f1, f1
  mfcr r6
  stw r6, 8(r3)
  blr
  .size cr_row_paired_compare, . - cr_row_paired_compare

/* Counted loops: one block that copies CR7 into CR0 and sums mfcr, then
 * one whose branch on CR0 skips part of it. */
FUNC(cr_row_loop)
  CLEAR
  li r4, 0
  li r5, 5
  mtctr r5
  li r6, 0
1:
  addi r4, r4, 1
  cmpwi cr7, r4, 3
  mcrf cr0, cr7
  mfcr r8
  add r6, r6, r8
  bdnz 1b
  mfcr r7
  stw r7, 0(r3)
  stw r6, 4(r3)
  li r4, 0
  li r5, 4
  mtctr r5
  li r9, 0
3:
  addi r4, r4, 1
  cmpwi cr7, r4, 3
  mcrf cr0, cr7
  bne 4f
  addi r9, r9, 16
4:
  bdnz 3b
  stw r9, 8(r3)
  blr
  .size cr_row_loop, . - cr_row_loop

/* CR0 written before slow paths (hardware-register accesses) and read after. */
FUNC(cr_row_slow_path)
  CLEAR
  li r4, 5
  cmpwi cr7, r4, 5
  cmpwi r4, 9
  mcrf cr0, cr7
  lis r7, 0xCC00
  lwz r8, 0(r7)
  mfcr r5
  stw r5, 0(r3)
  cmpwi r4, 1
  lwz r8, 4(r7)
  li r6, 1
  bgt 1f
  li r6, 2
1:
  stw r6, 4(r3)
  mcrf cr0, cr7
  stw r4, 16(r7)
  mfcr r5
  stw r5, 8(r3)
  blr
  .size cr_row_slow_path, . - cr_row_slow_path

/* Across calls: CR as a callee in another region finds it and changes CR0
 * there, then as a leaf finds it and changes CR0. */
FUNC(cr_row_calls)
  mflr r0
  stw r0, 4(r1)
  stwu r1, -16(r1)
  stw r3, 8(r1)
  CLEAR
  li r4, 5
  cmpwi cr7, r4, 5
  cmpwi r4, 9
  mcrf cr0, cr7
  bl cr_far_probe
  bl cr_leaf_probe
  lwz r3, 8(r1)
  stw r10, 0(r3)
  stw r11, 4(r3)
  mfcr r5
  stw r5, 8(r3)
  addi r1, r1, 16
  lwz r0, 4(r1)
  mtlr r0
  blr
  .size cr_row_calls, . - cr_row_calls
/* r11 = CR; CR0 = CR7. */
FUNC(cr_leaf_probe)
  mfcr r11
  mcrf cr0, cr7
  blr
  .size cr_leaf_probe, . - cr_leaf_probe

/* Calls every leaf row, so that each is a leaf function as well. */
FUNC(cr_rows_as_leaves)
  mflr r0
  stw r0, 4(r1)
  stwu r1, -16(r1)
  bl cr_row_mcrf_into_cr0
  bl cr_row_mcrf_from_cr0
  bl cr_row_mtcrf
  bl cr_row_mcrxr
  bl cr_row_mcrfs
  bl cr_row_cr_logical_into_cr0
  bl cr_row_cr_logical_from_cr0
  bl cr_row_stwcx
  bl cr_row_fcmp
  bl cr_row_record
  bl cr_row_paired_compare
  bl cr_row_loop
  bl cr_row_slow_path
  addi r1, r1, 16
  lwz r0, 4(r1)
  mtlr r0
  blr
  .size cr_rows_as_leaves, . - cr_rows_as_leaves

  .section .far.text, "ax"
/* r10 = CR; CR0 and CR1 = GT, as the compare of CR with 0 finds it. */
FUNC(cr_far_probe)
  mfcr r10
  cmpwi cr1, r10, 0
  mcrf cr0, cr1
  blr
  .size cr_far_probe, . - cr_far_probe
