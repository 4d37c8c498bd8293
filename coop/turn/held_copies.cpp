// The things player 2 holds in hand: copies of player 1's things, given,
// restored from a save, taken away, checked and kept standing with player 2
// (see turn_checks.h).
#include <cinttypes>
#include <cstring>

#include "coop/coop_guest.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_checks.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_stand_ins.h"
#include "platform/log_line.h"

namespace {

// Keeps the table of player 2's copies in step with player 2's equipment and with the objects in
// the game. coop_turn_held_copies works through waiting requests in a fixed order (restore, give,
// take away) and then checks the hand, so the check sees the result of the other three.
// coop_turn_held_copy_positions moves the held copies along with player 2. A thing counts as held
// when the holder word in its control block names player 2's control block. The game's equipment
// routines mostly run between two coop_swap_to_p2_equipment calls, and each swap in must be
// matched by a swap out.
constexpr uint32_t EQUIPMENT_LOOKUP = 0x80151500;
constexpr uint32_t EQUIPMENT_ADD = 0x80150D9C;
constexpr uint32_t EQUIPMENT_REMOVE = 0x80150FA0;
constexpr uint32_t EQUIPMENT_REFRESH = 0x8007A788;
constexpr uint32_t TAKE_IN_HAND = 0x800C994C;
constexpr uint32_t REMOVE_OBJECT = 0x801DCB58;
constexpr uint32_t SET_OBJECT_ROOM = 0x801F64C8;
constexpr uint32_t KIND_RECORDS = 0x81FF0000;
constexpr uint32_t KIND_RECORDS_END = 0x81FF0B00;  // and the records each copy had before
constexpr uint32_t KIND_SIZE = 88;
constexpr uint32_t EQUIPMENT_BYTES = 408;
constexpr uint32_t HELD_BY = 372;
constexpr uint32_t CHECK_EVERY = 60;

// Word 52 of an object leads to its control block, word 16 holds its id; both are used throughout.
uint32_t p2_control(Machine* m) { return coop_read32(m, coop_state.p2_object + 52); }

// Player 2's equipment record, with their equipment made current around the
// lookup; 0 none.
uint32_t p2_equipment(Machine* m) {
  uint32_t record = 0;
  coop_swap_to_p2_equipment(m, true);
  // The answer is kept and judged after the swap back, so a failed lookup still leaves player 1's
  // equipment current.
  const bool found = coop_call(m, EQUIPMENT_LOOKUP, {coop_read32(m, coop_state.p2_object + 16), 0}, &record);
  coop_swap_to_p2_equipment(m, false);
  return found && coop_pointer_ok(m, record, EQUIPMENT_BYTES) ? record : 0;
}

// The limit keeps a bad count from running past the record: 4 + 12 * 32 = 388, inside the 408
// bytes.
uint32_t entry_count(Machine* m, uint32_t record) {
  const uint32_t n = coop_read32(m, record);
  return n < 32 ? n : 32;
}

// The equipment entry holding `id`: its two words.
bool entry_words(Machine* m, uint32_t record, uint32_t id, uint32_t words[2]) {
  for (uint32_t i = 0; i < entry_count(m, record); ++i) {
    // A count word comes first, then entries of 12 bytes: entry 2 starts at byte 28.
    const uint32_t entry = record + 4 + 12 * i;
    if (coop_read32(m, entry) != id) continue;
    words[0] = coop_read32(m, entry + 4);
    words[1] = coop_read32(m, entry + 8);
    return true;
  }
  return false;
}

// The record's 408 bytes kept around taking a thing in hand, which rewrites
// them.
void take_in_hand(Machine* m, uint32_t record, uint32_t item) {
  uint8_t kept[EQUIPMENT_BYTES];
  std::memcpy(kept, coop_host(m, record), sizeof kept);
  coop_swap_to_p2_equipment(m, true);
  coop_call(m, TAKE_IN_HAND, {record, item});
  coop_swap_to_p2_equipment(m, false);
  std::memcpy(coop_host(m, record), kept, sizeof kept);
}

CoopCopyEntry* copy_of(uint32_t id) {
  for (CoopCopyEntry& e : coop_state.copies) {
    // A node of 0 marks a free slot, so an id alone does not make a match.
    if (e.copy_node != 0 && e.thing_id == id) return &e;
  }
  return nullptr;
}

bool held_by_p2(Machine* m, uint32_t node, uint32_t control) {
  const uint32_t its = coop_read32(m, node + 52);
  // A thing nobody holds has 0 in its holder word, so without the first test a missing control
  // block would match it.
  return control != 0 && coop_pointer_ok(m, its, HELD_BY + 4) && coop_read32(m, its + HELD_BY) == control;
}

void restore_from_save(Machine* m) {
  CoopState& s = coop_state;
  if (s.copy_restore_node == 0) return;
  const uint32_t id = s.copy_restore_id;
  const uint32_t node = s.copy_restore_node;
  // The request is cleared before the node is checked, so one that cannot be met is dropped and
  // not tried every frame.
  s.copy_restore_id = s.copy_restore_node = 0;
  if (!coop_object_listed(m, node)) return;
  CoopCopyEntry* slot = nullptr;
  for (CoopCopyEntry& e : s.copies) {
    // Takes the first slot that is free or already has this thing; with neither, nothing is
    // restored.
    if (e.copy_node == 0 || e.thing_id == id) {
      slot = &e;
      break;
    }
  }
  if (slot == nullptr) return;
  *slot = {id, node, coop_read32(m, node + 16)};
  const uint32_t record = p2_equipment(m);
  if (record != 0) {
    // Used when the equipment has no entry for the thing; entry_words overwrites them only if it
    // finds one.
    uint32_t words[2] = {2, 0};
    entry_words(m, record, id, words);
    coop_swap_to_p2_equipment(m, true);
    coop_call(m, EQUIPMENT_ADD, {record, id, words[0], words[1]});
    coop_call(m, EQUIPMENT_REFRESH, {s.p2_object});
    coop_swap_to_p2_equipment(m, false);
  }
  log_topic("coop", "player 2's copy of %u from the save (node 0x%08X) back in their hand", id, node);
}

void give(Machine* m) {
  CoopState& s = coop_state;
  // The request stays waiting while player 2 is missing or out of the way; past this line it is
  // used up even if no equipment is found.
  if (s.copy_give_item == 0 || s.p2_object == 0 || s.p2_out_of_the_way != 0) return;
  const uint32_t item = s.copy_give_item;
  s.copy_give_item = 0;
  const uint32_t record = p2_equipment(m);
  if (record != 0) {
    coop_swap_to_p2_equipment(m, true);
    coop_call(m, EQUIPMENT_ADD, {record, item, s.copy_give_words[0], s.copy_give_words[1], 0});
    coop_swap_to_p2_equipment(m, false);
    // Called after the swap back because take_in_hand does its own swap in and out.
    take_in_hand(m, record, item);
    coop_call(m, EQUIPMENT_REFRESH, {s.p2_object});
  }
  log_topic("coop", "player 2 given %u in hand as player 1 was: %s", item,
            record != 0 ? "their copy" : "no equipment of theirs");
}

// Player 2's copy goes when player 1 loses the original: first the equipment entries, then the
// holder word, then the table slot, and last the object itself.
void taken_from_player1(Machine* m) {
  CoopState& s = coop_state;
  for (uint32_t& take : s.copy_take_ids) {
    const uint32_t id = take;
    take = 0;
    CoopCopyEntry* copy = id != 0 ? copy_of(id) : nullptr;
    if (copy == nullptr) continue;
    const uint32_t record = p2_equipment(m);
    const uint32_t before = record != 0 ? entry_count(m, record) : 0;
    uint32_t removed = 0;
    if (record != 0) {
      coop_swap_to_p2_equipment(m, true);
      // The count is read anew each pass because a removal shortens the list. With A, X, B and X
      // removed, B moves to place 1, so the index stays to look at it. At most four removals are
      // made.
      for (uint32_t i = 0; i < entry_count(m, record) && removed < 4;) {
        const uint32_t held = coop_read32(m, record + 4 + 12 * i);
        // The entry may carry either the original's id or the copy's own.
        if (held == id || held == copy->copy_id) {
          coop_call(m, EQUIPMENT_REMOVE, {record, held});
          ++removed;
          if (coop_read32(m, record + 4 + 12 * i) == held) ++i;  // not moved up: look at the next
        } else {
          ++i;
        }
      }
      coop_call(m, EQUIPMENT_REFRESH, {s.p2_object});
      coop_swap_to_p2_equipment(m, false);
    }
    // Taken out now because the slot is cleared before the object is removed and the line is
    // logged.
    const uint32_t node = copy->copy_node;
    const uint32_t copy_id = copy->copy_id;
    const uint32_t control = coop_read32(m, node + 52);
    // The holder word is cleared only if it names player 2, so another holder is not disturbed.
    if (coop_pointer_ok(m, control, HELD_BY + 4) && coop_read32(m, control + HELD_BY) == p2_control(m))
      coop_write32(m, control + HELD_BY, 0);
    *copy = {};
    coop_call(m, REMOVE_OBJECT, {2, node});
    log_topic("coop",
              "%u taken from player 1 (fn93): player 2's copy (id %u) let go of (%u) and gone, their "
              "equipment %u -> "
              "%u (frame %" PRIu64 ")",
              id, copy_id, removed, before, record != 0 ? entry_count(m, record) : 0, coop_frame(m));
  }
}

// Compares the first equipment entry, taken as the thing in hand, with what player 2 really holds,
// on frames that divide by 60. A thing named but not held is put in hand again; with none named,
// copies still held are let go.
void hand_check(Machine* m) {
  CoopState& s = coop_state;
  if (s.p2_out_of_the_way != 0 || coop_frame(m) % CHECK_EVERY != 0) return;
  const uint32_t record = p2_equipment(m);
  if (record == 0 || coop_read32(m, record) == 0) return;
  const uint32_t held_item = coop_read32(m, record + 4);
  const uint32_t control = p2_control(m);
  if (held_item != 0) {
    // Three failed checks in a row end the attempts, so a thing that will not stay in hand is not
    // given again for ever.
    if (s.copy_checks_failed >= 3) return;
    bool held = false;
    uint32_t node = 0;
    // The step limit ends the walk even if the object list loops.
    for (uint32_t step = 0; step < 1024 && !held; ++step) {
      node = coop_list_next(m, node);
      if (node == 0) break;
      held = node != s.p2_object && held_by_p2(m, node, control);
    }
    if (held) {
      s.copy_checks_failed = 0;
      return;
    }
    take_in_hand(m, record, held_item);
    ++s.copy_checks;
    ++s.copy_checks_failed;
    log_topic("coop", "player 2 held %u with nothing in their hand: their copy put there again", held_item);
    return;
  }
  for (const CoopCopyEntry& e : s.copies) {
    if (e.copy_node == 0 || !held_by_p2(m, e.copy_node, control)) continue;
    coop_write32(m, coop_read32(m, e.copy_node + 52) + HELD_BY, 0);
    log_topic("coop", "player 2 held nothing: their copy of %u out of their hand", e.thing_id);
  }
}

}  // namespace

void coop_turn_held_copies(Machine* m) {
  CoopState& s = coop_state;
  // Without this, a new player 2 object would inherit slots whose nodes belong to the earlier one,
  // and a used-up count of failed checks.
  if (s.copies_owner != s.p2_object) {
    // Another player 2: their copies are not these.
    for (CoopCopyEntry& e : s.copies) e = {};
    s.copies_owner = s.p2_object;
    s.copy_checks = s.copy_checks_failed = 0;
  }
  restore_from_save(m);
  give(m);
  taken_from_player1(m);
  hand_check(m);
}

void coop_turn_held_copy_positions(Machine* m) {
  CoopState& s = coop_state;
  const uint32_t p2 = p2_control(m);
  // The last word read from the block is the room at 592, hence 596 bytes.
  if (!coop_pointer_ok(m, p2, 596)) return;
  for (uint32_t j = 0; j < COOP_COPY_COUNT; ++j) {
    const CoopCopyEntry& e = s.copies[j];
    if (e.copy_node == 0 || !held_by_p2(m, e.copy_node, p2)) continue;
    const uint32_t block = coop_read32(m, e.copy_node + 44);
    if (!coop_pointer_ok(m, block, 8)) continue;
    uint32_t kind = coop_read32(m, block + 4);
    // A copy without a kind record borrows the original's pointer, and the step below then gives
    // it a record of its own.
    if (kind == 0) {
      const uint32_t original = coop_list_node_by_id(m, e.thing_id);
      const uint32_t theirs = coop_read32(m, coop_read32(m, original + 44) + 4);
      if (original != 0 && theirs != 0) {
        coop_write32(m, block + 4, theirs);
        kind = theirs;
        log_topic("coop", "player 2's copy of %u: its kind from the original (0x%08X)", e.thing_id, theirs);
      }
    }
    // A kind already inside the reserved range is the copy's own and must not be copied again,
    // which would lose its changes. The range is 0xB00 = 2816 bytes, 32 records of 88.
    const bool own = kind >= KIND_RECORDS && kind < KIND_RECORDS_END;
    if (kind != 0 && !own && coop_pointer_ok(m, kind, KIND_SIZE) && s.reload_nesting[0] == 0) {
      // One fixed place per slot: slot 3 gets 0x81FF0000 + 264 = 0x81FF0108.
      const uint32_t to = KIND_RECORDS + KIND_SIZE * j;
      if (coop_pointer_ok(m, to, KIND_SIZE)) {
        std::memmove(coop_host(m, to), coop_host(m, kind), KIND_SIZE);
        // Changes only the private record. The mask keeps the top and bottom bytes of the word at
        // 80: 0x12345678 becomes 0x12000078.
        if (coop_read32(m, to + 28) != 0) {
          coop_write32(m, to + 4, coop_read32(m, to + 4) | 4);
          coop_write32(m, to + 28, 0);
          coop_write32(m, to + 80, coop_read32(m, to + 80) & 0xFF0000FF);
        }
        // The pointer the copy had before is kept after the records, four bytes per slot.
        coop_write32(m, KIND_RECORDS_END + 4 * j, kind);
        coop_write32(m, block + 4, to);
        log_topic("coop", "player 2's copy (node 0x%08X) counts on its own (kind 0x%08X from 0x%08X, %u)",
                  e.copy_node, to, kind, j);
      }
    }
    const uint32_t control = coop_read32(m, e.copy_node + 52);
    if (!coop_pointer_ok(m, control, 596)) continue;
    // The first three words are the position; the last two are those coop_object_sees turns into a
    // heading.
    for (uint32_t at : {0u, 4u, 8u, 44u, 48u, 52u, 56u})
      coop_write32(m, control + at, coop_read32(m, p2 + at));
    const uint32_t room = coop_read32(m, p2 + 592);
    // The room is changed through the game's routine, and only when it differs, so the call is not
    // made every frame.
    if (coop_read32(m, control + 592) != room) coop_call(m, SET_OBJECT_ROOM, {e.copy_node, room});
  }
}

// Nothing to put back: this code keeps its state in coop_state and in the game's memory.
void held_copies_reset() {}
