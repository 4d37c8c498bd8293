// The per-frame co-op update (see frame_update.h): player 2 gone, made,
// found after a load, put aside and back; the character change with its
// reload through the game's save; player 2's use through player 1.
#include "coop/frame/frame_update.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>

#include "coop/character/body_fit.h"
#include "coop/character/character_forms.h"
#include "coop/character/move_sets.h"
#include "coop/character/player_bodies.h"
#include "coop/character/weapon_moves.h"
#include "coop/coop_accessors.h"
#include "coop/coop_continuations.h"
#include "coop/coop_front_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_install.h"
#include "coop/coop_quick_state.h"
#include "coop/coop_state.h"
#include "coop/fights/enemy_rooms.h"
#include "coop/frame/frame_stand_ins.h"
#include "coop/frame/frame_state.h"
#include "coop/frame/frame_triggers.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_controller.h"
#include "platform/clock.h"
#include "platform/log_line.h"
#include "sdk/pad/read/pad_player2.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "sdk/upper_hooks.h"

namespace {

// Keeps player 2 in step with the game once per frame, working on the shared coop_state. A player
// 2 who left the characters' list is dropped first, so that later steps do not follow a stale
// pointer; then a changed choice of characters may reload the game, and a missing player 2 is
// looked for in the loaded world before a new one is made. The steps for a present player 2 come
// last and so also cover one found or made in the same frame. Apart from mode logging, route jobs
// and that first drop, the update needs the game in play and player 1 listed.
int coop_log_switch = -1;
int mode_log_switch = -1;
int p2_kind_switch = -1;
int p2_stays_switch = -1;
int change_time_switch = -1;

constexpr uint32_t CHARACTER_TABLE_MARK = 1717;
constexpr uint32_t MODEL_ENTRY = 760;
constexpr uint32_t GUEST_SAVE_SCRATCH = 0x801703D8;
constexpr uint32_t GUEST_SAVE_SIZE = 0x80170190;
constexpr uint32_t GUEST_SAVE_WRITE = 0x800AE098;
constexpr uint32_t GUEST_RELOAD = 0x80022328;
constexpr uint32_t GUEST_PROMPT_CLEAR = 0x80117360;
constexpr uint32_t SAVE_MOST = 0x4000;
constexpr uint32_t LIST_STEPS = 1024;
constexpr uint32_t USE_PRESS_FIRST = 19;
constexpr uint32_t USE_PRESS_LAST = 24;
// Ends the count of a use through player 1, and also serves as the number of quiet frames a
// character change must outlast.
constexpr uint32_t USE_LAST = 59;

bool coop_log() { return coop_switch_set("KV_COOP_LOG", &coop_log_switch); }

uint64_t frame_of(Machine* m) { return coop_frame(m); }
int32_t i32(uint32_t v) { return static_cast<int32_t>(v); }

uint32_t block_of(Machine* m, uint32_t object) { return object != 0 ? coop_read32(m, object + 52) : 0; }

// The record at an object's actor offset with `n` bytes behind it, or 0.
uint32_t actor_record(Machine* m, uint32_t object, uint32_t n) {
  // Offset 0 means the place of the actor pointer is not known yet. A negative offset is
  // sign-extended by the cast, so the addition still lands below the object.
  const int16_t offset = coop_state.actor_pointer_offset;
  if (offset == 0 || object == 0) return 0;
  const uint32_t record = coop_read32(m, object + static_cast<uint32_t>(offset));
  return coop_pointer_ok(m, record, n) ? record : 0;
}

// Player 2's pad as this frame's pad read will see it (its script frames
// follow the pad read's frame, which the update runs ahead of).
PadState player2_pad(Machine* m) {
  pad_set_frame(frame_of(m));
  PadState pad{};
  pad_read_player2(&pad);
  return pad;
}

bool own_window_up() {
  const CoopState& s = coop_state;
  return s.p2_words_flags[0] != 0 || s.p2_own_closeup != 0 || s.p2_own_find != 0;
}

// Step 4: player 2 has left the characters' list.
void player2_gone(Machine* m) {
  CoopState& s = coop_state;
  // Runs out of play too, so an object that vanishes during a load is forgotten before play
  // returns.
  if (s.p2_object == 0 || coop_object_listed(m, s.p2_object)) return;
  log_topic("coop", "player 2 is gone (an area change?)");
  // Must come before the clearing below, which wipes the flags own_window_up looks at.
  if (own_window_up()) log_topic("coop", "player 2's own words, close-up or find closed with them");
  s.p2_words_flags[0] = s.p2_words_flags[1] = 0;
  s.p2_own_find = 0;
  s.p2_own_closeup = 0;
  coop_own_look_clear();
  s.p2_object = 0;
  // Gives coop_make_p2 a fresh set of tries for the next player 2.
  s.making_attempts = 0;
  s.p2_record_valid = 0;
  s.p2_out_of_the_way = 0;
}

// The form number a player's form record gives (0 none).
int32_t form_number(const CharacterForm* form) { return form != nullptr ? form->form : 0; }

// Why a character change cannot be looked at now; null when it can. `tome`
// is set when the Tome is what keeps it waiting.
const char* change_blocked(Machine* m, bool* tome) {
  const CoopState& s = coop_state;
  *tome = s.tome_world_behind != 0 || s.tome_copy_up != 0 || s.tome_opening_pending != 0;
  // Tested first because the caller remembers a change that the Tome held up. The later "the
  // Tome's turn" answer also blocks but leaves `tome` false.
  if (*tome) return "the Tome";
  // A negative chapter character would leave player 1 without a fallback model when none was
  // chosen.
  if (s.actor_pointer_offset == 0 || s.chapter_character < 0) return "unknown";
  if (coop_sdata_read(m, SDATA_GAME_MODE_B) != 2 || coop_sdata_read(m, SDATA_BUSY) != 0) return "busy";
  if (coop_save_must_wait() || char_file_load.pending != 0 || body_load_chain.state != 0) return "waits";
  if (coop_tome_copy_turn != 0 || s.tome_owner >= 0) return "the Tome's turn";
  return nullptr;
}

// Saves the game to its save scratch and reloads it where the players stand.
void reload_through_save(Machine* m, int32_t p1_wanted, int32_t m1, int32_t p2_asked, bool mismatch) {
  CoopState& s = coop_state;
  uint32_t scratch = 0;
  if (!coop_call(m, GUEST_SAVE_SCRATCH, {}, &scratch) || scratch == 0) {
    log_topic("player", "characters changed, but there is no save scratch to reload through");
    return;
  }
  uint32_t size = 0;
  coop_call(m, GUEST_SAVE_SIZE, {}, &size);
  const uint32_t kind = coop_sdata_read(m, SDATA_SAVE_KIND) == 3 ? 1 : 0;
  uint32_t written = 0;
  // The reload goes ahead only if the write reports 1 to 0x4000; with anything else the game runs
  // on unreloaded, and the characters stay as they are.
  if (!coop_call(m, GUEST_SAVE_WRITE, {scratch, size, kind}, &written) || written < 1 ||
      written > SAVE_MOST) {
    log_topic("player", "characters changed, but the save to reload through was not written (%u)", written);
    return;
  }
  coop_call(m, GUEST_RELOAD, {2});
  log_topic("player", "characters changed (player 1 %d, now %d; player 2 %d%s): reloading where they stand%s",
            p1_wanted, m1, p2_asked, mismatch ? ", not them" : "",
            s.change_waited != 0 ? " (it waited for the Tome to close)" : "");
  // Cleared after the log line above, which still reads it.
  s.change_waited = 0;
}

// Step 8: the chosen characters changed.
void character_change(Machine* m, uint32_t p1) {
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  bool tome = false;
  if (change_blocked(m, &tome) != nullptr) {
    // A block starts the count again, so the 60 frames needed below must be unbroken.
    s.signature_stable_frames = 0;
    if (tome) s.change_waited = 1;
    return;
  }
  frame_test_p1_character(m);
  // The comparison is first reached on the 60th call in a row without a block. The count then
  // stays above the limit, so later frames compare straight away until a reload attempt or a block
  // clears it.
  if (++s.signature_stable_frames <= USE_LAST) return;
  const int32_t m1 = coop_object_model(m, p1);
  if (m1 >= 0 && !is_player_character_model(m1)) {
    // One bit per low byte of the model number in four 64-bit words keeps the log to one line per
    // body: model 70 is bit 6 of word 1. Models 256 apart share a bit.
    const uint32_t bit = static_cast<uint32_t>(m1) & 255;
    if ((f.own_body_logged[bit >> 6] & (uint64_t{1} << (bit & 63))) == 0) {
      f.own_body_logged[bit >> 6] |= uint64_t{1} << (bit & 63);
      log_topic("player", "player 1 is in the game's own body for them (model %d): no reload for it", m1);
    }
    return;
  }
  const int32_t chosen = coop_p1_model();
  const int32_t p1_wanted = chosen >= 0 ? chosen : s.chapter_character;
  const int32_t p2_asked = coop_p2_model_asked();
  const bool on = s.mod_coop != 0;
  bool mismatch = false;
  // No model asked for player 2 (none chosen yet) is no mismatch.
  if (on && p2_asked >= 0 && s.p2_object != 0 && coop_object_listed(m, s.p2_object) &&
      coop_object_model(m, s.p2_object) != p2_asked)
    mismatch = true;
  // Counts even while player 2 does not exist yet, so a model that is asked for but not loaded can
  // cause the reload by itself.
  if (on && p2_asked >= 0 && !coop_model_loaded(m, p2_asked)) mismatch = true;
  const CharacterForm* p1_form = coop_character_model(0);
  const CharacterForm* p2_form = coop_character_model(1);
  // Form records are compared by address, and two nulls agree: no form wanted and none worn is no
  // mismatch.
  if (p1_form != coop_form_record_of_owner(m, p1)) mismatch = true;
  if (s.p2_object != 0 && p2_form != coop_form_record_of_owner(m, s.p2_object)) mismatch = true;
  // Packs the request into one word: player 2's model in the low 16 bits, player 1's in bits 16 to
  // 29, and the form marks on top. Models 3 and 5 for players 1 and 2 without forms give
  // 0x00030005; a form numbered 2 for player 1 makes it 0x88030005.
  uint32_t signature =
      (static_cast<uint32_t>(p2_asked) & 0xFFFF) | ((static_cast<uint32_t>(p1_wanted) & 0x3FFF) << 16);
  if (p1_form != nullptr) signature |= 0x80000000u;
  if (p2_form != nullptr) signature |= 0x40000000u;
  signature ^= static_cast<uint32_t>(form_number(p1_form)) << 26;
  signature ^= static_cast<uint32_t>(form_number(p2_form)) << 12;
  // A request already tried is not tried again. Without this, a reload that fails to bring the
  // wanted model would repeat for as long as the mismatch lasted.
  if ((m1 == p1_wanted && !mismatch) || signature == s.character_signature) return;
  // Stored before the reload, so a save that cannot be written also counts as tried until the
  // request changes.
  s.character_signature = signature;
  s.signature_stable_frames = 0;
  reload_through_save(m, p1_wanted, m1, p2_asked, mismatch);
}

// After a load player 2 may stand on a copy of a thing of player 1's: a
// node whose position block is its own, within a unit of player 2, copying
// the node whose block shares its word +60.
void note_p2_copy(Machine* m, uint32_t p1) {
  CoopState& s = coop_state;
  const uint32_t p2_block = block_of(m, s.p2_object);
  if (!coop_pointer_ok(m, p2_block, 12)) return;
  uint32_t node = coop_list_next(m, 0);
  // The step limit ends the walk even if the list loops back on itself.
  for (uint32_t steps = 0; node != 0 && steps < LIST_STEPS; ++steps, node = coop_list_next(m, node)) {
    if (node == p1 || node == s.p2_object) continue;
    const uint32_t block = block_of(m, node);
    if (!coop_pointer_ok(m, block, 64) || !coop_pointer_ok(m, node, 376) ||
        coop_read32(m, node + 372) != block)
      continue;
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
      const float d = coop_read_float(m, block + 4 * i) - coop_read_float(m, p2_block + 4 * i);
      d2 += d * d;
    }
    // Written as a negated test so that a distance that is not a number is skipped as well.
    if (!(d2 <= 1.0f)) continue;
    const uint32_t shared = coop_read32(m, node + 60);
    uint32_t thing = coop_list_next(m, 0);
    for (uint32_t n = 0; thing != 0 && n < LIST_STEPS; ++n, thing = coop_list_next(m, thing)) {
      const uint32_t thing_block = block_of(m, thing);
      if (thing == node || !coop_pointer_ok(m, thing_block, 64) || coop_read32(m, thing_block + 60) != shared)
        continue;
      const uint32_t id = coop_read32(m, thing + 16);
      // Takes the first entry whose copy_node is 0; when none is free, the copy is only logged.
      for (CoopCopyEntry& entry : s.copies) {
        if (entry.copy_node != 0) continue;
        entry = {id, node, coop_read32(m, node + 16)};
        s.copies_owner = s.p2_object;
        break;
      }
      log_topic("coop", "player 2's copy of %u in the save: node 0x%08X (id %u)", id, node,
                coop_read32(m, node + 16));
      return;
    }
  }
}

// Step 13: after a load, the node that wears player 2's model is player 2.
void find_player2(Machine* m, uint32_t p1) {
  CoopState& s = coop_state;
  const uint32_t record = actor_record(m, p1, 160);
  if (record == 0) return;
  // The low half of this word is the model number that coop_object_model reads at +154.
  const uint32_t w1 = coop_read32(m, record + 152);
  int32_t model = -1;
  if (s.mod_coop != 0) {
    const int32_t character = sdk_player_character(1);
    if (character >= 1 && character <= 12) model = coop_character_default_model(character);
  }
  // Keeps player 1's upper half and swaps in player 2's default model: 0x00010003 with model 5
  // becomes 0x00010005. With co-op off, or a character outside 1 to 12, player 1's own word is
  // looked for.
  const uint32_t wanted = model >= 0 ? (w1 & 0xFFFF0000u) | (static_cast<uint32_t>(model) & 0xFFFF) : w1;
  uint32_t found = 0;
  uint32_t node = coop_list_next(m, 0);
  for (uint32_t steps = 0; node != 0 && steps < LIST_STEPS; ++steps, node = coop_list_next(m, node)) {
    if (node == p1) continue;
    const uint32_t other = actor_record(m, node, 160);
    if (other == 0) continue;
    const uint32_t w = coop_read32(m, other + 152);
    // Player 1's word is accepted too, which finds a player 2 who was saved wearing the same
    // model.
    if (w == w1 || w == wanted) {
      found = node;
      break;
    }
  }
  if (found == 0) return;
  // Set before note_p2_copy, which takes player 2's block from here.
  s.p2_object = found;
  coop_describe_object(m, "player 1", p1);
  coop_describe_object(m, "player 2 (from the save)", found);
  // Must precede the move below: the copy is recognised by lying within a unit of where the save
  // put player 2.
  note_p2_copy(m, p1);
  // With the switch set, player 2 stays at the saved position and the room entry call is left out
  // as well.
  if (coop_switch_set("KV_COOP_P2_STAYS", &p2_stays_switch)) return;
  float place[3];
  const uint32_t block = block_of(m, found);
  // If no place is found the saved position stands, but the room is still entered.
  if (coop_place_beside(m, p1, found, nullptr, place) && coop_pointer_ok(m, block, 12)) {
    for (int i = 0; i < 3; ++i) coop_write_float(m, block + 4 * i, place[i]);
  }
  const uint32_t making = s.making_offset != 0 ? coop_sdata_read(m, s.making_offset) : 0;
  coop_call(m, GUEST_ENTER_ROOM, {found, making});
}

// Step 14.3 with own use off: player 2's B uses what they stand by, through
// player 1 standing where they stood.
void use_through_player1(Machine* m, uint32_t p1) {
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  const PadState pad = player2_pad(m);
  const bool b = (pad.buttons & BUTTON_B) != 0;
  // A B carried over from something else has to be released once before it can start a use.
  if (!b) s.p2_b_held_over = 0;
  const bool press = b && f.use_b_last == 0 && s.p2_b_held_over == 0;
  // Updated during a running use as well, so a B held from start to finish does not begin a second
  // one.
  f.use_b_last = b ? 1 : 0;
  const uint32_t block = block_of(m, p1);
  if (s.use_counter == 0) {
    s.assist_press = 0;
    if (!press || !coop_pointer_ok(m, block, 12) || coop_p2_in_other_slot_room(m)) return;
    if (!coop_swap_positions(m)) return;
    // Read after the swap, so this is the spot player 2 used; the end of the count measures from
    // it how far player 1 has moved.
    for (int i = 0; i < 3; ++i) s.use_position[i] = coop_read_float(m, block + 4 * i);
    s.use_counter = 1;
    log_topic("coop", "player 2 uses what they stand by (through player 1)");
    return;
  }
  // The press itself was raised by the previous call, when the count went from 18 to 19. It drops
  // when the count goes from 24 to 25, so B is down for six pad reads.
  if (s.use_counter == USE_PRESS_FIRST) {
    s.assist = 1;
    if (coop_log()) {
      log_topic("coop", "assist presses B: player 1 at %.0f %.0f, next to 0x%08X (who 0x%08X)",
                coop_read_float(m, block), coop_read_float(m, block + 4), s.p2_object,
                coop_sdata_read(m, SDATA_PLAYER_OBJECT));
    }
  }
  if (s.use_counter < USE_LAST) {
    ++s.use_counter;
    // The pad read ahead of the next update presses B while the count
    // reads 19 to 24.
    s.assist_press = s.use_counter >= USE_PRESS_FIRST && s.use_counter <= USE_PRESS_LAST ? 1 : 0;
    return;
  }
  s.assist_press = 0;
  // The count stays at its last value while a screen or player 2's words are up, so the choice to
  // trade back waits until they have closed.
  if (s.screen != 0 || s.p2_words_flags[0] != 0) return;
  s.use_counter = 0;
  const float dx = coop_read_float(m, block) - s.use_position[0];
  const float dy = coop_read_float(m, block + 4) - s.use_position[1];
  const float dz = coop_read_float(m, block + 8) - s.use_position[2];
  const float d2 = dx * dx + dy * dy + dz * dz;
  // Less than two units of movement means the press led nowhere: a shift of 1, 1, 1 gives 3 and
  // trades back, while 2 along one axis gives 4 and leaves player 1 where they are.
  if (d2 < 4.0f) {
    coop_swap_positions(m);
    coop_call(m, GUEST_PROMPT_CLEAR, {1});
    log_topic("coop", "nothing to use there: the players trade back");
  } else {
    log_topic("coop", "player 1 went on (%.0f units)", std::sqrt(d2));
  }
}

// Step 14 with player 2 present.
void player2_present(Machine* m, uint32_t p1) {
  CoopState& s = coop_state;
  coop_moves_theirs_again(m, s.p2_object, 1);
  coop_moves_theirs_again(m, p1, 0);
  coop_other_body_refresh(m, block_of(m, s.p2_object));
  // While the equipment is swapped, the weapon in hand may not be player 2's own, so their moves
  // are not checked against it.
  if (s.p2_equipment_swapped == 0) coop_weapon_moves_check(m, s.p2_object, 1);
  coop_form_own_size(m, s.p2_object);
  if (s.own_use == 0) use_through_player1(m, p1);
  // Comes after the use step, so it works with the positions as any trade in this frame left them.
  coop_p2_placement(m, p1);
  coop_prompt_elements(m);
  coop_subtitle_lines(m);
  coop_frame_logs(m, p1);
}

}  // namespace

void coop_frame_update(Machine* m, bool in_play) {
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  // Stands before the installed check, so mode changes are logged even when co-op is not
  // installed.
  if (coop_switch_set("KV_MODE_LOG", &mode_log_switch) && coop_r13_valid(m)) {
    const uint32_t asked = coop_sdata_read(m, SDATA_GAME_MODE_B);
    // Puts both modes into one number so that a change in either is noticed: mode 2 with 3 asked
    // gives 515. `mode_seen` gets the very first value logged, whatever mode_last held.
    const int32_t mode = i32((coop_sdata_read(m, SDATA_GAME_MODE) << 8) | (asked & 0xFF));
    if (mode != f.mode_last || f.mode_seen == 0) {
      f.mode_last = mode;
      f.mode_seen = 1;
      log_topic("mode", "%d (asked %u) at frame %" PRIu64, mode, asked, frame_of(m));
    }
  }
  if (s.installed == 0 || !coop_r13_valid(m)) return;
  // A route job of the other room does not outlive its frame.
  route_jobs_frame(m);
  if (in_play) frame_triggers_early(m);
  player2_gone(m);
  if (!in_play) return;
  const uint32_t p1 = coop_player_list_node(m);
  if (p1 == 0) return;
  // Comes before the first look at mod_coop, so the whole of this update agrees on whether co-op
  // is on.
  frame_test_coop_off(m);
  if ((s.mod_coop == 0 || s.p2_object == 0) && coop_tome_copy_turn == 0) {
    coop_subtitle_copy_free(m, "co-op is off");
    coop_subtitle_line_put_back(m, "co-op is off");
  }
  character_change(m, p1);
  coop_other_body_refresh(m, block_of(m, p1));
  frame_triggers_p1(m, p1);
  runes_frame(m);
  rune_model_orient(m);
  frame_test_rune_show(m);
  coop_weapon_moves_check(m, p1, 0);
  coop_form_own_size(m, p1);
  const uint32_t block = block_of(m, p1);
  if (coop_pointer_ok(m, block, 12)) {
    for (int i = 0; i < 3; ++i) s.arrival_position[i] = coop_read_float(m, block + 4 * i);
    s.arrival_frame = static_cast<uint32_t>(frame_of(m));
    s.arrival_mark_set = 1;
  }
  // Searched for even with co-op off, so that a player 2 who came with the save is known to the
  // put-aside step below.
  if (s.p2_object == 0 && !coop_switch_set("KV_COOP_P2_KIND", &p2_kind_switch)) find_player2(m, p1);
  if (s.mod_coop == 0) {
    coop_p2_put_aside(m, p1, true);
    return;
  }
  coop_p2_put_aside(m, p1, false);
  // Allows three tries, until player2_gone sets the count back. Waiting for the asked model to
  // load uses up none of them.
  if (s.p2_object == 0 && s.making_attempts <= 2) {
    const int32_t asked = coop_p2_model_asked();
    if (asked < 0 || coop_model_loaded(m, asked)) {
      ++s.making_attempts;
      coop_make_p2(m, p1);
    }
  }
  if (s.p2_object != 0) player2_present(m, p1);
}

bool coop_model_loaded(Machine* m, int32_t model) {
  if (!coop_r13_valid(m)) return false;
  if (is_player_character_model(model)) {
    // The model in this word counts as loaded without a look at the table.
    if (coop_pointer_ok(m, GUEST_CHARACTER_MODEL_WORD, 2) &&
        static_cast<int16_t>(coop_read16(m, GUEST_CHARACTER_MODEL_WORD)) == model)
      return true;
    const uint32_t table = coop_sdata_read(m, SDATA_CHARACTER_TABLE);
    if (!coop_pointer_ok(m, table, 8) || coop_read32(m, table + 4) != CHARACTER_TABLE_MARK) return false;
    if (model < 0 || static_cast<uint32_t>(model) >= coop_read32(m, table)) return false;
    // The table holds its count, the mark, then 8-byte entries: model 3 sits at +32, and a nonzero
    // first word there means loaded.
    const uint32_t entry = table + 8 + static_cast<uint32_t>(model) * 8;
    return coop_pointer_ok(m, entry, 4) && coop_read32(m, entry) != 0;
  }
  if (model < 0) return false;
  const uint32_t table = coop_sdata_read(m, SDATA_MODEL_TABLE);
  // Worked out in 64 bits so that a large model number cannot wrap round to a valid address. Model
  // 2 sits 1520 bytes in, and its word at +72 decides.
  const uint64_t entry = uint64_t{table} + uint64_t{static_cast<uint32_t>(model)} * MODEL_ENTRY;
  if (table == 0 || entry > 0xFFFFFFFFu || !coop_pointer_ok(m, static_cast<uint32_t>(entry), MODEL_ENTRY))
    return false;
  return coop_read32(m, static_cast<uint32_t>(entry) + 72) != 0;
}

int32_t coop_object_model(Machine* m, uint32_t object) {
  const uint32_t record = actor_record(m, object, 156);
  // The cast keeps the sign of the 16-bit number, so a negative result can also come from the
  // record itself and not just from a missing one.
  return record != 0 ? static_cast<int16_t>(coop_read16(m, record + 154)) : -1;
}

void coop_other_body_refresh(Machine* m, uint32_t block) {
  uint16_t old_set = 0;
  uint16_t new_set = 0;
  if (!coop_pointer_ok(m, block, 652) || !coop_form_fit_counts(m, block, &old_set, &new_set)) return;
  const uint32_t record = coop_read32(m, block + 648);
  if (!coop_pointer_ok(m, record, 170 * 4)) return;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < 170; ++i) {
    const uint32_t part = coop_read32(m, record + 4 * i);
    if (!coop_pointer_ok(m, part, 12)) continue;
    const uint32_t piece = coop_read32(m, part + 8);
    // Neighbouring parts may share one piece, which is then handled once.
    if (!coop_pointer_ok(m, piece, 38) || piece == previous) continue;
    previous = piece;
    // Pieces already carrying the new set no longer match, so calling this every frame changes
    // nothing more once the body is done.
    if (coop_read16(m, piece + 36) == old_set) coop_write16(m, piece + 36, new_set);
  }
}

uint64_t change_time_now_ns() {
  // An answer of 0 means no timing is taken, so it must not be used as a start time.
  if (!coop_switch_set("KV_CHANGE_TIME", &change_time_switch) || coop_tome_copy_turn != 0) return 0;
  return monotonic_ns();
}

void coop_frame_update_reset() {
  // -1 marks a switch as not read yet, so its next use looks it up again.
  coop_log_switch = -1;
  mode_log_switch = -1;
  p2_kind_switch = -1;
  p2_stays_switch = -1;
  change_time_switch = -1;
}
