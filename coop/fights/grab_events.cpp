// Player 2's held behaviour (see grab_events.h).
#include "coop/fights/grab_events.h"

#include <cinttypes>
#include <cstring>

#include "coop/coop_accessors.h"
#include "coop/coop_guest.h"
#include "coop/coop_player.h"
#include "coop/coop_state.h"
#include "coop/fights/fight_events.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_state.h"
#include "platform/log_line.h"

namespace {

// Handles the held behaviour's events in two ways. A busy set sent by someone other than the held
// player is answered here and never reaches the routine. For player 2 the routine is called with
// their state, prompt list and, where it applies, room put in, and these are taken out afterwards.
// The call enters this hook again, and `grab` recognises that inner entry by its event record and
// lets the game's code run.
constexpr uint32_t BUSY_SET = 102;

// The record is kept beside the flag so that another event raised during the call, with a record
// of its own, is not taken for the inner entry.
struct GrabState {
  bool within = false;
  uint32_t within_record = 0;
};
GrabState grab;

int grab_switch = -1;
int coop_log_switch = -1;

bool grab_log() { return coop_switch_set("KV_GRAB_LOG", &grab_switch); }
bool coop_log() { return coop_switch_set("KV_COOP_LOG", &coop_log_switch); }

void trace(Machine* m, uint32_t event, uint32_t record) {
  const CoopState& s = coop_state;
  // The inner entry is left out, so an event run through coop_call gives one line and not two.
  if (!grab_log() || s.p2_object == 0 || event == 3 || event == 4 || event == 44 || event == 45 ||
      !coop_r13_valid(m) || (grab.within && grab.within_record == record))
    return;
  const uint32_t held = m->cpu.gpr[3];
  int player = 0;
  if (held == s.p2_object) {
    player = 2;
  } else if (held == coop_p1_object(m)) {
    player = 1;
  } else {
    return;
  }
  log_topic("grab", "player %d's held behaviour: event %u from %u in state %u (%s%s, frame %" PRIu64 ")",
            player, event, coop_read32(m, record + 4), m->cpu.gpr[4],
            s.turn != 0 ? "player 2's turn" : "the world's", grab.within ? ", within" : "", coop_frame(m));
}

}  // namespace

void coop_grab_events(Machine* m) {
  CoopState& s = coop_state;
  TurnState& t = turn_state;
  hook_run_guest_after = 1;
  hook_set_pc = 0;
  const uint32_t held = m->cpu.gpr[3];
  const uint32_t record = m->cpu.gpr[5];
  const bool record_ok = coop_pointer_ok(m, record, 8);
  // An unreadable record counts as event 0, which is not BUSY_SET, so it can't be answered as one.
  const uint32_t event = record_ok ? coop_read32(m, record) : 0;
  trace(m, event, record);
  const bool inner = grab.within && grab.within_record == record;

  if (event == BUSY_SET && !inner && s.mod_coop != 0 && s.p2_object != 0 && coop_pointer_ok(m, held, 20) &&
      record_ok && (coop_sdata_read(m, SDATA_BUSY) & 4) == 0) {
    const uint32_t sender = coop_read32(m, record + 4);
    const int32_t held_player = coop_player_of_id(m, coop_read32(m, held + 16));
    const int32_t sending_player = coop_player_of_id(m, sender);
    // The ids come out as 1 for player 2, 0 for player 1 and -1 for neither. Player 2 held and
    // player 1 sending gives 1 against 0, so the event stops here; player 2's own gives 1 against
    // 1 and goes on. A sender that is neither player also differs from a held player.
    if (held_player != sending_player) {
      if (grab_log() || coop_log()) {
        log_topic("coop",
                  "player %d's busy set doesn't let go of player %d, held (state %u, busy %u, frame %" PRIu64
                  ")",
                  sending_player + 1, held_player + 1, m->cpu.gpr[4], coop_sdata_read(m, SDATA_BUSY),
                  coop_frame(m));
      }
      // The caller gets 1 as the routine's result although the routine does not run.
      m->cpu.gpr[3] = 1;
      hook_run_guest_after = 0;
      return;
    }
  }

  if (held != s.p2_object || held == 0 || inner || s.mod_coop == 0 || s.p2_record_valid == 0 ||
      !coop_r13_valid(m))
    return;
  // The state goes in only if nothing else has put it in already: a second swap would bring the
  // wrong player's state back.
  const bool swap = s.turn == 0 && s.p2_swapped_by_hook == 0 && !coop_p2_turn_on(m);
  uint8_t game_list[PROMPT_LIST_SIZE];
  const bool list_in = coop_p2_prompt_list_in(m, game_list);
  // Neither exchange is needed, so the game's routine can run by itself on what is in memory.
  if (!swap && !list_in) return;
  if (swap) {
    coop_p2_state_swap(m, true);
    // Set while the state is in, so that an entry with another record during the call finds it and
    // does not swap again.
    s.p2_swapped_by_hook = 1;
  }
  grab.within = true;
  grab.within_record = record;
  const uint32_t* r = &m->cpu.gpr[3];
  // Copied before the room changes, so the routine gets the registers as the hook found them.
  const uint32_t args[8] = {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]};
  const double f1 = m->cpu.ps0[1];
  uint32_t result = 0;
  RoomInPlay room{};
  // The room is put back below only if it was entered here.
  const bool entered =
      coop_players_in_slot_rooms(m) && !coop_called_from_room_load(m) && coop_room_in_play_p2_enter(m, &room);
  coop_call(m, GUEST_HELD_BEHAVIOUR, {args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]},
            &result, f1);
  if (entered) coop_room_in_play_restore(m, room);
  grab.within = false;
  grab.within_record = 0;
  if (swap) {
    s.p2_swapped_by_hook = 0;
    coop_p2_state_swap(m, false);
  }
  if (list_in) {
    // Player 2's list is saved first, with whatever the call changed in it; the game's list then
    // overwrites the same memory.
    std::memcpy(t.p2_prompt_list, coop_host(m, PROMPT_LIST), PROMPT_LIST_SIZE);
    std::memcpy(coop_host(m, PROMPT_LIST), game_list, PROMPT_LIST_SIZE);
    t.prompt_list_swapped = 0;
  }
  m->cpu.gpr[3] = result;
  hook_run_guest_after = 0;
  hook_set_pc = 0;
}

void grab_events_reset() {
  grab = {};
  grab_switch = coop_log_switch = -1;
}
