// The per-frame input and screen routing (see frame_trace.h), in the order
// of its steps: a load's reset, the traces, the shared Tome's sides, the
// cutscene restore, the hand-over to player 2 and back, the cameras' return,
// player 2's Start, player 1's kept B presses and the frame's end.
#include "coop/frame/frame_trace.h"

#include <cinttypes>

#include "coop/coop_accessors.h"
#include "coop/coop_front_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_install.h"
#include "coop/coop_services.h"
#include "coop/coop_state.h"
#include "coop/coop_stay.h"
#include "coop/frame/frame_stand_ins.h"
#include "coop/frame/frame_state.h"
#include "coop/frame/frame_trace_steps.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_checks.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_stand_ins.h"
#include "platform/log_line.h"
#include "sdk/pad/pad_hooks.h"
#include "sdk/pad/read/pad_player2.h"

namespace {

// Decides, once per frame, whose pad the game receives and whose view has the screen.
// coop_frame_trace gathers the frame's facts in a Frame and passes it through the steps in order;
// a step may rewrite the pad, and some end the routing early. The owner in frame_state (-1, 0 or
// 1) ties them together: hand_over acts on it while a close-up, menu or cutscene holds the game,
// and frame_end gives it back in ordinary play. New presses come from comparing with the buttons
// kept at the call before, so a second call in one frame would lose them.
int coop_log_switch = -1;
int trace_switch = -1;

constexpr uint32_t COUNTDOWN = 30;
constexpr uint32_t LINGER = 20;
constexpr uint32_t WORLD_PAD_IDLE = 20;
constexpr uint32_t HELD_SCRIPT_FRAMES = 240;
constexpr uint32_t ASSIST_WINDOW = 120;

bool coop_log() { return coop_switch_set("KV_COOP_LOG", &coop_log_switch); }
bool trace_on() { return coop_switch_set("KV_COOP_TRACE", &trace_switch); }

uint64_t frame_of(Machine* m) { return coop_frame(m); }

// The error code stays as read, so a pad that reported an error does not turn into one that merely
// has nothing pressed.
void clear_keep_error(PadState& p) {
  const int8_t error = p.error;
  p = PadState{};
  p.error = error;
}

// One frame's facts the steps share.
struct Frame {
  Machine* m;
  uint64_t frame;
  bool menu;
  bool cutscene;
  bool world_side;
  // Refers to the caller's states[0]: a step that changes it and then ends the routing has still
  // changed what the game gets.
  PadState& pad;  // what the game receives
  // A copy that step 12 edits. p2_start and p2_buttons_last were worked out before that, so they
  // keep to the pad as read.
  PadState p2;    // player 2's pad as read this frame
  bool p2_start;  // a new Start of player 2's
  bool p1_start;  // a new Start of player 1's
  bool p1_b;      // a new B of player 1's
  uint32_t busy;
};

// The mask is taken only on the change to 1, because closeup_wanted may call this with 1 on frame
// after frame: a fresh mask each time would swallow player 2's new presses too.
void set_owner(Frame& t, int32_t owner) {
  FrameState& f = frame_state;
  // The buttons held as the pad becomes player 2's do nothing until let go.
  if (owner == 1 && f.owner != 1) f.held_mask = t.p2.buttons;
  f.owner = owner;
  coop_state.tome_owner = owner;
}

void menu_half_release() { coop_set_split_menu_half(static_cast<uint32_t>(-1), coop_split_layout()); }

// Step 2: the traces of KV_COOP_TRACE.
void traces(Frame& t) {
  Machine* m = t.m;
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  if (!trace_on() || !coop_r13_valid(m)) return;
  const int32_t p1_room = coop_object_room(m, coop_p1_object(m));
  // A last room of -1 means none is known, so the first room read after it does not count as a
  // move.
  if (s.p2_object != 0 && p1_room != f.last_p1_room && f.last_p1_room != -1) f.room_move_frame = t.frame;
  f.last_p1_room = p1_room;
  // A move noted at frame 1000 is traced in frames 1000 to 1299.
  if (f.room_move_frame != 0 && t.frame < f.room_move_frame + 300 && s.p2_object != 0) {
    const uint32_t a = coop_read32(m, coop_p1_object(m) + 52);
    const uint32_t b = coop_read32(m, s.p2_object + 52);
    log_topic("trace",
              "room move +%" PRIu64
              " game player %.0f %.0f %.0f | player 2 %.0f %.0f %.0f | who %u owner %d screen %d "
              "busy %d",
              t.frame - f.room_move_frame, coop_read_float(m, a), coop_read_float(m, a + 4),
              coop_read_float(m, a + 8), coop_read_float(m, b), coop_read_float(m, b + 4),
              coop_read_float(m, b + 8), coop_sdata_read(m, SDATA_PLAYER_OBJECT), f.owner, s.screen,
              static_cast<int32_t>(t.busy));
  }
  static constexpr int32_t WORDS[3] = {-24492, -24508, -24304};
  static constexpr uint32_t SPELL[3] = {0x80335748, 0x80335754, 0x80335758};
  bool spell_changed = false;
  for (int i = 0; i < 3; ++i) {
    const uint32_t v = coop_sdata_read(m, WORDS[i]);
    // The first pass only fills in the last values; without traced_valid it would log changes from
    // zero that did not happen.
    if (f.traced_valid != 0 && v != f.traced_sdata[i]) {
      log_topic("trace", "Tome r13-%u 0x%X -> 0x%X (owner %d sharing %d frame %" PRIu64 ")",
                static_cast<uint32_t>(-WORDS[i]), f.traced_sdata[i], v, f.owner, s.tome_world_behind,
                t.frame);
    }
    f.traced_sdata[i] = v;
    const uint32_t w = coop_read32(m, SPELL[i]);
    spell_changed = spell_changed || (f.traced_valid != 0 && w != f.traced_spell[i]);
    f.traced_spell[i] = w;
  }
  if (spell_changed) {
    log_topic("trace", "spell item %d spell 0x%08X flags 0x%X (owner %d frame %" PRIu64 ")",
              static_cast<int32_t>(f.traced_spell[0]), f.traced_spell[1], f.traced_spell[2], f.owner,
              t.frame);
  }
  f.traced_valid = 1;
}

// Step 4: the Tome shared with the world going on behind it. True when the
// frame's routing ends here (the Tome's side).
bool tome_shared(Frame& t) {
  Machine* m = t.m;
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  if (s.tome_world_behind == 0) {
    // Sharing ended while player 2 had the world's pad. This is noted before world_pad is cleared
    // on the next line, and step 13 then makes player 2 the owner so that the close-up stays
    // theirs.
    if (f.sharing_last != 0 && f.owner == 0 && f.world_pad != 0) f.tome_closed_in_closeup = 1;
    if (f.sharing_last != 0) f.world_pad = 0;
    f.sharing_last = 0;
    return false;
  }
  if (f.sharing_last == 0) {
    // The world begins to go on behind the Tome: both sides start afresh.
    f.sharing_last = 1;
    // Words saved in an earlier sharing must not be written back into this one.
    f.side_valid[0] = f.side_valid[1] = 0;
    f.last_side = -1;
    f.tome_held = 0;
  }
  if (f.owner == 0 && s.tome_shared_in_p2_half != 0) {
    set_owner(t, -1);
    log_topic("tome-copy", "player 1's Tome has closed; player 2's stays");
  }
  // Player 2's Start has to be judged here as well, since a Tome-side frame ends in this function
  // and does not reach step 14.
  if (tome_copy_mode() == 2 && s.mod_coop == 1 && s.p2_object != 0 && s.screen == 0 && t.p2_start &&
      s.tome_opening_pending == 0 && s.tome_copy_up == 0) {
    const bool look = coop_p1_in_look(m);
    const bool through = !look || s.change_hold_ticket == 2 || coop_stayer_presses_allow(m, 1);
    if (through) {
      if (coop_stay_mode_on() && look && coop_log_once(30, 1)) {
        log_topic("stayer",
                  "player 2's Start: their Tome in a copy, through player 1's door (frame %" PRIu64 ")",
                  t.frame);
      }
      if (s.p2_words_flags[0] != 0 || s.p2_own_closeup != 0 || s.p2_own_find != 0) {
        if (coop_log()) {
          log_topic("coop",
                    "player 2's Start refused: their own words, close-up or find is up (frame %" PRIu64 ")",
                    t.frame);
        }
      } else {
        s.tome_opening_pending = 1;
        s.tome_copy_is_p1s = 0;
      }
    }
  }
  // The pad word at 0x805880D0 is each side's own.
  const int side = t.world_side ? 1 : 0;
  // The word found now was left by the side that ran last, so it is saved there before this side's
  // own is put back. Starting afresh on the Tome side, the first frame saves nothing, the second
  // (world side) saves the Tome's word but has none of its own yet, and the third saves the
  // world's and writes the Tome's back.
  if (f.last_side >= 0) {
    f.side_word[f.last_side] = coop_read32(m, GUEST_SHARED_PAD_WORD);
    f.side_valid[f.last_side] = 1;
    if (f.last_side != side && f.side_valid[side] != 0)
      coop_write32(m, GUEST_SHARED_PAD_WORD, f.side_word[side]);
  }
  f.last_side = side;
  if (!t.world_side) {
    if (f.owner == 0) {
      // Collected with OR, so presses from several Tome-side frames in a row all reach the next
      // world-side frame that adds them. Sticks and triggers are not carried over.
      f.tome_held |= t.pad.buttons;
      clear_keep_error(t.pad);
    }
    const bool behind = s.assist != 0 && s.lent != 0 && !t.cutscene && t.busy != 0 && s.tome_copy_is_p1s == 0;
    if (f.owner == 0 && behind) {
      if (f.world_pad == 0) {
        f.world_pad = 1;
        // What player 2 already holds is kept from the world until let go, as held_mask does for
        // the screen.
        f.world_pad_mask = t.p2.buttons;
        s.p2_closeup_behind_tome = 1;
        if (f.world_pad_logged == 0) {
          f.world_pad_logged = 1;
          log_topic("coop", "player 2's close-up behind player 1's Tome: the world's pad is theirs");
        }
      }
      f.world_pad_idle = 0;
    } else if (f.world_pad != 0 && ++f.world_pad_idle >= WORLD_PAD_IDLE) {
      // Twenty Tome-side frames in a row without the close-up end it; a shorter gap is bridged
      // because the count restarts at 0. The cameras are not given back here but in hand_over,
      // which sees behind_ended on a world-side frame.
      f.world_pad = 0;
      f.behind_ended = 1;
    }
    if (f.owner == 1 && coop_sdata_read(m, SDATA_WORDS_UP) != 0) t.pad = t.p2;
    return true;
  }
  if (f.world_pad != 0) {
    f.world_pad_mask &= t.p2.buttons;
    t.pad = t.p2;
    t.pad.buttons &= static_cast<uint16_t>(~(f.world_pad_mask | BUTTON_START));
    t.pad.error = 0;
  } else if (f.owner == 0) {
    t.pad.buttons |= f.tome_held;
    f.tome_held = 0;
  }
  // The open Tome counts as a menu for the later steps, so the frame goes to hand_over and not to
  // frame_end, which would take the owner away.
  t.menu = true;
  return false;
}

// Step 6's restore counter: player 1's noted bytes held while it runs, the
// lent cameras given back at its end.
void cutscene_restore(Frame& t) {
  Machine* m = t.m;
  FrameState& f = frame_state;
  if (f.restore_counter == 0) return;
  // The noted bytes belong to one block, so they go back only while the control word still points
  // at it.
  if (coop_sdata_read(m, SDATA_CONTROL) == f.p1_block_pointer) frame_p1_block_put_back(m);
  // With the counter at 3 the bytes are held for three calls, and the cameras follow in the third,
  // after the last put-back.
  if (--f.restore_counter == 0) {
    frame_cutscene_cameras_put_back(m);
    coop_script_entry_clear(m);
  }
}

// Step 10: whether player 2's close-up is wanted; the owner follows an
// input mode of their own.
bool closeup_wanted(Frame& t) {
  Machine* m = t.m;
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  bool d = false;
  if (!t.menu && !t.cutscene && !t.world_side) {
    uint32_t busy = t.busy;
    // Bit 4 does not count while the stayer's presses are allowed: a busy word of 4 becomes 0, not
    // busy, while 6 becomes 2 and still is.
    if (coop_stayer_presses_allow(m, 1)) busy &= ~4u;
    const bool game_busy = busy != 0 && !coop_p1_closeup_holds(m);
    // Once player 2 is the owner, the busy bits alone keep the close-up theirs; with no owner it
    // also takes the assist flag. With player 1 as owner this rule gives them nothing.
    if (f.owner == 1) {
      d = game_busy;
    } else if (f.owner == -1) {
      d = s.assist != 0 && game_busy;
    }
  }
  // This check stands outside the one above, so a matching input mode makes player 2 the owner
  // even during a menu or a cutscene.
  if (s.closeup_input_mode != -1) {
    if (coop_read8(m, GUEST_INPUT_MODE) == static_cast<uint8_t>(s.closeup_input_mode) && s.p2_object != 0) {
      set_owner(t, 1);
      d = true;
    } else {
      log_topic("coop", "player 2's input mode %d is over: the pad is theirs no more (frame %" PRIu64 ")",
                s.closeup_input_mode, t.frame);
      s.closeup_input_mode = -1;
    }
  }
  if (d != (f.closeup_wanted != 0) && trace_on()) {
    log_topic("trace", "close-up for player 2: assist %u busy %u player 1's look %d frame %" PRIu64, s.assist,
              t.busy, coop_p1_in_look(m) ? 1 : 0, t.frame);
  }
  // Stored before the linger is added, so the trace above reports when the close-up itself ends
  // and not its tail.
  f.closeup_wanted = d ? 1 : 0;
  // A hand-over to player 2 lingers after the close-up ends.
  if (d) {
    // Refilled on each wanted frame, so 20 more calls answer true after the last one and a short
    // gap between two close-ups does not send the pad back and forth. On the first frame the owner
    // is usually still -1, since hand_over sets it later in the call.
    f.linger = f.owner == 1 ? LINGER : 0;
  } else if (f.owner == 1 && f.linger > 0) {
    --f.linger;
    d = true;
  }
  return d;
}

// Step 11: the lent cameras come back when nothing holds them.
void cameras_return(Frame& t, bool d) {
  Machine* m = t.m;
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  if (t.menu || t.cutscene || d || f.owner != -1 || s.lent == 0 || p2_script_run.running != 0) return;
  // Busy bits that come from player 1's held scene, with no close-up of theirs, do not stop the
  // cameras from coming back.
  const bool busy_clear = t.busy == 0 || (coop_p1_scene_held(m) && !coop_p1_closeup_holds(m));
  if (!busy_clear || turn_state.doors[0].noted != 0 || turn_state.doors[1].noted != 0 ||
      s.p2_words_hold != 0 || f.world_pad != 0 || f.restore_counter != 0 || s.tome_world_behind != 0 ||
      s.tome_copy_up != 0 || coop_sdata_read(m, SDATA_WORDS_UP) != 0)
    return;
  if (coop_log()) {
    log_topic("coop", "the cameras come back: nothing of player 2's is up (assist %u, frame %" PRIu64 ")",
              s.assist, t.frame);
  }
  coop_services.cameras_lend(m, 0);
  // Left set, the flag would let closeup_wanted give the next busy moment to player 2, though
  // nothing of theirs is up.
  s.assist = 0;
}

// Step 14: player 2's new Start, kept for the frame's end when it may open
// the Tome.
void p2_start(Frame& t) {
  Machine* m = t.m;
  CoopState& s = coop_state;
  if (!t.p2_start) return;
  if (coop_stay_mode_on() && coop_p1_in_look(m) && coop_stayer_presses_allow(m, 1) && tome_copy_mode() != 2) {
    log_topic("stayer", "PLAYER 2'S START REFUSED: no Tome copy (KV_COOP_TOME_COPY != 2) (frame %" PRIu64 ")",
              t.frame);
  } else if (s.room_change != 0) {
    log_topic("coop", "player 2's Start in player 1's room change: no Tome (frame %" PRIu64 ")", t.frame);
  } else {
    // Only a note: when hand_over ends this call, it waits until frame_end gets as far as using
    // it.
    frame_state.p2_start_taken = 1;
  }
}

// Step 15: a close-up, a menu or a cutscene holds the game.
void hand_over(Frame& t, bool d) {
  Machine* m = t.m;
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  const int32_t layout = coop_split_layout();
  // Player 2 loses the screen at once, without the linger. The equipment, the owner, the screen
  // flag and the menu half change together, and the return keeps the choice of an owner below from
  // running in the same call.
  if (t.cutscene && f.owner == 1) {
    log_topic("coop", "a cutscene: the screen and the pad are player 1's again");
    coop_script_word_restore(m);
    s.p2_b_held_over = 1;
    s.p2_buttons_noted = t.p2.buttons;
    frame_cutscene_note(m);
    coop_ram_snapshot(m);
    coop_swap_to_p2_equipment(m, false);
    set_owner(t, -1);
    s.screen = 0;
    coop_screen_prompt_fix(m);
    menu_half_release();
    return;
  }
  if (f.owner == -1) {
    // The assist flag goes before an open menu: with both, player 2 becomes the owner unless a
    // close-up of player 1's holds. A cutscene alone gives nobody the screen.
    const int32_t owner = s.assist != 0 && !coop_p1_closeup_holds(m) ? 1 : t.menu || t.world_side ? 0 : -1;
    if (owner != -1) {
      set_owner(t, owner);
      log_topic("coop", "%s has the %s", owner == 1 ? "player 2" : "player 1", d ? "close-up" : "screen");
    }
  }
  // A menu that player 2 owns without a close-up leaves this at 0, so their Start is not stripped
  // below and still reaches the menu.
  s.screen = (d && f.owner == 1) || (f.world_pad != 0 && f.owner == 0) ? 1 : 0;
  coop_screen_prompt_fix(m);
  if (f.behind_ended != 0) {
    f.behind_ended = 0;
    s.p2_closeup_behind_tome = 0;
    log_topic("coop", "player 2's close-up over behind player 1's Tome: their cameras are theirs again");
    coop_services.cameras_lend(m, 0);
  }
  // The owner does not change: player 1's Tome is only asked for as a copy, and player 2 keeps the
  // close-up.
  if (s.screen != 0 && tome_copy_mode() == 2 && t.p1_start) {
    log_topic("coop", "player 1 opens their Tome in player 2's close-up");
    s.tome_copy_is_p1s = 1;
    s.tome_opening_pending = 1;
  }
  if (s.screen != 0 && t.p1_b && coop_p1_prompt_kind2()) {
    f.p1_b_waits = 1;
    if (coop_log())
      log_topic("coop", "player 1's B on their prompt in player 2's close-up: waits for it to end");
  }
  if (f.owner == 1) {
    // Narrowed each frame by what is still held. A and B held at the hand-over give 0x0300;
    // letting go of B leaves 0x0100, so a new B gets through while A stays blocked.
    f.held_mask &= t.p2.buttons;
    PadState pad = t.p2;
    pad.buttons &= static_cast<uint16_t>(~f.held_mask);
    if (s.screen != 0) pad.buttons &= static_cast<uint16_t>(~BUTTON_START);
    // The analog values go with the buttons, or a blocked press would still show in them.
    if ((f.held_mask & BUTTON_A) != 0) pad.analog_a = 0;
    if ((f.held_mask & BUTTON_B) != 0) pad.analog_b = 0;
    pad.error = 0;
    if (trace_on() && pad.buttons != f.screen_pad_traced) {
      log_topic("trace", "player 2's screen pad 0x%04X held 0x%04X screen %d busy %d frame %" PRIu64,
                pad.buttons, f.held_mask, s.screen, static_cast<int32_t>(t.busy), t.frame);
    }
    f.screen_pad_traced = pad.buttons;
    t.pad = pad;
  }
  // While a copy of player 1's Tome is up, the menu half is left as it is, since the owner here
  // may be player 2.
  if (!(s.tome_copy_up != 0 && s.tome_copy_is_p1s != 0)) {
    coop_set_split_menu_half(static_cast<uint32_t>(t.cutscene ? -1 : f.owner), layout);
  }
}

// Step 18: the frame's end in ordinary play.
void frame_end(Frame& t) {
  Machine* m = t.m;
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  // Counts 3, 2, 1: the release, then two pressed frames. Player 1 may still be holding B, and
  // without the release the game would see no new press. It stands before the returns below, so a
  // pending Tome does not cut the sequence short.
  if (f.kept_b_countdown > 0) {
    // Released, then pressed for two frames: the game sees a new press.
    if (f.kept_b_countdown == 3) {
      t.pad.buttons &= static_cast<uint16_t>(~BUTTON_B);
      t.pad.analog_b = 0;
    } else {
      t.pad.buttons |= BUTTON_B;
      t.pad.analog_b = 255;
    }
    t.pad.error = 0;
    --f.kept_b_countdown;
  }
  if (s.tome_opening_pending != 0) return;
  // The return matters as much as the Start: going on would reach the block below, which takes the
  // owner from player 2 before the Tome is up.
  if (f.start_countdown > 0) {
    --f.start_countdown;
    t.pad.buttons |= BUTTON_START;
    t.pad.error = 0;
    return;
  }
  // The same wait for a quick spell, without a button: nothing is pressed, the owner is just left
  // alone.
  if (f.quick_spell_countdown > 0) {
    --f.quick_spell_countdown;
    return;
  }
  if (f.owner != -1) {
    if (f.owner == 1) {
      // Noted before the owner changes, so there is a record of what player 2 was still holding
      // when the pad went back.
      s.p2_b_held_over = 1;
      s.p2_buttons_noted = t.p2.buttons;
    }
    s.screen = 0;
    coop_screen_prompt_fix(m);
    log_topic("coop", "play goes on: the pad is player 1's again");
    coop_p2_stance_reset(m);
    coop_services.cameras_lend(m, 0);
    if (f.p1_b_waits != 0) {
      f.p1_b_waits = 0;
      const int32_t prompt = static_cast<int32_t>(coop_read32(m, GUEST_P1_PROMPT));
      if (prompt >= 0 && coop_read32(m, GUEST_P1_PROMPT_KIND) == 2) {
        // The countdown's own block has already run in this call, so the release comes in the next
        // one. If the prompt is not on show yet, the press is noted in p1_kept instead.
        f.kept_b_countdown = 3;
        if (coop_log())
          log_topic("coop", "player 1's B from player 2's close-up: pressed on their prompt %d", prompt);
      } else {
        int32_t id = 0;
        int32_t script = 0;
        if (coop_p1_first_prompt(m, &id, &script)) {
          coop_kept_press_note(f.p1_kept, 1, id, script,
                               "player 2's close-up is over, its prompt not on show yet");
          f.p1_kept_watch = {};
        }
      }
    }
    coop_ram_snapshot(m);
    coop_swap_to_p2_equipment(m, false);
    set_owner(t, -1);
    menu_half_release();
  }
  if (f.p2_start_taken == 0) return;
  // Cleared before the decision, so a refused Start is not tried again on the next frame.
  f.p2_start_taken = 0;
  if (tome_copy_mode() == 2) {
    if (s.p2_words_flags[0] != 0 || s.p2_own_closeup != 0 || s.p2_own_find != 0) {
      log_topic("coop",
                "player 2's Start refused: their own words, close-up or find is up (frame %" PRIu64 ")",
                t.frame);
    } else if (coop_split_hold_active(m)) {
      log_topic(
          "stayer",
          "player 2's Start refused: their own door's fade is on, as the game refuses the player's (frame "
          "%" PRIu64 ")",
          t.frame);
    } else {
      s.tome_opening_pending = 1;
      s.tome_copy_is_p1s = 0;
    }
    return;
  }
  // Without a copy the Tome takes the whole screen, so player 2 becomes the owner and the game is
  // sent Start on the pad it reads, from the next call on. If they still hold their own Start,
  // set_owner masks it and it does not act on the Tome.
  set_owner(t, 1);
  f.start_countdown = COUNTDOWN;
  coop_swap_to_p2_equipment(m, true);
  log_topic("coop", "player 2 opens the Tome");
  coop_ram_snapshot(m);
}

}  // namespace

void coop_frame_trace(Machine* m, bool menu_open, bool cutscene, PadState* states) {
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  if (s.installed == 0 || !coop_r13_valid(m)) return;
  PadState p2 = frame_p2_pad(m);
  // Filled in member order; the three false values stand in until the new presses are worked out
  // below.
  Frame t{m,
          frame_of(m),
          menu_open,
          cutscene,
          s.tome_world_behind != 0 && s.world_tick == 1,
          states[0],
          p2,
          false,
          false,
          false,
          coop_sdata_read(m, SDATA_BUSY)};
  // New means down now and up at the last call: 0x0000 then 0x1000 is a press, 0x1000 twice is
  // not.
  t.p2_start = (p2.buttons & BUTTON_START) != 0 && (f.p2_buttons_last & BUTTON_START) == 0;
  f.p2_buttons_last = p2.buttons;
  const uint16_t p1 = states[0].buttons;
  t.p1_start = (p1 & BUTTON_START) != 0 && (f.p1_buttons_last & BUTTON_START) == 0;
  t.p1_b = (p1 & BUTTON_B) != 0 && (f.p1_buttons_last & BUTTON_B) == 0 && s.assist_press == 0 &&
           f.kept_b_countdown == 0;
  // Kept before any step edits the pad, so the Start and B that frame_end adds are not remembered
  // as player 1's own.
  f.p1_buttons_last = p1;
  // 1. A load: the old game's owner and counters are gone.
  if (s.just_loaded != 0) {
    s.just_loaded = 0;
    // Written without set_owner; tome_owner catches up right after the traces.
    f.owner = -1;
    f.start_countdown = f.quick_spell_countdown = 0;
    f.world_pad = 0;
    f.world_pad_idle = 0;
  }
  traces(t);
  s.tome_owner = f.owner;
  // A Tome-side frame stops here, so the screen flag and the countdowns keep their values until
  // the world's side runs.
  if (tome_shared(t)) return;
  // 5. The screen flag is decided again below.
  s.screen = 0;
  if (!t.cutscene && f.held_script >= 0 && ++f.held_script_frames > HELD_SCRIPT_FRAMES) f.held_script = -1;
  // 6. After a cutscene.
  if (!t.menu && !t.cutscene && !t.world_side && f.cutscene_over != 0 && s.mod_coop == 1 && s.p2_object != 0)
    coop_cutscene_over(m);
  cutscene_restore(t);
  // 7. Nothing of player 2's without co-op or player 2.
  if (s.mod_coop != 1 || s.p2_object == 0) {
    s.p2_quick_spell_tome = 0;
    f.quick_spell_countdown = 0;
    f.start_countdown = 0;
    // Runs on each such frame, so player 2's equipment is not left as the current one once they
    // are gone.
    coop_swap_to_p2_equipment(m, false);
    if (f.owner != -1) menu_half_release();
    set_owner(t, -1);
    return;
  }
  // 8. Player 2's quick spell asked for the Tome.
  if (s.p2_quick_spell_tome != 0) {
    // Cleared even when somebody already owns the screen: the request is then dropped, not kept
    // for later.
    s.p2_quick_spell_tome = 0;
    if (f.owner == -1) {
      set_owner(t, 1);
      f.quick_spell_countdown = COUNTDOWN;
      coop_swap_to_p2_equipment(m, true);
      log_topic("coop", "player 2's quick spell opens the Tome");
    }
  }
  // 9. Close-ups waiting for the game's busy bits.
  if (f.owner == -1 && s.closeup_wait > 0) {
    // If the game gets busy before the wait runs out, the close-up counts as player 2's. The flag
    // is set ahead of closeup_wanted, so it takes effect in this same call.
    if (t.busy != 0) {
      s.closeup_wait = 0;
      s.assist = 1;
      coop_services.cameras_lend(m, 1);
    } else {
      --s.closeup_wait;
    }
  }
  if (f.owner == -1 && s.cast_wait > 0) {
    if (t.busy != 0) {
      s.cast_wait = 0;
      s.cast_closeup = 1;
      // Marks that the wait set cast_closeup, so the check below clears only a flag raised here
      // and not one set elsewhere.
      f.cast_from_wait = 1;
    } else {
      --s.cast_wait;
    }
  }
  if (f.cast_from_wait != 0 && t.busy == 0) {
    f.cast_from_wait = 0;
    s.cast_closeup = 0;
  }
  // Must come before steps 11 and 15, which use its answer and the owner it may have set.
  const bool d = closeup_wanted(t);
  cameras_return(t, d);
  // 12. Player 2's pad.
  if (s.mod_coop == 1 && coop_read32(m, GUEST_GAME_MODE_WORD) == 16 && !t.menu)
    t.p2.buttons &= static_cast<uint16_t>(~BUTTON_START);
  if (f.owner == 1 && s.tome_world_behind != 0) {
    // Buttons saved up in share_held are added once and then emptied, so they do not repeat on
    // later frames.
    t.p2.buttons |= s.share_held;
    s.share_held = 0;
  }
  // 13. Player 1's Tome closed in player 2's close-up: it stays theirs.
  if (f.tome_closed_in_closeup != 0) {
    f.tome_closed_in_closeup = 0;
    log_topic("coop", "player 1's Tome closed in player 2's close-up: it stays player 2's");
    set_owner(t, 1);
  }
  p2_start(t);
  if (d || t.menu || t.cutscene) {
    hand_over(t, d);
    return;
  }
  // 16. Ordinary play.
  if (f.owner == -1) frame_p1_block_note(m);
  if (s.hand_over_count != 0) {
    if (t.p1_start) {
      s.hand_over_count = 0;
      if (coop_log()) log_topic("coop", "player 1's Start: what opens next is theirs");
    } else if (++s.hand_over_count > ASSIST_WINDOW) {
      s.hand_over_count = 0;
    }
  }
  frame_p1_kept_b(m, t.pad, t.p1_b, t.p1_start);
  frame_end(t);
}

void coop_frame_trace_reset() {
  // -1 stands for not read yet, so the next use looks the switches up again.
  coop_log_switch = -1;
  trace_switch = -1;
}
