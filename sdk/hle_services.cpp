// The SDK emulation's services of the hook layer (see hle_services.h).
#include "sdk/hle_services.h"

#include <cstdio>
#include <cstring>

#include "machine/boot/guest_symbols.h"
#include "machine/cpu/machine.h"
#include "machine/hle/hooks.h"
#include "platform/log_line.h"
#include "sdk/audio/sound_counters.h"
#include "sdk/card/card.h"
#include "sdk/dvd/dvd.h"
#include "sdk/gx/gx_hle.h"
#include "sdk/os/completion_state.h"
#include "sdk/pad/pad.h"

namespace {

// Runs a queued guest callback in stages, and holds the SDK emulation's per-run resets and resume
// points. hle_deliver_callback sets step 1 and sends the guest into OSDisableScheduler. Each
// return to INJECT_RESUME then comes through sdk_callback_injection_resume, which takes one step
// from the shared callback_injection: the callback, OSEnableScheduler, __OSReschedule,
// OSLoadContext. The GX continuations resume in a similar way, guarded by pending flags in
// hlgx_state.
void injection_step(Machine* m) {
  CallbackInjection& inj = callback_injection;
  uint32_t step = inj.step;
  inj.step = step + 1;
  switch (step) {
    case 1:
      m->cpu.gpr[3] = static_cast<uint32_t>(inj.channel);
      m->cpu.gpr[4] = static_cast<uint32_t>(inj.result);
      m->cpu.pc = inj.callback;
      m->cpu.lr = INJECT_RESUME;
      if (hle_switches.card_log) {
        log_topic("card", "dispatch callback=0x%08X channel=%d result=%d", inj.callback, inj.channel,
                  inj.result);
      }
      break;
    case 2:
      m->cpu.pc = guest_symbol_address("OSEnableScheduler");
      m->cpu.lr = INJECT_RESUME;
      break;
    case 3:
      m->cpu.pc = guest_symbol_address("__OSReschedule");
      m->cpu.lr = INJECT_RESUME;
      // The reschedule may switch threads and never come back here.
      inj.in_progress = 0;
      break;
    default:
      // OSLoadContext resumes the interrupted code and does not return here, so lr is left alone
      // and the step goes back to 0 now.
      m->cpu.gpr[3] = inj.saved_context;
      m->cpu.pc = guest_symbol_address("OSLoadContext");
      inj.step = 0;
      inj.in_progress = 0;
      break;
  }
}

}  // namespace

void sdk_hle_reset_run_state() {
  skip_intro_state = {};
  pad_read_run_state.logged_frame[0] = pad_read_run_state.logged_frame[1] =
      pad_read_run_state.logged_frame[2] = ~0ull;
  pad_read_run_state.one_shot_frame = 0;
  // The entries may stay in place: with count 0 none is reachable, and completion_enqueue rewrites
  // both the entry and the hold of a slot it fills.
  completion_queue.head = completion_queue.count = 0;
  callback_injection.in_progress = 0;
  std::memset(card_emulation_state, 0, sizeof card_emulation_state);
  hlgx_state = {};
}

void sdk_hle_resolve_names() {
  for (SoundApiCounter& row : sound_api_counters) row.address = guest_symbol_address(row.name);
  gx_set_dirty_state_address = guest_symbol_address("__GXSetDirtyState");
  gx_send_flush_prim_address = guest_symbol_address("__GXSendFlushPrim");
}

void sdk_input_script_reset() {
  pad_read_run_state.last_script_buttons = 0;
  pad_read_run_state.last_script_stick_x = pad_read_run_state.last_script_stick_y = 0;
  pad_read_run_state.last_script_analog_a = 0;
}

// Tests step, not in_progress: step 3 has already cleared in_progress, yet step 4 must still
// reload the saved context.
bool sdk_callback_injection_resume(Machine* m) {
  if (callback_injection.step == 0) return false;
  injection_step(m);
  return true;
}

bool sdk_gx_continuation(Machine* m, uint32_t pc) {
  switch (pc) {
    case GX_DL_RESUME:
      // Reaching the address is not enough: without a pending display list there is nothing to
      // continue, and the caller gets false.
      if (hlgx_state.dl_pending != 1) return false;
      hle_gx_call_display_list_resume(m);
      return true;
    case GX_BEGIN_RESUME:
      if (hlgx_state.begin_pending != 1) return false;
      hle_gx_begin_resume(m);
      return true;
    default:
      return false;
  }
}
