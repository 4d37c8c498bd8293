// Interrupts and timing. Guest time does not advance yet and no interrupt is
// raised; the FPU switch hands the FPU to the running code without moving
// register contents between guest thread contexts.
#include "machine/interrupts.h"

#include "machine/ppc_runtime.h"

void retrace_tick(Machine*) {}

void switch_fpu_context(Machine* m) {
  m->cpu.pending &= ~uint64_t(PENDING_FP_UNAVAILABLE);
  m->cpu.srr1 |= MSR_FP;
  exec_rfi(m, m->cpu.srr0);
}

void set_exi_interrupt(bool) {}
void set_di_interrupt(bool) {}
