/* The console program of the program process tests: add_and_store, the first function of
 * the code area (0x800068E0), stores r3 + r4 at 0x80300000 and returns; the
 * entry stores r3 + r4 at 0x80300004 and returns to address 0, where no code
 * is, which ends a run. */

#define FUNC(name) .globl name; .type name, @function; name:

  .section .entry.text, "ax"
FUNC(_start)
  add r5, r3, r4
  lis r6, 0x8030
  stw r5, 4(r6)
  li r0, 0
  mtlr r0
  blr
  .size _start, . - _start

  .text
FUNC(add_and_store)
  add r5, r3, r4
  lis r6, 0x8030
  stw r5, 0(r6)
  blr
  .size add_and_store, . - add_and_store
