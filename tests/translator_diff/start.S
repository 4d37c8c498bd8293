/* The entry word at the game's entry address: the runner calls it with the
 * stack set up and its own return address in LR, and main returns there. */
  .section .entry.text, "ax"
  .globl _start
  .type _start, @function
_start:
  b main
  .size _start, . - _start
