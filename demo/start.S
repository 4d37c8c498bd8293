/* The demo's entry at the game's entry address and the two memory routines
 * the compiler may call, in the low region as the game keeps them. The boot
 * block has set the stack; r13 and r2 point at nothing, as no small data is
 * used. */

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

  .section .entry.text, "ax"
FUNC(_start)
  li r13, 0
  li r2, 0
  bl demo_main
1:
  b 1b
  .size _start, . - _start
