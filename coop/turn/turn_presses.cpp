// Player 2's B presses, the door presses, the quick casts and the
// predicates the controller asks (see turn_checks.h).
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "coop/coop_accessors.h"
#include "coop/coop_camera_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_install.h"
#include "coop/coop_stay.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_checks.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_stand_ins.h"
#include "platform/log_line.h"
#include "sdk/pad/read/pad_player2.h"

namespace {

// Turns player 2's pad state into script starts and casts, and reads the game's busy bits to tell
// who holds the game. A fresh B goes to coop_state.deferred_script and deferred_prompt, or, while
// something else is up, into turn_state.kept, from where a later turn moves it to the same pair. A
// kept press that goes in at a noted door is then watched in turn_state.doors and may be pressed a
// second time. Scenes, kept presses and door watches carry a room_request_count, so a new room
// request makes them stale.
int coop_log_switch = -1;
int scan_switch = -1;
int trace_switch = -1;
int shared_looks_switch = -1;
int64_t quick_spell = -2;  // KV_COOP_P2_QUICK; -2 unread, -1 unset

constexpr uint16_t BUTTON_B = 0x0200;
// The seventh 28-byte record of PROMPT_LIST: 0x80335A38 + 6 * 28 = 0x80335AE0.
// coop_run_p2_prompt_action copies one of the first six here.
constexpr uint32_t PROMPT_ACTION = 0x80335AE0;
constexpr uint32_t PROMPT_ACTION_CALL = 0x80006EBC;

bool coop_log() { return coop_switch_set("KV_COOP_LOG", &coop_log_switch); }
bool shared_looks() { return coop_switch_set("KV_COOP_SHARED_LOOKS", &shared_looks_switch); }

bool door_prompt(int32_t prompt) { return (prompt >= 1 && prompt <= 4) || prompt == 10; }

bool own_use() { return coop_state.own_use == 1; }
bool own_window_up() {
  const CoopState& s = coop_state;
  return s.p2_words_flags[0] != 0 || s.p2_own_closeup != 0 || s.p2_own_find != 0;
}

// The press's script is one that a press starts.
bool press_script(int32_t script) { return script >= 1 || (script == -2 && shared_looks()); }

bool closeup_press(int32_t prompt) { return prompt == coop_state.p2_closeup_press_prompt; }

// Not a pure test: a flag whose stamp is from before the latest room request is cleared here, so
// asking is also what ends a stale scene.
bool stamp_current(uint8_t& flag, uint32_t stamp) {
  if (flag == 0) return false;
  if (stamp == coop_state.room_request_count) return true;
  flag = 0;
  return false;
}

bool no_cutscene_or_menu(Machine* m) { return !coop_cutscene_playing(m) && !coop_menu_open(m); }

int32_t quick_slot_spell(int32_t slot) {
  if (quick_spell == -2) {
    const char* text = std::getenv("KV_COOP_P2_QUICK");
    // Read as hexadecimal, so "1F" gives 31. The 64-bit holder keeps a value of FFFFFFFF apart
    // from the -1 that means unset.
    quick_spell = text != nullptr ? static_cast<int64_t>(std::strtoul(text, nullptr, 16)) : -1;
  }
  if (slot == 1 && quick_spell >= 0) return static_cast<int32_t>(quick_spell);
  return static_cast<int32_t>(coop_state.quick_spells[slot]);
}

// Turn checks 10: whether player 2's door-bound casts wait.
bool casts_wait(Machine* m, bool look, bool stayer) {
  // Comes down to this: with both look and stayer set, casts wait unless the copy mode is 2; in
  // the other cases only a differing room makes them wait.
  const bool copy_wanted = !(look && stayer) || tome_copy_mode() == 2;
  return (look && !copy_wanted) || coop_p2_room_differs(m);
}

}  // namespace

bool coop_p2_script_scene_current() {
  CoopState& s = coop_state;
  return stamp_current(s.p2_script_scene, s.p2_script_scene_stamp);
}

bool coop_p2_scene_current() {
  CoopState& s = coop_state;
  return stamp_current(s.p2_scene, s.p2_scene_stamp);
}

bool coop_scene_holds(Machine* m, bool which) {
  if (!which) return coop_p1_scene_held(m);
  // Both are asked before the "or", since each call also clears its own stale flag; a short
  // circuit would leave the second one set.
  const bool script_scene = coop_p2_script_scene_current();
  const bool scene = coop_p2_scene_current();
  return script_scene || scene;
}

bool coop_log_once(int kind, int player) {
  // Two bits a kind, one for each player: kind 4 for player 1 here is bit 8 | 1 = 9. Kinds 32
  // apart share bits. The bit is spent even when the log is off.
  const uint64_t bit = uint64_t{1} << (((kind << 1) & 63) | (player & 1));
  if ((turn_state.once_mask & bit) != 0) return false;
  turn_state.once_mask |= bit;
  return coop_enemy_log_on();
}

bool coop_p1_look_first(Machine* m) {
  const CoopState& s = coop_state;
  return coop_p1_closeup_holds(m) || s.found_window == 1 || s.stayer_find_hold != 0 ||
         coop_sdata_read(m, SDATA_GAME_MODE_B) != coop_sdata_read(m, SDATA_GAME_MODE);
}

void coop_kept_press_note(KeptPress& kept, int player, int32_t prompt, int32_t script, const char* reason) {
  // The same press kept again leaves the stamp and the counters as they are, so repeated B presses
  // don't restart the wait or write the line again.
  if (kept.kept != 0 && kept.prompt == prompt && kept.script == script) return;
  kept = {1, prompt, script, coop_state.room_request_count, 0, 0, 0};
  if (coop_log()) {
    log_topic("coop", "player %d's B on prompt %d script %d kept: %s; it goes in as that's over", player,
              prompt, script, reason);
  }
}

void coop_kept_press_drop(KeptPress& kept, int player, const char* reason) {
  if (kept.kept != 0 && coop_log()) {
    log_topic("coop", "player %d's kept B (prompt %d script %d) let go: %s", player, kept.prompt, kept.script,
              reason);
  }
  kept.kept = 0;
}

void coop_door_press_take(Machine* m, int slot, const KeptPress& kept) {
  DoorPressSlot& d = turn_state.doors[slot];
  // Any watch still running in the slot ends here, even if this press turns out not to be a
  // door's.
  d.noted = 0;
  d.busy_seen = 0;
  // The note has to come from the same press: same room count, same prompt, and a door's prompt.
  // It is used up here, so one note starts one watch.
  if (d.note_set != 0 && d.note_stamp == kept.stamp && d.note_prompt == kept.prompt &&
      door_prompt(kept.prompt)) {
    d.note_set = 0;
    d.noted = 1;
    d.prompt = kept.prompt;
    d.script = kept.script;
    d.stamp = coop_state.room_request_count;
    d.frame = coop_frame(m);
  }
}

// Answers true at most once for a watch. For a press noted at frame 1000 that can be from frame
// 1020 to 1090; at 1091 the watch ends. A room request ends it sooner, as the door then did its
// work.
bool coop_door_press_due(Machine* m, int slot, bool same_press, bool busy) {
  DoorPressSlot& d = turn_state.doors[slot];
  const uint64_t frame = coop_frame(m);
  auto clear = [&] {
    d.noted = 0;
    d.busy_seen = 0;
    return false;
  };
  if (d.noted == 0 || d.stamp != coop_state.room_request_count || frame < d.frame || frame > d.frame + 90)
    return clear();
  // Something came up after the press, so it may have taken effect. Only remembered for now; once
  // it is over, the check below ends the watch without a second press.
  if (busy) {
    d.busy_seen = 1;
    return false;
  }
  if (d.busy_seen != 0) return clear();
  if (frame < d.frame + 20 || !same_press) return false;
  clear();
  log_topic(
      "stayer",
      "player %d's kept B on prompt %d (script %d) asked no room: its door's script was set back by the "
      "other's door; pressed once more (frame %" PRIu64 ")",
      slot + 1, d.prompt, d.script, frame);
  return true;
}

bool coop_stayer_presses_allow(Machine* m, int direction) {
  if (direction < 0 || direction >= 2 || (stayer_presses_mode() & (1u << direction)) == 0) return false;
  // Each direction has its own mode bit and ticket: direction 0 needs bit 0 and ticket 2,
  // direction 1 needs bit 1 and ticket 1.
  return coop_stayer_in_ticket_room(m) && coop_state.change_hold_ticket == (direction == 0 ? 2 : 1);
}

void coop_refused_turn(Machine* m) {
  CoopState& s = coop_state;
  TurnState& t = turn_state;
  PadState pad{};
  pad_read_player2(&pad);
  // The pad is read directly here, so a new press is found against the buttons kept from the last
  // reading, not against p2_buttons.
  const bool new_b = (pad.buttons & BUTTON_B) != 0 && (s.p2_pad_kept & BUTTON_B) == 0;
  s.p2_pad_kept = pad.buttons;
  const bool swapped = s.p2_counts_as_player != 0;
  const bool marked = s.p2_b_marked != 0;
  if (s.p2_script == -2 && new_b && !shared_looks() && !marked && own_use() && swapped && s.screen == 0 &&
      no_cutscene_or_menu(m)) {
    s.p2_b_next_look = 1;
    s.p2_b_next_look_prompt = s.p2_prompt;
    log_topic("coop", "player 2's B on a look's prompt %d in a refused turn: pressed at their next look",
              s.p2_prompt);
  }
  if (new_b && !marked && own_use() && swapped && s.p2_prompt >= 0 && s.p2_own_closeup == 0 &&
      !closeup_press(s.p2_prompt) && press_script(s.p2_script)) {
    const P2ScriptRun& r = p2_script_run;
    // The game counts as held by player 1 when the player object isn't player 2's, busy bit 4 is
    // clear, and no use script, screen or words of player 2's explain it. Only then is the press
    // worth keeping.
    const bool game_held = coop_sdata_read(m, SDATA_PLAYER_OBJECT) != s.p2_object &&
                           (coop_sdata_read(m, SDATA_BUSY) & 4) == 0 && !(r.running != 0 && r.as_use != 0) &&
                           s.screen == 0 && s.p2_words_hold == 0;
    if (game_held && !coop_p2_script_scene_current() && s.p2_play_hold == 0 && s.tome_owner < 0 &&
        s.tome_copy_up == 0 && no_cutscene_or_menu(m)) {
      coop_kept_press_note(t.kept, 2, s.p2_prompt, s.p2_script, "player 1's scene or hold has the game");
    }
  }
  s.p2_b_marked = new_b ? 1 : 0;
  // The pad's notes are brought up to date before this exit; otherwise a B held down through a
  // menu would look new after it.
  if (!swapped || !no_cutscene_or_menu(m)) return;
  if (coop_p2_script_scene_current() && s.screen == 0) {
    coop_p2_camera_step(m);
    return;
  }
  if (s.p2_own_closeup != 0) {
    // The eye and the target, three floats each. Player 2's are lent to the camera step and these
    // bytes put back after it, so the view in play is unchanged.
    uint8_t view[24];
    const bool kept = coop_pointer_ok(m, VIEW_WORDS, sizeof view);
    if (kept) std::memcpy(view, coop_host(m, VIEW_WORDS), sizeof view);
    float eye[3];
    float target[3];
    if (coop_split_p2_eye_target(eye, target)) {
      for (int i = 0; i < 3; ++i) {
        coop_write_float(m, VIEW_WORDS + 4 * i, eye[i]);
        coop_write_float(m, VIEW_WORDS + 12 + 4 * i, target[i]);
      }
    }
    coop_p2_camera_step(m);
    if (kept) std::memcpy(coop_host(m, VIEW_WORDS), view, sizeof view);
    if (t.refused_closeup_logged == 0) {
      t.refused_closeup_logged = 1;
      log_topic("coop",
                "player 2's own close-up camera stepped in a refused turn (busy %u, frame %" PRIu64 ")",
                coop_sdata_read(m, SDATA_BUSY), coop_frame(m));
    }
  }
}

void coop_turn_b_presses(Machine* m, bool look, bool stayer) {
  CoopState& s = coop_state;
  TurnState& t = turn_state;
  if (coop_switch_set("KV_COOP_P2_SCAN", &scan_switch) || s.p2_counts_as_player == 0) return;
  (void)look;
  const uint64_t frame = coop_frame(m);
  const bool held = (s.p2_buttons & BUTTON_B) != 0;
  const bool new_b = held && s.p2_b_held_last == 0;
  const int32_t prompt = s.p2_prompt;
  const int32_t script = s.p2_script;
  if (new_b && own_use() && coop_log())
    log_topic("coop", "player 2's B: prompt %d script %d", prompt, script);
  // A press on the close-up's own prompt, or while that close-up is up, belongs to the close-up
  // and must not start a script.
  const bool clear_of_own = prompt >= 0 && !closeup_press(prompt) && s.p2_own_closeup == 0;
  if (script == -2 && !shared_looks()) {
    if (new_b && own_use() && clear_of_own && s.p2_words_flags[0] == 0 && coop_log()) {
      log_topic("coop",
                "player 2's B on a look's prompt %d at the controller: refused, their look presses it (frame "
                "%" PRIu64 ")",
                prompt, frame);
    }
  } else if (new_b && own_use() && clear_of_own &&
             (s.door_motion_until == 0 || frame > s.door_motion_until) && s.screen == 0 &&
             s.p2_words_flags[0] == 0 && press_script(script)) {
    if (coop_p2_script_scene_current()) {
      if (coop_log()) log_topic("coop", "player 2's press starts nothing: a scene of their own is on");
    } else if (coop_p1_look_first(m)) {
      // The press isn't lost: the kept part below puts it in once the look or find is over, if
      // player 2 is still on the prompt.
      coop_kept_press_note(t.kept, 2, prompt, script, "player 1's look or find is up");
    } else if (stayer && door_prompt(prompt)) {
      ++s.stayer_tally[4];
      coop_kept_press_note(t.kept, 2, prompt, script, "player 1's door is on its way");
      DoorPressSlot& d = t.doors[1];
      // Lets coop_door_press_take recognise this press when it goes in later, so that the door's
      // script can be watched.
      d.note_set = 1;
      d.note_stamp = s.room_request_count;
      d.note_prompt = prompt;
    } else {
      if (stayer) {
        ++s.stayer_tally[1];
        if (coop_log_once(4, 1)) {
          log_topic("stayer",
                    "player 2's B on prompt %d (script %d) goes in through player 1's door (frame %" PRIu64
                    ")",
                    prompt, script, frame);
        }
      }
      coop_kept_press_drop(t.kept, 2, "pressed again");
      s.deferred_script = script;
      s.deferred_prompt = prompt;
    }
  }
  s.p2_b_held_last = held ? 1 : 0;
  KeptPress& k = t.kept;
  if (k.kept != 0 && k.script == -2 && closeup_press(k.prompt))
    coop_kept_press_drop(k, 2, "their own close-up's press");
  // While player 2's own words or close-up are up the kept press is frozen: neither counter moves
  // and it isn't dropped.
  if (k.kept != 0 && s.p2_words_flags[0] == 0 && !closeup_press(k.prompt) && s.p2_own_closeup == 0) {
    if (k.stamp != s.room_request_count) {
      coop_kept_press_drop(k, 2, "a room was asked for");
    } else if (prompt == k.prompt && script == k.script) {
      k.off_prompt = 0;
      // Whatever still holds the game starts the wait again, so the press needs ten free turns in
      // a row on its prompt: waited reaches 10 and passes 9.
      const bool held_up = coop_p1_look_first(m) || coop_p2_script_scene_current() || s.screen != 0 ||
                           (s.door_motion_until != 0 && frame <= s.door_motion_until) ||
                           p2_script_run.running != 0 || s.deferred_script != 0 || s.tome_owner >= 0 ||
                           coop_stayer_presses_allow(m, 1);
      if (held_up) {
        k.waited = 0;
      } else if (++k.waited > 9) {
        // Cleared directly, as the press goes in and isn't let go. The other fields stay, and
        // coop_door_press_take still reads them.
        k.kept = 0;
        s.deferred_script = k.script;
        s.deferred_prompt = k.prompt;
        coop_door_press_take(m, 1, k);
        if (coop_log()) {
          log_topic("coop", "player 2's kept B goes in: prompt %d script %d (frame %" PRIu64 ")", k.prompt,
                    k.script, frame);
        }
      }
    } else {
      k.waited = 0;
      // Five turns off the prompt are forgiven, the sixth drops the press; a single turn back on
      // it sets the count to 0.
      if (++k.off_prompt > 5) coop_kept_press_drop(k, 2, "they're off that prompt");
    }
  }
  DoorPressSlot& d = t.doors[1];
  // A press just deferred must first be taken up and its script end, else the watch would judge it
  // too early.
  if (d.noted != 0 && p2_script_run.running == 0 && s.deferred_script == 0) {
    const bool busy = own_window_up() || coop_p2_script_scene_current() || s.screen != 0 ||
                      coop_sdata_read(m, SDATA_BUSY) != 0;
    const int32_t door_script = d.script;
    const int32_t door_prompt_now = d.prompt;
    if (coop_door_press_due(m, 1, prompt == door_prompt_now && script == door_script, busy)) {
      s.deferred_script = door_script;
      s.deferred_prompt = door_prompt_now;
    }
  }
}

void coop_turn_quick_casts(Machine* m, bool look, bool stayer) {
  CoopState& s = coop_state;
  if (s.p2_counts_as_player == 0) return;
  const bool wait = casts_wait(m, look, stayer);
  // Casts need at least 32 MB of guest memory (0x2000000 bytes).
  const bool room = m->ram_size >= 0x2000000;
  if (!wait && s.p2_kept_summon != 0 && coop_tome_copy_turn == 0 && s.change_ticket_active == 0 &&
      !own_window_up() && room) {
    const uint32_t summon = s.p2_kept_summon;
    s.p2_kept_summon = 0;
    coop_p2_quick_spell(m, summon, 5);
    if (coop_enemy_log_on()) {
      log_topic("stayer", "player 2's kept summon 0x%08X cast after player 1's door (frame %" PRIu64 ")",
                summon, coop_frame(m));
    }
  }
  const uint16_t presses = static_cast<uint16_t>(s.p2_buttons & ~s.p2_buttons_last);
  // Updated before the exits below, so a button pressed during a wait is dropped and not cast when
  // the wait ends.
  s.p2_buttons_last = s.p2_buttons;
  if (wait || presses == 0 || !room) return;
  if (own_window_up()) {
    if (coop_log())
      log_topic("coop", "player 2's quick cast refused: their own words, close-up or find is up");
    return;
  }
  // The position is the slot: 0x8 is slot 1, the one KV_COOP_P2_QUICK replaces. Several new
  // buttons in one turn cast one spell each.
  static constexpr uint16_t BUTTONS[5] = {0x800, 0x8, 0x4, 0x1, 0x2};
  for (int32_t slot = 0; slot < 5; ++slot) {
    if ((presses & BUTTONS[slot]) != 0)
      coop_p2_quick_spell(m, static_cast<uint32_t>(quick_slot_spell(slot)), slot);
  }
}

void coop_run_p2_prompt_action(Machine* m, int32_t prompt) {
  P2ScriptRun& r = p2_script_run;
  // Used for its set-up of a run as player 2; the run is then turned from script -2 to the
  // prompt's action by setting the guest's registers and pc below.
  coop_run_p2_script(m, -2, true);
  if (r.running == 0) return;
  r.script = 0;
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t record = PROMPT_LIST + 28 * i;
    if (static_cast<int32_t>(coop_read32(m, record + 8)) != prompt ||
        static_cast<int32_t>(coop_read32(m, record + 12)) != -2)
      continue;
    for (uint32_t w = 0; w < 7; ++w) coop_write32(m, PROMPT_ACTION + 4 * w, coop_read32(m, record + 4 * w));
    break;
  }
  r.keep_screen = 1;
  m->cpu.gpr[3] = coop_read32(m, PROMPT_ACTION + 4);
  m->cpu.gpr[4] = 0;
  m->cpu.pc = PROMPT_ACTION_CALL;
}

bool coop_p1_look_holds(Machine* m) {
  CoopState& s = coop_state;
  TurnState& t = turn_state;
  if (s.p1_closeup_hold != 1) return false;
  if (t.quiet.flags[1] != 0) return true;
  // Busy bits that don't count against the look: 1 and 32, with 4 added in the cases below, 8 for
  // player 2's words and 16 for a find. What is left must be exactly 2. Busy 38 (32 + 4 + 2)
  // leaves 6 under mask 33, but 2 under mask 37.
  uint32_t mask = 33;
  if (coop_p1_in_look(m) && s.room_request_is_p2 == 0) {
    mask = 37;
  } else if ((stayer_presses_mode() & 1) != 0 && coop_stayer_in_ticket_room(m) && s.change_hold_ticket == 2) {
    mask = 37;
  }
  if (s.p2_words_hold != 0) mask |= 8;
  if (s.find_hold != 0) mask |= 16;
  const uint32_t busy = coop_sdata_read(m, SDATA_BUSY);
  const uint32_t e = busy & ~mask;
  const bool cutscene = coop_cutscene_playing(m);
  const uint64_t frame = coop_frame(m);
  // A changed busy word ends the look only after it has once read 2. Until then the hold stays,
  // and the answer is just false.
  if (s.screen != 0 || cutscene || (t.look_noted != 0 && e != 2)) {
    if (coop_switch_set("KV_COOP_TRACE", &trace_switch)) {
      const uint32_t channel = coop_sdata_read(m, SDATA_CHANNELS[0]);
      log_topic("trace",
                "player 1's look over: screen %d cutscene %d busy %u channel %08X mask %08X lr 0x%08X frame "
                "%" PRIu64,
                s.screen, cutscene ? 1 : 0, busy, channel,
                coop_pointer_ok(m, channel, 20) ? coop_read32(m, channel + 16) : 0u, m->cpu.lr, frame);
    }
    t.look_noted = 0;
    s.p1_closeup_hold = 0;
    return false;
  }
  t.look_noted = e == 2 ? 1 : 0;
  if (e != 2) return false;
  // An open menu answers false but leaves the hold and look_noted set, so the look goes on when
  // the menu closes.
  if (!coop_menu_open(m)) return true;
  if (coop_log() && (t.look_menu_line_frame == 0 || frame > t.look_menu_line_frame + 60)) {
    t.look_menu_line_frame = frame;
    log_topic("coop",
              "player 1's look holds them, but the menu reads open: flag %u depth %d, Tome shares %d world "
              "tick %d, "
              "owner %d (frame %" PRIu64 ")",
              s.menu_flag_offset != 0 ? coop_sdata_read(m, s.menu_flag_offset) : 0u,
              s.menu_depth_offset != 0 ? static_cast<int32_t>(coop_sdata_read(m, s.menu_depth_offset)) : 0,
              s.tome_world_behind, s.tome_world_behind != 0 ? s.world_tick : 0, s.tome_owner, frame);
  }
  return false;
}

bool coop_p2_script_holds(Machine* m) {
  const CoopState& s = coop_state;
  // The busy bits that count. In a scene of player 2's bit 32 is ignored, so busy 35 (32 + 2 + 1)
  // passes; with p2_play_hold alone the 32 stays and the answer is false.
  uint32_t a = 0xFFFFFFFF;
  if (coop_p2_script_scene_current()) {
    a = 0xFFFFFFDF;
  } else if (s.p2_play_hold == 0) {
    return false;
  }
  if (s.screen != 0 || s.p1_closeup_hold != 0 || s.mod_coop != 1 || s.p2_object == 0 || !coop_r13_valid(m) ||
      coop_cutscene_playing(m) || coop_menu_open(m))
    return false;
  const uint32_t c = coop_p1_in_look(m) && s.room_request_is_p2 != 0 ? 0xFFFFFFFA : 0xFFFFFFFE;
  return (coop_sdata_read(m, SDATA_BUSY) & a & c) == 2;
}

bool coop_p2_room_differs(Machine* m) {
  const CoopState& s = coop_state;
  const int32_t p1 = coop_object_room(m, s.p1_object_noted);
  const int32_t p2 = coop_object_room(m, s.p2_object);
  const uint32_t p1_control = coop_read32(m, s.p1_object_noted + 52);
  const uint32_t p2_control = coop_read32(m, s.p2_object + 52);
  if (s.p1_object_noted == 0 || s.p2_object == 0 || !coop_pointer_ok(m, p1_control, 596) ||
      !coop_pointer_ok(m, p2_control, 596) || p1 == 0)
    return false;
  // In stay mode two rooms are in use, so player 2 differs only when in neither. With slots 12 and
  // 15, player 1 in 12 and player 2 in 15 don't differ here, but do by the plain comparison below.
  if (coop_stay_mode_on()) return p2 == -1 || (p2 != s.room_slot_rooms[0] && p2 != s.room_slot_rooms[1]);
  return p1 != p2;
}

void turn_presses_reset() {
  coop_log_switch = -1;
  scan_switch = -1;
  trace_switch = -1;
  shared_looks_switch = -1;
  // Back to unread, not to -1, which would pass for a variable already found unset.
  quick_spell = -2;
}
