// The GX host path's continuation state. The host path itself is not here
// yet: a continuation only returns to its caller.
#include "sdk/gx/gx_hle.h"

#include "machine/cpu/machine.h"
#include "sdk/gx/gx_notify.h"

HlgxState hlgx_state;
uint32_t gx_set_dirty_state_address;
uint32_t gx_send_flush_prim_address;

void hle_gx_call_display_list_resume(Machine* m) {
  m->cpu.lr = m->cpu.pc = hlgx_state.dl_return;
  hlgx_state.dl_pending = 0;
}

void hle_gx_begin_resume(Machine* m) {
  m->cpu.lr = m->cpu.pc = hlgx_state.begin_return;
  hlgx_state.begin_pending = 0;
}

void gx_emulation_reset_run_state() { gx_notify_reset(); }
