// The routing's helpers (frame_trace.h) and its steps that stand apart
// (frame_trace_steps.h): the prompt element in player 2's screen, player
// 2's stance, player 1's prompts, the memory snapshots, the split hold, the
// cutscene's script entry and restore, and player 1's kept B presses.
#include <cinttypes>
#include <cstring>

#include "coop/coop_accessors.h"
#include "coop/coop_guest.h"
#include "coop/coop_install.h"
#include "coop/coop_services.h"
#include "coop/coop_state.h"
#include "coop/coop_stay.h"
#include "coop/frame/frame_stand_ins.h"
#include "coop/frame/frame_state.h"
#include "coop/frame/frame_trace.h"
#include "coop/frame/frame_trace_steps.h"
#include "coop/frame/frame_triggers.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_checks.h"
#include "coop/turn/turn_controller.h"
#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/pad/pad_hooks.h"
#include "sdk/pad/read/pad_player2.h"

namespace {

int coop_log_switch = -1;
int trace_switch = -1;
// A flag of its own, because a null snap_dir is also a valid answer: the variable was read and
// isn't set.
int8_t snap_dir_read = 0;
const char* snap_dir = nullptr;

constexpr uint32_t SCRIPT_ENTRIES = 0x805CAA40;
constexpr uint32_t SCRIPT_ENTRY_COUNT = 10;
constexpr uint32_t HELD_COPIES = 11;
// 24 MB, the most a snapshot writes even when the machine has more RAM.
constexpr uint32_t SNAPSHOT_BYTES = 0x1800000;
constexpr uint32_t SNAPSHOTS_MOST = 8;
constexpr uint32_t GUEST_SPLIT_HOLD = 0x801E7C98;
constexpr uint32_t PROMPT_RECORD = 28;
constexpr uint32_t P1_PROMPTS = 6;
constexpr int16_t SCREEN_PROMPT_X = 3976;

bool coop_log() { return coop_switch_set("KV_COOP_LOG", &coop_log_switch); }
bool trace_on() { return coop_switch_set("KV_COOP_TRACE", &trace_switch); }
uint64_t frame_of(Machine* m) { return coop_frame(m); }
int32_t i32(uint32_t v) { return static_cast<int32_t>(v); }

// Player 1's camera set and prompt list as they stand right after a cutscene's loan ends.
// coop_cutscene_over fills it and frame_cutscene_cameras_put_back uses it once; `noted` tells
// whether it holds anything.
struct CutsceneCameras {
  bool noted;
  CameraSetRecord set;
  uint8_t prompts[PROMPT_LIST_SIZE];
};
CutsceneCameras cutscene_cameras{};

// Player 1's prompt list: the lent copy while the cameras are lent.
const uint8_t* p1_prompt_list(Machine* m) {
  if (coop_state.lent != 0) return coop_state.p1_prompt_list_lent;
  return coop_pointer_ok(m, PROMPT_LIST, PROMPT_LIST_SIZE) ? coop_host(m, PROMPT_LIST) : nullptr;
}

bool door_prompt(int32_t prompt) { return (prompt >= 1 && prompt <= 4) || prompt == 10; }

// In stay mode, player 1's new B or Start goes in through player 2's door
// while the stayer's presses are let through toward player 1.
void through_p2_door(Machine* m, PadState& pad, bool new_b, bool new_start) {
  CoopState& s = coop_state;
  // With fewer than two room slots in use, or while the stayer's presses aren't let through, the
  // pad is left untouched and the game sees the press as usual.
  if (!coop_stay_mode_on() || coop_room_slots() != 2 || !coop_stayer_presses_allow(m, 0)) return;
  if (coop_p1_in_look(m) || coop_p1_scene_held(m)) return;
  const uint64_t frame = frame_of(m);
  // The B counts only with no words up, nothing lent and a prompt of kind 2 really on player 1's
  // screen; a negative prompt means none.
  if (new_b && coop_sdata_read(m, SDATA_WORDS_UP) == 0 && s.p2_words_hold == 0 && s.lent == 0 &&
      i32(coop_read32(m, GUEST_P1_PROMPT)) >= 0 && coop_read32(m, GUEST_P1_PROMPT_KIND) == 2) {
    const int32_t prompt = i32(coop_read32(m, GUEST_P1_PROMPT));
    const int32_t script = i32(coop_read32(m, GUEST_P1_PROMPT_SCRIPT));
    if (door_prompt(prompt)) {
      // The press is taken out of the pad, both the button and its analog value, and marked to be
      // swallowed. It is kept instead, to go in later through frame_p1_kept_b.
      s.swallow_p1 |= BUTTON_B;
      pad.buttons &= static_cast<uint16_t>(~BUTTON_B);
      pad.analog_b = 0;
      coop_kept_press_note(frame_state.p1_kept, 1, prompt, script, "player 2's door is on its way");
      // The watch restarts from zero, so showings counted for an earlier press don't help this one
      // along.
      frame_state.p1_kept_watch = {};
      DoorPressSlot& d = turn_state.doors[0];
      d.note_set = 1;
      // The stamp is the count of room requests at the time of the press; a later difference shows
      // that a room has been asked for since.
      d.note_stamp = s.room_request_count;
      d.note_prompt = prompt;
    } else if (coop_log_once(31, 0)) {
      log_topic("stayer",
                "player 1's B on prompt %d (script %d) goes in through player 2's door (frame %" PRIu64 ")",
                prompt, script, frame);
    }
  }
  if (!new_start) return;
  // Player 1's Start can open only a copy of the Tome here, which takes copy mode 2. On this and
  // the next refusal the button stays in the pad.
  if (tome_copy_mode() != 2) {
    log_topic("stayer", "PLAYER 1'S START REFUSED: no Tome copy (KV_COOP_TOME_COPY != 2) (frame %" PRIu64 ")",
              frame);
    return;
  }
  // Whatever player 2 has up on their side blocks the copy, as does a copy that is already open or
  // pending.
  const bool p2_up = s.p2_words_flags[0] != 0 || s.p2_own_closeup != 0 || s.p2_own_find != 0 ||
                     s.p2_words_hold != 0 || s.screen != 0;
  if (s.tome_opening_pending != 0 || s.tome_copy_up != 0 || p2_up || s.kept_tome_items != 0) {
    if (coop_log()) {
      log_topic("stayer",
                "player 1's Start in player 2's door: their look, words, find, scene, a copy or its kept "
                "item is up "
                "(frame %" PRIu64 ")",
                frame);
    }
    return;
  }
  // Taken from the pad so that the game doesn't act on the same Start. The two flags set next ask
  // for the opening and mark the copy as player 1's; nothing is opened in this call.
  s.swallow_p1 |= BUTTON_START;
  pad.buttons &= static_cast<uint16_t>(~BUTTON_START);
  s.tome_copy_is_p1s = 1;
  s.tome_opening_pending = 1;
  if (coop_enemy_log_on()) {
    log_topic("stayer", "player 1's Start: their Tome in a copy, through player 2's door (frame %" PRIu64 ")",
              frame);
  }
}

}  // namespace

PadState frame_p2_pad(Machine* m) {
  (void)m;
  PadState pad{};
  pad_read_player2(&pad);
  return pad;
}

// Records what coop_cutscene_over compares and restores later. Player 1's block pointer has to be
// noted by frame_p1_block_note beforehand, or the floor stays 0.
void frame_cutscene_note(Machine* m) {
  FrameState& f = frame_state;
  const CoopState& s = coop_state;
  f.cutscene_over = 1;
  f.cutscene_lent = s.lent;
  f.entry_cleared = 0;
  // -1 stands for no script running, and coop_script_entry_clear then does nothing.
  f.held_script = p2_script_run.running != 0 ? static_cast<int32_t>(p2_script_run.script) : -1;
  f.held_script_frames = 0;
  f.p1_floor = 0;
  uint32_t zone = 0;
  // The floor is word 180 of the zone the game finds for the block, so 184 bytes of the zone must
  // be readable.
  if (f.p1_block_pointer != 0 && coop_call(m, GUEST_ZONE_LOOKUP, {f.p1_block_pointer}, &zone) &&
      coop_pointer_ok(m, zone, 184))
    f.p1_floor = coop_read32(m, zone + 180);
}

void frame_p1_block_note(Machine* m) {
  FrameState& f = frame_state;
  const uint32_t pointer = coop_sdata_read(m, SDATA_CONTROL);
  // An unreadable pointer leaves the earlier copy and its pointer as they were.
  if (!coop_pointer_ok(m, pointer, sizeof f.p1_block)) return;
  std::memcpy(f.p1_block, coop_host(m, pointer), sizeof f.p1_block);
  f.p1_block_pointer = pointer;
}

void frame_p1_block_put_back(Machine* m) {
  const FrameState& f = frame_state;
  // Writes to the block noted back then, not to whichever block is in control now; a caller that
  // cares has to compare the two first.
  if (!coop_pointer_ok(m, f.p1_block_pointer, sizeof f.p1_block)) return;
  uint8_t* block = coop_host(m, f.p1_block_pointer);
  // Bytes 12 to 43 are not the place: the game keeps its own.
  std::memcpy(block, f.p1_block, 12);
  std::memcpy(block + 44, f.p1_block + 44, sizeof f.p1_block - 44);
}

void frame_cutscene_cameras_put_back(Machine* m) {
  if (!cutscene_cameras.noted) return;
  // Cleared before the work, so the cameras and prompts go back once however often this is called.
  cutscene_cameras.noted = false;
  coop_camera_set_copy(m, &cutscene_cameras.set, false);
  if (coop_pointer_ok(m, PROMPT_LIST, PROMPT_LIST_SIZE))
    std::memcpy(coop_host(m, PROMPT_LIST), cutscene_cameras.prompts, PROMPT_LIST_SIZE);
}

void coop_cutscene_over(Machine* m) {
  FrameState& f = frame_state;
  f.cutscene_over = 0;
  // Player 2's stance is settled first, before player 1's block is touched.
  coop_p2_stance_reset(m);
  const uint32_t pointer = coop_sdata_read(m, SDATA_CONTROL);
  uint32_t zone = 0;
  // Player 1 is moved back only if the same block is in control and its zone still has the floor
  // noted at the start. Otherwise the old position could belong to a different place, and the
  // block is left as it is.
  if (f.p1_block_pointer != 0 && pointer == f.p1_block_pointer &&
      coop_call(m, GUEST_ZONE_LOOKUP, {pointer}, &zone) && coop_pointer_ok(m, zone, 184) &&
      coop_read32(m, zone + 180) == f.p1_floor)
    frame_p1_block_put_back(m);
  f.restore_counter = 30;
  if (f.cutscene_lent != 0) {
    // The loan ends before the copies are made, so they take the camera set and prompts the game
    // holds afterwards, not the lent ones.
    coop_services.cameras_lend(m, 0);
    coop_camera_set_copy(m, &cutscene_cameras.set, true);
    if (coop_pointer_ok(m, PROMPT_LIST, PROMPT_LIST_SIZE))
      std::memcpy(cutscene_cameras.prompts, coop_host(m, PROMPT_LIST), PROMPT_LIST_SIZE);
    cutscene_cameras.noted = true;
  }
  coop_script_entry_clear(m);
  log_topic("coop", "the cutscene over: player 1 back where they were");
}

void coop_screen_prompt_fix(Machine* m) {
  FrameState& f = frame_state;
  const CoopState& s = coop_state;
  const uint32_t element = coop_sdata_read(m, SDATA_PROMPT_ELEMENT);
  if (s.screen != 0) {
    if (!coop_pointer_ok(m, element, 256)) return;
    // The x is saved only for a new element or when the fix starts. On later calls the element
    // already holds 3976, and saving that would lose the real position.
    if (f.prompt_fix_element != element || f.prompt_fix_on == 0) {
      f.prompt_fix_element = element;
      f.prompt_fix_x = static_cast<int16_t>(coop_read16(m, element + 8));
    }
    f.prompt_fix_on = 1;
    // Written again on every call while the screen is up, so a value the game sets in between
    // doesn't last.
    coop_write16(m, element + 8, static_cast<uint16_t>(SCREEN_PROMPT_X));
    return;
  }
  // The first call after the screen closes undoes the fix; later ones stop here.
  if (f.prompt_fix_on == 0) return;
  f.prompt_fix_on = 0;
  if (coop_pointer_ok(m, f.prompt_fix_element, 256))
    coop_write16(m, f.prompt_fix_element + 8, static_cast<uint16_t>(f.prompt_fix_x));
  const uint32_t channel = coop_sdata_read(m, SDATA_CHANNELS[0]);
  // Busy is released only from the value 2 and only when word 16 of the first channel is 0. Any
  // other busy value is left for its owner to clear.
  if (coop_sdata_read(m, SDATA_BUSY) == 2 && coop_pointer_ok(m, channel, 20) &&
      coop_read32(m, channel + 16) == 0)
    coop_sdata_write(m, SDATA_BUSY, 0);
}

void coop_p2_stance_reset(Machine* m) {
  const uint32_t p2 = coop_state.p2_object;
  // Only state 71 is changed, to state 1. The set is followed by a step so that the new state is
  // entered at once.
  if (p2 == 0 || coop_read32(m, p2 + 24) != 71) return;
  coop_call(m, GUEST_STATE_SET, {p2, 1});
  coop_call(m, GUEST_STATE_STEP, {p2, 1});
}

bool coop_p1_first_prompt(Machine* m, int32_t* id, int32_t* script) {
  const uint8_t* list = p1_prompt_list(m);
  if (list == nullptr) return false;
  // The first fitting record wins, in list order. When none fits, false is returned and the
  // caller's id and script are left unwritten.
  for (uint32_t i = 0; i < P1_PROMPTS; ++i) {
    const uint8_t* r = list + i * PROMPT_RECORD;
    const uint32_t word = be_load32(r + 12);
    const bool script_ok = (word != 0 && (r[12] & 0x80) == 0) || word == 0xFEFFFFFFu;
    if ((r[8] & 0x80) != 0 || be_load32(r + 4) != 0x02000000u || be_load32(r + 16) != 0 || !script_ok)
      continue;
    *id = i32(be_load32(r + 8));
    *script = i32(word);
    return true;
  }
  return false;
}

void coop_ram_snapshot(Machine* m) {
  FrameState& f = frame_state;
  if (snap_dir_read == 0) {
    snap_dir_read = 1;
    snap_dir = env_get("KV_COOP_SNAP_DIR");
  }
  if (snap_dir == nullptr || f.snaps_written_ram >= SNAPSHOTS_MOST) return;
  char name[16];
  // The number goes up before the path and the write are tried, so a failed attempt uses up one of
  // the eight names, snap0.ram to snap7.ram.
  std::snprintf(name, sizeof name, "snap%u.ram", f.snaps_written_ram++);
  char path[COOP_DUMP_PATH_MAX];
  if (!coop_dump_path(path, sizeof path, "KV_COOP_SNAP_DIR", snap_dir, name)) return;
  // A machine with less RAM is written whole; reading 24 MB there would run past its end.
  const uint32_t bytes = m->ram_size < SNAPSHOT_BYTES ? m->ram_size : SNAPSHOT_BYTES;
  if (coop_dump_write(path, m->ram, bytes, "memory")) log_topic("coop", "memory written to %s", path);
}

bool coop_split_hold_active(Machine* m) {
  const CoopState& s = coop_state;
  // These tests need no guest code and rule out most calls, so they come before the question to
  // the game below.
  if ((s.stay_bits & COOP_SPLIT_HOOKS_PLACED) == 0 || split_hold_mode() == 0 || stayer_presses_mode() == 0 ||
      !coop_stay_mode_on() || s.p2_object == 0 || coop_tome_copy_turn != 0)
    return false;
  const bool held =
      i32(coop_read32(m, STAY_CONDITION)) > 0 || (s.change_ticket_active != 0 && coop_room_slots() == 2);
  uint32_t answer = 0;
  // The game's routine is asked only when one of the two conditions holds. If the call can't be
  // made, the answer is no hold.
  return held && coop_call(m, GUEST_SPLIT_HOLD, {}, &answer) && answer != 0;
}

bool coop_p1_prompt_kind2() {
  const uint8_t* list = coop_state.p1_prompt_list_lent;
  // The six records and the seventh's word.
  for (uint32_t i = 0; i * PROMPT_RECORD + 12 <= PROMPT_LIST_SIZE; ++i) {
    // The loop's bound promises just the first 12 bytes of the last record, so the test may look
    // no further than that.
    const uint8_t* r = list + i * PROMPT_RECORD;
    if ((r[8] & 0x80) == 0 && be_load32(r + 4) == 2) return true;
  }
  return false;
}

void coop_script_entry_clear(Machine* m) {
  FrameState& f = frame_state;
  // Runs once a cutscene: frame_cutscene_note lowers entry_cleared again for the next one.
  if (f.entry_cleared != 0 || f.held_script < 0) return;
  for (uint32_t i = 0; i < SCRIPT_ENTRY_COUNT; ++i) {
    const uint32_t at = SCRIPT_ENTRIES + 8 * i;
    // Entries are 8 bytes, with the script id as a signed halfword at the front. The first match
    // is cleared and the search ends.
    if (!coop_pointer_ok(m, at, 8) || static_cast<int16_t>(coop_read16(m, at)) != f.held_script) continue;
    // Both words are copied to the first free pair before they are zeroed, so
    // coop_held_script_copy can still give them out. A pair of zeros is a free one.
    for (auto& copy : f.held_entries) {
      if (copy[0] != 0 || copy[1] != 0) continue;
      copy[0] = coop_read32(m, at);
      copy[1] = coop_read32(m, at + 4);
      break;
    }
    coop_write32(m, at, 0);
    coop_write32(m, at + 4, 0);
    f.entry_cleared = 1;
    return;
  }
}

// Gives a pair of words, both 0 when nothing is held there, or null for an index of 11 or more.
// The pointer leads into frame_state, so its contents change as entries are cleared.
const uint32_t* coop_held_script_copy(uint32_t index) {
  return index < HELD_COPIES ? frame_state.held_entries[index] : nullptr;
}

void frame_p1_kept_b(Machine* m, PadState& pad, bool new_b, bool new_start) {
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  const uint64_t frame = frame_of(m);
  const bool p2_holds = coop_scene_holds(m, true) || s.p2_play_hold != 0 || s.p2_own_closeup != 0 ||
                        s.lent != 0 || s.screen != 0;
  const int32_t shown = i32(coop_read32(m, GUEST_P1_PROMPT));
  // Nothing counts as shown to player 1 while the cameras are lent, whatever the prompt words say.
  const bool on_show = shown >= 0 && coop_read32(m, GUEST_P1_PROMPT_KIND) == 2 && s.lent == 0;
  KeptPress& k = f.p1_kept;
  // Player 2 is holding things up and player 1 has no prompt on screen: the B is kept for the
  // first usable prompt in player 1's list. Any other press goes to through_p2_door, which may
  // keep it as well.
  if (new_b && p2_holds && !on_show) {
    int32_t id = 0;
    int32_t script = 0;
    if (coop_p1_first_prompt(m, &id, &script)) {
      coop_kept_press_note(k, 1, id, script, "player 2's scene or hold is up");
      f.p1_kept_watch = {};
      if (trace_on()) {
        log_topic("trace",
                  "player 1's B in player 2's: shown %d/%d button %u, words 24048 0x%X 24044 0x%X 25696 0x%X "
                  "busy %u "
                  "scene %d hold %d lent %d frame %" PRIu64,
                  shown, i32(coop_read32(m, GUEST_P1_PROMPT_KIND)), BUTTON_B, coop_sdata_read(m, SDATA_FLAGS),
                  coop_sdata_read(m, -24044), coop_sdata_read(m, SDATA_HOLD_A),
                  coop_sdata_read(m, SDATA_BUSY), coop_scene_holds(m, true) ? 1 : 0, s.p2_play_hold, s.lent,
                  frame);
      }
    }
  } else {
    through_p2_door(m, pad, new_b, new_start);
  }
  if (k.kept != 0) {
    // Checked before the prompt, because after a room request the kept prompt may mean something
    // else.
    if (k.stamp != s.room_request_count) {
      coop_kept_press_drop(k, 1, "a room was asked for");
    } else if (on_show && shown == k.prompt) {
      k.off_prompt = 0;
      k.waited = 0;
      // The prompt has to be shown on ten calls in a row before the press goes in; nine and then
      // one without it starts the count over.
      if (++f.p1_kept_watch.shown >= 10) {
        log_topic("coop", "player 1's kept B goes in: prompt %d script %d (frame %" PRIu64 ")", k.prompt,
                  k.script, frame);
        k.kept = 0;
        // The press isn't put in the pad here: the countdown of 3 is left in frame_state for the
        // pad's handling, and the door slot is told of it.
        f.kept_b_countdown = 3;
        coop_door_press_take(m, 0, k);
      }
    } else if (on_show) {
      f.p1_kept_watch.shown = 0;
      // Another prompt is on show. Six such calls without the right one in between drop the press,
      // as player 1 has moved on.
      if (++k.off_prompt >= 6) coop_kept_press_drop(k, 1, "they're off that prompt");
    } else {
      f.p1_kept_watch.shown = 0;
      // With no prompt on show the wait is far longer, 180 calls, since a scene may still be
      // hiding it. The count starts over only when the right prompt appears.
      if (++k.waited >= 180) coop_kept_press_drop(k, 1, "the game doesn't show that prompt");
    }
  }
  // The stayer's door press again when the other's door set its script back.
  if (coop_stay_mode_on() && f.kept_b_countdown == 0 &&
      coop_door_press_due(m, 0, shown == turn_state.doors[0].prompt, coop_sdata_read(m, SDATA_BUSY) != 0))
    f.kept_b_countdown = 3;
}

void trace_steps_reset() {
  coop_log_switch = -1;
  trace_switch = -1;
  snap_dir_read = 0;
  snap_dir = nullptr;
  // A camera set noted earlier must not be written into a later run. The count of snapshots is in
  // frame_state and isn't reset here.
  cutscene_cameras.noted = false;
}
