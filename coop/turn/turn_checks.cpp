// The turn's per-frame checks before its preconditions: the cheats, the
// stats, the sparkles, player 2's magick and the sanity tester (see
// turn_checks.h).
#include "coop/turn/turn_checks.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coop/coop_accessors.h"
#include "coop/coop_front_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_stay.h"
#include "coop/turn/sanity_driver.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_stand_ins.h"
#include "platform/log_line.h"

namespace {

// Stays -1 until the first call of cheats() has looked at KV_CHEAT, so the variable only sets a
// starting state and later switch changes are not overridden.
int cheat_read = -1;
int32_t p2_magick = -2;  // -2 unread
bool sparkle_values_read = false;
// Entries 0 to 2 are the spawn call's second to fourth arguments, 3 to 5 its sixth to eighth, 6
// and 7 words put on the guest stack. turn_checks_reset repeats these defaults, so change both
// together.
uint32_t sparkle_values[8] = {12, 6, 57, 1, 64, 0, 3, 64};

constexpr int32_t SDATA_FLAG_TABLE = -26528;
constexpr uint32_t STAT_ROWS = 0x80319EA4;
constexpr uint32_t STAT_ROW_COUNT = 175;
constexpr uint32_t STAT_ROW_SIZE = 224;
constexpr uint32_t STAT_SET = 0x800354F8;
constexpr uint32_t STAT_READ = 0x80034E20;
constexpr uint32_t EFFECT_SPAWN = 0x8014CF74;
constexpr uint32_t SPARKLE_STEP = 0x8018ED60;
constexpr int32_t SDATA_EFFECT_COUNT = -23132;
constexpr int32_t SDATA_EFFECTS = -23128;
constexpr uint32_t EFFECT_SIZE = 336;

// The magick table: the word written at 0x80334D58 + 4 j; at 0x80334D88 +
// 4 j the word stays while it has a bit of (T & 7) << 16, else becomes the
// lowest bit of (T >> 16) & 7 in bits 16 to 18.
constexpr uint32_t MAGICK_TABLE[12] = {0x0C070309, 0x0C071049, 0x0C070449, 0x0C070419,
                                       0x0C070489, 0x0C010824, 0x0C07101C, 0x0C020828,
                                       0x0C07050C, 0x0C040828, 0x0C07042C, 0x0C07081C};
// The cheat writes 26 words from the block's start; the last lies past the
// 100 bytes the game's magick block holds, so the saved copy covers it too.
constexpr uint32_t MAGICK_WORDS = 26;
static_assert(MAGICK_WORDS * 4 <= sizeof(TurnState::magick_saved));

// Isolates the lowest set bit of bits 16 to 18 with x & -x: 0x0C070309 has kinds 7 and gives
// 0x00010000, 0x0C040828 has kinds 4 and gives 0x00040000.
uint32_t magick_conditional(uint32_t t) {
  const uint32_t kinds = (t >> 16) & 7;
  return kinds == 0 ? 0 : (kinds & (~kinds + 1)) << 16;
}

// The value the cheat leaves in word i of the block, given what is there.
uint32_t magick_value(uint32_t i, uint32_t now) {
  if (i == 0) return 0x3FFF3FFF;
  if (i == 1) return 0x00070000;
  if (i < 14) return MAGICK_TABLE[i - 2];
  // Words 14 to 25 go through the same twelve entries a second time, hence 2 + 12 + 12 words in
  // all.
  const uint32_t t = MAGICK_TABLE[i - 14];
  // The mask comes from t's low three bits, the replacement from bits 16 to 18. For 0x0C010824 a
  // word with 0x00040000 set stays, any other becomes 0x00010000. Repeating this on its own result
  // changes nothing, so it can run every frame.
  return (now & ((t & 7) << 16)) != 0 ? now : magick_conditional(t);
}

bool magick_in_ram(Machine* m) { return coop_pointer_ok(m, MAGICK_BLOCK, MAGICK_WORDS * 4); }

// Must run before magick_force, or the forced values would be kept as the game's own. With the
// block out of RAM the valid mark stays 0, and cheats() tries again on the next frame.
void magick_save(Machine* m) {
  TurnState& t = turn_state;
  if (!magick_in_ram(m)) return;
  // Copied as raw guest bytes, which is why magick_restore reads the words back with be_load32.
  std::memcpy(t.magick_saved, coop_host(m, MAGICK_BLOCK), MAGICK_WORDS * 4);
  for (int i = 0; i < 14; ++i) t.magick_flags_saved[i] = coop_game_flag(m, MAGICK_FLAGS[i]) ? 1 : 0;
  t.magick_saved_valid = 1;
}

void magick_force(Machine* m) {
  if (!magick_in_ram(m)) return;
  for (uint32_t i = 0; i < MAGICK_WORDS; ++i) {
    const uint32_t at = MAGICK_BLOCK + 4 * i;
    coop_write32(m, at, magick_value(i, coop_read32(m, at)));
  }
  for (uint32_t flag : MAGICK_FLAGS) coop_game_flag_set(m, flag, true);
}

// Off: a word or flag goes back to what the game had only where the cheat's
// value is still there; a load or a new chapter's own values stay.
void magick_restore(Machine* m) {
  TurnState& t = turn_state;
  if (t.magick_saved_valid == 0) return;
  t.magick_saved_valid = 0;
  if (magick_in_ram(m)) {
    for (uint32_t i = 0; i < MAGICK_WORDS; ++i) {
      const uint32_t at = MAGICK_BLOCK + 4 * i;
      const uint32_t now = coop_read32(m, at);
      const uint32_t saved = be_load32(t.magick_saved + 4 * i);
      // From word 14 on, magick_value hands back `now` itself when the mask bit is set, so
      // comparing with it would take a value the game put there for a forced one. Only the exact
      // word the cheat writes counts.
      const bool forced =
          i < 14 ? now == magick_value(i, now) : now == magick_conditional(MAGICK_TABLE[i - 14]);
      if (forced) coop_write32(m, at, saved);
    }
  }
  // Only flags that were off at the save are cleared; this runs even when the block itself is out
  // of RAM.
  for (int i = 0; i < 14; ++i) {
    if (t.magick_flags_saved[i] == 0 && coop_game_flag(m, MAGICK_FLAGS[i]))
      coop_game_flag_set(m, MAGICK_FLAGS[i], false);
  }
}

// Compares the two cheat switches with the state kept in turn_state, so notices and log lines
// appear only on a change, while the forcing and refilling repeat each frame a cheat is on.
void cheats(Machine* m) {
  TurnState& t = turn_state;
  if (cheat_read < 0) {
    cheat_read = 1;
    if (const char* text = std::getenv("KV_CHEAT")) {
      const long which = std::strtol(text, nullptr, 10);
      if (which == 1 || which == 2) coop_cheat_set(static_cast<int>(which), 1);
    }
  }
  const bool magick = coop_cheat_on(1);
  if (magick) {
    if (t.magick_on == 0) {
      t.magick_on = 1;
      magick_save(m);
      coop_post_notice("All magick on");
      log_topic("cheat", "all magick on");
    } else if (t.magick_saved_valid == 0) {
      // A load dropped the saved values: the loaded ones are the game's now.
      magick_save(m);
    }
    magick_force(m);
  } else if (t.magick_on != 0) {
    t.magick_on = 0;
    magick_restore(m);
    coop_post_notice("All magick off");
    log_topic("cheat", "all magick off");
  }
  const bool full = coop_cheat_on(2);
  if (full != (t.full_stats_on != 0)) {
    t.full_stats_on = full ? 1 : 0;
    coop_post_notice(full ? "Full stats on" : "Full stats off");
    log_topic("cheat", "full stats %s", full ? "on" : "off");
  }
  if (full) {
    coop_full_stats(m, coop_sdata_read(m, SDATA_PLAYER_OBJECT));
    if (coop_object_listed(m, coop_state.p2_object)) coop_full_stats(m, coop_state.p2_object);
  }
}

// The stat row of an object's model; 0 none.
uint32_t stat_row(Machine* m, uint32_t object) {
  const int32_t id = coop_stat_row_id(m, object);
  if (id < 0) return 0;
  // A linear search where the first matching row wins; a row outside RAM ends it as not found.
  for (uint32_t i = 0; i < STAT_ROW_COUNT; ++i) {
    const uint32_t row = STAT_ROWS + STAT_ROW_SIZE * i;
    if (!coop_pointer_ok(m, row, STAT_ROW_SIZE)) return 0;
    if (static_cast<int32_t>(coop_read32(m, row)) == id) return row;
  }
  return 0;
}

// The game's value of stat s through its stat read; false when the call
// does not return.
bool stat_read(Machine* m, uint32_t object, uint32_t stat, uint16_t* value) {
  // The result goes into scratch space below the guest's stack pointer, aligned down to 16: r1 =
  // 0x80401238 gives 0x80400F30. `value` is left untouched on failure.
  const uint32_t out = (m->cpu.gpr[1] & ~15u) - 768;
  if (!coop_pointer_ok(m, out, 2)) return false;
  if (!coop_call(m, STAT_READ, {object, stat, out})) return false;
  *value = coop_read16(m, out);
  return true;
}

void sparkle_read_values() {
  if (sparkle_values_read) return;
  sparkle_values_read = true;
  const char* text = std::getenv("KV_SPARKLES");
  if (text == nullptr) return;
  // Parsed into a local array first, so text with fewer than eight numbers leaves all the defaults
  // in place.
  int v[8];
  if (std::sscanf(text, "%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) ==
      8) {
    for (int i = 0; i < 8; ++i) sparkle_values[i] = static_cast<uint32_t>(v[i]);
  }
}

// Recognises a player's sparkle by its step routine and its tag, 65000 for player 0 and 65001 for
// player 1, the same tag that sparkle() passes when spawning.
bool sparkle_of(Machine* m, uint32_t effect, int player) {
  return coop_pointer_ok(m, effect, EFFECT_SIZE) && (coop_read16(m, effect + 34) & 4) != 0 &&
         coop_read32(m, effect + 332) == SPARKLE_STEP && coop_read16(m, effect + 12) == 65000 + player &&
         coop_read16(m, effect + 10) < 65000;
}

// Keeps one sparkle on the player: an effect already there is moved to the object's position, and
// a new one is spawned only when none is found.
void sparkle(Machine* m, int player, uint32_t object) {
  TurnState& t = turn_state;
  const uint32_t control = coop_read32(m, object + 52);
  if (!coop_form_has_sparkle(player) || !coop_pointer_ok(m, control, 12) || coop_cutscene_playing(m)) {
    coop_form_sparkle_end(m, player);
    return;
  }
  float p[3];
  for (int i = 0; i < 3; ++i) {
    p[i] = coop_read_float(m, control + 4 * i);
    // Keeps the int16_t casts below in range: even with the 189 that may be added to the third
    // coordinate, 32000 becomes 32189, under 32767.
    if (!std::isfinite(p[i]) || std::fabs(p[i]) > 32000.0f) return;
  }
  // The remembered address is tested again each frame, as the slot may hold another effect by now;
  // the effect array is searched only when that test fails.
  uint32_t found = sparkle_of(m, t.sparkle[player], player) ? t.sparkle[player] : 0;
  if (found == 0) {
    const uint32_t count = coop_sdata_read(m, SDATA_EFFECT_COUNT);
    const uint32_t first = coop_sdata_read(m, SDATA_EFFECTS);
    for (uint32_t i = 0; i < count && i < 1024 && found == 0; ++i) {
      if (sparkle_of(m, first + EFFECT_SIZE * i, player)) found = first + EFFECT_SIZE * i;
    }
  }
  const uint64_t frame = coop_frame(m);
  if (found != 0) {
    t.sparkle[player] = found;
    coop_write16(m, found + 16, static_cast<uint16_t>(static_cast<int16_t>(p[0])));
    coop_write16(m, found + 18, static_cast<uint16_t>(static_cast<int16_t>(p[1])));
    // Shifts the third coordinate by 0 to 189, scattered from frame to frame: frame 5 adds 185,
    // frame 6 adds 222 % 190 = 32.
    coop_write16(m, found + 20,
                 static_cast<uint16_t>(static_cast<int16_t>(p[2] + static_cast<float>(frame * 37 % 190))));
    // Copies the object's room, so the sparkle goes along when its player changes rooms.
    if (coop_stay_mode_on()) coop_write32(m, found + 56, coop_read32(m, control + 592));
    return;
  }
  if (frame < t.sparkle_next[player]) return;
  // Set before the spawn, whose result is not checked: the new effect is found by the search on a
  // later frame, and a spawn that yields none is repeated only after 30 frames.
  t.sparkle_next[player] = frame + 30;
  sparkle_read_values();
  const uint32_t s = m->cpu.gpr[1] & ~15u;
  if (!coop_pointer_ok(m, s - 2040, 2040)) return;
  for (int i = 0; i < 3; ++i) coop_write_float(m, s - 512 + 4 * i, p[i]);
  coop_write32(m, s - 496, 0x47C1EAFF);
  coop_write32(m, s - 2040, sparkle_values[6]);
  coop_write32(m, s - 2036, sparkle_values[7]);
  coop_write32(m, s - 2032, 65000 + static_cast<uint32_t>(player));
  coop_write32(m, s - 2028, 4);
  coop_call(m, EFFECT_SPAWN,
            {s - 512, sparkle_values[0], sparkle_values[1], sparkle_values[2], s - 496, sparkle_values[3],
             sparkle_values[4], sparkle_values[5]});
}

void p2_magick_override(Machine* m) {
  const CoopState& s = coop_state;
  TurnState& t = turn_state;
  if (p2_magick == -2) {
    const char* text = std::getenv("KV_COOP_P2_MAGICK");
    // Text without a number parses as 0 and so sets the magick to 0; a negative number means no
    // change, like an unset variable.
    p2_magick = text != nullptr ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : -1;
  }
  if (p2_magick < 0 || t.p2_magick_done != 0 || !coop_object_listed(m, s.p2_object)) return;
  // Marked before the call, so the override is tried once even if the call fails.
  t.p2_magick_done = 1;
  constexpr int32_t WORDS[3] = {SDATA_CONTROL, SDATA_PLAYER_OBJECT, SDATA_PLAYER_ID};
  const uint32_t values[3] = {coop_read32(m, s.p2_object + 52), s.p2_object,
                              coop_read32(m, s.p2_object + 16)};
  // Player 2 is made the current player just for the stat call; the three words must be put back
  // afterwards, or the game would go on with player 2 as its current player.
  uint32_t saved[3];
  for (int i = 0; i < 3; ++i) {
    saved[i] = coop_sdata_read(m, WORDS[i]);
    coop_sdata_write(m, WORDS[i], values[i]);
  }
  coop_call(m, STAT_SET, {s.p2_object, 2, static_cast<uint32_t>(p2_magick), 1});
  for (int i = 0; i < 3; ++i) coop_sdata_write(m, WORDS[i], saved[i]);
  log_topic("coop", "player 2's magick set to %d", p2_magick);
}

}  // namespace

// The table's first word is its count of flags, and the bits follow, lowest first: bit 37 is mask
// 0x20 in the word at table + 8. A bit at or past the count is ignored.
void coop_game_flag_set(Machine* m, uint32_t bit, bool on) {
  const uint32_t table = coop_sdata_read(m, SDATA_FLAG_TABLE);
  if (!coop_pointer_ok(m, table, 4) || bit >= coop_read32(m, table)) return;
  const uint32_t at = table + 4 + 4 * (bit / 32);
  const uint32_t mask = uint32_t{1} << (bit % 32);
  const uint32_t word = coop_read32(m, at);
  coop_write32(m, at, on ? word | mask : word & ~mask);
}

bool coop_game_flag(Machine* m, uint32_t bit) {
  const uint32_t table = coop_sdata_read(m, SDATA_FLAG_TABLE);
  if (!coop_pointer_ok(m, table, 4) || bit >= coop_read32(m, table)) return false;
  return (coop_read32(m, table + 4 + 4 * (bit / 32)) & (uint32_t{1} << (bit % 32))) != 0;
}

// Only lowers stats: a row value of 250 turns 300 into 250 and leaves 200 alone. A zero in the row
// means no limit, and a failed read skips that stat.
void coop_stats_to_row(Machine* m, uint32_t object) {
  const uint32_t row = stat_row(m, object);
  if (row == 0) return;
  const uint16_t most = coop_read16(m, row + 64);
  if (most > 0) {
    const uint32_t block = coop_read32(m, coop_read32(m, object + 40) + 140);
    coop_write16(m, block + 224, most);
  }
  for (uint32_t s = 0; s < 3; ++s) {
    const uint16_t wanted = coop_read16(m, row + 64 + 2 * s);
    uint16_t value = 0;
    if (wanted > 0 && stat_read(m, object, s, &value) && wanted < value) {
      coop_call(m, STAT_SET, {object, s, wanted, 0});
    }
  }
}

// The counterpart of coop_stats_to_row: it only raises, up to the same row values, so the two do
// not work against each other.
void coop_full_stats(Machine* m, uint32_t object) {
  // The most of each stat is its character's row.
  const uint32_t row = stat_row(m, object);
  if (row == 0) return;
  for (uint32_t s = 0; s < 3; ++s) {
    const uint16_t most = coop_read16(m, row + 64 + 2 * s);
    uint16_t value = 0;
    if (stat_read(m, object, s, &value) && value < most) coop_call(m, STAT_SET, {object, s, most, 0});
  }
}

void coop_turn_frame_checks(Machine* m) {
  const CoopState& s = coop_state;
  // The reads below go through r13, so nothing may run before it is valid.
  if (!coop_r13_valid(m)) return;
  cheats(m);
  const uint32_t p1 = coop_sdata_read(m, SDATA_PLAYER_OBJECT);
  const bool p2_listed = s.p2_object != 0 && coop_object_listed(m, s.p2_object);
  coop_stats_to_row(m, p1);
  if (s.mod_coop == 1 && p2_listed) coop_stats_to_row(m, s.p2_object);
  sparkle(m, 0, p1);
  if (p2_listed) sparkle(m, 1, s.p2_object);
  p2_magick_override(m);
  if (s.mod_coop == 0) sanity_driver_frame(m);
}

// Resets only the values read from the environment; the cheat and sparkle state in turn_state is
// not touched.
void turn_checks_reset() {
  cheat_read = -1;
  p2_magick = -2;
  sparkle_values_read = false;
  const uint32_t defaults[8] = {12, 6, 57, 1, 64, 0, 3, 64};
  std::memcpy(sparkle_values, defaults, sizeof defaults);
}
