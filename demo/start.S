/* The demo's entry at the game's entry address and the two memory routines
 * the compiler may call, in the low region as the game keeps them. The boot
 * block has set the stack; r2 points at nothing, and r13 at the end of a
 * small-data area as the game's SDK has one, where the compiled code keeps
 * nothing (it uses no small data) but the GX library's word below. */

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
  lis r13, (small_data + 0x8000)@ha
  addi r13, r13, (small_data + 0x8000)@l
  li r2, 0
  bl demo_main
1:
  b 1b
  .size _start, . - _start

/* The 32 KB of small data below r13 (the words the SDK's libraries keep
 * there all lie below it), zero but for the address of the GX library's
 * state record at r13 - 0x6840, where the SDK keeps it and the host's GX
 * calls read it (gx.c). */
  .section .bss
  .balign 32
small_data:
  .space 0x8000 - 0x6840
  .globl gx_state_pointer
  .type gx_state_pointer, @object
  .size gx_state_pointer, 4
gx_state_pointer:
  .space 0x6840
