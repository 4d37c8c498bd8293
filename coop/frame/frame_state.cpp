// The per-frame update's and the routing's records kept and dropped (see
// frame_state.h).
#include "coop/frame/frame_state.h"

#include "coop/frame/frame_trace.h"
#include "coop/frame/frame_trace_steps.h"
#include "coop/frame/frame_triggers.h"
#include "coop/frame/frame_update.h"
#include "coop/frame/sound_routing.h"

void coop_frame_reset() {
  frame_state = FrameState{};
  coop_frame_update_reset();
  coop_placement_reset();
  coop_frame_trace_reset();
  trace_steps_reset();
  frame_triggers_reset();
  coop_sound_routing_reset();
}

void coop_frame_state_loaded() {
  FrameState& f = frame_state;
  CoopState& s = coop_state;
  // The loaded game's pad, screen and cutscene are its own.
  f.owner = -1;
  f.start_countdown = f.quick_spell_countdown = f.linger = f.kept_b_countdown = 0;
  f.world_pad = 0;
  f.held_mask = 0;
  f.tome_held = 0;
  f.p1_block_pointer = 0;
  f.cutscene_over = 0;
  f.restore_counter = 0;
  f.held_script = -1;
  f.prompt_fix_on = 0;
  f.p1_kept = {};
  f.p2_start_taken = 0;
  f.p1_b_waits = 0;
  f.sharing_last = 0;
  f.last_side = -1;
  s.assist = 0;
  s.assist_press = 0;
  s.use_counter = 0;
  s.tome_opening_pending = 0;
  s.p2_quick_spell_tome = 0;
  s.closeup_wait = s.cast_wait = 0;
  s.stood_inside_count = 0;
  // The elements these records named are the old game's (player 2's
  // prompt record comes back with its own block).
  s.p1_prompt_element = 0;
  s.p1_prompt_id = -1;
  s.subtitle_line = {};
  s.subtitle_copy = {};
}
