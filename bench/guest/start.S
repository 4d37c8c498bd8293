/* The entry word at the game's entry address; the benchmark calls the
 * programs' functions by name and never runs it. */
  .section .entry.text, "ax"
  .globl _start
  .type _start, @function
_start:
  blr
  .size _start, . - _start
