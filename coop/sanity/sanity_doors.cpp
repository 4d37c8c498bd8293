// Random sanity effects at doors (see sanity_doors.h).
#include "coop/sanity/sanity_doors.h"

#include <algorithm>
#include <cinttypes>

#include "coop/coop_accessors.h"
#include "coop/coop_front_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/sanity/sanity_guest.h"
#include "coop/sanity/sanity_tester.h"
#include "coop/turn/turn_controller.h"
#include "machine/hle/feature_hooks.h"

namespace {

using sanity::listed;

// A door passage is whittled down to one effect: what is under way, the door, scenes and room
// lists can each stop it, then a band is found and an unplayed effect is picked at random. Effects
// with bit value 2 at record offset 24 start at once through sanity_effect_start; the others wait
// in start_on_arriving until the arrival hook runs. Both hooks share sanity_tester with
// sanity_hooks.cpp, whose wait hook fills in the effect under way that a later passage examines.
constexpr uint32_t EVENT_END = 82;
constexpr uint32_t EVENT_START = 83;
constexpr uint32_t EVENT_GO_ON = 84;
// The check covers records 0 to 40, 41 * 36 = 1476 bytes, so the highest door effect, 38, can be
// indexed without another check.
constexpr uint32_t EFFECT_RECORDS_NEEDED = 41;

int32_t chapter_of(Machine* m) { return static_cast<int32_t>(coop_read32(m, sanity_guest::CHAPTER)); }
int32_t room_in_play(Machine* m) {
  return static_cast<int32_t>(coop_sdata_read(m, sanity_guest::SDATA_ROOM_IN_PLAY));
}

void send_event(Machine* m, uint32_t event, uint32_t target, uint32_t value) {
  coop_call(m, sanity_guest::EVENT_SEND, {event, target, value, 0});
}

// The game's effect table; 0 unless its records lie in RAM.
uint32_t effect_table(Machine* m) {
  const uint32_t table = coop_sdata_read(m, sanity_guest::SDATA_EFFECT_TABLE);
  return coop_pointer_ok(m, table, EFFECT_RECORDS_NEEDED * sanity_guest::EFFECT_RECORD_SIZE) ? table : 0;
}

// Effects 7 and 9 ask more than their band.
bool passes_final_test(Machine* m, int32_t effect) {
  // A missing player object or a failed guest call counts as a refusal, like an answer of 0.
  if (effect == 7) {
    uint32_t object = 0;
    uint32_t data = 0;
    if (!sanity_player_object(m, &object, &data)) return false;
    uint32_t answer = 0;
    return coop_call(m, sanity_guest::RULE_CHECK, {7, 3, coop_read32(m, data + 56)}, &answer) && answer != 0;
  }
  if (effect == 9) {
    const int32_t chapter = chapter_of(m);
    return chapter != 1 && chapter != 3 && chapter != 4;
  }
  return true;
}

// A number outside 0 to 47 reads as not played and keeps the index in range.
bool played(int32_t effect) { return effect >= 0 && effect < 48 && sanity_tester.played[effect] != 0; }

// A new round of door effects: the level moved on or started over, the
// sanity set to it.
int32_t next_round(Machine* m) {
  SanityTesterState& t = sanity_tester;
  int32_t band = -1;
  // Below level 3 the played marks stay, so a step from 1 to 2 offers only effects not yet played.
  // At level 3 the marks are cleared and the level returns to 1. With door effects off the marks
  // are cleared and -1 tells the caller to keep its own band.
  if (t.door_effects_on != 0 && t.level < 3) {
    ++t.level;
    sanity_set_level(m, true);
    band = t.level;
  } else {
    std::fill(std::begin(t.played), std::end(t.played), uint8_t{0});
    if (t.door_effects_on != 0) {
      t.level = 1;
      sanity_set_level(m, true);
      band = 1;
    }
  }
  sanity_log(m, "each has played: round again");
  return band;
}

}  // namespace

bool sanity_door_known(Machine* m, int32_t to) {
  const int32_t chapter = chapter_of(m);
  const int32_t room = room_in_play(m);
  for (const sanity::DoorRule& row : sanity::door_rules()) {
    // Chapter 0 also accepts the rows of chapter 12.
    const bool chapter_fits = row.chapter == chapter || (chapter == 0 && row.chapter == 12);
    if (chapter_fits && (row.from == room || row.from == -1) && row.to == to) return true;
  }
  return false;
}

int32_t sanity_door_pick(Machine* m, int32_t to, int32_t band) {
  const uint32_t table = effect_table(m);
  if (table == 0) return 0;
  int32_t candidates[std::size(sanity::DOOR_EFFECTS)];
  uint32_t count = 0;
  for (int32_t e : sanity::DOOR_EFFECTS) {
    if (played(e)) continue;
    // The byte at offset 4 is the lowest band that admits the effect. At 0, or above the band
    // asked for, only ANY_BAND_EFFECTS get through: with band 1 and a byte of 2, effect 5 may play
    // but effect 4 may not.
    const int32_t b = coop_read8(m, table + static_cast<uint32_t>(e) * sanity_guest::EFFECT_RECORD_SIZE + 4);
    bool goes_on = false;
    if (b != 0 && b <= band) {
      if (e == 22) {
        goes_on = band >= 3 && listed(sanity::EFFECT_22_ROOMS, to);
      } else if (e == 10) {
        goes_on = listed(sanity::EFFECT_10_ROOMS, to);
      } else {
        goes_on = true;
      }
    } else {
      goes_on = listed(sanity::ANY_BAND_EFFECTS, e);
    }
    if (goes_on && passes_final_test(m, e)) candidates[count++] = e;
  }
  // The empty case must come first, since the remainder by a count of 0 is undefined.
  return count == 0 ? 0 : candidates[feature_random() % count];
}

// The word at data + 4 tells whether the tracker holds an effect: nonzero beforehand refuses the
// request, and still zero after the event means the game did not take it.
bool sanity_effect_start(Machine* m, int32_t effect, bool ignore) {
  SanityTesterState& t = sanity_tester;
  uint32_t object = 0;
  uint32_t data = 0;
  if (!sanity_player_object(m, &object, &data) || coop_read32(m, data + 4) != 0) return false;
  // Both fields are set before the event because sanity_test_answer reads them when the game
  // checks its rules.
  t.ignore_rules = ignore ? 1 : 0;
  t.host_started = effect;
  // The event carries the address of the effect number, not the number itself, so it is first
  // written to guest memory.
  const uint32_t asked = coop_read32(m, data + 196) + 56;
  coop_write32(m, asked, static_cast<uint32_t>(effect));
  send_event(m, EVENT_START, data, asked);
  if (coop_read32(m, data + 4) == 0) {
    // Otherwise a later check of the same effect by the game would be answered as if the host had
    // asked for it.
    t.host_started = -1;
    return false;
  }
  return true;
}

void sanity_door_roll(Machine* m) {
  SanityTesterState& t = sanity_tester;
  const bool doors_on = t.door_effects_on != 0;
  if ((!doors_on && coop_mod_insanity_setting() != 1) || coop_state.mod_coop != 0 || !coop_r13_valid(m) ||
      !sanity_effects_found())
    return;
  const int32_t from = room_in_play(m);
  const int32_t to = static_cast<int32_t>(m->cpu.gpr[3]);
  if (to == from || t.door_row != nullptr) return;
  const int32_t chapter = chapter_of(m);
  if (coop_sdata_read(m, sanity_guest::SDATA_EFFECTS_ALLOWED) == 0 || chapter == 13 || chapter == 15 ||
      chapter == 16) {
    sanity_log(m, "door %d to %d: no sanity effects in this chapter", from, to);
    return;
  }
  // 1. What is under way already.
  bool end_it = false;
  if (t.effect_under_way >= 0 && coop_pointer_ok(m, t.effect_record, sanity_guest::EFFECT_RECORD_SIZE)) {
    const int32_t e = t.effect_under_way;
    const int16_t state = static_cast<int16_t>(coop_read16(m, t.effect_record + 10));
    const bool by_door = (coop_read32(m, t.effect_record + 24) & 2) != 0;
    // State 5 is the waiting state. A door effect past it blocks a new one, and a
    // waiting-for-player effect such as 25 blocks in any state.
    if ((state != 5 && by_door) || listed(sanity::WAITING_EFFECTS, e)) {
      sanity_log(m, "door %d to %d: %d %s is under way, no new effect", from, to, e, sanity_effect_name(e));
      return;
    }
    // The old effect is only marked here; it ends once a new one is picked, so a passage that
    // brings nothing leaves it alone.
    end_it = true;
  }
  // 2. Doors that bring none.
  if (!sanity_door_known(m, to)) {
    sanity_log(m, "door %d to %d: not on the kit's list, no effect", from, to);
    return;
  }
  if (coop_cutscene_playing(m)) {
    sanity_log(m, "door %d to %d: in a scene, no effect", from, to);
    return;
  }
  if (coop_sdata_read(m, sanity_guest::SDATA_SCENE_HOLD) != 0) {
    sanity_log(m, "door %d to %d: the game's scene hold is on, no effect", from, to);
    return;
  }
  for (uint32_t list : {4u, 5u, 6u, 9u, 10u}) {
    uint32_t index = 0xFFFFFFFF;
    if (coop_call(m, sanity_guest::ROOM_LIST_FIND, {static_cast<uint32_t>(to), list}, &index) &&
        index != 0xFFFFFFFF) {
      sanity_log(m, "door %d to %d: the game keeps effects out of it (list %u), no effect", from, to, list);
      return;
    }
  }
  // 3. The band: the tester's level, or the roll's from the sanity.
  int32_t band = t.level;
  uint32_t now = 0;
  uint32_t most = 0;
  // Unreadable sanity counts as 100 percent, which makes the chance below 0.
  const int32_t percent = sanity_get(m, &now, &most) ? static_cast<int32_t>(now * 100 / most) : 100;
  if (!doors_on) {
    // After an effect started by a door, the next passage in the same direction is free once.
    // Clearing the mark makes the one after it roll again; the way back does not match.
    if (t.last_door_same != 0 && t.last_door_from == static_cast<uint32_t>(from) &&
        t.last_door_to == static_cast<uint32_t>(to)) {
      t.last_door_same = 0;
      sanity_log(m, "door %d to %d: the same door again, so it's free", from, to);
      return;
    }
    // At 95 percent the chance is 25, at 50 it is 70, and from 30 down it stays at 90. The roll is
    // 0 to 99, so a chance of 25 lets 0 to 24 through.
    const int32_t chance = percent >= 96 ? 0 : std::min(120 - percent, 90);
    const int32_t rolled = static_cast<int32_t>(feature_random() % 100);
    if (rolled >= chance) {
      sanity_log(m, "door %d to %d: sanity %u of %u (%d%%), chance %d%%, rolled %d, no effect", from, to, now,
                 most, percent, chance, rolled);
      return;
    }
    // The percentages held at levels 1 to 3, 74, 49 and 24, fall in bands 1 to 3. Band 0, from 75
    // up, leaves just the any-band effects.
    band = percent < 25 ? 3 : percent < 50 ? 2 : percent < 75 ? 1 : 0;
    sanity_log(m, "door %d to %d: sanity %u of %u (%d%%), chance %d%%, rolled %d", from, to, now, most,
               percent, chance, rolled);
  }
  // 4. The effect.
  int32_t effect = sanity_door_pick(m, to, band);
  if (effect == 0) {
    // One new round is tried; if the second pick is empty too, the effect under way is left
    // running.
    const int32_t round_band = next_round(m);
    if (round_band >= 0) band = round_band;
    effect = sanity_door_pick(m, to, band);
    if (effect == 0) return;
  }
  if (end_it) {
    uint32_t object = 0;
    uint32_t data = 0;
    if (!sanity_player_object(m, &object, &data)) return;
    // The old effect must be gone before the start below, which refuses while the word at data + 4
    // is nonzero.
    send_event(m, EVENT_END, data, 0);
    const int32_t e = t.effect_under_way;
    if (coop_read32(m, data + 4) != 0) {
      sanity_log(m, "door %d to %d: %d %s wouldn't end, no new effect", from, to, e, sanity_effect_name(e));
      return;
    }
    sanity_log(m, "%d %s ended by the door after %" PRIu64 " frames", e, sanity_effect_name(e),
               coop_frame(m) - t.stamp);
    t.effect_under_way = -1;
    t.host_started = -1;
  }
  // Marked before the start, so an effect the game refuses is not picked again this round.
  t.played[effect] = 1;
  const uint32_t table = effect_table(m);
  const bool by_door =
      (coop_read32(m, table + static_cast<uint32_t>(effect) * sanity_guest::EFFECT_RECORD_SIZE + 24) & 2) !=
      0;
  sanity_log(m, "DOOR %d to %d, band %d: %d %s (%s)", from, to, band, effect, sanity_effect_name(effect),
             by_door ? "started by the door" : "starts itself on arriving");
  sanity_status("Door to %d: %s", to, sanity_effect_name(effect));
  if (by_door) {
    t.last_door_from = static_cast<uint32_t>(from);
    t.last_door_to = static_cast<uint32_t>(to);
    t.last_door_same = 1;
    // Effects 22 and 10 still go through the game's rule check, with the sanity taken as lowest;
    // the rest skip it.
    if (!sanity_effect_start(m, effect, effect != 22 && effect != 10)) {
      sanity_log(m, "  %d %s refused at the door", effect, sanity_effect_name(effect));
    }
  } else {
    t.start_on_arriving = effect;
  }
}

void sanity_door_arrival(Machine* m) {
  hook_run_guest_after = 1;
  SanityTesterState& t = sanity_tester;
  if (coop_state.mod_coop != 0 || !sanity_effects_found()) return;
  if (t.start_on_arriving != 0) {
    const int32_t effect = t.start_on_arriving;
    // Cleared first, so a refused effect is not tried again at the next arrival.
    t.start_on_arriving = 0;
    if (!sanity_effect_start(m, effect, true)) {
      sanity_log(m, "  %d %s refused on arriving", effect, sanity_effect_name(effect));
    }
    // Set again because sanity_test_answer, which the event can reach, may have left it at 0.
    hook_run_guest_after = 1;
    return;
  }
  const int32_t effect = static_cast<int32_t>(m->cpu.gpr[3]);
  if (effect <= 0 || effect != t.effect_under_way) return;
  const uint32_t room = m->cpu.gpr[4];
  const uint32_t r5 = m->cpu.gpr[5];
  const uint32_t r6 = m->cpu.gpr[6];
  t.door_looked = 1;
  t.looked_stamp = coop_frame(m);
  sanity_log(m, "  door to room %u looks at %d %s", room, effect, sanity_effect_name(effect));
  uint32_t object = 0;
  uint32_t data = 0;
  // Unless the host started this effect with the rules ignored, the game's own arrival check
  // decides.
  if (t.ignore_rules == 0 || effect != t.host_started || !sanity_player_object(m, &object, &data)) {
    hook_run_guest_after = 1;
    return;
  }
  // This stands in for the game's check: the arrival start, then event 84, then an answer of 1 in
  // r3 with the game's routine skipped.
  coop_call(m, sanity_guest::ARRIVAL_START, {data, room, r5, r6});
  send_event(m, EVENT_GO_ON, data, 0);
  m->cpu.gpr[3] = 1;
  hook_run_guest_after = 0;
  hook_set_pc = 0;
}
