// The turn controller (see turn_controller.h).
#include "coop/turn/turn_controller.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "coop/coop_accessors.h"
#include "coop/coop_camera_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_player.h"
#include "coop/coop_services.h"
#include "coop/turn/camera_set.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_checks.h"
#include "coop/turn/turn_stand_ins.h"
#include "machine/cpu/guest_call.h"
#include "platform/log_line.h"
#include "sdk/dvd/dvd.h"

namespace {

// Each switch cache starts at -1, for not read yet. coop_switch_set is handed its address, and
// turn_controller_reset puts -1 back.
int coop_log_switch = -1;
int trace_switch = -1;
int focus_kept_switch = -1;
int scan_switch = -1;

constexpr uint32_t VIEW_BYTES = 24;       // eye and target
constexpr uint32_t LENT_VIEW_BYTES = 52;  // the view through the field of view and one word past it
constexpr uint32_t SCAN_BYTES = 2060;
constexpr int32_t SDATA_SCAN = -24040;
// After player 2's turn the region gets back bytes 0 to 1119 and 1644 to 2059. The 524 bytes
// between them stay as the turn left them.
constexpr uint32_t SCAN_KEPT_HEAD = 1120;  // bytes given back from the region's start
constexpr uint32_t SCAN_KEPT_TAIL = 1644;  // and from here to its end

bool coop_log() { return coop_switch_set("KV_COOP_LOG", &coop_log_switch); }
bool trace_on() { return coop_switch_set("KV_COOP_TRACE", &trace_switch); }

uint64_t frame_of(Machine* m) { return coop_frame(m); }

bool words_up(Machine* m) { return coop_sdata_read(m, SDATA_WORDS_UP) != 0; }

// A channel record's hold word, when its pointer has the record behind it.
bool channel_hold(Machine* m, int i, uint32_t* address) {
  const uint32_t p = coop_sdata_read(m, SDATA_CHANNELS[i]);
  if (!coop_pointer_ok(m, p, 20)) return false;
  *address = p + 16;
  return true;
}

// A saved stretch of the view words. Size 0 means the address wasn't usable at the save, and
// view_restore then writes nothing.
struct ViewBytes {
  uint8_t bytes[LENT_VIEW_BYTES];
  uint32_t size;
};

void view_save(Machine* m, ViewBytes& v, uint32_t size) {
  v.size = coop_pointer_ok(m, VIEW_WORDS, size) ? size : 0;
  if (v.size != 0) std::memcpy(v.bytes, coop_host(m, VIEW_WORDS), size);
}

void view_restore(Machine* m, const ViewBytes& v) {
  if (v.size != 0) std::memcpy(coop_host(m, VIEW_WORDS), v.bytes, v.size);
}

void write_floats(Machine* m, uint32_t at, const float* v, int n) {
  for (int i = 0; i < n; ++i) coop_write_float(m, at + 4 * i, v[i]);
}

// The five current-player words, in CoopPlayerGlobals' order.
constexpr int32_t CURRENT_WORDS[5] = {SDATA_CONTROL, SDATA_PLAYER_OBJECT, SDATA_PLAYER_ID, SDATA_PLAYER_ID_B,
                                      SDATA_PLAYER_OBJECT_B};

// Player 1's saved hold of channel k, from the player-1 record's main block.
uint32_t saved_channel_hold(uint32_t k) {
  // The slice's main block is a copy of guest memory from 0x805880A0 on, so subtracting that
  // address gives the offset in the block. The bytes are in guest order, hence be_load32. Record 0
  // must have been filled this turn, or the hold is an old one; coop_p2_turn takes it before it
  // calls channel_holds_player1.
  const uint8_t* slice = coop_state.player_records[0].slice;
  return be_load32(slice + SLICE_MAIN + (CHANNEL_HOLDS + 32 * k - 0x805880A0));
}

// Turn step 6: the channel holds stay player 1's, but for the channels
// player 2's own words window or find uses.
void channel_holds_player1(Machine* m) {
  const CoopState& s = coop_state;
  const bool words = s.p2_words_flags[0] != 0;
  // The channels the game's three pointers name are left alone for a words window or a find. The
  // window's own channel is left alone even when no pointer names it.
  const bool busy = words || s.p2_own_find != 0;
  uint32_t pointers[3];
  for (int i = 0; i < 3; ++i) pointers[i] = coop_sdata_read(m, SDATA_CHANNELS[i]);
  for (uint32_t k = 0; k < CHANNEL_COUNT; ++k) {
    const uint32_t base = CHANNEL_BASES + 32 * k;
    if (words && base == s.p2_words_channel) continue;
    if (busy && (base == pointers[0] || base == pointers[1] || base == pointers[2])) continue;
    uint32_t value = saved_channel_hold(k);
    // Loose holds become off on the way in, so no channel gets a loose hold from player 1's saved
    // slice.
    if (value == CHANNEL_HOLD_LOOSE) value = CHANNEL_HOLD_OFF;
    coop_write32(m, CHANNEL_HOLDS + 32 * k, value);
  }
}

// Works on the live words rather than on a saved slice, so it has to run after the slice whose
// holds it should tighten has been loaded.
void channel_holds_tightened(Machine* m) {
  for (uint32_t k = 0; k < CHANNEL_COUNT; ++k) {
    const uint32_t at = CHANNEL_HOLDS + 32 * k;
    if (coop_read32(m, at) == CHANNEL_HOLD_LOOSE) coop_write32(m, at, CHANNEL_HOLD_OFF);
  }
}

// Turn step 7: the input focus let go for player 2's turn.
void focus_let_go(Machine* m) {
  CoopState& s = coop_state;
  TurnState& t = turn_state;
  if (coop_switch_set("KV_COOP_P2_FOCUS_KEPT", &focus_kept_switch)) return;
  const uint32_t a = coop_sdata_read(m, SDATA_FOCUS_A);
  const uint32_t b = coop_sdata_read(m, SDATA_FOCUS_B);
  // Logged once per focus value: the OR of both words is remembered, and the same pair stays quiet
  // until another value turns up.
  if ((a | b) != 0 && (a | b) != t.focus_noted) {
    if (coop_log()) {
      // The subtraction gives the focus word's offset in the saved small-data block, which starts
      // at r13 offset -23604.
      const uint32_t saved = be_load32(s.player_records[0].slice + SLICE_SDATA_56 + (SDATA_FOCUS_A - -23604));
      log_topic(
          "coop",
          "player 2's input had the focus of 0x%08X (checked 0x%08X; the game's 0x%08X): let go for their "
          "turn (frame %" PRIu64 ")",
          a, b, saved, frame_of(m));
    }
    t.focus_noted = a | b;
  }
  // A focus that belongs to player 2's own words window stays, since that window is what their pad
  // should reach. Otherwise both words are cleared; player 1's values return with their slice at
  // the end of the turn.
  if (s.p2_words_flags[0] != 0 && (a == s.p2_words_channel || b == s.p2_words_channel)) return;
  coop_sdata_write(m, SDATA_FOCUS_A, 0);
  coop_sdata_write(m, SDATA_FOCUS_B, 0);
}

// Bit 0 of the mode with ticket 2 is player 1's side of the rule. coop_p2_turn tests bit 1 with
// ticket 1 for player 2's side, so mode 3 turns on both.
bool stayer_rule(Machine* m) {
  return (stayer_presses_mode() & 1) != 0 && coop_stayer_in_ticket_room(m) &&
         coop_state.change_hold_ticket == 2;
}

// Turn step 13 with KV_COOP_P2_SCAN: the game's zone scan for player 2.
void zone_scan(Machine* m, uint32_t control) {
  uint32_t zone = 0;
  // 184 bytes are checked because the last word read is at offset 180.
  if (!coop_call(m, GUEST_ZONE_LOOKUP, {control}, &zone) || !coop_pointer_ok(m, zone, 184)) return;
  // The last argument is a 16-byte aligned address at least 1024 bytes under the guest's stack
  // pointer: r1 = 0x80001238 gives 0x80001230 - 0x400 = 0x80000E30.
  coop_call(m, GUEST_ZONE_SCAN,
            {control, coop_read32(m, zone + 180), coop_read16(m, zone + 176), (m->cpu.gpr[1] & ~15u) - 1024});
}

// Hook step 15: player 2's own scripts, a pending script, a deferred B.
void own_scripts(Machine* m, bool cutscene) {
  // At most one script starts per frame, tried in the order queue, pending script, deferred press.
  // A queue that has to wait returns early and so holds back the other two. With player 2's own
  // words window up the queue is passed over, and the other two still get their chance.
  CoopState& s = coop_state;
  P2ScriptRun& r = p2_script_run;
  if (s.p2_scripts_waiting > 0 && s.p2_words_flags[0] == 0) {
    const char* wait = nullptr;
    if (words_up(m)) {
      wait = "the game's words are up";
    } else if (cutscene) {
      wait = "a cutscene is playing";
    } else if (s.tome_world_behind != 0 && s.tome_owner == 0) {
      wait = "player 1's Tome is open";
    }
    // Copied out before the entries move down, as slot 0 is overwritten below.
    const CoopState::OwnScript first = s.own_scripts[0];
    if (wait != nullptr) {
      // The wait is logged once per stretch of waiting; the mark is cleared as soon as an entry
      // can run.
      if (s.own_script_waits_logged == 0) {
        s.own_script_waits_logged = 1;
        if (coop_log()) {
          log_topic("coop", "player 2's own script %d waits: %s (frame %" PRIu64 ")",
                    static_cast<int>(first.script), wait, frame_of(m));
        }
      }
      return;
    }
    s.own_script_waits_logged = 0;
    // The count is capped at 4 before the entries move down. With 3 waiting, entries 1 and 2 move
    // to 0 and 1, slot 2 is cleared and 2 remain.
    const uint32_t count = s.p2_scripts_waiting > 4 ? 4 : s.p2_scripts_waiting;
    for (uint32_t i = 1; i < count; ++i) s.own_scripts[i - 1] = s.own_scripts[i];
    s.own_scripts[count - 1] = {};
    s.p2_scripts_waiting = count - 1;
    coop_sdata_write(m, SDATA_SCRIPT_WORD, s.own_script_word);
    if (coop_log()) {
      const char* kind = first.kind == 1 ? "pick up's" : first.kind == 2 ? "find's after-" : "words'";
      log_topic("coop", "player 2's own %s script %d runs as theirs (r5 %u, frame %" PRIu64 ")", kind,
                static_cast<int>(first.script), first.r5, frame_of(m));
    }
    // Raised before the run, so that it is already up while coop_run_p2_script works; taken back
    // below if no script started.
    r.use_pending = 1;
    coop_run_p2_script(m, static_cast<int32_t>(first.script), true);
    if (r.running != 0) {
      if (first.kind != 0) {
        // Set after coop_run_p2_script so that the script begins with the entry's own r5. For a
        // pick up (kind 1) the second id and object words also go back to the values saved for the
        // run, words 3 and 4 in the order of CURRENT_WORDS.
        m->cpu.gpr[5] = first.r5;
        if (first.kind == 1) {
          coop_sdata_write(m, SDATA_PLAYER_ID_B, r.saved_globals.words[3]);
          coop_sdata_write(m, SDATA_PLAYER_OBJECT_B, r.saved_globals.words[4]);
        }
      }
    } else {
      // Nothing ran: no entry of the queue is under way.
      r.use_pending = 0;
      if (first.kind != 0 && coop_log()) {
        log_topic("coop", "player 2's own find's script %d didn't start", static_cast<int>(first.script));
      }
    }
    return;
  }
  if (s.pending_script != 0) {
    const int32_t script = s.pending_script;
    // Taken off before it runs, so it is tried once only. A negative number just clears the
    // request and the script word.
    s.pending_script = 0;
    coop_sdata_write(m, SDATA_SCRIPT_WORD, 0);
    if (script > 0) coop_run_p2_script(m, script, s.pending_script_as_p2 != 0);
    return;
  }
  if (s.deferred_script == 0) return;
  const int32_t script = s.deferred_script;
  const int32_t prompt = s.deferred_prompt;
  // Player 1 came first, so the press isn't lost: it moves to the kept press, and the deferred
  // slot is freed.
  if (coop_p1_look_first(m)) {
    coop_kept_press_note(turn_state.kept, 2, prompt, script, "player 1's look or find came first");
    s.deferred_script = 0;
    return;
  }
  // The deferred press stays in place here and is looked at again on a later frame.
  if (s.stayer_words_hold != 0) return;
  s.deferred_script = 0;
  // -2 marks a prompt whose action is not a script.
  if (script == -2) {
    coop_run_p2_prompt_action(m, prompt);
    return;
  }
  coop_run_p2_script(m, script, true);
  // These prompts also raise the door and way-out marks, with the script's number kept beside
  // them. The marks are set without asking whether the script started.
  if ((prompt >= 1 && prompt <= 4) || prompt == 10) {
    s.door_script_pending = 1;
    s.way_out_pending = 1;
    s.way_out_script = script;
  }
}

}  // namespace

// Runs a guest routine to its end from host code, within coop_call_limit. Arguments go in as
// integer words, at most eight, and more are dropped without notice. Callers treat false as a
// routine that did not return.
bool coop_call(Machine* m, uint32_t routine, std::initializer_list<uint32_t> args, uint32_t* result,
               double f1) {
  uint32_t words[8] = {};
  int count = 0;
  for (uint32_t v : args) {
    if (count < 8) words[count++] = v;
  }
  return guest_call_limited(m, routine, words, count, f1, result, coop_call_limit);
}

// An open movie is enough by itself. Otherwise both the flag and a timer above zero are needed,
// and an address or offset of 0 counts as no cutscene.
bool coop_cutscene_playing(Machine* m) {
  if (dvd_open_movie != 0) return true;
  const CoopState& s = coop_state;
  if (s.cutscene_timer_address == 0 || s.cutscene_flag_offset == 0) return false;
  return coop_sdata_read(m, s.cutscene_flag_offset) != 0 &&
         coop_read_float(m, s.cutscene_timer_address) > 0.0f;
}

// Asking can change the answer: when the cut count has moved on from the mark taken with the hold,
// this call ends the hold and clears the camera note. Callers should therefore ask here rather
// than read p1_scene_held.
bool coop_p1_scene_held(Machine* m) {
  CoopState& s = coop_state;
  (void)m;
  if (s.p1_scene_held != 0 && s.scene_cut_count != s.p1_scene_mark) {
    s.p1_scene_held = 0;
    s.p1_scene_camera_note = 0;
    if (coop_log() || trace_on()) log_topic("coop", "player 1's scene cut by a room asked for");
  }
  return s.p1_scene_held != 0;
}

// Speaks only while player 1's close-up hold is 1. The same reason is repeated after 60 frames at
// the earliest: logged at frame 100, again from 160. Only the last reason is remembered, so two
// that alternate are both logged each time.
void coop_gate_log(Machine* m, const char* reason) {
  const CoopState& s = coop_state;
  TurnState& t = turn_state;
  if (s.p1_closeup_hold != 1 || !coop_log() || !coop_r13_valid(m)) return;
  const uint64_t frame = frame_of(m);
  if (t.gate_reason != nullptr && std::strcmp(t.gate_reason, reason) == 0 && frame < t.gate_frame + 60)
    return;
  t.gate_reason = reason;
  t.gate_frame = frame;
  const P2ScriptRun& r = p2_script_run;
  log_topic("coop",
            "gate %s: busy %u turn %d screen %d use %d/%d resumed %d lent %d tome owner %d shares %d menu %d "
            "cutscene %d (frame %" PRIu64 ")",
            reason, coop_sdata_read(m, SDATA_BUSY), s.turn, s.screen, r.running, r.as_use, r.ended_itself,
            s.lent, s.tome_owner, s.tome_world_behind, coop_menu_open(m) ? 1 : 0,
            coop_cutscene_playing(m) ? 1 : 0, frame);
}

// Saves the seven hold words, then writes a state in which nothing holds the game: channels, busy
// and hold A to 0, hold B to 1, and bit 2 of the flags off (7 becomes 3). A channel without a
// usable pointer is saved as 0. Each save needs its coop_hold_restore, or the game's own hold is
// lost.
void coop_hold_save(Machine* m, TurnHoldSnapshot* snapshot) {
  for (int i = 0; i < 3; ++i) {
    uint32_t at = 0;
    snapshot->words[i] = channel_hold(m, i, &at) ? coop_read32(m, at) : 0;
  }
  snapshot->words[3] = coop_sdata_read(m, SDATA_BUSY);
  snapshot->words[4] = coop_sdata_read(m, SDATA_HOLD_A);
  snapshot->words[5] = coop_sdata_read(m, SDATA_HOLD_B);
  snapshot->words[6] = coop_sdata_read(m, SDATA_FLAGS);
  for (int i = 0; i < 3; ++i) {
    uint32_t at = 0;
    if (channel_hold(m, i, &at)) coop_write32(m, at, 0);
  }
  coop_sdata_write(m, SDATA_BUSY, 0);
  coop_sdata_write(m, SDATA_HOLD_A, 0);
  coop_sdata_write(m, SDATA_HOLD_B, 1);
  coop_sdata_write(m, SDATA_FLAGS, snapshot->words[6] & ~0x4u);
}

// Writes the snapshot over whatever was set since the save. The channel pointers are looked up
// again, so they must still name the records they named at the save.
void coop_hold_restore(Machine* m, const TurnHoldSnapshot& snapshot) {
  for (int i = 0; i < 3; ++i) {
    uint32_t at = 0;
    if (channel_hold(m, i, &at)) coop_write32(m, at, snapshot.words[i]);
  }
  coop_sdata_write(m, SDATA_BUSY, snapshot.words[3]);
  coop_sdata_write(m, SDATA_HOLD_A, snapshot.words[4]);
  coop_sdata_write(m, SDATA_HOLD_B, snapshot.words[5]);
  coop_sdata_write(m, SDATA_FLAGS, snapshot.words[6]);
}

// Runs the game's camera step on camera set 1 and keeps the result in p2_game_camera. The choice
// of set and the view words are put back afterwards, so the caller's view is unchanged. Does
// nothing unless `lent` is exactly 1.
void coop_lent_camera_step(Machine* m) {
  CoopState& s = coop_state;
  TurnState& t = turn_state;
  if (s.lent != 1) return;
  ViewBytes view;
  view_save(m, view, LENT_VIEW_BYTES);
  const int32_t choice = coop_cameras_choice();
  coop_cameras_switch(m, 1);
  const uint32_t current = coop_sdata_read(m, SDATA_CONTROL);
  const uint32_t p2_control = coop_read32(m, s.p2_object + 52);
  if (current != p2_control) camera_set_owner_rewrite(m, p2_control, current);
  // Read before the step, as the ratio below compares the field of view on both sides of it.
  const float before = coop_read_float(m, VIEW_FOV);
  t.camera_step_running = 1;
  const bool returned = coop_call(m, GUEST_CAMERA_STEP, {3});
  t.camera_step_running = 0;
  // If the step doesn't return, the camera of the last good step stays, along with its stamp.
  if (returned) {
    CoopCamera& c = s.p2_game_camera;
    float words[9];
    // Nine floats in a row: eye, target, up.
    for (int i = 0; i < 9; ++i) words[i] = coop_read_float(m, VIEW_WORDS + 4 * i);
    for (int i = 0; i < 3; ++i) {
      c.eye[i] = words[i];
      c.target[i] = words[3 + i];
      c.up[i] = words[6 + i];
    }
    c.stamp = frame_of(m);
    const float after = coop_read_float(m, VIEW_FOV);
    constexpr float HALF_DEGREE = 0.008726646f;
    // The ratio of the half-angle tangents: 60 degrees before and 40 after gives 0.577 / 0.364,
    // about 1.59. The limits of 1 and 170 degrees keep the tangents clear of zero and of the jump
    // at 90; outside them the ratio is 1.
    c.fov_ratio = before > 1.0f && before < 170.0f && after > 1.0f && after < 170.0f
                      ? std::tan(before * HALF_DEGREE) / std::tan(after * HALF_DEGREE)
                      : 1.0f;
  }
  coop_cameras_switch(m, choice);
  view_restore(m, view);
}

// Gives player 1 a pad read and a controller run while the game is held on player 2's account.
// Their slice is kept in t.in_screen between calls, so each call goes on from the last, while
// t.scratch holds the live slice for the length of the call. r3 must be player 1's object, also
// when the hook calls this after coop_p2_turn.
void coop_p1_turn_in_p2_screen(Machine* m) {
  CoopState& s = coop_state;
  TurnState& t = turn_state;
  // In-screen step 1: a refresh drops the in-screen copy (or takes the
  // quiet copy's slice of player 1).
  if (t.quiet.flags[3] != 0) {
    // With the copy dropped and nothing taken from the quiet one, the load below is skipped and
    // player 1 starts from the live slice. The end of the call then stores a new copy.
    t.quiet.flags[3] = 0;
    t.in_screen.flags[0] = 0;
    if (t.take_from_quiet != 0 && t.quiet.flags[0] != 0) {
      std::memcpy(t.in_screen.slice, t.quiet.slice, COOP_PLAYER_SLICE_SIZE);
      t.in_screen.flags[0] = 1;
    }
  }
  // The wish holds for one call, used or not.
  t.take_from_quiet = 0;
  // In-screen step 2: the holds that would stop player 1.
  const uint32_t busy = coop_sdata_read(m, SDATA_BUSY);
  TurnHoldSnapshot local{};
  const bool scene_hold = (busy & 0x20) != 0;
  uint32_t channel = 0;
  if (scene_hold) {
    coop_hold_save(m, &local);
    // coop_hold_save has just cleared the busy word; it goes back so that only the other holds are
    // lifted for a scene.
    coop_sdata_write(m, SDATA_BUSY, busy);
  } else if ((busy & ~0x21u) == 2 && channel_hold(m, 0, &channel) && coop_read32(m, channel) != 0) {
    // Reached with busy 2 or 3 only, since bit 0x20 took the branch above. The busy word is
    // written back afterwards to the value read at the top; no snapshot is taken here, so there is
    // nothing to restore at the end.
    coop_stayer_p1_words_hold(m, false);
    coop_sdata_write(m, SDATA_BUSY, busy);
  }
  // In-screen step 3: the current player is the object in r3.
  const uint32_t object = m->cpu.gpr[3];
  uint32_t saved[5];
  for (int i = 0; i < 5; ++i) saved[i] = coop_sdata_read(m, CURRENT_WORDS[i]);
  const uint32_t id = coop_read32(m, object + 16);
  // Same order as CURRENT_WORDS: control, object, id, then id and object again for the second
  // pair.
  const uint32_t words[5] = {coop_read32(m, object + 52), object, id, id, object};
  for (int i = 0; i < 5; ++i) coop_sdata_write(m, CURRENT_WORDS[i], words[i]);
  // In-screen steps 4 to 6: player 1's slice in, their pad read.
  coop_player_swap(m, &t.scratch, true);
  // The live slice must already be in t.scratch at this point, because this load overwrites it.
  if (t.in_screen.flags[0] != 0) coop_player_swap(m, &t.in_screen, false);
  coop_sdata_write(m, SDATA_FOCUS_B, 0);
  coop_sdata_write(m, SDATA_FOCUS_A, 0);
  channel_holds_tightened(m);
  // Up for the pad step alone, as p2_pad_read is in player 2's turn.
  t.in_screen.flags[1] = 1;
  coop_call(m, GUEST_PAD_STEP, {});
  t.in_screen.flags[1] = 0;
  // In-screen steps 7 and 8: player 1's controller under the guard, with
  // the lent view player 2's camera step kept.
  ViewBytes view;
  view_save(m, view, VIEW_BYTES);
  const CoopCamera& lent = s.p2_game_camera;
  // A stamp of 0 means no lent camera step has finished yet, so there is no view to use.
  if (s.lent != 0 && lent.stamp != 0) {
    const float six[6] = {lent.eye[0],    lent.eye[1],    lent.eye[2],
                          lent.target[0], lent.target[1], lent.target[2]};
    for (int i = 0; i < 6 && s.lent != 0 && lent.stamp != 0; ++i)
      coop_write_float(m, VIEW_WORDS + 4 * i, six[i]);
  }
  // The controller called here is the routine hle_coop_controller hooks. Without the guard the
  // hook would start another round of turns from inside this one. The inner pass still sets
  // hook_run_guest_after to 1, which is why the hook sets its own answer only after this function
  // is back.
  hook_controller_guard = 1;
  coop_call(m, GUEST_CONTROLLER, {object});
  hook_controller_guard = 0;
  view_restore(m, view);
  // Comes after the restore, so that the step saves and puts back the real view and not the lent
  // one.
  coop_lent_camera_step(m);
  // In-screen step 9.
  const uint64_t frame = frame_of(m);
  if (trace_on() && frame % 30 == 0) {
    const uint32_t control = coop_read32(m, object + 52);
    log_topic("trace",
              "player 1's turn: at %.0f %.0f pad %d %d busy %u prompts off %X words %u frame %" PRIu64,
              coop_read_float(m, control), coop_read_float(m, control + 4),
              int{static_cast<int8_t>(coop_read8(m, 0x805880A2))},
              int{static_cast<int8_t>(coop_read8(m, 0x805880A3))}, coop_sdata_read(m, SDATA_BUSY),
              coop_sdata_read(m, SDATA_FLAGS), coop_sdata_read(m, SDATA_WORDS_UP), frame);
  }
  // In-screen step 10: player 2's slice back.
  coop_player_swap(m, &t.in_screen, true);
  // From now on the copy is valid, and the next call loads it unless a refresh is asked for.
  t.in_screen.flags[0] = 1;
  coop_player_swap(m, &t.scratch, false);
  for (int i = 0; i < 5; ++i) coop_sdata_write(m, CURRENT_WORDS[i], saved[i]);
  if (scene_hold) coop_hold_restore(m, local);
}

// Runs player 2 through the game's single-player code: player 1's slice is put away, player 2's
// takes its place, the pad, look, object and controller steps run, and everything is exchanged
// back. Past the busy test there is no early return, so the exchanges stay paired; a new exit
// would have to undo them.
void coop_p2_turn(Machine* m) {
  CoopState& s = coop_state;
  TurnState& t = turn_state;
  // Before the tests below, so these checks run even when player 2 has no turn.
  coop_turn_frame_checks(m);
  if (s.p2_object == 0 || s.turn != 0 || s.mod_coop != 1 || !coop_object_listed(m, s.p2_object)) return;
  const uint64_t frame = frame_of(m);
  const bool look = coop_p1_in_look(m) && s.room_request_is_p2 == 0;
  if (coop_sdata_read(m, SDATA_BUSY) != 0) {
    // The last frame counts: with door_motion_until at 500 the turn may run at 500 and is refused
    // at 501.
    const bool door_moves = s.door_motion_until != 0 && frame <= s.door_motion_until;
    if (!door_moves && !look) {
      coop_gate_log(m, "player 2's turn refused: busy");
      coop_refused_turn(m);
      return;
    }
  }
  const uint32_t p1 = m->cpu.gpr[3];
  const uint32_t p2 = s.p2_object;
  s.turn = 1;
  t.turn_running = 1;
  coop_services.reload_counts_swap(m, 1);
  t.p1_id_noted = coop_read32(m, p1 + 16);
  coop_player_swap(m, &s.player_records[0], true);
  // On the first turn there is no record yet, so player 2 starts from the live slice, which is
  // player 1's. The record is stored and marked valid at the end.
  if (s.p2_record_valid != 0) coop_player_swap(m, &s.player_records[1], false);
  // Both steps read player 1's saved record and change the live words, so they belong after the
  // two swaps and before the pad step.
  channel_holds_player1(m);
  focus_let_go(m);
  coop_gate_log(m, "player 2's turn reads their pad");
  s.p2_pad_read = 1;
  coop_call(m, GUEST_PAD_STEP, {});
  s.p2_pad_read = 0;
  // Turn steps 9 to 11: player 2's view, the current-player words, their room.
  ViewBytes view;
  view_save(m, view, VIEW_BYTES);
  float eye[3];
  float target[3];
  // When there is no split view for player 2, the view words stay as they are.
  if (coop_split_p2_eye_target(eye, target)) {
    write_floats(m, VIEW_WORDS, eye, 3);
    write_floats(m, VIEW_WORDS + 12, target, 3);
  }
  const uint32_t p2_control = coop_read32(m, p2 + 52);
  uint32_t saved[3];
  for (int i = 0; i < 3; ++i) saved[i] = coop_sdata_read(m, CURRENT_WORDS[i]);
  // Kept in a local so that the looks and the camera step follow the same answer as this exchange,
  // whatever the turn changes. The three words are written back at the end either way.
  const bool swapped = s.p2_counts_as_player != 0;
  if (swapped) {
    coop_sdata_write(m, SDATA_CONTROL, p2_control);
    coop_sdata_write(m, SDATA_PLAYER_OBJECT, p2);
    coop_sdata_write(m, SDATA_PLAYER_ID, coop_read32(m, p2 + 16));
  }
  s.turn_p1_object = saved[1];
  RoomInPlay room{};
  const bool room_entered = coop_p2_in_other_slot_room(m);
  if (room_entered) coop_room_in_play_enter(m, coop_object_room(m, p2), &room);
  const bool scan = coop_switch_set("KV_COOP_P2_SCAN", &scan_switch);
  uint8_t scan_bytes[SCAN_BYTES];
  const uint32_t scan_at = coop_sdata_address(m, SDATA_SCAN);
  const bool scan_kept = scan && coop_r13_valid(m) && coop_pointer_ok(m, scan_at, SCAN_BYTES);
  if (scan_kept) std::memcpy(scan_bytes, coop_host(m, scan_at), SCAN_BYTES);
  // Turn step 13: player 2's looks.
  const bool stayer =
      look && (stayer_presses_mode() & 2) != 0 && coop_stayer_in_ticket_room(m) && s.change_hold_ticket == 1;
  // Player 1 in a look without the stayer rule leaves player 2 no prompt or script to press. In
  // other cases the look step runs first, as the B presses work on what it found. With the scan
  // switch on, the zone scan takes the place of both.
  if (!scan && swapped) {
    if (look && !stayer) {
      s.p2_prompt = -1;
      s.p2_script = 0;
    } else {
      if (stayer) {
        ++s.stayer_tally[0];
        if (coop_log_once(3, 1)) {
          log_topic("stayer", "player 2's zone look goes on through player 1's door (frame %" PRIu64 ")",
                    frame);
        }
      }
      coop_p2_look_step(m, p2_control);
      coop_turn_b_presses(m, look, stayer);
    }
  } else if (scan && swapped && s.character_step_placed != 0) {
    zone_scan(m, p2_control);
  }
  // Turn steps 14 to 17: player 2's threats, their object's step, their
  // casts and their controller.
  uint32_t threats[2];
  // The game has one pair of threat words. Player 2's pair stands there for their object step,
  // casts and controller; what is left afterwards is kept as theirs, and player 1's pair goes
  // back.
  for (int i = 0; i < 2; ++i) {
    threats[i] = coop_sdata_read(m, SDATA_THREATS[i]);
    coop_sdata_write(m, SDATA_THREATS[i], s.p2_threat[i]);
  }
  coop_call(m, GUEST_OBJECT_STEP, {p2});
  coop_turn_quick_casts(m, look, stayer);
  // This goes through the hook too, which returns at once for player 2's object, so no guard is
  // needed.
  const bool returned = coop_call(m, GUEST_CONTROLLER, {p2});
  if (swapped) coop_p2_camera_step(m);
  for (int i = 0; i < 2; ++i) {
    const uint32_t now = coop_sdata_read(m, SDATA_THREATS[i]);
    if (now != s.p2_threat[i] && coop_enemy_log_on()) {
      log_topic("coop", "player 2's threat %d: 0x%08X -> 0x%08X (player 1's 0x%08X)", i, s.p2_threat[i], now,
                threats[i]);
    }
    s.p2_threat[i] = now;
    coop_sdata_write(m, SDATA_THREATS[i], threats[i]);
  }
  // Turn steps 20 to 23: everything of player 2's out, player 1's back.
  coop_player_swap(m, &s.player_records[1], true);
  // Player 2's slice has to be stored before player 1's is loaded below, or their turn's changes
  // would be lost.
  s.p2_record_valid = 1;
  if (scan_kept) {
    uint8_t* region = coop_host(m, scan_at);
    std::memcpy(region, scan_bytes, SCAN_KEPT_HEAD);
    std::memcpy(region + SCAN_KEPT_TAIL, scan_bytes + SCAN_KEPT_TAIL, SCAN_BYTES - SCAN_KEPT_TAIL);
  }
  if (room_entered) coop_room_in_play_restore(m, room);
  for (int i = 0; i < 3; ++i) coop_sdata_write(m, CURRENT_WORDS[i], saved[i]);
  view_restore(m, view);
  coop_player_swap(m, &s.player_records[0], false);
  // The held copies need player 1's slice back, and their positions need the reload counts back,
  // so these calls keep this order.
  coop_turn_held_copies(m);
  coop_services.reload_counts_swap(m, 0);
  coop_turn_held_copy_positions(m);
  s.turn = 0;
  t.turn_running = 0;
  if (t.first_turn_logged == 0) {
    t.first_turn_logged = 1;
    log_topic("coop", "player 2's first turn %s (player 1's node 0x%08X, player 2's 0x%08X)",
              returned ? "ran" : "did not return", p1, p2);
  }
}

// Decides on each controller call who gets a turn and whether the game's own controller still runs
// for player 1, which is what hook_run_guest_after answers. Player 2's turn normally comes first.
// Where player 1 was already run by hand, the game's controller is skipped, or they would move
// twice in a frame.
void hle_coop_controller(Machine* m) {
  CoopState& s = coop_state;
  TurnState& t = turn_state;
  P2ScriptRun& r = p2_script_run;
  hook_run_guest_after = 1;
  const uint32_t object = m->cpu.gpr[3];
  if (s.p2_object != 0 && object == s.p2_object) return;
  if (hook_controller_guard != 0) return;
  const bool cutscene = coop_cutscene_playing(m);
  // Hook step 2: the game in player 2's screen.
  if (r.running == 0 && !cutscene) {
    const bool p2_screen = (s.screen != 0 && !coop_menu_open(m)) ||
                           (s.tome_owner == 1 && s.tome_world_behind != 0 && words_up(m));
    if (p2_screen) {
      const char* reason;
      if (coop_p1_scene_held(m)) {
        if (s.lent != 0) coop_lent_camera_step(m);
        reason = "controller: player 1 held in their own scene under player 2's screen";
      } else {
        coop_p1_turn_in_p2_screen(m);
        reason = "controller took player 1's turn in player 2's screen";
      }
      coop_gate_log(m, reason);
      // Must come after the turn, because the guarded inner pass through this hook set it to 1.
      hook_run_guest_after = 0;
      hook_set_pc = 0;
      return;
    }
  }
  // Hook step 3: back from a script run, the game's controller runs alone.
  if (r.ended_itself != 0) {
    // Used up by one pass: player 2 gets no turn in this call, and the next one goes the normal
    // way.
    r.ended_itself = 0;
    coop_gate_log(m, "controller resumed from a use");
    hook_run_guest_after = 1;
    return;
  }
  // Hook step 4: the quiet copy of player 1's slice.
  if (s.mod_coop == 1 && s.p2_object != 0 && coop_sdata_read(m, SDATA_BUSY) == 0 && s.screen == 0 &&
      r.running == 0 && !cutscene && !coop_menu_open(m)) {
    // Refreshed only while nothing holds the game, so it keeps player 1 as they were before a hold
    // began. The turn through player 2's door starts from it.
    coop_player_swap(m, &t.quiet, true);
    t.quiet.flags[0] = 1;
  }
  // Hook step 5: what holds the game.
  bool let_go = false;    // L
  bool restore = false;   // R
  bool p2_holds = false;  // P
  TurnHoldSnapshot held{};
  const bool rule = stayer_rule(m);
  bool checked_script = true;
  if (coop_p1_scene_held(m) && coop_scene_holds(m, true)) {
    // Called only so that a look that is over gets ended; the answer isn't needed here.
    coop_p1_look_holds(m);
    if (s.lent != 0) coop_lent_camera_step(m);
  } else if (coop_p1_look_holds(m)) {
    let_go = true;
    if (!rule) {
      coop_hold_save(m, &held);
      t.quiet.flags[1] = 1;
      restore = true;
    }
    t.quiet.flags[2] = 0;
    checked_script = false;
  }
  if (checked_script) {
    if (coop_p2_script_holds(m)) {
      // The first frame of the hold asks for a refresh, so player 1 starts from the live slice.
      // Later frames go on from the in-screen copy.
      const bool first = t.quiet.flags[2] == 0;
      t.quiet.flags[3] = first ? 1 : 0;
      TurnHoldSnapshot s1{};
      coop_hold_save(m, &s1);
      t.took_over = 1;
      coop_p1_turn_in_p2_screen(m);
      t.took_over = 0;
      coop_hold_restore(m, s1);
      if (first && coop_log()) {
        log_topic("coop", "player 2's script holds them alone: player 1 plays on (frame %" PRIu64 ")",
                  frame_of(m));
      }
      t.quiet.flags[2] = 1;
      p2_holds = true;
    } else {
      t.quiet.flags[2] = 0;
    }
  }
  // Hook steps 6 to 9: the stayer's look and player 1's turn through player
  // 2's door.
  bool stayer_look = false;  // E
  if (rule) {
    // Player 1 is stopped by something of their own: words, a find, a look, or a window that isn't
    // held by player 2's words. They then get no extra turn through the door.
    stayer_look = s.stayer_words_hold != 0 || s.stayer_find_hold != 0 || s.p1_closeup_hold != 0 ||
                  (words_up(m) && s.p2_words_hold == 0);
  }
  const bool p1_look = coop_p1_in_look(m);
  if (!rule && !(p1_look && s.room_request_is_p2 != 0)) t.stayer_seen = 0;
  if (stayer_look && !p2_holds && !let_go && p1_look && s.room_request_is_p2 != 0 &&
      (t.once_mask & (uint64_t{1} << 22)) == 0) {
    t.once_mask |= uint64_t{1} << 22;
    if (coop_enemy_log_on()) {
      log_topic(
          "stayer",
          "player 1 stands in their own look, words or find through player 2's door (words %d find %d look "
          "%d window %u; frame %" PRIu64 ")",
          s.stayer_words_hold, s.stayer_find_hold, s.p1_closeup_hold, words_up(m) ? 1u : 0u, frame_of(m));
    }
  }
  const bool door = !p2_holds && !let_go && p1_look && !stayer_look && s.room_request_is_p2 != 0;  // F
  if (rule && !door) {
    // Remembers that player 1 was stopped by something of their own during the door hold, which
    // makes the quiet copy too old to go on from.
    if (stayer_look || let_go || coop_p1_scene_held(m)) t.stayer_seen = 1;
  }
  // Hook step 10: player 2's turn.
  const uint32_t w = coop_sdata_read(m, SDATA_BUSY);
  if (let_go) {
    coop_gate_log(m, "controller, hold let go, to player 2's turn");
    coop_p2_turn(m);
  } else if ((s.stayer_words_hold != 0 || s.stayer_find_hold == 1) && w == 1) {
    // Cleared so that coop_p2_turn doesn't refuse as busy. The old bit is ORed back instead of
    // stored, so bits set during the turn survive: 1 before and 2 set in the turn gives 3.
    coop_sdata_write(m, SDATA_BUSY, 0);
    coop_gate_log(m, "controller to player 2's turn, hold not let go");
    coop_p2_turn(m);
    coop_sdata_write(m, SDATA_BUSY, coop_sdata_read(m, SDATA_BUSY) | w);
  } else {
    coop_gate_log(m, "controller to player 2's turn, hold not let go");
    coop_p2_turn(m);
  }
  if (restore) {
    t.quiet.flags[1] = 0;
    coop_hold_restore(m, held);
  }
  // Hook step 11: player 1's turn through player 2's door.
  if (door) {
    t.last_door_turn_frame = frame_of(m);
    const bool again = t.door_turn_last != 0;
    const bool seen = t.stayer_seen != 0;
    // First door frame: refresh from the quiet copy. Next frames: no refresh, the in-screen copy
    // goes on. Back after a look of their own: refresh from the live slice, since the quiet copy
    // is older than that look.
    t.quiet.flags[3] = again ? 0 : 1;
    t.take_from_quiet = again || seen ? 0 : 1;
    if (seen && !again && coop_log_once(12, 0)) {
      log_topic("stayer",
                "player 1's turn through player 2's door again, from the game's copy (frame %" PRIu64 ")",
                frame_of(m));
    }
    t.stayer_seen = 0;
    TurnHoldSnapshot s1{};
    coop_hold_save(m, &s1);
    coop_p1_turn_in_p2_screen(m);
    coop_hold_restore(m, s1);
    if (!again && coop_log()) {
      log_topic("coop", "player 2's room change: player 1 plays on (frame %" PRIu64 ")", frame_of(m));
    }
  } else if (t.door_turn_last != 0) {
    // The door turns have ended, so the in-screen copy is out of date and the next in-screen turn
    // must not load it.
    t.quiet.flags[3] = 1;
  }
  t.door_turn_last = door ? 1 : 0;
  // Hook steps 12 to 14.
  hook_run_guest_after = p2_holds || door ? 0 : 1;
  hook_set_pc = 0;
  const uint64_t frame = frame_of(m);
  if ((s.stayer_find_hold != 0 || s.stayer_words_hold == 1) && trace_on() && s.p2_object != 0 &&
      frame % 30 == 0) {
    const uint32_t control = coop_read32(m, s.p2_object + 52);
    if (coop_pointer_ok(m, control, 12)) {
      log_topic("trace", "no pause: player 2 at %.0f %.0f busy %u frame %" PRIu64,
                coop_read_float(m, control), coop_read_float(m, control + 4), coop_sdata_read(m, SDATA_BUSY),
                frame);
    }
  }
  // This hold stops the game's controller and also keeps player 2's scripts from starting in this
  // frame.
  if (s.stayer_find_hold == 1) {
    hook_run_guest_after = 0;
    return;
  }
  if (r.running != 0 || s.p2_object == 0 || !coop_r13_valid(m)) return;
  // Hook step 15: a script of player 2's own starts here (it sets the PC).
  own_scripts(m, cutscene);
}

void turn_controller_reset() {
  // Only the cached switches are forgotten; coop_state and turn_state stay as they are.
  coop_log_switch = -1;
  trace_switch = -1;
  focus_kept_switch = -1;
  scan_switch = -1;
}
