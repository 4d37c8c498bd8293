/* The shaped program's entry at the game's entry address and the two memory
 * routines the compiler may call, in the low region as the game keeps them.
 * r13 is the game's small-data base (0x80625420), so that the words the
 * co-op mode reads at r13 + offset are the program's own; the GX library's
 * state pointer sits at r13 - 0x6840 as the SDK keeps it (demo/gx.c). */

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
  lis r13, 0x80625420@ha
  addi r13, r13, 0x80625420@l
  li r2, 0
  bl shaped_main
1:
  b 1b
  .size _start, . - _start

/* The 64 KB of small data around r13 (shaped.ld places it). */
  .section .game_sdata, "aw", @progbits
  .globl game_small_data
game_small_data:
  .space 0x8000 - 0x6840
  .globl gx_state_pointer
  .type gx_state_pointer, @object
  .size gx_state_pointer, 4
gx_state_pointer:
  .space 0x6840
  .globl game_r13
game_r13:
  .space 0x8000
