// Reload counts per player (see reload_counts.h).
#include "coop/fights/reload_counts.h"

#include <cinttypes>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "coop/character/move_sets.h"
#include "coop/coop_accessors.h"
#include "coop/coop_guest.h"
#include "coop/coop_player.h"
#include "coop/coop_state.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_state.h"
#include "machine/cpu/guest_call.h"
#include "platform/log_line.h"

namespace {

// Gives player 2 a count of their own for each kind of ammunition box, where the game keeps one
// count in the kind's record. While player 2's stretch lasts, their counts stand in the kind
// records and player 1's wait in the swap list; the outermost enter and leave make the exchange. A
// weapon load outside such a stretch does the same for the one kind it uses. The ammo look also
// searches the other player's list, and judges a box by player 2's count. Between stretches their
// counts rest in slots, or in player 2's copies of the kinds.
constexpr uint32_t SWAP_LIMIT = 96;
// Bounds the walk, so that a list that runs in a circle still ends.
constexpr uint32_t LIST_LINKS = 1023;
constexpr uint32_t KIND_SIZE = 88;
constexpr uint32_t FOUND_LINES = 40;
constexpr uint32_t MOVE_SLOT_TABLES[2] = {0x81800000, 0x81900000};
// Return addresses that tell which callers of the mode 0 hook are answered for player 2.
constexpr uint32_t LOAD_LOOK_RETURNS[2] = {0x8007A13C, 0x8007A2D4};
constexpr uint32_t HOST_CALL_RETURN = 0x0BADF010;
constexpr uint32_t LOOK_HOOK_RETURN = 0x800C066C;

// What swap_out needs to put one kind back. With a copy, all three words hold the game's values;
// without one, only words[1] and words[2] are used, and only if `cleared` is set.
struct SwapEntry {
  uint32_t kind;
  uint16_t p1_count;
  uint32_t copy;      // player 2's copy, 0 none
  bool cleared;       // the state words +28 and +80 were cleared
  uint32_t words[3];  // +4, +28, +80 kept
};

struct ReloadState {
  // Slots for kinds without a key, found by the kind's address. Those with a key live in
  // coop_state.
  uint8_t address_slots[RELOAD_ADDRESS_SLOTS * sizeof(ReloadSlot)]{};
  SwapEntry swap[SWAP_LIMIT]{};
  uint32_t swapped = 0;
  // Set while player 2's load runs. Counts are then read straight from the kind record.
  bool p2_load = false;
  // Keeps coop_reload_ammo_look out of the search that coop_reload_load_step makes for itself.
  bool load_look = false;
  // The owner found before the player globals change, for looks made during the load.
  uint32_t load_owner = 0;
  uint32_t used_up_box = 0;
  uint8_t look_guard = 0;
  uint8_t load_guard = 0;
  uint32_t found_lines = FOUND_LINES;
  uint64_t swap_line_frame = UINT64_MAX;
  // UINT64_MAX means that no line has been printed yet.
  uint64_t swap_line_printed_frame = UINT64_MAX;
};
ReloadState reload;

int trace_switch = -1;
int coop_log_switch = -1;
int p2_reload_switch = -2;

bool trace_on() { return coop_switch_set("KV_RELOAD_TRACE", &trace_switch); }
bool coop_log() { return coop_switch_set("KV_COOP_LOG", &coop_log_switch); }
// KV_COOP_P2_RELOAD: on unless it is a number that is 0.
bool p2_reload_on() {
  if (p2_reload_switch == -2) {
    const char* text = std::getenv("KV_COOP_P2_RELOAD");
    char* end = nullptr;
    p2_reload_switch = 1;
    if (text != nullptr && *text != '\0') {
      const long value = std::strtol(text, &end, 10);
      // The whole text must be a number: "0" and "00" switch it off, while "0x" stops at the x and
      // leaves it on.
      if (*end == '\0' && value == 0) p2_reload_switch = 0;
    }
  }
  return p2_reload_switch == 1;
}

// The slots are kept as raw bytes in CoopState, so its array must be exactly as large as the slots
// read from it.
static_assert(sizeof(CoopState::reload_counts) == RELOAD_KEYED_SLOTS * sizeof(ReloadSlot));

uint32_t& nesting() { return coop_state.reload_nesting[0]; }

bool is_p2_copy(uint32_t kind) { return kind >= P2_KIND_COPIES && kind < P2_KIND_COPIES + 2816; }

// Player 2's copy of a kind, 0 none.
uint32_t copy_of(Machine* m, uint32_t kind) {
  // The position in the table is also the number of the copy. A copy outside readable memory
  // counts as none, and the kind then gets a slot instead.
  for (uint32_t k = 0; k < P2_KIND_COPY_COUNT; ++k) {
    if (coop_read32(m, P2_KIND_COPY_TABLE + 4 * k) == kind) {
      const uint32_t copy = P2_KIND_COPIES + P2_KIND_COPY_SIZE * k;
      return coop_pointer_ok(m, copy, KIND_SIZE) ? copy : 0;
    }
  }
  return 0;
}

// The kind record of a thing (node): item record +44, its +4.
uint32_t kind_of_thing(Machine* m, uint32_t node) {
  const uint32_t item = coop_read32(m, node + 44);
  if (!coop_pointer_ok(m, item, 8)) return 0;
  const uint32_t kind = coop_read32(m, item + 4);
  return coop_pointer_ok(m, kind, KIND_SIZE) ? kind : 0;
}

uint16_t count_of(Machine* m, uint32_t kind) { return coop_read16(m, kind + KIND_COUNT); }
void set_count(Machine* m, uint32_t kind, uint16_t count) { coop_write16(m, kind + KIND_COUNT, count); }

constexpr uint32_t STATE_WORDS[3] = {4, 28, 80};

void swap_in(Machine* m) {
  ReloadState& r = reload;
  r.swapped = 0;
  uint32_t node = coop_list_next(m, 0);
  for (uint32_t links = 0; node != 0 && links < LIST_LINKS && r.swapped < SWAP_LIMIT;
       ++links, node = coop_list_next(m, node)) {
    const uint32_t kind = kind_of_thing(m, node);
    // Kinds without a key are not exchanged here; only the load step gives them player 2's count.
    if (kind == 0 || is_p2_copy(kind) || coop_read32(m, kind + KIND_KEY) == 0) continue;
    bool seen = false;
    // Boxes of one kind share one count. With player 1 at 12 and player 2 at 30, a second pass
    // over the kind would find 30 in memory and keep it as player 1's.
    for (uint32_t i = 0; i < r.swapped && !seen; ++i) seen = r.swap[i].kind == kind;
    if (seen) continue;
    SwapEntry e{};
    e.kind = kind;
    e.p1_count = count_of(m, kind);
    e.copy = copy_of(m, kind);
    if (e.copy != 0) {
      for (int w = 0; w < 3; ++w) {
        e.words[w] = coop_read32(m, kind + STATE_WORDS[w]);
        // The game's word is saved on the line before; the copy's then takes its place.
        coop_write32(m, kind + STATE_WORDS[w], coop_read32(m, e.copy + STATE_WORDS[w]));
      }
      set_count(m, kind, count_of(m, e.copy));
    } else {
      // Must come before set_count below: a new slot starts from the count in the record, which is
      // still player 1's here.
      const ReloadSlotRef slot = coop_reload_slot(m, kind, true);
      if (!slot) continue;  // no slot free: the shared count stays
      const uint16_t p2_count = slot.count();
      const uint32_t state = coop_read32(m, kind + 28);
      if (state != 0) {
        e.words[1] = state;
        e.words[2] = coop_read32(m, kind + 80);
        coop_write32(m, kind + 28, 0);
        // Player 2 has no state words of their own without a copy, so they start from cleared
        // ones. The mask drops the two middle bytes of +80: 0x12345678 becomes 0x12000078.
        coop_write32(m, kind + 80, e.words[2] & 0xFF0000FF);
        e.cleared = true;
      }
      set_count(m, kind, p2_count);
    }
    r.swap[r.swapped++] = e;
  }
}

void swap_out(Machine* m) {
  ReloadState& r = reload;
  const uint64_t frame = coop_frame(m);
  // The lines of one frame, at most once every 60 frames.
  bool lines = false;
  if (trace_on()) {
    // Further exchanges in a frame that has printed print too. After lines in frame 100 the next
    // come in frame 160 at the earliest.
    if (reload.swap_line_printed_frame == frame) {
      lines = true;
    } else if (reload.swap_line_printed_frame == UINT64_MAX || frame >= reload.swap_line_printed_frame + 60) {
      reload.swap_line_printed_frame = frame;
      lines = true;
    }
  }
  for (uint32_t i = 0; i < r.swapped; ++i) {
    const SwapEntry& e = r.swap[i];
    // Read before player 1's count goes back into the same field, as this is the only place that
    // holds what player 2 has left.
    const uint16_t p2_count = count_of(m, e.kind);
    if (lines) {
      log_topic("reload", "kind 0x%08X: player 1 %u, player 2 %u (frame %" PRIu64 ")", e.kind, e.p1_count,
                p2_count, frame);
    }
    if (e.copy != 0) {
      set_count(m, e.copy, p2_count);
      for (int w = 0; w < 3; ++w) {
        // The copy takes player 2's words before the game's overwrite them in the record.
        coop_write32(m, e.copy + STATE_WORDS[w], coop_read32(m, e.kind + STATE_WORDS[w]));
        coop_write32(m, e.kind + STATE_WORDS[w], e.words[w]);
      }
    } else if (const ReloadSlotRef slot = coop_reload_slot(m, e.kind, false)) {
      slot.set_count(p2_count);
    }
    set_count(m, e.kind, e.p1_count);
    // Whatever the stretch wrote to these two words is dropped, as there is no copy to keep it.
    if (e.cleared) {
      coop_write32(m, e.kind + 28, e.words[1]);
      coop_write32(m, e.kind + 80, e.words[2]);
    }
  }
  r.swapped = 0;
}

// The ammo look asked for (owner, record) under its guard; 0 nothing.
uint32_t ammo_look(Machine* m, uint32_t owner, uint32_t record) {
  uint32_t box = 0;
  // The call enters coop_reload_ammo_look again, and the guard makes it leave the search to the
  // game's routine.
  reload.look_guard = 1;
  coop_call(m, GUEST_AMMO_LOOK, {owner, record}, &box);
  reload.look_guard = 0;
  return box;
}

bool p2_listed(Machine* m) { return coop_object_listed(m, coop_state.p2_object); }

// Gives the hooked routine's caller `value` in r3 and keeps the routine itself from running.
void answer(Machine* m, uint32_t value) {
  m->cpu.gpr[3] = value;
  hook_run_guest_after = 0;
  hook_set_pc = 0;
}

}  // namespace

// Copied out, since the slots lie in plain byte arrays that promise no alignment for a ReloadSlot.
ReloadSlot ReloadSlotRef::get() const {
  ReloadSlot slot;
  std::memcpy(&slot, at_, sizeof slot);
  return slot;
}

void ReloadSlotRef::set(const ReloadSlot& slot) const { std::memcpy(at_, &slot, sizeof slot); }

void ReloadSlotRef::set_count(uint16_t count) const {
  // Writes the count alone, so the key and the used mark stay.
  std::memcpy(at_ + offsetof(ReloadSlot, count), &count, sizeof count);
}

ReloadSlotRef coop_reload_slot(Machine* m, uint32_t kind, bool create) {
  if (!coop_pointer_ok(m, kind, KIND_SIZE)) return ReloadSlotRef{};
  const uint32_t key = coop_read32(m, kind + KIND_KEY);
  uint8_t* slots = key != 0 ? coop_state.reload_counts : reload.address_slots;
  const uint32_t n = key != 0 ? RELOAD_KEYED_SLOTS : RELOAD_ADDRESS_SLOTS;
  // A kind with a key is found again by that key wherever its record lies; one without is tied to
  // its address.
  const uint32_t wanted = key != 0 ? key : kind;
  // All slots are searched for the kind before a free one is taken, so a free slot lying earlier
  // can't lead to a second entry for it.
  for (uint32_t i = 0; i < n; ++i) {
    const ReloadSlotRef slot(slots + i * sizeof(ReloadSlot));
    const ReloadSlot entry = slot.get();
    if (entry.used != 0 && entry.key == wanted) return slot;
  }
  if (!create) return ReloadSlotRef{};
  for (uint32_t i = 0; i < n; ++i) {
    const ReloadSlotRef slot(slots + i * sizeof(ReloadSlot));
    if (slot.get().used == 0) {
      // Player 2 starts with the count in the record at this moment: a kind standing at 12 gives
      // them 12 as well. Create a slot only while player 1's count is in the record.
      slot.set({wanted, count_of(m, kind), 1});
      return slot;
    }
  }
  // No slot is free. The callers check for this and leave the kind on its shared count.
  return ReloadSlotRef{};
}

void coop_reload_counts_swap(Machine* m, bool enter) {
  uint32_t& depth = nesting();
  if (enter) {
    // Enter, enter, leave, leave takes the depth through 1, 2, 1, 0: the counts go in at the first
    // step and out at the last. A leave at depth 0 does nothing.
    if (depth++ == 0) swap_in(m);
    return;
  }
  if (depth == 0) return;
  if (--depth == 0) swap_out(m);
}

void coop_reload_counts_swap_slot(Machine* m, int direction) { coop_reload_counts_swap(m, direction != 0); }

uint32_t coop_reload_box_kind(Machine* m, uint32_t box) {
  return coop_pointer_ok(m, box, 48) ? kind_of_thing(m, box) : 0;
}

uint16_t coop_reload_box_count(Machine* m, uint32_t box) {
  const uint32_t kind = coop_reload_box_kind(m, box);
  if (kind == 0) return 0;
  // Player 2's counts are not in the records now, so the slot has theirs. Without a slot the
  // shared count serves, the one a new slot would start from.
  if (nesting() == 0 && !reload.p2_load) {
    if (const ReloadSlotRef slot = coop_reload_slot(m, kind, false)) return slot.count();
  }
  return count_of(m, kind);
}

uint32_t coop_reload_ammo_owner(Machine* m) {
  const CoopState& s = coop_state;
  if (reload.p2_load && reload.load_owner != 0 && reload.load_owner != s.p2_object) return reload.load_owner;
  uint32_t owner = 0;
  if (s.turn != 0 && s.turn_p1_object != 0) {
    owner = s.turn_p1_object;
  } else {
    owner = coop_player_list_node(m);
  }
  // Player 2's own object is never the answer: callers want the other list, and take 0 as nobody
  // to ask.
  return owner == s.p2_object || !coop_pointer_ok(m, owner, 56) ? 0 : owner;
}

// False only when the weapon's table is one of the two move slots, the slot's characters and pack
// are known, and the pack lacks the set. Wherever something is not known the answer is true, so
// the reload is not held back.
bool coop_p2_reload_applies(Machine* m) {
  const CoopState& s = coop_state;
  const uint32_t control = coop_read32(m, s.p2_object + 52);
  const uint32_t table = coop_read32(m, control + 648);
  for (int i = 0; i < 2; ++i) {
    if (table != MOVE_SLOT_TABLES[i]) continue;
    const MoveSetSlot& slot = s.move_set_slots[i];
    if (slot.character < 0 || slot.loaded_character < 0) return true;
    if (char_pack_header(m, slot.character) == nullptr) return true;
    return char_pack_find_set(m, slot.character, slot.part);
  }
  return true;
}

// Mode 1 answers the ammo look (r3 the owner, r4 the record); mode 0 answers for a box that is
// used up (r4 the box). Every early return leaves the call to the game's routine.
void coop_reload_ammo_look(Machine* m, int mode) {
  const CoopState& s = coop_state;
  ReloadState& r = reload;
  hook_run_guest_after = 1;
  const uint32_t r3 = m->cpu.gpr[3];
  if (!p2_reload_on() || r.look_guard != 0 || s.mod_coop == 0 || s.p2_object == 0 || r.load_look ||
      (r3 != s.p2_object && !r.p2_load))
    return;
  if (mode == 1 && (!p2_listed(m) || (!r.p2_load && !coop_p2_reload_applies(m)))) return;
  // The routine has other callers as well, and the return address is what tells the load's apart.
  if (mode == 0 &&
      ((m->cpu.lr != LOAD_LOOK_RETURNS[0] && m->cpu.lr != LOAD_LOOK_RETURNS[1]) || !p2_listed(m)))
    return;
  const uint32_t other = r3 == s.p2_object ? coop_reload_ammo_owner(m) : s.p2_object;
  if (other == 0) return;
  if (mode == 1) {
    const uint32_t record = m->cpu.gpr[4];
    // Kept now, because the looks below run guest code.
    const uint32_t lr = m->cpu.lr;
    uint32_t box = ammo_look(m, r3, record);
    if (box == 0) {
      // The other list is tried only when the first gave nothing. The box found stays in its
      // owner's list.
      box = ammo_look(m, other, record);
      if (box != 0 && coop_log() && r.found_lines > 0) {
        --r.found_lines;
        log_topic("coop", "player 2's reload: ammo found in player 1's list (lr 0x%08X)", lr);
      }
    }
    const uint16_t count = box != 0 ? coop_reload_box_count(m, box) : 0;
    if (trace_on() && lr != LOOK_HOOK_RETURN && lr != HOST_CALL_RETURN) {
      log_topic(
          "reload",
          "load's ammo look: lr 0x%08X box 0x%08X, their count %u, turn %d, counts in %d, events own %d, "
          "state %u",
          lr, box, count, s.turn, static_cast<int>(nesting()), s.p2_swapped_by_hook,
          coop_read32(m, s.p2_object + 20));
    }
    // A box that is empty for player 2 counts as not found, even if player 1 still has rounds: 12
    // for player 1 and 0 for player 2 gives 0.
    answer(m, count != 0 ? box : 0);
    return;
  }
  const uint32_t box = m->cpu.gpr[4];
  if (r.p2_load) {
    const uint32_t kind = coop_reload_box_kind(m, box);
    // During the load the record holds player 2's count, so this empties theirs alone. The game's
    // routine is skipped and player 1's count returns once the load is over.
    if (kind != 0) set_count(m, kind, 0);
    r.used_up_box = box;
    if (coop_log()) log_topic("coop", "player 2 used up their rounds of a box: it stays player 1's");
  }
  answer(m, 1);
}

void coop_reload_load_step(Machine* m, uint32_t routine) {
  const CoopState& s = coop_state;
  ReloadState& r = reload;
  hook_run_guest_after = 1;
  if (!p2_reload_on() || r.load_guard != 0 || s.mod_coop == 0 || s.p2_object == 0 || !coop_r13_valid(m))
    return;
  const uint32_t record = m->cpu.gpr[4];
  const uint32_t weapon_kind = coop_pointer_ok(m, record, 8) ? coop_read32(m, record + 4) : 0;
  // Only a weapon whose kind is one of player 2's copies is theirs; other loads run as the game
  // has them.
  if (!is_p2_copy(weapon_kind)) return;

  r.load_guard = 1;
  r.p2_load = true;
  uint32_t args[8];
  // Saved before the ammo look, which runs guest code and would leave other values in the
  // registers.
  std::memcpy(args, &m->cpu.gpr[3], sizeof args);
  const double f1 = m->cpu.ps0[1];
  const uint32_t node = coop_player_list_node(m);
  // The player list may name player 2 at this point, and then player 1's object has to be found
  // another way.
  const uint32_t owner = node == s.p2_object ? coop_reload_ammo_owner(m) : node;
  uint32_t box = 0;
  if (owner != 0) {
    r.load_look = true;
    box = ammo_look(m, owner, record);
    r.load_look = false;
  }
  const uint32_t kind = coop_reload_box_kind(m, box);
  bool swapped = false;
  uint16_t p1_count = 0;
  uint16_t p2_before = 0;
  // Inside a stretch the record already holds player 2's count, and exchanging again would store
  // it as player 1's.
  if (kind != 0 && nesting() == 0) {
    if (const ReloadSlotRef slot = coop_reload_slot(m, kind, true)) {
      p1_count = count_of(m, kind);
      p2_before = slot.count();
      set_count(m, kind, p2_before);
      swapped = true;
    }
  }
  r.load_owner = owner;
  const uint32_t clip_before = trace_on() ? coop_read16(m, record + 68) : 0;
  CoopPlayerGlobals globals{};
  // The load runs with player 2 as the game's player. The globals go back before the counts are
  // settled.
  coop_player_globals_swap(m, true, &globals);
  uint32_t result = 0;
  guest_call_limited(m, routine, args, 8, f1, &result, coop_call_limit);
  coop_player_globals_swap(m, false, &globals);
  if (trace_on()) {
    log_topic("reload", "player 2's load 0x%08X: record 0x%08X kind 0x%08X clip %u -> %u, owner r3 0x%08X",
              routine, record, weapon_kind, clip_before, coop_read16(m, record + 68), args[0]);
  }
  r.load_owner = 0;
  if (swapped) {
    // With player 1 at 20 and player 2 at 30, a load of 12 leaves 18 in the record: 18 goes to the
    // slot and 20 back into the record.
    const uint16_t p2_after = count_of(m, kind);
    if (const ReloadSlotRef slot = coop_reload_slot(m, kind, false)) slot.set_count(p2_after);
    set_count(m, kind, p1_count);
    if (trace_on()) {
      log_topic("reload", "player 2's load: box kind 0x%08X, theirs %u -> %u, player 1's %u", kind, p2_before,
                p2_after, p1_count);
    }
  }
  r.p2_load = false;
  r.load_guard = 0;
  if (coop_log()) log_topic("coop", "player 2's load, from their own count");
  answer(m, result);
}

// Runs the tome check as if `object` were the game's player, by pointing the control, object and
// id words at it for the length of the call.
uint32_t coop_tome_check_as(Machine* m, uint32_t object) {
  constexpr int32_t WORDS[3] = {SDATA_CONTROL, SDATA_PLAYER_OBJECT, SDATA_PLAYER_ID};
  const uint32_t values[3] = {coop_read32(m, object + 52), object, coop_read32(m, object + 16)};
  uint32_t saved[3];
  for (int i = 0; i < 3; ++i) {
    saved[i] = coop_sdata_read(m, WORDS[i]);
    // Each word is saved just before it is replaced, and all three go back after the check
    // whatever its result.
    coop_sdata_write(m, WORDS[i], values[i]);
  }
  uint32_t result = 0;
  coop_call(m, GUEST_TOME_CHECK, {}, &result);
  for (int i = 0; i < 3; ++i) coop_sdata_write(m, WORDS[i], saved[i]);
  return result;
}

void coop_trace_look(Machine* m, const char* label) {
  // Two look records lie 32 bytes apart, and the low bit of this word chooses which one is shown.
  const uint32_t look = (coop_read32(m, 0x80307148) & 1) != 0 ? 0x80307128 : 0x80307108;
  int32_t w[5];
  for (int i = 0; i < 5; ++i)
    w[i] = static_cast<int32_t>(coop_read32(m, look + 4 * static_cast<uint32_t>(i)));
  log_topic(
      "trace",
      "%s r3 %d r4 %d lr 0x%08X who %u ctl %u | look stage %d script %d count %d words %d,%d | busy %d frame "
      "%" PRIu64,
      label, static_cast<int32_t>(m->cpu.gpr[3]), static_cast<int32_t>(m->cpu.gpr[4]), m->cpu.lr,
      coop_sdata_read(m, SDATA_PLAYER_ID), coop_sdata_read(m, SDATA_PLAYER_ID_B), w[0], w[1], w[2], w[3],
      w[4], static_cast<int32_t>(coop_sdata_read(m, SDATA_BUSY)), coop_frame(m));
}

// Keeps naming the last box player 2 emptied until the next one or a reset.
uint32_t coop_reload_used_up_box() { return reload.used_up_box; }

void reload_counts_reset() {
  // Forgets the slots of kinds without a key. Those with a key, and the nesting depth, are in
  // coop_state and stay.
  reload = {};
  trace_switch = coop_log_switch = -1;
  p2_reload_switch = -2;
}
