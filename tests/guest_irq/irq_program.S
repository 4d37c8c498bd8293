/* The interrupt test program: irq_loop turns external interrupts on and
 * counts in r31 for ever; __OSDispatchInterrupt, entered by the host with
 * r3 = 4 and r4 = the saved context, records what it saw at 0x80390000,
 * acknowledges VI display interrupt 0 and returns through the context as the
 * guest OS does. */

#define FUNC(name) .globl name; .type name, @function; name:
#define RESULTS 0x8039

  .section .entry.text, "ax"
FUNC(_start)
  blr
  .size _start, . - _start

  .text
FUNC(irq_loop)
  mfmsr r3
  ori r3, r3, 0x8000
  mtmsr r3
  li r31, 0
1:
  addi r31, r31, 1
  b 1b
  .size irq_loop, . - irq_loop

/* Results: +0 interrupts taken, +4 the cause last seen, +8 the exception
 * number last seen, +16.. r31 of the interrupted loop, one word per
 * interrupt (at most 64). */
FUNC(__OSDispatchInterrupt)
  lis r5, RESULTS
  lwz r6, 0(r5)
  cmplwi r6, 64
  bge 2f
  slwi r7, r6, 2
  add r7, r7, r5
  lwz r8, 124(r4)
  stw r8, 16(r7)
2:
  addi r6, r6, 1
  stw r6, 0(r5)
  stw r3, 8(r5)
  lis r9, 0xCC00
  lwz r10, 0x3000(r9)
  stw r10, 4(r5)
  lis r10, 0x1000
  stw r10, 0x2030(r9)
  lwz r5, 0x198(r4)
  mtsrr0 r5
  lwz r5, 0x19C(r4)
  mtsrr1 r5
  lwz r0, 0x080(r4)
  mtcr r0
  lwz r0, 0(r4)
  lwz r3, 12(r4)
  lwz r5, 20(r4)
  lwz r6, 24(r4)
  lwz r7, 28(r4)
  lwz r8, 32(r4)
  lwz r9, 36(r4)
  lwz r10, 40(r4)
  lwz r4, 16(r4)
  rfi
  .size __OSDispatchInterrupt, . - __OSDispatchInterrupt
