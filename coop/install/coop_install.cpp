// coop_install: the co-op installer's start checks and the one rule under
// which every group of its tables (groups_first.cpp, groups_second.cpp) is
// placed. It never assumes the game is the build it was made for: a group
// whose words differ, or whose slot entries are taken, is left out whole
// with its one line, and the install goes on. Runs once, at start-up, from
// the hook installer, before the game thread starts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "coop/coop_camera_services.h"
#include "coop/coop_front_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_install.h"
#include "coop/coop_state.h"
#include "coop/install/install_table.h"
#include "coop/install/stand_ins.h"
#include "machine/boot/guest_symbols.h"
#include "machine/hle/feature_hooks.h"
#include "machine/hle/hle_scans.h"
#include "machine/memory/guest_memory.h"

namespace {

constexpr uint32_t BL_MASK = 0xFC000003;
constexpr uint32_t BL_WORD = 0x48000001;

bool is_bl(uint32_t word) { return (word & BL_MASK) == BL_WORD; }

// The target of the bl at `address`, or 0 when the word is none.
uint32_t bl_target(Machine* m, uint32_t address) {
  return is_bl(coop_code_word(m, address)) ? guest_bl_target(m, address) : 0;
}

// --- placing ----------------------------------------------------------------

// A placement over a taken entry keeps what it displaced, which runs first.
struct Displaced {
  uint32_t address;
  HookFn displaced;
  HookFn placed;
};
constexpr int DISPLACED_MAX = 4;
Displaced displaced[DISPLACED_MAX];
int displaced_count = 0;

template <int I>
void displaced_then_placed(Machine* m) {
  const Displaced& d = displaced[I];
  d.displaced(m);
  // The displaced hook took the call over itself (a reload of the book):
  // nothing of ours runs in it.
  if (hook_flags.pc_set != 0) return;
  if (coop_tome_copy_turn != 0 && coop_tome_copy_stand_aside(d.placed)) {
    hook_flags.run_guest = 1;
    return;
  }
  hook_flags.run_guest = 0;
  hook_flags.pc_set = 0;
  d.placed(m);
}
constexpr HookFn DISPLACED_HOOKS[DISPLACED_MAX] = {displaced_then_placed<0>, displaced_then_placed<1>,
                                                   displaced_then_placed<2>, displaced_then_placed<3>};

uint32_t placement_address(const CoopPlacement& p) {
  return p.symbol != nullptr ? guest_symbol_address(p.symbol) : p.address;
}

HookFn& field_of(HookSlot& slot, HookEntry entry) {
  return entry == HookEntry::replace ? slot.replace : slot.notify;
}
HookFn& other_field_of(HookSlot& slot, HookEntry entry) {
  return entry == HookEntry::replace ? slot.notify : slot.replace;
}

const char* entry_name(HookEntry entry) { return entry == HookEntry::replace ? "replace" : "notify"; }

// Whose function a slot holds, for the overwrite lines: a row's name, a
// group's, else another installer's.
void describe(HookFn fn, char* text, size_t size) {
  if (const char* row = coop_hook_row_name(fn)) {
    std::snprintf(text, size, "%s", row);
    return;
  }
  for (auto groups : {coop_groups_first(), coop_groups_second()}) {
    for (const CoopGroup& g : groups) {
      for (const CoopPlacement& p : g.placements) {
        if (p.fn != fn) continue;
        if (p.name != nullptr) {
          std::snprintf(text, size, "%s", p.name);
        } else {
          std::snprintf(text, size, "group %s's hook", g.number);
        }
        return;
      }
    }
  }
  std::snprintf(text, size, "another installer's hook");
}

void describe_placement(const CoopGroup& g, const CoopPlacement& p, char* text, size_t size) {
  const char* row = coop_hook_row_name(p.fn);
  const char* name = row != nullptr ? row : p.name;
  if (name != nullptr) {
    std::snprintf(text, size, "%s", name);
  } else {
    std::snprintf(text, size, "group %s's hook", g.number);
  }
}

// The slot's fields allow the placement (its words aside).
bool entries_ok(const CoopPlacement& p, uint32_t address) {
  HookSlot* slot = hook_slot_of(address);
  if (slot == nullptr || p.fn == nullptr) return false;
  const HookFn own = field_of(*slot, p.entry);
  const HookFn other = other_field_of(*slot, p.entry);
  const bool own_ok = own == nullptr || (p.rules & OVERWRITE) != 0 ||
                      ((p.rules & SAME_FUNCTION_OK) != 0 && own == p.fn) ||
                      (p.may_displace != nullptr && own == p.may_displace);
  const bool other_ok = (p.rules & (OWN_FIELD_ONLY | OVERWRITE)) != 0 || other == nullptr ||
                        (p.other_may_hold != nullptr && other == p.other_may_hold);
  return own_ok && other_ok;
}

void place(const CoopGroup& g, const CoopPlacement& row, uint32_t address) {
  // The camera rows hold the views' bodies once their slots are filled.
  CoopPlacement p = row;
  p.fn = coop_camera_row_body(row.fn);
  HookSlot* slot = hook_slot_of(address);
  HookFn& own = field_of(*slot, p.entry);
  if (own == p.fn) return;
  if (own == nullptr) {
    const bool both_free = other_field_of(*slot, p.entry) == nullptr && (p.rules & OWN_FIELD_ONLY) == 0;
    if (p.entry == HookEntry::replace) {
      both_free ? hook_place_replace_both_free(address, p.fn) : hook_place_replace(address, p.fn);
    } else {
      both_free ? hook_place_notify_both_free(address, p.fn) : hook_place_notify(address, p.fn);
    }
    return;
  }
  // An occupied entry: group 36's and 46's always, or the keep's that the
  // split takes.
  char was[96], is[96];
  describe(own, was, sizeof was);
  describe_placement(g, p, is, sizeof is);
  const bool chained = (p.rules & OVERWRITE) != 0 && displaced_count < DISPLACED_MAX;
  game_code_note("coop", "0x%08X: %s takes the %s entry from %s%s", address, is, entry_name(p.entry), was,
                 chained ? ", which runs first" : "");
  if (chained) {
    displaced[displaced_count] = {address, own, p.fn};
    own = DISPLACED_HOOKS[displaced_count++];
  } else {
    own = p.fn;
  }
}

bool words_hold(Machine* m, std::span<const WordCheck> words) {
  for (const WordCheck& w : words) {
    if (!coop_word_holds(m, w)) return false;
  }
  return true;
}

// --- the groups ---------------------------------------------------------------

void run_group(Machine* m, const CoopGroup& g, InstallRun& run) {
  if (g.runs != nullptr && !g.runs(m, run)) {
    run.mark(g.number, false);
    return;
  }
  if (g.before != nullptr) g.before(m, g, run);
  bool placed = false;
  switch (g.kind) {
    case GroupKind::overwriting:
      for (const CoopPlacement& p : g.placements) {
        const uint32_t address = placement_address(p);
        if (hook_slot_of(address) != nullptr) place(g, p, address);
      }
      placed = true;
      break;
    case GroupKind::silent: {
      const bool words = words_hold(m, g.words) && (g.holds == nullptr || g.holds(m, run));
      for (const CoopPlacement& p : g.placements) {
        const uint32_t address = placement_address(p);
        const bool own = p.own_word.address == 0 || coop_word_holds(m, p.own_word);
        if (!words || !own || !entries_ok(p, address)) continue;
        place(g, p, address);
        placed = true;
      }
      break;
    }
    case GroupKind::all_or_nothing: {
      placed = words_hold(m, g.words) && (g.holds == nullptr || g.holds(m, run));
      for (const CoopPlacement& p : g.placements) placed = placed && entries_ok(p, placement_address(p));
      if (placed) {
        for (const CoopPlacement& p : g.placements) place(g, p, placement_address(p));
      }
      break;
    }
  }
  run.mark(g.number, placed);
  if (placed) {
    if (g.placed != nullptr) g.placed(m, g, run);
  } else if (g.not_placed != nullptr) {
    g.not_placed(m, g, run);
  } else if (g.message != nullptr) {
    game_code_note(g.topic, "%s", g.message);
    if (g.second_message != nullptr) game_code_note(g.topic, "%s", g.second_message);
  }
  if (g.after != nullptr) g.after(m, g, run);
}

constexpr WordCheck START_CHECKS[] = {
    {0x801F64FC, 0x9421FFF0},
    {0x801F6514, 0x8063, WordTest::upper},
    {0x801F6520, 0, WordTest::is_bl},
    {0x801F6520, 0xA87E, WordTest::target_upper, 0x30},
    {0x80035528, 0, WordTest::is_bl},
    {0x80035528, 0x8063, WordTest::target_upper, 0},
    {0x80035528, 0x4E800020, WordTest::target_whole, 4},
    {0x801F6358, 0, WordTest::is_bl},
    {0x801F6364, 0x80030034},
    {0x801F6358, 0x806D, WordTest::target_upper, 0xC},
    {0x801F6358, 0x4E800020, WordTest::target_whole, 0x10},
    {0x80040E94, 0x9421FFF0},
    {0x80040EBC, 0x907F0010},
    {0x80040ED8, 0x806D, WordTest::upper},
    {0x8003121C, 0x9421FFE0},
    {0x801F64C8, 0x9421FFF0},
    {0x801F5D18, 0x9421FFF0},
};

int16_t low_half(Machine* m, uint32_t address) {
  return static_cast<int16_t>(coop_code_word(m, address) & 0xFFFF);
}

// The five offsets the start checks vouch for.
void keep_offsets(Machine* m, CoopState& s) {
  s.status_pointer_offset = low_half(m, 0x801F6514);
  s.health_offset = low_half(m, bl_target(m, 0x801F6520) + 0x30);
  s.actor_pointer_offset = low_half(m, bl_target(m, 0x80035528));
  s.character_list_offset = low_half(m, bl_target(m, 0x801F6358) + 0xC);
  s.making_offset = low_half(m, 0x80040ED8);
}

}  // namespace

std::span<const WordCheck> coop_start_checks() { return START_CHECKS; }

uint32_t coop_code_word(Machine* m, uint32_t address) {
  // Within RAM only: a bl's target may point anywhere, and an unmapped read
  // would warn.
  return coop_pointer_ok(m, address, 4) ? mem_read32(m, address) : 0;
}

bool coop_word_holds(Machine* m, const WordCheck& w) {
  const uint32_t word = coop_code_word(m, w.address);
  switch (w.test) {
    case WordTest::whole:
      return word == w.expected;
    case WordTest::upper:
      return (word >> 16) == w.expected;
    case WordTest::bl_to:
      return is_bl(word) && guest_bl_target(m, w.address) == w.expected;
    case WordTest::is_bl:
      return is_bl(word);
    case WordTest::target_whole:
    case WordTest::target_upper: {
      const uint32_t target = bl_target(m, w.address);
      if (target == 0) return false;
      const uint32_t there = coop_code_word(m, target + w.offset);
      return w.test == WordTest::target_whole ? there == w.expected : (there >> 16) == w.expected;
    }
  }
  return false;
}

uint32_t coop_ram_mb(const Machine* m) { return m->ram_size >> 20; }

bool coop_env(const char* name) { return std::getenv(name) != nullptr; }

bool InstallRun::placed(const char* number) const {
  for (uint32_t i = 0; i < count; ++i) {
    if (std::strcmp(numbers[i], number) == 0) return placed_flags[i];
  }
  return false;
}

void InstallRun::mark(const char* number, bool placed) {
  for (uint32_t i = 0; i < count; ++i) {
    if (std::strcmp(numbers[i], number) == 0) {
      // A number that several groups share (141's watches) is placed when
      // any of them is.
      placed_flags[i] = placed_flags[i] || placed;
      return;
    }
  }
  if (count < MAX) {
    numbers[count] = number;
    placed_flags[count++] = placed;
  }
}

void coop_install(Machine* m) {
  CoopState& s = coop_state;
  // The co-op mode follows the setting from the start.
  s.mod_coop = coop_mod_coop_setting() ? 1 : 0;
  s.installed = 0;
  displaced_count = 0;
  s.player_object_offset = feature_values.player_object_offset;
  if (s.player_object_offset == 0) {
    game_code_note("coop", "not on this disc: no player 2");
    return;
  }
  if (!words_hold(m, START_CHECKS)) {
    game_code_note("coop", "the game's characters not found: no player 2");
    return;
  }
  keep_offsets(m, s);
  s.p2_counts_as_player = coop_env("KV_COOP_P2_NOT_PLAYER") ? 0 : 1;
  // No check of the game's code gives these words yet.
  s.cutscene_flag_offset = 0;
  s.cutscene_timer_address = 0;
  s.menu_flag_offset = 0;
  s.menu_depth_offset = 0;
  game_code_note("coop",
                 "the game's menu flag and depth and its cutscene flag are not known: co-op takes the game's "
                 "menus and scenes for play");

  InstallRun run{};
  run.machine = m;
  for (const CoopGroup& g : coop_groups_first()) run_group(m, g, run);
  for (const CoopGroup& g : coop_groups_second()) run_group(m, g, run);

  s.installed = 1;
  game_code_note("coop", "the player object's pointer is at 0x%08X; the characters' list at 0x%08X",
                 COOP_GAME_R13 + static_cast<uint32_t>(int32_t{s.player_object_offset}),
                 COOP_GAME_R13 + static_cast<uint32_t>(int32_t{s.character_list_offset}));
}
