/* The call-mode test program: add_and_store, the first function of the code
 * area (0x800068E0), stores r3 + r4 at 0x80300000 and returns. */

#define FUNC(name) .globl name; .type name, @function; name:

  .section .entry.text, "ax"
FUNC(_start)
  blr
  .size _start, . - _start

  .text
FUNC(add_and_store)
  add r5, r3, r4
  lis r6, 0x8030
  stw r5, 0(r6)
  blr
  .size add_and_store, . - add_and_store
