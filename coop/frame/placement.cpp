// Player 2 kept beside player 1, their prompt elements and the subtitle
// lines' copies for the other half: the per-frame update's last steps (see
// frame_update.h).
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "coop/character/player_bodies.h"
#include "coop/coop_accessors.h"
#include "coop/coop_front_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_install.h"
#include "coop/coop_player.h"
#include "coop/coop_state.h"
#include "coop/coop_stay.h"
#include "coop/fights/enemy_targets.h"
#include "coop/frame/frame_stand_ins.h"
#include "coop/frame/frame_state.h"
#include "coop/frame/frame_update.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_controller.h"
#include "platform/env.h"
#include "platform/log_line.h"

namespace {

// Cached answers of the log switches. -1 is the state coop_placement_reset goes back to, so a test
// that changes the environment has to call it before the new value counts.
int coop_log_switch = -1;
int place_log_switch = -1;
// put_read becomes 1 on the first call even when the variable is absent or malformed. put_frame
// then stays -1, which turns test_put into a plain return.
int8_t put_read = 0;
int64_t put_frame = -1;
float put_at[3] = {};

constexpr uint32_t GUEST_ROOM_EVENT = 0x801F5620;
constexpr uint32_t SLOT_RECORDS = 0x8058AFCC;  // room slot 0's record pointer, slot 1's after it
constexpr uint32_t SLOT_ROOM_WORD = 33088;
// Both spans are added to the current coop frame number to give an end frame: an arrival at frame
// 1000 sets arrival_word_end to 4600.
constexpr uint32_t ARRIVAL_FRAMES = 3600;
constexpr uint32_t BACK_OFF_FRAMES = 600;
constexpr uint32_t PROMPT_RECORDS = 6;
constexpr uint32_t PROMPT_RECORD = 28;
// This x is written over whatever the make routine chose, while OTHER_HALF is added to the x the
// element already has.
constexpr int16_t P2_PROMPT_X = 3976;
constexpr int16_t OTHER_HALF = 8192;

bool coop_log() { return coop_switch_set("KV_COOP_LOG", &coop_log_switch); }
// Reads the environment afresh on each call, unlike coop_log, so its caller tests it last, after
// the cheaper conditions.
bool coop_log_2() {
  const char* text = env_get("KV_COOP_LOG");
  return text != nullptr && std::strtol(text, nullptr, 10) == 2;
}

uint64_t frame_of(Machine* m) { return coop_frame(m); }
int32_t i32(uint32_t v) { return static_cast<int32_t>(v); }
// The block holds position, heading and room. A null object gives 0 without a read, and
// coop_p2_placement checks the result before using it.
uint32_t block_of(Machine* m, uint32_t object) { return object != 0 ? coop_read32(m, object + 52) : 0; }

void read_position(Machine* m, uint32_t block, float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = coop_read_float(m, block + 4 * i);
}
void write_position(Machine* m, uint32_t block, const float v[3]) {
  for (int i = 0; i < 3; ++i) coop_write_float(m, block + 4 * i, v[i]);
}
// The result is squared and ignores height, so limits are squares as well: 900 means 30 units,
// 22500 means 150.
float flat_distance2(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  return dx * dx + dy * dy;
}

// The facing a block's heading words give.
float facing_of(Machine* m, uint32_t block) {
  // The two words hold the sine and cosine of half the angle up to a common scale, hence the
  // doubling; the quarter turn then shifts the zero direction. Words 0 and 1 give -1.57.
  return 2.0f * std::atan2(coop_read_float(m, block + 52), coop_read_float(m, block + 56)) - 1.5707963f;
}

// KV_COOP_P2_PUT "frame,x,y,z", read once.
void test_put(Machine* m, uint32_t p2_block) {
  if (put_read == 0) {
    put_read = 1;
    if (const char* text = env_get("KV_COOP_P2_PUT")) {
      char* end = nullptr;
      const long long frame = std::strtoll(text, &end, 10);
      // The text counts only when a number and three comma-led floats all parse. "600,10,20,30"
      // sets put_frame to 600; "600,10" stops at the missing second comma and leaves it at -1,
      // even though put_at[0] was already filled.
      bool ok = end != text;
      for (int i = 0; ok && i < 3; ++i) {
        if (*end != ',') {
          ok = false;
          break;
        }
        const char* from = end + 1;
        put_at[i] = std::strtof(from, &end);
        ok = end != from;
      }
      if (ok) put_frame = frame;
    }
  }
  // The match is on the exact frame, so the put happens once and player 2 is free to move from the
  // next frame on.
  if (put_frame < 0 || frame_of(m) != static_cast<uint64_t>(put_frame)) return;
  write_position(m, p2_block, put_at);
  log_topic("coop", "test: player 2 put at %.0f %.0f %.0f", put_at[0], put_at[1], put_at[2]);
}

// Same room: player 2 out of the room or inside player 1 is moved beside
// them.
void same_room(Machine* m, uint32_t p1, uint32_t b1, uint32_t b2) {
  CoopState& s = coop_state;
  const uint64_t frame = frame_of(m);
  float at[3];
  float p1_at[3];
  read_position(m, b2, at);
  read_position(m, b1, p1_at);
  bool still = true;
  // Still means that no axis moved more than 1 unit since the previous call. The last position is
  // overwritten right after the test, so the comparison is always from call to call.
  for (int i = 0; i < 3; ++i) still = still && std::fabs(at[i] - s.p2_last_position[i]) <= 1.0f;
  for (int i = 0; i < 3; ++i) s.p2_last_position[i] = at[i];
  // The height follows player 2 only while they rest, so during a fall it keeps the last standing
  // height to measure against. A NaN, left by a stay in another room, is replaced at once, since
  // no comparison with it could ever report a fall.
  if (still || !std::isfinite(s.p2_stood_height)) s.p2_stood_height = at[2];
  const bool inside = still && flat_distance2(at, p1_at) < 900.0f && std::fabs(at[2] - p1_at[2]) <= 50.0f;
  // Counts calls in a row; one call apart or in motion starts it again from 0, so merely walking
  // through player 1 moves nobody.
  s.stood_inside_count = inside ? s.stood_inside_count + 1 : 0;
  // Having stood at height 500, player 2 counts as fallen below -1500. The test needs no rest,
  // because someone falling is never still.
  const bool fell = at[2] < s.p2_stood_height - 2000.0f;
  // The 60th call in a row is the first to pass, and only once the pause set by an earlier useless
  // attempt has run out.
  const bool stood_inside = s.stood_inside_count > 59 && frame >= s.stood_back_off_frame;
  if (!(fell || stood_inside) || coop_cutscene_playing(m)) return;
  float place[3];
  if (!coop_place_beside(m, p1, s.p2_object, nullptr, place)) return;
  // A fallen player 2 takes even a place close to player 1, as any floor beats falling. For one
  // who merely stands inside, such a place would gain nothing and the search would repeat every
  // second or so, hence the pause of 600 frames.
  if (!fell && flat_distance2(place, p1_at) < 900.0f) {
    // The place found is inside player 1 again: let it rest.
    s.stood_back_off_frame = frame + BACK_OFF_FRAMES;
    s.stood_inside_count = 0;
    return;
  }
  write_position(m, b2, place);
  log_topic("coop", "player 2 %s (at %.0f, stood at %.0f): beside player 1, at %.0f %.0f %.0f",
            fell ? "fell out of the room" : "stood inside player 1", at[2], s.p2_stood_height, place[0],
            place[1], place[2]);
  // The new floor becomes the reference at once. With the old height kept, a place more than 2000
  // lower would read as another fall on the next call.
  s.p2_stood_height = place[2];
  s.arrival_word = 2;
  s.arrival_word_end = frame + ARRIVAL_FRAMES;
  s.stood_inside_count = 0;
}

int32_t slot_of_room(int32_t room) {
  const CoopState& s = coop_state;
  // An unknown room is turned away first, because an emptied slot also holds -1 and would
  // otherwise match it.
  return room == -1 ? -1 : room == s.room_slot_rooms[0] ? 0 : room == s.room_slot_rooms[1] ? 1 : -1;
}

// A story change or a load brought player 2 from another room: the room is
// told they left, and a slot room both have left is marked gone.
void left_behind(Machine* m, int32_t old_room, int32_t r1) {
  CoopState& s = coop_state;
  // Nothing is sent when the old room is unknown or is the room player 1 is in, since that room is
  // still occupied.
  const bool needed = old_room != -1 && old_room != r1;
  if (needed) coop_call(m, GUEST_ROOM_EVENT, {static_cast<uint32_t>(old_room), 61});
  const int32_t slot = slot_of_room(old_room);
  if (needed && slot >= 0) {
    const uint32_t area = coop_read32(m, SLOT_RECORDS + 4 * static_cast<uint32_t>(slot));
    // The check reaches through the word about to be written, so a slot without a valid record is
    // left alone, and its entry in room_slot_rooms too.
    if (coop_pointer_ok(m, area, SLOT_ROOM_WORD + 4)) {
      coop_write32(m, area + SLOT_ROOM_WORD, 0xFFFF0000u);
      // Forgetting the room here keeps slot_of_room from finding the slot under a room that is
      // gone.
      s.room_slot_rooms[slot] = -1;
      log_topic("rooms", "slot %d's room %d left by both: its record marked gone", slot, old_room);
    }
  }
  log_topic(
      "stay",
      "a story change or a load: player 2 brought from room %d to room %u with player 1 (event 61 to it: %s)",
      old_room, static_cast<uint32_t>(r1), needed ? "sent" : "not needed");
}

// Different rooms: player 2 stays in their slot room, or is brought to
// player 1's room at its entry marker.
void other_room(Machine* m, uint32_t p1, uint32_t b1, uint32_t b2, int32_t r1, int32_t r2) {
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  const uint64_t frame = frame_of(m);
  const bool rejoin = s.rejoin.pending != 0;
  // Asked once, before anything moves, so that the stay decision and the closing call to
  // tome_trip_bring act on the same answer.
  const bool brought_by_trip = tome_trip_bring_ready(m);
  // Staying needs stay mode and player 2 in the other slot's room. A pending rejoin or a ready
  // trip overrides both and brings them over.
  if (!rejoin && coop_stay_mode_on() && coop_p2_in_other_slot_room(m) && !brought_by_trip) {
    // This runs on each update while the rooms differ; remembering player 1's room limits the
    // message to one per room they enter.
    if (f.stay_logged_room != r1) {
      f.stay_logged_room = r1;
      log_topic("stay",
                "player 2 stays in room %d (slot %d) while player 1 went to room %u (frame %" PRIu64 ")", r2,
                slot_of_room(r2), static_cast<uint32_t>(r1), frame);
    }
    // The standing height belongs to the other room. NaN makes same_room take a fresh one when the
    // players meet again, instead of reporting a fall between two unrelated floors.
    s.p2_stood_height = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  float p1_at[3];
  read_position(m, b1, p1_at);
  float marker[3] = {};
  float heading = 0.0f;
  const bool found = coop_ticket_entry_place(m, r1, marker, &heading);
  // The marker's heading is used only if player 1 really stands at it, within 150 units in three
  // dimensions. Offsets of 100, 100 and 0 give 20000 and pass; with a height difference of 60 the
  // sum is 23600 and the heading is ignored.
  const bool near =
      found && flat_distance2(marker, p1_at) + (marker[2] - p1_at[2]) * (marker[2] - p1_at[2]) < 22500.0f;
  if (coop_switch_set("KV_COOP_PLACE_LOG", &place_log_switch)) {
    log_topic("coop",
              "place: arrival in room %u at frame %" PRIu64
              ", the one there at %.0f %.0f %.0f facing %.2f; marker %s %.0f %.0f %.0f heading %.2f",
              static_cast<uint32_t>(r1), frame, p1_at[0], p1_at[1], p1_at[2], facing_of(m, b1),
              !found ? "not found"
              : near ? "at"
                     : "too far, at",
              marker[0], marker[1], marker[2], heading);
  }
  float place[3];
  if (!coop_place_beside(m, p1, s.p2_object, near ? &heading : nullptr, place)) {
    // With no place found, player 2 goes exactly where player 1 stands. The standing-inside rule
    // of same_room can part them later.
    for (int i = 0; i < 3; ++i) place[i] = p1_at[i];
  }
  const bool asked_by_p2 = s.room_request_is_p2 != 0;
  if (asked_by_p2) {
    // Player 2 asked for the room: they stand where player 1 arrived, and
    // player 1 moves beside them.
    write_position(m, b2, p1_at);
    write_position(m, b1, place);
  } else {
    write_position(m, b2, place);
  }
  // Four words are copied, among them the two heading words at 52 and 56, so both players face the
  // same way whichever of them was moved.
  for (uint32_t at = 44; at <= 56; at += 4) coop_write32(m, b2 + at, coop_read32(m, b1 + at));
  // Read back from the block because either p1_at or place may have been written there. It
  // replaces the height from the old room, which would be meaningless as a fall reference here.
  s.p2_stood_height = coop_read_float(m, b2 + 8);
  coop_call(m, GUEST_ENTER_ROOM, {s.p2_object, static_cast<uint32_t>(r1)});
  s.moved_on = 1;
  s.arrival_word = asked_by_p2 ? 1 : 2;
  s.arrival_word_end = frame + ARRIVAL_FRAMES;
  coop_look_bookkeeping_reset();
  // Something still up keeps its flags, since its cancelling at player 2's next look depends on
  // them. With nothing up, the words flags and the find flag are cleared so no remnant follows
  // into the new room.
  const char* up = s.p2_own_closeup != 0      ? "close-up"
                   : s.p2_words_flags[0] != 0 ? "words"
                   : s.p2_own_find != 0       ? "find"
                                              : nullptr;
  if (up != nullptr) {
    log_topic("coop",
              "the room change found player 2's own %s still up: cancelled at their next look in room %u "
              "(frame %" PRIu64 ")",
              up, static_cast<uint32_t>(r1), frame);
  } else {
    s.p2_words_flags[0] = s.p2_words_flags[1] = 0;
    s.p2_own_find = 0;
  }
  if (coop_read32(m, s.p2_object + 24) == 121) {
    coop_call(m, GUEST_STATE_SET, {s.p2_object, 80});
    coop_call(m, GUEST_STATE_STEP, {s.p2_object, 1});
  }
  float now[3];
  // Read after the entry and state calls, so the log shows where player 2 ended up even if one of
  // those calls moved them.
  read_position(m, b2, now);
  log_topic("coop", "player 2 brought to player 1's room 0x%08X, at %.0f %.0f %.0f",
            static_cast<uint32_t>(r1), now[0], now[1], now[2]);
  if (brought_by_trip) tome_trip_bring(m);
  if (rejoin) {
    s.rejoin.pending = 0;
    // r2 was read by coop_p2_placement before the entry call, so it still names the room player 2
    // came from.
    if (coop_stay_mode_on()) left_behind(m, r2, r1);
  }
  // -2 is neither a room nor the unknown value -1, so the next stay is logged even if player 1 is
  // in the same room as last time.
  f.stay_logged_room = -2;
}

bool element_ok(Machine* m, uint32_t element) { return coop_pointer_ok(m, element, 256); }

void element_close(Machine* m, uint32_t element) { coop_call(m, GUEST_ELEMENT_CLOSE, {element}); }

// A prompt element made through the game's make routine; 0 when none came.
uint32_t element_make(Machine* m, uint32_t value, int32_t prompt) {
  // A failed call and an unusable address both end as 0. The callers then record nothing, so they
  // try again on the next update.
  uint32_t element = 0;
  if (!coop_call(m, GUEST_ELEMENT_MAKE, {value, 0, static_cast<uint32_t>(prompt), 0, 1, GUEST_ELEMENT_STYLE},
                 &element) ||
      !element_ok(m, element))
    return 0;
  coop_prompt_add_icon(m, value, element, prompt);
  return element;
}

void p2_prompt(Machine* m) {
  CoopState& s = coop_state;
  const uint32_t value = coop_sdata_read(m, SDATA_PROMPT_HOLDER);
  const bool own_look = s.p2_own_closeup != 0;
  // -1 stands for no prompt. A change from prompt 3 to 5 is finished in one call: the element of 3
  // is closed, the handle goes to 0, and the code below makes the one for 5.
  int32_t wanted = -1;
  // The busy word normally hides the prompt, but player 2's own close-up is let through. A menu, a
  // cutscene or a close-up input mode other than -1 hides it in either case.
  if (value != 0 && (coop_sdata_read(m, SDATA_BUSY) == 0 || own_look) && !coop_menu_open(m) &&
      !coop_cutscene_playing(m) && s.closeup_input_mode == -1)
    wanted = s.p2_prompt;
  if (s.prompt_handle != 0 && (s.prompt_value != value || s.prompt_object != s.p2_object)) {
    s.prompt_handle = 0;
    s.prompt_id = -1;
  } else if (s.prompt_handle != 0 && s.prompt_id != wanted) {
    element_close(m, s.prompt_handle);
    s.prompt_handle = 0;
    s.prompt_id = -1;
  }
  if (wanted < 0 || s.prompt_handle != 0) return;
  const uint32_t element = element_make(m, value, wanted);
  if (element == 0) return;
  coop_write16(m, element + 8, static_cast<uint16_t>(P2_PROMPT_X));
  s.prompt_handle = element;
  s.prompt_value = value;
  s.prompt_object = s.p2_object;
  s.prompt_id = wanted;
  if (coop_log()) log_topic("coop", "player 2's prompt %d (element 0x%08X)", wanted, element);
}

// The first shown record of player 1's lent prompt list; -1 none.
int32_t p1_lent_prompt() {
  const uint8_t* list = coop_state.p1_prompt_list_lent;
  for (uint32_t i = 0; i < PROMPT_RECORDS; ++i) {
    const uint8_t* r = list + i * PROMPT_RECORD;
    // The list is a copy in the game's big-endian order. Bit 0x80 of the first byte is the sign of
    // the whole number, so a negative id marks a record not shown, and a returned id can't be
    // confused with the -1 for none.
    if ((r[8] & 0x80) == 0) return i32(be_load32(r + 8));
  }
  return -1;
}

void p1_prompt(Machine* m) {
  CoopState& s = coop_state;
  const uint32_t value = coop_sdata_read(m, SDATA_PROMPT_HOLDER);
  // While the world runs behind a Tome, the usual menu test is not asked; a zero world_tick then
  // counts as the menu being open.
  const bool menu = s.tome_world_behind != 0 ? s.world_tick == 0 : coop_menu_open(m);
  int32_t wanted = -1;
  if (s.screen != 0 && s.lent != 0 && value != 0 && !menu && s.tome_copy_is_p1s == 0 &&
      coop_sdata_read(m, SDATA_DOOR_FADE) == 0)
    wanted = p1_lent_prompt();
  // One open element is kept for one holder and one id. If either differs it is closed here, and
  // the replacement is made below in the same call.
  if (s.p1_prompt_element != 0 && (s.p1_prompt_value != value || s.p1_prompt_id != wanted)) {
    element_close(m, s.p1_prompt_element);
    s.p1_prompt_element = 0;
    s.p1_prompt_id = -1;
  }
  if (wanted < 0 || s.p1_prompt_element != 0) return;
  const uint32_t element = element_make(m, value, wanted);
  if (element == 0) return;
  coop_write16(m, element + 8, static_cast<uint16_t>(coop_read16(m, element + 8) + OTHER_HALF));
  s.p1_prompt_element = element;
  s.p1_prompt_value = value;
  s.p1_prompt_id = wanted;
  if (coop_log())
    log_topic("coop", "player 1's prompt %d in player 2's close-up (element 0x%08X)", wanted, element);
}

// How far a line of the speaker's is moved into the other half.
int32_t away_of(Machine* m, int32_t speaker) {
  const CoopState& s = coop_state;
  // Without a split there is no other half, so the shift is 0 and coop_subtitle_lines moves a
  // shifted line back by itself.
  if (coop_split_layout() == 0) return 0;
  const bool narrow = coop_sdata_read(m, SDATA_HALF_WIDTH) != 0;
  const bool wide = narrow && coop_aspect_setting() == 4;
  // Each shift for player 1's line is 4096 more than the one for player 2's under the same
  // settings, for example 8112 against 4016. Player 1's line moves only while screen or lent is
  // set; otherwise it stays where the game put it.
  if (speaker == 2) return wide ? 3891 : narrow ? 4016 : 4096;
  if (s.screen == 0 && s.lent == 0) return 0;
  return wide ? 7987 : narrow ? 8112 : 8192;
}

bool element_shown(Machine* m, uint32_t element) {
  // The 124 bytes take in both show bytes, at 122 and 123. An unreadable address counts as not
  // shown, so callers may pass 0 or a stale pointer.
  return coop_pointer_ok(m, element, 124) &&
         (coop_read8(m, element + 122) != 0 || coop_read8(m, element + 123) != 0);
}

bool is_text_line(uint32_t element) {
  for (uint32_t i = 0; i < TEXT_LINE_COUNT; ++i) {
    if (element == GUEST_TEXT_LINES + i * TEXT_LINE_STRIDE) return true;
  }
  return false;
}

void move_x(Machine* m, uint32_t element, int32_t by) {
  // x is a signed halfword, so it is widened with its sign before adding and cut to 16 bits again:
  // 100 moved by -200 is stored as -100.
  coop_write16(m, element + 8, static_cast<uint16_t>(static_cast<int16_t>(coop_read16(m, element + 8)) + by));
}

// Why the copy may not stand; null when it may.
const char* copy_reason(Machine* m, bool shown) {
  // The first reason that holds wins, so "a new line" is reported only when nothing else forbids a
  // copy. coop_subtitle_lines compares that exact text, so the wording can't change in one place
  // alone.
  const CoopState& s = coop_state;
  if (!shown) return "the line is gone";
  if (coop_split_layout() == 0) return "the split is off";
  if (coop_rooms_differ(m)) return "the players are in two rooms";
  if (s.tome_world_behind != 0 || s.tome_copy_up != 0 || s.p2_equipment_swapped != 0) return "a Tome is up";
  if (s.subtitle_copy.element != 0 && s.subtitle_copy.counter != s.subtitle_line.counter) return "a new line";
  // An existing copy gives its line back once the pool is empty, leaving the game one to use.
  if (text_pool_free_count(m) == 0) return "the pool is full";
  return nullptr;
}

void copy_make(Machine* m) {
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  const CoopState::SubtitleLine& line = s.subtitle_line;
  const int32_t free = text_pool_free_count(m);
  // A copy is made only with two or more lines free, so one remains for the game. The line is not
  // blocked here: the attempt repeats on later updates while it is shown, and free_note_line keeps
  // the log to one message.
  if (free <= 1) {
    if (f.free_note_line != line.counter && coop_log()) {
      log_topic("coop", "subtitle copy not made: %d of 10 free (frame %" PRIu64 ")", free, frame_of(m));
    }
    f.free_note_line = line.counter;
    return;
  }
  const uint32_t* a = s.subtitle_line_args;
  uint32_t element = 0;
  // The arguments kept from the original line are passed again, so the copy is made the way the
  // line was. A result outside the ten text lines, or the original itself, blocks this line from
  // further attempts; otherwise the make routine would run on every update.
  if (!coop_call(m, GUEST_ELEMENT_MAKE, {a[0], a[1], a[2], a[3], a[4], a[5]}, &element) ||
      !is_text_line(element) || element == line.element) {
    f.copy_blocked_line = line.counter;
    return;
  }
  const int32_t other = line.speaker == 2 ? 1 : 2;
  const int32_t away = away_of(m, other);
  // Starts from the game's own x, not the current one, which may already include the original's
  // shift. With game_x 100 and a shift of 4096 the copy stands at 4196.
  const int16_t x = static_cast<int16_t>(line.game_x + away);
  coop_write16(m, element + 8, static_cast<uint16_t>(x));
  s.subtitle_copy = {element, line.counter, x, away};
  s.subtitle_copy_in_use = 1;
  log_topic("coop",
            "subtitle copy of player %d's line made for player %d's half at x %d (away %d, element 0x%08X, "
            "%d of 10 "
            "free, frame %" PRIu64 ")",
            line.speaker, other, x, away, element, text_pool_free_count(m), frame_of(m));
}

}  // namespace

bool coop_rooms_differ(Machine* m) {
  const int32_t p1 = coop_object_room(m, coop_p1_object(m));
  const int32_t p2 = coop_object_room(m, coop_state.p2_object);
  // An unknown room on either side counts as not differing, so a subtitle copy is not dropped for
  // lack of information.
  return p1 != -1 && p2 != -1 && p1 != p2;
}

void coop_p2_placement(Machine* m, uint32_t p1) {
  CoopState& s = coop_state;
  const uint32_t b1 = block_of(m, p1);
  const uint32_t b2 = block_of(m, s.p2_object);
  // 596 bytes reach just past the room word at 592, the furthest field read here.
  if (!coop_pointer_ok(m, b1, 596) || !coop_pointer_ok(m, b2, 596)) return;
  test_put(m, b2);
  if (split_door_holds(m)) return;
  const int32_t r1 = i32(coop_read32(m, b1 + 592));
  const int32_t r2 = i32(coop_read32(m, b2 + 592));
  if (r1 == r2) {
    // Already in one room, the players have nothing left to rejoin; a leftover mark would override
    // the next stay.
    s.rejoin.pending = 0;
    same_room(m, p1, b1, b2);
  } else {
    other_room(m, p1, b1, b2, r1, r2);
  }
}

void coop_prompt_elements(Machine* m) {
  p2_prompt(m);
  p1_prompt(m);
  // A room asked for during player 1's scene ends its hold (and says so).
  coop_p1_scene_held(m);
}

void coop_subtitle_lines(Machine* m) {
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  if (s.mod_coop == 0 || s.p2_object == 0 || coop_tome_copy_turn != 0 || s.tome_words_split != 0) return;
  CoopState::SubtitleLine& line = s.subtitle_line;
  const uint32_t element = coop_read32(m, GUEST_SUBTITLE);
  const bool shown = element_shown(m, element);
  if (shown) {
    const int16_t x = static_cast<int16_t>(coop_read16(m, element + 8));
    // A new line, or the game moved the one we moved: taken as it stands.
    if (line.element != element || x != static_cast<int16_t>(line.game_x + line.away)) {
      line = {element, s.subtitle_speaker == 2 ? 2 : 1, x, 0, line.counter + 1};
      f.line_ended_said = 0;
    }
    const int32_t away = away_of(m, line.speaker);
    // Only the difference is applied, so running this on every update does not push the line
    // further, and a layout change corrects it in one step.
    if (away != line.away) {
      move_x(m, element, away - line.away);
      if (coop_log()) {
        log_topic("coop", "subtitle line of player %d moved: away %d -> %d (frame %" PRIu64 ")", line.speaker,
                  line.away, away, frame_of(m));
      }
      line.away = away;
    }
  } else if (line.element != 0) {
    // The counter is kept when the line ends, so the next line gets a higher one and a block set
    // for this line does not carry over.
    line.element = 0;
    if (f.line_ended_said == 0 && coop_log()) {
      log_topic("coop", "subtitle gone: %d of 10 free (frame %" PRIu64 ")", text_pool_free_count(m),
                frame_of(m));
    }
    f.line_ended_said = 1;
  }
  CoopState::SubtitleCopy& copy = s.subtitle_copy;
  const char* reason = copy_reason(m, shown);
  if (copy.element != 0 && reason != nullptr) {
    const bool new_line = std::string_view(reason) == "a new line";
    coop_subtitle_copy_free(m, reason);
    // Only a new line is copied at once; after any other reason the next
    // line is.
    if (!new_line) {
      // The block lasts until the counter rises. A copy freed because the split went off, for
      // instance, does not come back in the middle of a line when the split returns.
      f.copy_blocked_line = line.counter;
      return;
    }
    // Asked again because the free changed the answer: without a copy "a new line" can no longer
    // come back, and the freed line may count as free in the pool.
    reason = copy_reason(m, shown);
  }
  if (copy.element != 0) {
    // The copy stands in the listener's half, so it takes the shift of the other player, not the
    // speaker's.
    const int32_t away = away_of(m, line.speaker == 2 ? 1 : 2);
    if (away != copy.away) {
      move_x(m, copy.element, away - copy.away);
      log_topic("coop", "subtitle copy moved: away %d -> %d (frame %" PRIu64 ")", copy.away, away,
                frame_of(m));
      copy.away = away;
      copy.x = static_cast<int16_t>(coop_read16(m, copy.element + 8));
    }
    return;
  }
  if (!shown || f.copy_blocked_line == line.counter) return;
  if (reason != nullptr) {
    if (f.copy_note_line != line.counter && coop_log())
      log_topic("coop", "subtitle copy not made: %s (frame %" PRIu64 ")", reason, frame_of(m));
    f.copy_note_line = line.counter;
    return;
  }
  copy_make(m);
}

void coop_subtitle_line_put_back(Machine* m, const char* reason) {
  CoopState::SubtitleLine& line = coop_state.subtitle_line;
  if (line.element == 0 || line.away == 0) return;
  // The pool line may already be closed, in which case its x is left alone and only the record is
  // reset.
  if (element_shown(m, line.element)) move_x(m, line.element, -line.away);
  // With the shift at 0 the expected x is game_x again, so the next update recognises the same
  // line and the counter does not rise.
  line.away = 0;
  if (coop_log()) {
    log_topic("coop", "subtitle line of player %d put back at the game's x: %s (frame %" PRIu64 ")",
              line.speaker, reason, frame_of(m));
  }
}

void coop_subtitle_copy_free(Machine* m, const char* reason) {
  CoopState& s = coop_state;
  const uint32_t element = s.subtitle_copy.element;
  if (element == 0) return;
  // The record is emptied before the close call, so the close runs with no copy on record and a
  // second call to this function returns at once.
  s.subtitle_copy = {};
  s.subtitle_copy_in_use = 0;
  if (element_shown(m, element)) element_close(m, element);
  if (coop_log()) {
    log_topic("coop", "subtitle copy freed: %s (element 0x%08X, %d of 10 free, frame %" PRIu64 ")", reason,
              element, text_pool_free_count(m), frame_of(m));
  }
}

int32_t text_pool_free_count(Machine* m) {
  int32_t free = 0;
  for (uint32_t i = 0; i < TEXT_LINE_COUNT; ++i) {
    if (!element_shown(m, GUEST_TEXT_LINES + i * TEXT_LINE_STRIDE)) ++free;
  }
  return free;
}

void coop_frame_logs(Machine* m, uint32_t p1) {
  const CoopState& s = coop_state;
  if (!coop_log()) return;
  const uint64_t frame = frame_of(m);
  if (frame % 60 == 0) {
    coop_describe_object(m, "player 1", p1);
    coop_describe_object(m, "player 2", s.p2_object);
  }
  FrameState& f = frame_state;
  // Runs once, half a second's worth of frames away from the regular descriptions at multiples of
  // 60, so the two do not mix in the log.
  if (f.deep_log_done != 0 || frame % 60 != 30 || !coop_log_2()) return;
  f.deep_log_done = 1;
  log_topic("coop", "ids: player 1 %d, player 2 %d", i32(coop_read32(m, p1 + 16)),
            i32(coop_read32(m, s.p2_object + 16)));
  const int16_t actor = s.actor_pointer_offset;
  const uint32_t mine[3] = {p1, block_of(m, p1),
                            actor != 0 ? coop_read32(m, p1 + static_cast<uint32_t>(actor)) : 0};
  const uint32_t theirs[3] = {s.p2_object, block_of(m, s.p2_object),
                              actor != 0 ? coop_read32(m, s.p2_object + static_cast<uint32_t>(actor)) : 0};
  static constexpr const char* NAMES[3] = {"node", "object", "actor"};
  for (int a = 0; a < 3; ++a) {
    if (!coop_pointer_ok(m, mine[a], 8192)) continue;
    for (uint32_t at = 0; at < 8192; at += 4) {
      const uint32_t word = coop_read32(m, mine[a] + at);
      for (int b = 0; b < 3; ++b) {
        // A zero word is skipped because an entry of theirs may be 0, and each empty word would
        // then be reported as a match.
        if (word != 0 && word == theirs[b])
          log_topic("coop", "player 1's %s +0x%X holds player 2's %s", NAMES[a], at, NAMES[b]);
      }
    }
  }
  uint32_t command = coop_sdata_read(m, -21524);
  // The chain is followed through the word at +36 and ends at the first invalid pointer. The limit
  // of 64 stops a chain that loops back on itself.
  for (int n = 0; n < 64 && coop_pointer_ok(m, command, 48); ++n) {
    LogLine line("coop");
    line.add("command 0x%08X:", command);
    for (uint32_t w = 0; w < 12; ++w) line.add(" %08X", coop_read32(m, command + 4 * w));
    line.write();
    command = coop_read32(m, command + 36);
  }
  const uint32_t control = coop_read32(m, SLICE_POINTER_ADDRESS);
  for (int a = 0; a < 2; ++a) {
    if (!coop_pointer_ok(m, mine[a], 8192) || control == 0) continue;
    for (uint32_t at = 0; at < 8192; at += 4) {
      if (coop_read32(m, mine[a] + at) != control) continue;
      // The same offset is read in player 2's counterpart, which shows whether both players refer
      // to one control block or each to their own.
      log_topic("coop", "control block 0x%08X at player 1's %s +0x%X; player 2's has 0x%08X", control,
                NAMES[a], at, coop_read32(m, theirs[a] + at));
    }
  }
  for (uint32_t c = 0; c < 20; ++c) {
    const uint32_t at = 0x80588150 + 32 * c;
    LogLine line("coop");
    line.add("channel %2u at 0x%08X:", c, at);
    for (uint32_t w = 0; w < 8; ++w) line.add(" %08X", coop_read32(m, at + 4 * w));
    line.write();
  }
}

void coop_placement_reset() {
  // put_at needs no reset: it is used only once put_frame is set again, and that takes a parse
  // that has overwritten all three values.
  coop_log_switch = -1;
  place_log_switch = -1;
  put_read = 0;
  put_frame = -1;
}
