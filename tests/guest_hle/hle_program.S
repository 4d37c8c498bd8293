/* The hook test program: callers of a function that the host takes over,
 * a call through a null function pointer, and stand-ins for the four OS
 * routines a completion-callback delivery runs, each of which writes its
 * number into a log so the host can read the order back.
 *
 * Results at 0x80390000: +0 log count, +4.. the log; +0x40 the callback's
 * r3, +0x44 its r4; +0x50 set when hooked_answer's own body ran, +0x54 the
 * r4 that body saw. */

#define FUNC(name) .globl name; .type name, @function; name:
#define RESULTS 0x8039

/* Appends `id` to the log; uses r10-r12 only. */
#define LOG(id) \
  lis r11, RESULTS; lwz r12, 0(r11); addi r12, r12, 1; stw r12, 0(r11); \
  slwi r12, r12, 2; li r10, id; stwx r10, r11, r12

#define PROLOGUE mflr r0; stw r0, 4(r1); stwu r1, -16(r1)
#define EPILOGUE addi r1, r1, 16; lwz r0, 4(r1); mtlr r0; blr

  .section .entry.text, "ax"
FUNC(_start)
  blr
  .size _start, . - _start

  .text
/* The host replaces this; its body runs only when the hook asks for it. */
FUNC(hooked_answer)
  lis r5, RESULTS
  li r3, 1
  stw r3, 0x50(r5)
  stw r4, 0x54(r5)
  blr
  .size hooked_answer, . - hooked_answer

/* Where a hook may send the PC instead. */
FUNC(other_answer)
  li r3, 7
  blr
  .size other_answer, . - other_answer

FUNC(call_answer)
  PROLOGUE
  li r4, 0
  bl hooked_answer
  addi r3, r3, 100
  EPILOGUE
  .size call_answer, . - call_answer

/* A callback pointer that was never set: the call returns at once. */
FUNC(call_null)
  PROLOGUE
  li r3, 55
  li r12, 0
  mtctr r12
  bctrl
  addi r3, r3, 1
  EPILOGUE
  .size call_null, . - call_null

FUNC(OSDisableScheduler)
  LOG(1)
  blr
  .size OSDisableScheduler, . - OSDisableScheduler

FUNC(card_callback)
  LOG(2)
  stw r3, 0x40(r11)
  stw r4, 0x44(r11)
  blr
  .size card_callback, . - card_callback

FUNC(OSEnableScheduler)
  LOG(3)
  blr
  .size OSEnableScheduler, . - OSEnableScheduler

FUNC(__OSReschedule)
  LOG(4)
  blr
  .size __OSReschedule, . - __OSReschedule

/* Resumes the interrupted thread: here, the return address in the context's
 * first word. */
FUNC(OSLoadContext)
  LOG(5)
  lwz r0, 0(r3)
  mtlr r0
  blr
  .size OSLoadContext, . - OSLoadContext
