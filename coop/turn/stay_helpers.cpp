// The stay helpers and the co-op core's small hooks (see stay_helpers.h).
#include "coop/turn/stay_helpers.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "coop/coop_accessors.h"
#include "coop/coop_guest.h"
#include "coop/coop_install.h"
#include "coop/coop_stay.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/turn_checks.h"
#include "coop/turn/turn_controller.h"
#include "platform/log_line.h"

namespace {

// Answers where each player's object stands, compared with the two room slots, and lets the game's
// routines run for a player whose room is not the one in play by swapping the room words and
// putting them back. The hooks below build on this: they count down player 2's scripts, patch the
// hero gates and run player 2's dials, and share coop_state, turn_state and p2_script_run. Several
// of them set hook_run_guest_after to say whether the game's own routine still runs. Words swapped
// in must be restored before control goes back to the game.
int32_t presses_mode = -1;
// -1 means the switch has not been read yet, here and for the switches beside it;
// stay_helpers_reset puts them back to that.
int coop_log_switch = -1;
int enemy_log_switch = -1;
int trace_switch = -1;
uint64_t mode0_frame = 0;

constexpr uint32_t CONTROL_ROOM = 592;
// Bounds the walk over the character list, so a list linked in a circle ends as not found and
// doesn't hang the game.
constexpr uint32_t LIST_STEPS = 1024;
constexpr int32_t SDATA_CAMERA_WORDS[2] = {-21700, -26864};
// Script tables hold ten entries of 8 bytes, big-endian, with the script id at +0 and its timer at
// +4. The game's table and player 2's record share this layout.
constexpr uint32_t SCRIPT_ENTRIES = 10;

bool coop_log() { return coop_switch_set("KV_COOP_LOG", &coop_log_switch); }

int32_t i32(uint32_t v) { return static_cast<int32_t>(v); }

// -1 is how coop_object_room says it found no room, so it is turned away first; otherwise it would
// match a slot that also holds -1.
bool in_slot_rooms(int32_t room) {
  const CoopState& s = coop_state;
  return room != -1 && (room == s.room_slot_rooms[0] || room == s.room_slot_rooms[1]);
}

// The ticket is up and names which player's door is held.
bool ticket_up() { return coop_state.change_ticket_active != 0; }

// The hero scripts' gates: {script id, offset of the gate in its chunk}.
struct HeroGate {
  int16_t script;
  uint16_t offset;
};
// Some pairs are listed more than once. That does no harm, since coop_hero_gates passes over a
// gate that already holds the wanted word.
constexpr HeroGate HERO_GATES[34] = {
    {583, 427},   {1438, 482}, {1422, 270},  {2361, 270}, {1438, 482},  {2055, 401}, {1422, 270},
    {2055, 401},  {2549, 270}, {2550, 270},  {2551, 270}, {2552, 270},  {2553, 135}, {2055, 401},
    {1010, 2179}, {1821, 358}, {1949, 424},  {1951, 671}, {1952, 391},  {1954, 370}, {1956, 439},
    {1959, 359},  {1961, 408}, {1963, 333},  {2320, 245}, {2474, 271},  {2055, 401}, {2474, 271},
    {1438, 482},  {2474, 271}, {1010, 2179}, {1963, 333}, {1010, 2179}, {2474, 271}};

// Script chunks are read as little-endian, unlike the game's other data: the bytes 06 00 00 80
// give 0x80000006.
uint32_t le_word(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The script ids of the game's script table.
bool in_script_table(Machine* m, int32_t script) {
  if (!coop_pointer_ok(m, SCRIPT_TABLE, P2_SCRIPT_RECORD_SIZE)) return false;
  const uint8_t* t = coop_host(m, SCRIPT_TABLE);
  for (uint32_t i = 0; i < SCRIPT_ENTRIES; ++i) {
    if (be_load16(t + 8 * i) == static_cast<uint16_t>(script)) return true;
  }
  return false;
}

// A find shared: the other player's entry for the found script takes the
// finder's (its bytes +4 and +5 cleared), or is cleared when the finder has
// none.
void share_find(Machine* m) {
  CoopState& s = coop_state;
  // Cleared first, so one find is shared once even when neither table holds the script.
  s.found_note = 0;
  uint8_t game[P2_SCRIPT_RECORD_SIZE];
  const bool game_in_ram = coop_pointer_ok(m, SCRIPT_TABLE, P2_SCRIPT_RECORD_SIZE);
  if (game_in_ram) {
    std::memcpy(game, coop_host(m, SCRIPT_TABLE), sizeof game);
  } else {
    // An unreadable game table is treated as one with no entries, and nothing is written back to
    // it at the end.
    std::memset(game, 0, sizeof game);
  }
  uint8_t* p2 = p2_script_run.record_p2;
  uint8_t* finder = s.found_note_p2 != 0 ? p2 : game;
  uint8_t* other = s.found_note_p2 != 0 ? game : p2;
  const uint16_t script = static_cast<uint16_t>(s.found_note_script);
  const uint8_t* theirs = nullptr;
  for (uint32_t i = 0; i < SCRIPT_ENTRIES && theirs == nullptr; ++i) {
    if (be_load16(finder + 8 * i) == script) theirs = finder + 8 * i;
  }
  for (uint32_t i = 0; i < SCRIPT_ENTRIES; ++i) {
    uint8_t* entry = other + 8 * i;
    if (be_load16(entry) != script) continue;
    if (theirs != nullptr) {
      std::memcpy(entry, theirs, 8);
      // These two bytes are the timer that coop_script_timers counts down. At 0 the entry is
      // passed over, so the other player gets the find without the script starting a second time
      // on a copied timer.
      entry[4] = entry[5] = 0;
    } else {
      std::memset(entry, 0, 8);
    }
    // Only the first matching entry changes. A script missing from the other player's table is not
    // added to it.
    break;
  }
  if (game_in_ram) std::memcpy(coop_host(m, SCRIPT_TABLE), game, sizeof game);
}

void zone_trace(Machine* m) {
  const CoopState& s = coop_state;
  if (s.zone_list == 0) return;
  uint32_t bits = 0;
  // Bit i is the low bit of the word at +104 of zone i, so zones 0 and 3 give 0x9. Zones past the
  // 32nd don't fit the mask and are left out.
  for (uint32_t i = 0; i < s.zone_count && i < 32; ++i) {
    const uint32_t zone = s.zone_list + 116 * i;
    if (!coop_pointer_ok(m, zone, 116)) break;
    bits |= (coop_read32(m, zone + 104) & 1) << i;
  }
  if (bits != turn_state.zone_bits) {
    log_topic("trace", "player 1's zones 0x%08X -> 0x%08X frame %" PRIu64, turn_state.zone_bits, bits,
              coop_frame(m));
    turn_state.zone_bits = bits;
  }
}

}  // namespace

// The result is a mask: 1 for p1, 2 for p2, 3 for both and 0 for neither. The text "1" means both
// and so gives 3, as do an unset variable and an unknown text.
uint32_t stayer_presses_mode() {
  if (presses_mode < 0) {
    const char* text = std::getenv("KV_STAYER_PRESSES");
    presses_mode = 3;
    if (text != nullptr) {
      if (std::strcmp(text, "0") == 0) {
        presses_mode = 0;
      } else if (std::strcmp(text, "p1") == 0) {
        presses_mode = 1;
      } else if (std::strcmp(text, "p2") == 0) {
        presses_mode = 2;
      } else if (std::strcmp(text, "1") != 0) {
        log_topic("stayer", "KV_STAYER_PRESSES=%s is not 0, 1, p1 or p2: both directions", text);
      }
    }
  }
  return static_cast<uint32_t>(presses_mode);
}

bool coop_enemy_log_on() { return coop_switch_set("KV_COOP_ENEMY_LOG", &enemy_log_switch) || coop_log(); }

// Follows the object's control block at +52 to the room number inside it. The result is -1 when
// there is no object or its control block can't be read, so callers must test for -1 before they
// compare rooms.
int32_t coop_object_room(Machine* m, uint32_t object) {
  if (object == 0) return -1;
  const uint32_t control = coop_read32(m, object + 52);
  if (!coop_pointer_ok(m, control, CONTROL_ROOM + 4)) return -1;
  return i32(coop_read32(m, control + CONTROL_ROOM));
}

uint32_t coop_list_next(Machine* m, uint32_t node) {
  if (node == 0) {
    // The head is no character: its +4 is the first node.
    const int16_t offset = coop_state.character_list_offset;
    if (offset == 0 || !coop_r13_valid(m)) return 0;
    node = coop_sdata_read(m, offset);
  }
  // 56 bytes cover the fields read from a node here, up to the control pointer at +52. A node that
  // fails the check ends the walk just as the end of the list does.
  if (!coop_pointer_ok(m, node, 56)) return 0;
  const uint32_t next = coop_read32(m, node + 4);
  return coop_pointer_ok(m, next, 56) ? next : 0;
}

// Starts at the head and returns the first match, or 0. Field 0 compares the node's own address
// and not the word at +0; any other field is an offset into the node.
uint32_t coop_list_node_where(Machine* m, uint32_t field, uint32_t value) {
  uint32_t node = 0;
  for (uint32_t step = 0; step < LIST_STEPS; ++step) {
    node = coop_list_next(m, node);
    if (node == 0) return 0;
    if (field == 0 ? node == value : coop_read32(m, node + field) == value) return node;
  }
  return 0;
}

bool coop_object_listed(Machine* m, uint32_t object) {
  return object != 0 && coop_list_node_where(m, 0, object) == object;
}

uint32_t coop_list_node_by_id(Machine* m, uint32_t id) { return coop_list_node_where(m, 16, id); }

// The game's player word can name player 2 during their turn, so it is used only when it names
// someone else. After it come the creature's run, the object kept for the turn and last the noted
// one, which can be 0.
uint32_t coop_p1_object(Machine* m) {
  const CoopState& s = coop_state;
  const uint32_t current = coop_sdata_read(m, SDATA_PLAYER_OBJECT);
  if (current != 0 && current != s.p2_object) return current;
  if (s.creature_run_count > 0 && s.creature_run_object != 0) return s.creature_run_object;
  if (s.turn != 0 && s.turn_p1_object != 0) return s.turn_p1_object;
  return s.p1_object_noted;
}

uint32_t coop_ticket_stayer_object(Machine* m) {
  return coop_state.change_hold_ticket == 2 ? coop_p1_object(m) : coop_state.p2_object;
}

// Both rooms must be slot rooms and differ, so each player stands in a slot of their own. A room
// change under way makes the answer false, as the slots may be changing.
bool coop_players_in_slot_rooms(Machine* m) {
  const CoopState& s = coop_state;
  if (s.mod_coop != 1 || !coop_stay_mode_on() || s.room_change != 0 || s.p2_object == 0 || !coop_r13_valid(m))
    return false;
  const int32_t p1 = coop_object_room(m, coop_p1_object(m));
  const int32_t p2 = coop_object_room(m, s.p2_object);
  return p1 != -1 && p2 != -1 && p1 != p2 && in_slot_rooms(p1) && in_slot_rooms(p2);
}

// Compares with the room in play and not with player 1's room. Once coop_room_in_play_enter has
// put player 2's room in, this turns false, which keeps the swap from being made twice.
bool coop_p2_in_other_slot_room(Machine* m) {
  const CoopState& s = coop_state;
  if (!coop_stay_mode_on() || s.p2_object == 0 || !coop_r13_valid(m) || s.room_change != 0) return false;
  const int32_t p2 = coop_object_room(m, s.p2_object);
  return p2 != -1 && p2 != i32(coop_sdata_read(m, SDATA_ROOM_IN_PLAY)) && in_slot_rooms(p2);
}

bool coop_stayer_in_ticket_room(Machine* m) {
  const CoopState& s = coop_state;
  if (!ticket_up() || coop_tome_copy_turn != 0 || s.mod_coop != 1 || s.p2_object == 0 || !coop_r13_valid(m) ||
      i32(coop_read32(m, STAY_CONDITION)) <= 0)
    return false;
  const int32_t room = coop_object_room(m, coop_ticket_stayer_object(m));
  return room != -1 && room == s.ticket_room;
}

// Shifting the busy word by 2 drops its two low bits, so 4 to 7 pass. Any higher bit fails: 0x24
// >> 2 is 9.
bool coop_p1_in_look(Machine* m) {
  const CoopState& s = coop_state;
  return s.mod_coop == 1 && s.p2_object != 0 && coop_r13_valid(m) &&
         (coop_sdata_read(m, SDATA_BUSY) >> 2) == 1 && i32(coop_read32(m, STAY_CONDITION)) > 0 &&
         !coop_cutscene_playing(m) && !coop_menu_open(m);
}

// All three words are saved before the first write, and each call needs its own
// coop_room_in_play_restore. A room in neither slot makes the active slot -1, so callers first
// make sure that the room is a slot room.
void coop_room_in_play_enter(Machine* m, int32_t room, RoomInPlay* saved) {
  const CoopState& s = coop_state;
  int32_t slot = -1;
  if (room != -1 && room == s.room_slot_rooms[0]) {
    slot = 0;
  } else if (room != -1 && room == s.room_slot_rooms[1]) {
    slot = 1;
  }
  saved->room = coop_sdata_read(m, SDATA_ROOM_IN_PLAY);
  saved->active_slot = coop_read32(m, SLOT_ACTIVE);
  saved->previous_slot = coop_read32(m, SLOT_PREVIOUS);
  coop_sdata_write(m, SDATA_ROOM_IN_PLAY, static_cast<uint32_t>(room));
  // The slot words move only when the slot really changes: with slot 0 active and the room in slot
  // 1, active becomes 1 and previous 0. When the slot stays the same, the previous slot is left
  // alone.
  if (static_cast<uint32_t>(slot) != saved->active_slot) {
    coop_write32(m, SLOT_ACTIVE, static_cast<uint32_t>(slot));
    coop_write32(m, SLOT_PREVIOUS, saved->active_slot);
  }
}

void coop_room_in_play_restore(Machine* m, const RoomInPlay& saved) {
  coop_sdata_write(m, SDATA_ROOM_IN_PLAY, saved.room);
  coop_write32(m, SLOT_ACTIVE, saved.active_slot);
  coop_write32(m, SLOT_PREVIOUS, saved.previous_slot);
}

// On false nothing was swapped and saved was not filled in, so the caller may restore only after
// true.
bool coop_room_in_play_p2_enter(Machine* m, RoomInPlay* saved) {
  if (!coop_p2_in_other_slot_room(m)) return false;
  coop_room_in_play_enter(m, coop_object_room(m, coop_state.p2_object), saved);
  return true;
}

// One routine does both directions, so the saved and the restored parts can't drift apart. The
// camera block and the two small-data words are checked separately, and a part that can't be
// reached is left as it was on both sides.
void coop_camera_set_copy(Machine* m, CameraSetRecord* record, bool save) {
  if (coop_pointer_ok(m, CAMERA_SET, CAMERA_SET_SIZE)) {
    uint8_t* guest = coop_host(m, CAMERA_SET);
    if (save) {
      std::memcpy(record->set, guest, CAMERA_SET_SIZE);
    } else {
      std::memcpy(guest, record->set, CAMERA_SET_SIZE);
    }
  }
  if (!coop_r13_valid(m)) return;
  for (int i = 0; i < 2; ++i) {
    if (save) {
      record->words[i] = coop_sdata_read(m, SDATA_CAMERA_WORDS[i]);
    } else {
      coop_sdata_write(m, SDATA_CAMERA_WORDS[i], record->words[i]);
    }
  }
}

bool coop_stayer_p1_words_hold(Machine* m, bool door) {
  const CoopState& s = coop_state;
  TurnState& t = turn_state;
  const uint32_t b = coop_sdata_read(m, SDATA_BUSY);
  // At a door, bit 0x4 doesn't count. A busy word of 0x6 becomes 2 and goes on, while away from a
  // door it stays 6 and is turned down below.
  const uint32_t f = door ? b & ~0x4u : b;
  if (coop_p1_scene_held(m) && s.closeup_kind == 3 && (f & ~0x23u) == 0) return true;
  // Only 0, 2 and 3 get past this line. Bit 1 alone, or a bit above the lowest two, gives false
  // unless the close-up case above has already answered.
  if (f > 3 || f == 1) return false;
  const bool e = s.p1_closeup_hold != 0 || coop_p1_scene_held(m);
  const uint64_t frame = coop_frame(m);
  if (door && (b & 2) != 0) {
    const bool at_ticket = ticket_up() && (s.ticket_flags & 2) != 0;
    // The door's own hold stays unless player 1 has a close-up hold or a scene to account for bit
    // 2. At a ticket with its flag 2 set, a ticket look is needed as well. The log line is limited
    // to one in 60 frames.
    if ((at_ticket && !(s.ticket_look != 0 && e)) || (!at_ticket && !e)) {
      if (coop_enemy_log_on() &&
          (t.stayer_hold_line_written == 0 || frame >= t.stayer_hold_line_frame + 60)) {
        t.stayer_hold_line_written = 1;
        t.stayer_hold_line_frame = frame;
        log_topic("stayer",
                  "player 1's words or find open with no hold: the door's own hold stays (%s; busy 0x%X; "
                  "frame %" PRIu64 ")",
                  at_ticket && s.ticket_look == 0 ? "bit 2 at the ticket" : "no look or scene of player 1's",
                  b, frame);
      }
      return true;
    }
  }
  if (door && (t.once_mask & (uint64_t{1} << 18)) == 0) {
    // Bit 18 marks this line as handled even when the log is off, so switching the log on later
    // doesn't bring it back.
    t.once_mask |= uint64_t{1} << 18;
    if (coop_enemy_log_on()) {
      log_topic("stayer",
                "player 1's words or find open with no hold in player 2's door (busy 0x%X; frame %" PRIu64
                ")",
                b, frame);
    }
  }
  if ((b & 2) != 0) {
    // The guest call uses the same registers as the hooked code, so LR and r3 are kept and put
    // back. Without that the game would return to the wrong place or see a changed r3.
    const uint32_t lr = m->cpu.lr;
    const uint32_t r3 = m->cpu.gpr[3];
    coop_call(m, GUEST_PLAY_HOLD, {1});
    coop_sdata_write(m, SDATA_HOLD_A, 0);
    coop_sdata_write(m, SDATA_HOLD_B, 1);
    coop_sdata_write(m, SDATA_FLAGS, coop_sdata_read(m, SDATA_FLAGS) & ~0x4u);
    m->cpu.lr = lr;
    m->cpu.gpr[3] = r3;
  }
  return true;
}

void coop_script_timers(Machine* m) {
  CoopState& s = coop_state;
  hook_run_guest_after = 1;
  hook_set_pc = 0;
  if (coop_switch_set("KV_COOP_TRACE", &trace_switch)) zone_trace(m);
  // Skips one call after player 2's script has ended by itself; the flag is used up here, so the
  // countdown goes on with the next call.
  if (p2_script_run.ended_itself != 0) {
    p2_script_run.ended_itself = 0;
    return;
  }
  if (p2_script_run.running != 0 || s.p2_object == 0 || s.mod_coop != 1 || !coop_r13_valid(m) ||
      s.find_hold != 0 || s.p2_own_find != 0)
    return;
  if (s.arrival_scene > 0 && s.turn == 0 && s.lent == 0 &&
      coop_sdata_read(m, SDATA_PLAYER_OBJECT) != s.p2_object) {
    const int32_t scene = s.arrival_scene;
    // Set to -1 before the start, so the scene is tried once. A scene already in the game's script
    // table isn't started here and isn't tried again.
    s.arrival_scene = -1;
    if (!in_script_table(m, scene)) {
      const uint32_t lr = m->cpu.lr;
      coop_call(m, GUEST_SCRIPT_START, {static_cast<uint32_t>(scene), 0, 0});
      m->cpu.lr = lr;
      // Set again because hooks that run inside the guest call write the same two globals.
      hook_run_guest_after = 1;
      hook_set_pc = 0;
      if (coop_log()) {
        log_topic("coop",
                  "player 2's arrival scene %d: run as player 1's for their own camera (frame %" PRIu64 ")",
                  scene, coop_frame(m));
      }
    }
  }
  if (s.found_note != 0) share_find(m);
  uint8_t* table = p2_script_run.record_p2;
  for (uint32_t i = 0; i < SCRIPT_ENTRIES; ++i) {
    uint8_t* entry = table + 8 * i;
    const uint16_t script = be_load16(entry);
    const uint16_t timer = be_load16(entry + 4);
    if (script == 0 || timer == 0) continue;
    // A timer of 3 goes to 2, 1 and 0 over three calls, and the third starts the script. The start
    // sets the PC, so the hook returns at once and the entries after this one keep their count
    // until the next call.
    be_store16(entry + 4, static_cast<uint16_t>(timer - 1));
    if (timer == 1) {
      coop_run_p2_script(m, script, true);
      return;
    }
  }
}

void coop_hero_gates(Machine* m) {
  const CoopState& s = coop_state;
  const uint32_t chunk = m->cpu.gpr[4];
  const uint32_t length = m->cpu.gpr[5];
  if (!coop_r13_valid(m) || length == 0 || !coop_pointer_ok(m, chunk, length)) return;
  const int16_t current =
      static_cast<int16_t>(coop_r13_valid(m) ? coop_read16(m, coop_sdata_address(m, -23228)) : 0);
  // Id 1 is used unless the current player id is player 2's. A gate opened for player 2 is
  // therefore written back when its chunk comes through here for the other player.
  uint32_t id = 1;
  const uint32_t p2_id = coop_read32(m, s.p2_object + 16);
  const bool for_p2 = s.mod_coop != 0 && s.p2_object != 0 && p2_id > 1 &&
                      p2_id == coop_sdata_read(m, SDATA_PLAYER_ID) && s.hero_id != 0;
  if (for_p2) id = p2_id;
  // The id sits above the low six bits, which stay 6: id 1 gives 0x80000006 and id 2 gives
  // 0x80000046.
  const uint32_t wanted = id * 64 + 0x7FFFFFC6u;
  uint8_t* bytes = coop_host(m, chunk);
  for (const HeroGate& gate : HERO_GATES) {
    // The words at offset - 4, offset and offset + 4 are read below, so the offset must be at
    // least 4 and 8 bytes from it must fit in the chunk.
    if (gate.script != current || gate.offset < 4 || uint32_t{gate.offset} + 8 > length) continue;
    uint8_t* p = bytes + gate.offset;
    // The words around the gate must have the expected form before anything is written, so a chunk
    // with other contents at this offset is left unchanged.
    if (le_word(p - 4) != 11 || (le_word(p) & 63) != 6 || (le_word(p + 4) & 63) != 32) continue;
    if (le_word(p) == wanted) continue;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(wanted >> (8 * i));
    if (coop_log()) {
      log_topic("hero", "script %d: gate +0x%X %s (id %u; frame %" PRIu64 ")", current, gate.offset,
                for_p2 ? "opens for player 2" : "back to the chapter's character", id, coop_frame(m));
    }
  }
}

void coop_run_p2_dials(Machine* m, uint32_t routine) {
  const CoopState& s = coop_state;
  TurnState& t = turn_state;
  hook_run_guest_after = 1;
  // dials_inside lets the routine through when the call below reaches one of these hooks again.
  // hook_run_guest_after is already 1, so that inner call runs the game's own code and doesn't
  // start over.
  if (t.dials_inside != 0 || s.mod_coop == 0 || s.p2_object == 0 || s.closeup_input_mode == -1 ||
      !coop_p2_in_other_slot_room(m))
    return;
  RoomInPlay saved;
  coop_room_in_play_enter(m, coop_object_room(m, s.p2_object), &saved);
  t.dials_inside = 1;
  const uint32_t lr = m->cpu.lr;
  uint32_t result = 0;
  coop_call(m, routine, {m->cpu.gpr[3]}, &result);
  m->cpu.lr = lr;
  t.dials_inside = 0;
  coop_room_in_play_restore(m, saved);
  // The routine has already run with player 2's room in play, so its result goes into r3 and the
  // game's own run is skipped; otherwise the dials would be worked twice.
  m->cpu.gpr[3] = result;
  hook_run_guest_after = 0;
  hook_set_pc = 0;
  if (t.dials_lines < 4) {
    ++t.dials_lines;
    log_topic("coop", "player 2's dials: 0x%08X run with their room in play (frame %" PRIu64 ")", routine,
              coop_frame(m));
  }
}

void coop_dials_hook_1(Machine* m) { coop_run_p2_dials(m, 0x8007F254); }
void coop_dials_hook_2(Machine* m) { coop_run_p2_dials(m, 0x8007F140); }

void coop_keep_request_filter(Machine* m) {
  const CoopState& s = coop_state;
  TurnState& t = turn_state;
  const uint32_t lr = m->cpu.lr;
  if (s.mod_coop == 0 || s.p2_object == 0 || (lr != 0x800085B4 && lr != 0x800083F8) ||
      s.tome_world_behind == 0 || s.tome_shared_in_p2_half != 0 || !coop_r13_valid(m))
    return;
  const uint32_t c = coop_sdata_read(m, -25172);
  // Acts only when the request word is exactly 4 or 8 and r3 has that bit. With r3 at 0xC and a
  // request of 8, the game's routine sees 0x4.
  if ((c != 8 && c != 4) || (m->cpu.gpr[3] & c) == 0) return;
  m->cpu.gpr[3] &= ~c;
  const uint64_t frame = coop_frame(m);
  if (frame > t.keep_line_frame + 60 || t.keep_line_frame == 0) {
    log_topic("keep",
              "the world's frame behind the Tome leaves request %u for the Tome's close (frame %" PRIu64 ")",
              c, frame);
  }
  // Updated on each filtered call and not only on logged ones, so an unbroken run gives one line,
  // and a new line needs a gap of more than 60 frames.
  t.keep_line_frame = frame;
}

void coop_keep_request(Machine* m) {
  coop_keep_request_filter(m);
  hook_run_guest_after = 1;
}

void coop_script_call_trace(Machine* m) {
  TurnState& t = turn_state;
  if (t.script_calls_left == 0) return;
  // Counts down the lines left to write; at 0 the trace is silent until something sets the count
  // again.
  --t.script_calls_left;
  const uint32_t r4 = m->cpu.gpr[4];
  log_topic("script", "calls 0x%08X (%d args)", coop_read32(m, r4),
            int{static_cast<int16_t>(coop_read16(m, r4 + 14))});
}

void coop_stream_log(Machine* m) {
  if (turn_state.stream_lines >= 200) return;
  ++turn_state.stream_lines;
  const CpuState& c = m->cpu;
  log_topic("stream", "offset 0x%08X file %d dest 0x%08X size 0x%X (lr 0x%08X)", c.gpr[3],
            static_cast<int32_t>(c.gpr[4]), c.gpr[5], c.gpr[6], c.lr);
}

void coop_anim_log(Machine* m) {
  if (turn_state.anim_lines >= 4000) return;
  ++turn_state.anim_lines;
  const CpuState& c = m->cpu;
  log_topic("anim", "0x%08X r3 0x%08X r4 0x%08X r5 0x%08X r6 0x%08X r7 0x%08X r8 0x%08X (lr 0x%08X)", c.pc,
            c.gpr[3], c.gpr[4], c.gpr[5], c.gpr[6], c.gpr[7], c.gpr[8], c.lr);
}

void coop_routine_skip(Machine* m) {
  const uint32_t lr = m->cpu.lr;
  // Called from the title's code at 0x8001D0E8..0x8001D4A3 the routine is
  // skipped and returns at once with r3 as it was.
  hook_run_guest_after = lr >= 0x8001D0E8 && lr <= 0x8001D4A3 ? 0 : 1;
}

void coop_mode0_call_filter(Machine* m) {
  // The frame is noted on each call, before the checks, so coop_mode0_frame tells when this point
  // was last reached and not when r3 was forced to 0.
  mode0_frame = coop_frame(m);
  if (!coop_r13_valid(m)) return;
  if (coop_sdata_read(m, -25148) != 0x8001FC54 && coop_sdata_read(m, SDATA_GAME_MODE) == 0 &&
      coop_sdata_read(m, SDATA_GAME_MODE_B) == 0 && coop_read32(m, 0x8061F234) != 1) {
    m->cpu.gpr[3] = 0;
  }
}

uint64_t coop_mode0_frame() { return mode0_frame; }

// Clears only this file's own switches and frame. The limits and counters kept in turn_state are
// not touched here.
void stay_helpers_reset() {
  presses_mode = -1;
  coop_log_switch = -1;
  enemy_log_switch = -1;
  trace_switch = -1;
  mode0_frame = 0;
}
