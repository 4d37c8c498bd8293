// Player 2's scripts, events and sightings (see p2_scripts.h).
#include "coop/turn/p2_scripts.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "coop/coop_accessors.h"
#include "coop/coop_camera_services.h"
#include "coop/coop_continuations.h"
#include "coop/coop_guest.h"
#include "coop/coop_player.h"
#include "coop/coop_services.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_checks.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_stand_ins.h"
#include "platform/log_line.h"

namespace {

// Runs the game's scripts, events and sightings for player 2 by putting player 2's words where the
// game looks for the current player, calling the game, and putting the old words back. coop_events
// and coop_sighting are entered with the game routine's arguments in the registers and decide,
// through hook_run_guest_after, whether that routine still runs. Since they call the same routine
// themselves, flags in turn_state let them know their own calls and pass them on.
// coop_run_p2_script works otherwise: it points the processor at the script routine and leaves in
// p2_script_run what is needed to undo the changes once the script returns.
int coop_log_switch = -1;
int enemy_log_switch = -1;
int fin_switch = -1;
int events_switch = -1;

constexpr uint32_t SAW = 0x3A;
constexpr uint32_t SEEN = 39;
constexpr uint32_t PROMPT_EVENT = 3;
constexpr uint32_t ROOM_LOAD_BEGIN = 0x80152298;
constexpr uint32_t ROOM_LOAD_END = 0x80152813;
constexpr uint32_t FIN_LINES = 8;

bool coop_log() { return coop_switch_set("KV_COOP_LOG", &coop_log_switch); }

// AsPlayer2 fills, saves and restores its words in this order: control block, object, id.
constexpr int32_t CURRENT_THREE[3] = {SDATA_CONTROL, SDATA_PLAYER_OBJECT, SDATA_PLAYER_ID};

// The three current-player words naming player 2, and back.
struct AsPlayer2 {
  Machine* m;
  uint32_t saved[3];
  // Player 2's values are read before any word is changed. The object must exist, as nothing here
  // checks it.
  explicit AsPlayer2(Machine* machine) : m(machine) {
    const uint32_t p2 = coop_state.p2_object;
    const uint32_t values[3] = {coop_read32(m, p2 + 52), p2, coop_read32(m, p2 + 16)};
    for (int i = 0; i < 3; ++i) {
      saved[i] = coop_sdata_read(m, CURRENT_THREE[i]);
      coop_sdata_write(m, CURRENT_THREE[i], values[i]);
    }
  }
  // Restores on leaving the scope, whichever way it is left.
  ~AsPlayer2() {
    for (int i = 0; i < 3; ++i) coop_sdata_write(m, CURRENT_THREE[i], saved[i]);
  }
  // A copy would put the saved words back a second time, perhaps over newer ones.
  AsPlayer2(const AsPlayer2&) = delete;
  AsPlayer2& operator=(const AsPlayer2&) = delete;
};

// The hook's eight argument words and f1, for the same routine called again.
bool call_with_hook_arguments(Machine* m, uint32_t routine, uint32_t* result) {
  // r[0] is register r3, so the eight words are r3 to r10. They must still be as the hook found
  // them.
  const uint32_t* r = &m->cpu.gpr[3];
  return coop_call(m, routine, {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]}, result, m->cpu.ps0[1]);
}

// Turn events' step 5: the event handled with player 2's slice in.
void event_in_p2_state(Machine* m, uint32_t kind) {
  CoopState& s = coop_state;
  TurnState& t = turn_state;
  const P2ScriptRun& r = p2_script_run;
  if (coop_fin_log_on() && kind != 1 && t.fin_lines_left > 0) {
    --t.fin_lines_left;
    log_topic("fin", "player 2's event %u in state %u answered in their words, lr 0x%08X (frame %" PRIu64 ")",
              kind, m->cpu.gpr[4], m->cpu.lr, coop_frame(m));
  }
  coop_p2_state_swap(m, true);
  // The two input blocks are noted before the event runs, so that they can be merged afterwards if
  // the event moves the focus.
  const bool merge = (r.running != 0 && r.as_use != 0) || s.hand_over_count != 0;
  const uint32_t focus = coop_sdata_read(m, SDATA_FOCUS_A);
  if (merge) {
    if (coop_pointer_ok(m, 0x805880A0, sizeof t.window_input_main))
      std::memcpy(t.window_input_main, coop_host(m, 0x805880A0), sizeof t.window_input_main);
    const uint32_t at = coop_sdata_address(m, -23604);
    if (coop_pointer_ok(m, at, sizeof t.window_input_focus))
      std::memcpy(t.window_input_focus, coop_host(m, at), sizeof t.window_input_focus);
  }
  // in_p2_event keeps events sent during this one from coming back here. event_run marks just the
  // next entry to coop_events as our own call, and is cleared there at once.
  t.in_p2_event = 1;
  t.event_run = 1;
  uint8_t game_list[PROMPT_LIST_SIZE];
  // The list is exchanged for a prompt event alone; game_list holds something only when this is
  // true.
  const bool list_in = kind == PROMPT_EVENT && coop_p2_prompt_list_in(m, game_list);
  coop_services.reload_counts_swap(m, 1);
  uint32_t result = 0;
  RoomInPlay room{};
  // The handler should see player 2's room as the one in play, except under a room load, where the
  // rooms are left as they are.
  if (coop_players_in_slot_rooms(m) && !coop_called_from_room_load(m)) {
    const bool entered = coop_room_in_play_p2_enter(m, &room);
    call_with_hook_arguments(m, GUEST_EVENT_HANDLER, &result);
    if (entered) coop_room_in_play_restore(m, room);
  } else {
    call_with_hook_arguments(m, GUEST_EVENT_HANDLER, &result);
  }
  coop_services.reload_counts_swap(m, 0);
  // What the event left in the list becomes player 2's list, and then the game's own returns.
  // Clearing the flag allows the next exchange.
  if (list_in) {
    std::memcpy(t.p2_prompt_list, coop_host(m, PROMPT_LIST), PROMPT_LIST_SIZE);
    std::memcpy(coop_host(m, PROMPT_LIST), game_list, PROMPT_LIST_SIZE);
    t.prompt_list_swapped = 0;
  }
  t.event_run = 0;
  t.in_p2_event = 0;
  const uint32_t focus_now = coop_sdata_read(m, SDATA_FOCUS_A);
  // Merged while player 2's state is still in, and only if the event gave the focus to something
  // new; a focus that went to 0 is left out.
  if (merge && focus_now != 0 && focus_now != focus) coop_window_input_merge(m);
  coop_p2_state_swap(m, false);
  // The result goes where the caller expects it, and the game's handler is not run again, or the
  // event would be handled twice.
  m->cpu.gpr[3] = result;
  hook_run_guest_after = 0;
  hook_set_pc = 0;
}

// Turn events' step 3: a saw event tested for the other player.
void saw_for_the_other(Machine* m, uint32_t node, uint32_t event) {
  const CoopState& s = coop_state;
  const uint32_t p1 = coop_sdata_read(m, SDATA_PLAYER_OBJECT);
  if (node != p1 && node != s.p2_object) return;
  const bool to_p2 = node == s.p2_object;
  const uint32_t other = to_p2 ? p1 : s.p2_object;
  // Word 8 of the event must be the id of the object it was sent to.
  if (!coop_pointer_ok(m, other, 56) || coop_read32(m, event + 8) != coop_read32(m, node + 16)) return;
  const uint32_t enemy_id = coop_read32(m, event + 4);
  const uint32_t enemy = coop_list_node_by_id(m, enemy_id);
  const uint32_t enemy_control = coop_read32(m, enemy + 52);
  const uint32_t other_control = coop_read32(m, other + 52);
  if (enemy == 0 || !coop_pointer_ok(m, enemy_control, 60) || !coop_pointer_ok(m, other_control, 16)) return;
  float distance = 0.0f;
  float angle = 0.0f;
  const bool other_is_p2 = !to_p2;
  // The gate comes first and skips the sight test, in which case the log shows 0 for distance and
  // angle.
  const bool seen = !coop_p2_event_gate(m, other_is_p2) &&
                    coop_object_sees(m, enemy_control, other_control, &distance, &angle);
  const uint32_t value = coop_read32(m, event + 28);
  // The player the event was sent to counts as seen; the test decides for the other.
  coop_sighting_note(enemy, enemy_id, value, to_p2 ? seen : true, to_p2 ? true : seen);
  if (coop_switch_set("KV_COOP_ENEMY_LOG", &enemy_log_switch)) {
    log_topic("coop", "%u saw player %d; player %d %s (%.0f away, %.0f degrees off)", enemy_id, to_p2 ? 2 : 1,
              to_p2 ? 1 : 2, seen ? "in its view too" : "not in its view", distance, angle * 57.29578f);
  }
  if (seen) coop_send_event_as_p2(m, other, enemy_id, value);
}

}  // namespace

// Saves the processor state, brings in player 2's world when as_p2 is set, and sends the guest to
// the script routine. For player 1 just the redirect is done, so no player 2 object is needed.
void coop_run_p2_script(Machine* m, int32_t script, bool as_p2) {
  CoopState& s = coop_state;
  P2ScriptRun& r = p2_script_run;
  const uint32_t p2_control = coop_read32(m, s.p2_object + 52);
  if (as_p2 && (s.p2_object == 0 || !coop_pointer_ok(m, p2_control, 640))) return;
  // Must come before any register is changed below, as the state saved here is the one to return
  // to.
  coop_save_cpu(m, r.saved, m->cpu.pc);
  r.as_use = as_p2 ? 1 : 0;
  r.script = static_cast<uint32_t>(script);
  r.keep_screen = 0;
  r.stopped = 0;
  r.slots_changed = 0;
  r.zones_room = 0;
  r.room_request_count = s.room_request_count;
  r.busy_before = coop_sdata_read(m, SDATA_BUSY);
  r.keep_looks = s.lent;
  if (as_p2) {
    coop_player_globals_swap(m, true, &r.saved_globals);
    // slots_changed, like zones_room below, notes whether this step was really taken, so that only
    // what was done has to be undone.
    if (coop_p2_in_other_slot_room(m)) {
      coop_room_in_play_enter(m, coop_object_room(m, s.p2_object), &r.saved_room);
      r.slots_changed = 1;
    }
    coop_services.reload_counts_swap(m, 1);
    // Player 1's script record is set aside before player 2's is laid over it; the other order
    // would lose it.
    if (coop_pointer_ok(m, SCRIPT_TABLE, P2_SCRIPT_RECORD_SIZE)) {
      std::memcpy(r.record_p1, coop_host(m, SCRIPT_TABLE), P2_SCRIPT_RECORD_SIZE);
      std::memcpy(coop_host(m, SCRIPT_TABLE), r.record_p2, P2_SCRIPT_RECORD_SIZE);
    }
    uint32_t zone = 0;
    if (coop_call(m, GUEST_ZONE_LOOKUP, {p2_control}, &zone) && coop_pointer_ok(m, zone, 184)) {
      r.zones_room = zone;
      coop_services.zones_swap(m, zone, 1);
    }
    if (r.use_pending == 0) s.hand_over_count = 1;
    coop_services.cameras_lend(m, 1);
    const uint32_t flags = coop_sdata_read(m, SDATA_FLAGS);
    if (coop_p1_scene_held(m) && s.closeup_kind == 3 && (flags & 1) != 0) {
      // Clears the lowest bit alone: 0x13 becomes 0x12.
      coop_sdata_write(m, SDATA_FLAGS, flags & ~1u);
      if (coop_log()) {
        log_topic("coop",
                  "player 1's scene hides prompts: off for player 2's close-up beside it (frame %" PRIu64 ")",
                  coop_frame(m));
      }
    }
  }
  r.running = 1;
  hook_run_guest_after = 0;
  // The script is not called from here but jumped to: it starts when the hook returns, and its
  // link register leads to P2_SCRIPT_RESUME instead of the interrupted caller.
  hook_set_pc = 1;
  m->cpu.gpr[3] = static_cast<uint32_t>(script);
  m->cpu.gpr[4] = 0;
  m->cpu.gpr[5] = 0;
  m->cpu.pc = GUEST_SCRIPT_START;
  m->cpu.lr = P2_SCRIPT_RESUME;
  if (coop_log()) {
    log_topic("coop", "script %d runs for player %d (frame %" PRIu64 ")", script, as_p2 ? 2 : 1,
              coop_frame(m));
  }
}

uint32_t coop_event_as_p2(Machine* m, uint32_t routine) {
  uint32_t result = 0;
  {
    AsPlayer2 as_p2(m);
    call_with_hook_arguments(m, routine, &result);
  }
  m->cpu.gpr[3] = result;
  hook_run_guest_after = 0;
  hook_set_pc = 0;
  return result;
}

// Serves both players despite its name: the current-player words are exchanged only if the
// receiver is player 2.
void coop_send_event_as_p2(Machine* m, uint32_t object, uint32_t from_id, uint32_t value) {
  const uint32_t to = coop_read32(m, object + 16);
  if (object == coop_state.p2_object) {
    AsPlayer2 as_p2(m);
    coop_call(m, GUEST_EVENT_SEND, {SEEN, from_id, to, value});
  } else {
    coop_call(m, GUEST_EVENT_SEND, {SEEN, from_id, to, value});
  }
}

// When true, coop_events leaves player 2's event to the game and does not bring in player 2's
// state. Without a screen or a close-up behind the tome it takes a hand-over and a busy game, and
// then either close-up kind 3 or no close-up hold by player 1.
bool coop_p2_turn_on(Machine* m) {
  const CoopState& s = coop_state;
  if (s.screen != 0 || s.p2_closeup_behind_tome != 0) return true;
  return s.hand_over_count != 0 && coop_sdata_read(m, SDATA_BUSY) != 0 &&
         (s.closeup_kind == 3 || s.p1_closeup_hold == 0);
}

// True means the given player must not be sent the sighting now. Without co-op or player 2, in a
// cutscene or with a menu open the answer is false, before either player's own holds are looked
// at.
bool coop_p2_event_gate(Machine* m, bool other_is_p2) {
  const CoopState& s = coop_state;
  if (s.mod_coop == 0 || s.p2_object == 0 || !coop_r13_valid(m) || coop_cutscene_playing(m) ||
      coop_menu_open(m))
    return false;
  if (other_is_p2) {
    if (s.screen != 0 || s.p2_words_hold != 0) return true;
    if (coop_p2_script_holds(m) || (s.tome_world_behind != 0 && s.tome_owner == 1) ||
        (s.tome_copy_up != 0 && s.tome_copy_is_p1s == 0) || s.p2_words_flags[0] != 0 ||
        s.p2_own_closeup != 0 || s.p2_own_find != 0)
      return true;
    return coop_stayer_presses_allow(m, 1) && coop_p2_script_scene_current();
  }
  // Player 1's side: the tome tests mirror those above, with owner 0 in place of 1.
  return s.stayer_words_hold != 0 || s.stayer_find_hold != 0 || s.p1_closeup_hold != 0 ||
         (s.tome_world_behind != 0 && s.tome_owner == 0) || (s.tome_copy_up != 0 && s.tome_copy_is_p1s != 0);
}

// Range and angle are measured on the ground plane; height enters in the collision test alone.
// Distance and angle are written even when the answer is false, and the log uses them.
bool coop_object_sees(Machine* m, uint32_t viewer, uint32_t target, float* distance, float* angle) {
  const float vx = coop_read_float(m, viewer);
  const float vy = coop_read_float(m, viewer + 4);
  const float vz = coop_read_float(m, viewer + 8);
  const float tx = coop_read_float(m, target);
  const float ty = coop_read_float(m, target + 4);
  const float tz = coop_read_float(m, target + 8);
  const float dx = tx - vx;
  const float dy = ty - vy;
  *distance = std::sqrt(dx * dx + dy * dy);
  // The two words give half the turn, so it is doubled, and a quarter turn is taken off: 0.7071
  // and 0.7071 give 45 degrees, doubled 90, less 90 is 0, facing along x.
  const float facing =
      2.0f * std::atan2(coop_read_float(m, viewer + 52), coop_read_float(m, viewer + 56)) - 1.5707963f;
  float a = std::atan2(dy, dx) - facing;
  constexpr float PI = 3.14159265f;
  if (a > PI) a -= 6.2831855f;
  if (a < -PI) a += 6.2831855f;
  *angle = a;
  // The view is 60 degrees to each side and 1500 long: a target 1000 away at 45 degrees passes,
  // one at 70 does not. The negated comparison also turns away a distance that is not a number.
  if (!std::isfinite(a) || std::fabs(a) > 1.0471976f || !(*distance <= 1500.0f)) return false;
  // Both ends are raised by 60, so the line tested runs above the two positions and not along
  // them.
  const float from[3] = {vx, vy, vz + 60.0f};
  const float to[3] = {tx, ty, tz + 60.0f};
  const uint32_t node = coop_sdata_read(m, coop_state.player_object_offset);
  return !coop_camera_collision_test(m, node, from, to);
}

// Looks for a return address inside the room load, first in the link register and then up the
// stack.
bool coop_called_from_room_load(Machine* m) {
  auto in_load = [](uint32_t lr) { return lr >= ROOM_LOAD_BEGIN && lr <= ROOM_LOAD_END; };
  if (in_load(m->cpu.lr)) return true;
  uint32_t frame = m->cpu.gpr[1];
  for (int i = 0; i < 24; ++i) {
    if (!coop_pointer_ok(m, frame, 8)) return false;
    // The first word of a stack frame points to the caller's frame, and the word after it holds a
    // saved return address. Each pointer is checked before use, and 24 frames are the limit, so a
    // broken chain cannot hold the game up.
    frame = coop_read32(m, frame);
    if (!coop_pointer_ok(m, frame, 8)) return false;
    if (in_load(coop_read32(m, frame + 4))) return true;
  }
  return false;
}

// Searches by word 52, the control block, and answers 0 while the offset is not set or no player
// is current.
uint32_t coop_player_list_node(Machine* m) {
  const int16_t offset = coop_state.player_object_offset;
  const uint32_t player = offset != 0 ? coop_sdata_read(m, offset) : 0;
  return player != 0 ? coop_list_node_where(m, 52, player) : 0;
}

bool coop_fin_log_on() {
  return coop_switch_set("KV_FIN_LOG", &fin_switch) || coop_switch_set("KV_COOP_EVENTS_LOG", &events_switch);
}

// Saves the game's prompt list in the caller's PROMPT_LIST_SIZE bytes and lays player 2's over it.
// After true, the caller must copy both back and clear prompt_list_swapped, as event_in_p2_state
// does.
bool coop_p2_prompt_list_in(Machine* m, uint8_t* saved) {
  TurnState& t = turn_state;
  // A second exchange before the first is undone would save player 2's list as the game's.
  if (t.prompt_list_swapped != 0 || coop_state.p2_window_copy != 0 || coop_state.screen != 0 ||
      !coop_pointer_ok(m, PROMPT_LIST, PROMPT_LIST_SIZE))
    return false;
  // On first use player 2's list is filled with 0xFF bytes; later calls keep what the last event
  // left.
  if (t.prompt_list_made == 0) {
    t.prompt_list_made = 1;
    std::memset(t.p2_prompt_list, 0xFF, PROMPT_LIST_SIZE);
  }
  std::memcpy(saved, coop_host(m, PROMPT_LIST), PROMPT_LIST_SIZE);
  std::memcpy(coop_host(m, PROMPT_LIST), t.p2_prompt_list, PROMPT_LIST_SIZE);
  t.prompt_list_swapped = 1;
  return true;
}

// Takes the enemy's own record if it has one, else the first free one, else the next in turn, so
// each enemy keeps one record.
void coop_sighting_note(uint32_t node, uint32_t id, uint32_t value, bool p1_seen, bool p2_seen) {
  TurnState& t = turn_state;
  SightingRecord* at = nullptr;
  for (SightingRecord& r : t.sightings) {
    if (r.node == node) {
      at = &r;
      break;
    }
  }
  for (SightingRecord& r : t.sightings) {
    if (at == nullptr && r.node == 0) at = &r;
  }
  // The mask works as a remainder for a power of two: with 8 records, a counter of 9 gives record
  // 1.
  if (at == nullptr) at = &t.sightings[t.sighting_counter++ & (SIGHTING_COUNT - 1)];
  *at = {node, id, value, static_cast<uint8_t>(p1_seen ? 1 : 0), static_cast<uint8_t>(p2_seen ? 1 : 0)};
}

void coop_events(Machine* m) {
  const CoopState& s = coop_state;
  TurnState& t = turn_state;
  const uint32_t node = m->cpu.gpr[3];
  const uint32_t event = m->cpu.gpr[5];
  // An event that cannot be read counts as kind 0 and so matches none of the kinds tested below.
  const bool event_ok = coop_pointer_ok(m, event, 32);
  const uint32_t kind = event_ok ? coop_read32(m, event) : 0;
  if (std::getenv("KV_RELOAD_TRACE") != nullptr && s.p2_object != 0 && event_ok &&
      (kind == 204 || kind == 198 || ((kind == 6 || kind == 7) && node == s.p2_object))) {
    log_topic("reload",
              "event %u to node 0x%08X (player 2 0x%08X) state %u, turn %d, lr 0x%08X, frame %" PRIu64, kind,
              node, s.p2_object, m->cpu.gpr[4], s.turn, m->cpu.lr, coop_frame(m));
  }
  // Read and cleared together, so events sent while our own call is being handled are no longer
  // taken for that call.
  const bool nested = t.event_run != 0;
  t.event_run = 0;
  if (!nested && t.event_as_p2 == 0 && s.mod_coop == 1 && s.p2_object != 0 && m->cpu.gpr[4] == 0 &&
      coop_r13_valid(m) && event_ok && kind == SAW) {
    saw_for_the_other(m, node, event);
  }
  // By default the game's handler runs after the hook; the two paths that answer the event
  // themselves set this to 0.
  hook_run_guest_after = 1;
  if (!nested && kind != SAW) {
    if (t.event_as_p2 != 0) return;
    // Player 2's event is handled in player 2's state only during player 1's turn, with a valid
    // record, and not from within another such event.
    if (t.in_p2_event == 0 && s.turn == 0 && s.p2_record_valid != 0 && s.mod_coop == 1 &&
        node == s.p2_object && coop_r13_valid(m) && !coop_p2_turn_on(m)) {
      event_in_p2_state(m, kind);
      return;
    }
  } else if (t.event_as_p2 != 0) {
    return;
  }
  if (s.mod_coop == 1 && node == s.p2_object && s.p2_object != 0 && coop_r13_valid(m) && event_ok &&
      kind == SAW) {
    // The call below enters this hook again. With the flag set, the inner entry returns early and
    // lets the game's handler run.
    t.event_as_p2 = 1;
    coop_event_as_p2(m, GUEST_EVENT_HANDLER);
    t.event_as_p2 = 0;
    return;
  }
  hook_run_guest_after = 1;
}

void coop_sighting(Machine* m) {
  const CoopState& s = coop_state;
  TurnState& t = turn_state;
  hook_run_guest_after = 1;
  const uint32_t enemy = m->cpu.gpr[3];
  if (t.sighting_reentry != 0 || s.turn != 0 || s.mod_coop != 1 || s.p2_object == 0 ||
      s.p2_record_valid == 0 || !coop_r13_valid(m) || !coop_pointer_ok(m, enemy, 56))
    return;
  // The enemy's word at this offset points to a block whose word 20 is the id of its target.
  const uint32_t p = coop_read32(m, enemy + static_cast<uint32_t>(int32_t{s.status_pointer_offset}));
  if (!coop_pointer_ok(m, p, 24)) return;
  const uint32_t target = coop_read32(m, p + 20);
  const uint32_t p2_id = coop_read32(m, s.p2_object + 16);
  bool as_p2 = target == p2_id;
  if (coop_players_in_slot_rooms(m)) {
    // With the players in separate rooms, an enemy in player 2's room is handled as player 2's
    // when it has no target (0) or player 2 as target; one in player 1's room is left to the game.
    as_p2 =
        coop_object_room(m, enemy) == coop_object_room(m, s.p2_object) && (target == 0 || target == p2_id);
  }
  if (!as_p2) return;
  // The game's sighting routine leads back into this hook, which must then let it run and not
  // start over.
  t.sighting_reentry = 1;
  coop_event_as_p2(m, GUEST_SIGHTING);
  t.sighting_reentry = 0;
}

// Sets the switches back to their starting -1 and allows another eight event lines in the log; the
// rest of turn_state is left alone.
void p2_scripts_reset() {
  coop_log_switch = -1;
  enemy_log_switch = -1;
  fin_switch = -1;
  events_switch = -1;
  turn_state.fin_lines_left = FIN_LINES;
}
