/* The retrace interrupt's handler, shared by the console programs that wait
 * for the retrace through os_vi_pad.c (the demo and the shaped program). */

#define FUNC(name) .globl name; .type name, @function; name:

/* The external interrupt, entered by the machine with r3 = 4 and r4 = the
 * context record it filled with the interrupted registers (srr0 and srr1
 * hold where to return). The only source let through is the retrace: clear
 * its status, count it, put back what was used and return. */
  .text
FUNC(__OSDispatchInterrupt)
  lis r5, 0xCC00
  lis r6, 0x1000
  stw r6, 0x2030(r5)
  lis r5, demo_retrace_count@ha
  lwz r6, demo_retrace_count@l(r5)
  addi r6, r6, 1
  stw r6, demo_retrace_count@l(r5)
  lwz r5, 20(r4)
  lwz r6, 24(r4)
  lwz r3, 12(r4)
  lwz r4, 16(r4)
  rfi
  .size __OSDispatchInterrupt, . - __OSDispatchInterrupt
