// The game feature installers (see feature_hooks.h). The game's executable is
// one known build, so every check reads exact words at fixed guest addresses
// or scans for a short pattern; a failed check leaves its feature off, says
// once what the player loses, and the installation goes on. Hooks are placed
// only into free fields (the SDK tables and earlier installers keep theirs).
#include "machine/hle/feature_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "machine/boot/guest_symbols.h"
#include "machine/hle/hle_features.h"
#include "machine/hle/hle_scans.h"
#include "machine/hle/hle_services.h"
#include "machine/hle/hooks.h"
#include "machine/hw/interrupts.h"
#include "machine/memory/guest_memory.h"
#include "platform/log_line.h"

// Compares words of the game's PowerPC code with expected ones and, where they match, records
// addresses and r13 offsets in feature_values and places hooks from feature_bodies().
// feature_install_before_coop clears the values, runs the installers in order and copies three
// results to game_feature_values. Finding the camera's look-at call is the condition for the rest
// of the camera group, in which later steps use earlier results. The effect features must be
// installed after that, because the clearing would also wipe sanity_effects_found.
FeatureValues feature_values;
GameFeatureValues game_feature_values;

namespace {

constexpr uint32_t BLR = 0x4E800020;

uint32_t word_at(Machine* m, uint32_t address) { return mem_read32(m, address); }
// Tests the opcode and register half and leaves the 16-bit immediate free: 0x800D matches lwz
// r0,d(r13) for whatever d the game uses.
bool upper_is(Machine* m, uint32_t address, uint16_t upper) { return (word_at(m, address) >> 16) == upper; }
// The low half is a signed displacement: 0x8F10 reads as -28912.
int16_t low_of(Machine* m, uint32_t address) { return static_cast<int16_t>(word_at(m, address) & 0xFFFF); }
// The mask keeps the six opcode bits and the two lowest bits, so it accepts a relative branch that
// sets the link register and refuses a plain b or an absolute call.
bool is_bl(uint32_t word) { return (word & 0xFC000003u) == 0x48000001u; }
bool is_bl_at(Machine* m, uint32_t address) { return is_bl(word_at(m, address)); }
// A target of 0 stands for a symbol that was not found and never matches.
bool bl_to(Machine* m, uint32_t address, uint32_t target) {
  return target != 0 && is_bl_at(m, address) && guest_bl_target(m, address) == target;
}

struct AddressWord {
  uint32_t address;
  uint32_t word;
};
template <size_t N>
bool all_match(Machine* m, const AddressWord (&rows)[N]) {
  for (const AddressWord& row : rows) {
    if (word_at(m, row.address) != row.word) return false;
  }
  return true;
}

// An address without a hook slot counts as not free, so callers need no null test of their own.
bool slot_notify_free(uint32_t address) {
  const HookSlot* slot = hook_slot_of(address);
  return slot != nullptr && slot->notify == nullptr;
}
// Stricter than slot_notify_free: a replacement takes the function over, so neither kind of hook
// may be there already.
bool slot_both_free(uint32_t address) {
  const HookSlot* slot = hook_slot_of(address);
  return slot != nullptr && slot->notify == nullptr && slot->replace == nullptr;
}

// Joins the halves of a lis/addi pair. The low half is signed, so the high half may be one more
// than the result shows: 0x8030 with 0x9000 (-0x7000) gives 0x802F9000.
uint32_t address_of_halves(uint16_t high, int16_t low) {
  return (uint32_t{high} << 16) + static_cast<uint32_t>(int32_t{low});
}

// --- camera group ---------------------------------------------------------

bool install_camera(Machine* m, uint32_t look_at) {
  // Looks for four exact words followed by a bl to look_at. The bl sits at j + 20, so j + 24 is
  // the link register's value inside that call and tells it apart from other calls to the same
  // function.
  if (look_at != 0 && hook_slot_of(look_at) != nullptr) {
    for (uint32_t j = 0x801E4C18; j < 0x801E4E18; j += 4) {
      if (word_at(m, j + 4) == 0x7F84E378 && word_at(m, j + 8) == 0x387F018C &&
          word_at(m, j + 12) == 0x38A10018 && word_at(m, j + 16) == 0x38DC000C && bl_to(m, j + 20, look_at) &&
          slot_notify_free(look_at)) {
        feature_values.camera_call_return = j + 24;
        hook_place_notify(look_at, feature_bodies().camera_lookat_notify);
        return true;
      }
    }
  }
  game_code_note("camera", "the game's camera not found: only its own fixed cameras");
  return false;
}

// The game's current player object: the small-data word that the
// lwz r0,d(r13) at 0x80123F94 loads, with the words around it as expected.
bool player_words_match(Machine* m) {
  // The bl and the lwz are tested loosely, because the call's target and the load's displacement
  // are not known beforehand; the displacement is what install_player reads.
  return word_at(m, 0x80123F88) == 0x7C7D1B78 && word_at(m, 0x80123F8C) == 0x38600002 &&
         is_bl_at(m, 0x80123F90) && upper_is(m, 0x80123F94, 0x800D) && word_at(m, 0x80123F98) == 0x7C7F1B78 &&
         word_at(m, 0x80123F9C) == 0x7C1D0040;
}

void install_player(Machine* m) {
  if (!player_words_match(m)) {
    log_topic("camera", "the player not found: no third-person camera");
    return;
  }
  feature_values.player_object_offset = low_of(m, 0x80123F94);
  if (feature_bodies().camera_set_player_slot != nullptr)
    feature_bodies().camera_set_player_slot(feature_values.player_object_offset);
  if (feature_bodies().camera_enable_collision_routines != nullptr)
    feature_bodies().camera_enable_collision_routines();
  // 0x9421 is the upper half of stwu r1,d(r1), the usual first instruction of a function, so a
  // frame of any size passes. A failed test costs the wall collision alone; the player offset
  // stays recorded.
  bool collision = upper_is(m, 0x80123F70, 0x9421) && upper_is(m, 0x801388CC, 0x9421) &&
                   upper_is(m, 0x80130684, 0x9421) && word_at(m, 0x801188D0) == 0x38630264;
  if (collision) {
    if (feature_bodies().camera_use_game_collision != nullptr) feature_bodies().camera_use_game_collision();
  } else {
    log_topic("camera", "the game's collision not found: the camera goes through walls");
  }
}

void install_projection(Machine* m, uint32_t perspective) {
  uint32_t found = 0;
  if (perspective != 0) {
    // Stops after two calls, which also bounds the writes to projection_call_returns. Each entry
    // is the address after the bl, again the link register's value during the call.
    for (uint32_t a = 0x801E4BDC; a <= 0x801E4CD8 && found < 2; a += 4) {
      if (bl_to(m, a, perspective)) feature_values.projection_call_returns[found++] = a + 4;
    }
  }
  // found is 0 when the symbol is missing, so the slot of address 0 is never asked for.
  if (found > 0 && slot_notify_free(perspective)) {
    hook_place_notify(perspective, feature_bodies().camera_projection_hook);
  } else {
    log_topic("camera", "the game's projection not found: third person zooms with it");
  }
}

void install_fade(Machine* m) {
  constexpr uint32_t FADE = 0x8011CA04;
  // Two lis/addi pairs are interleaved here: the lis r5 at 0x8011CA50 goes with the addi at
  // 0x8011CA5C, and the lis r4 at 0x8011CA54 with the one at 0x8011CA68. Swapping the partners
  // would build wrong record addresses.
  bool found = upper_is(m, FADE, 0x9421) && upper_is(m, 0x8011CA50, 0x3CA0) &&
               upper_is(m, 0x8011CA54, 0x3C80) && upper_is(m, 0x8011CA5C, 0x3805) &&
               upper_is(m, 0x8011CA68, 0x3884) && slot_both_free(FADE);
  if (!found) {
    log_topic("camera", "the game's fade not found: it measures from its own camera");
    return;
  }
  feature_values.fade_found = true;
  uint32_t first = address_of_halves(static_cast<uint16_t>(low_of(m, 0x8011CA50)), low_of(m, 0x8011CA5C));
  uint32_t second = address_of_halves(static_cast<uint16_t>(low_of(m, 0x8011CA54)), low_of(m, 0x8011CA68));
  feature_values.fade_camera_records[0] = first;
  feature_values.fade_camera_records[1] = second;
  hook_place_replace(FADE, feature_bodies().camera_fade_replace);
  if (feature_bodies().camera_set_fade_camera != nullptr) feature_bodies().camera_set_fade_camera(first);
}

void install_camstack_watch() {
  // A debugging aid, placed only when the variable is set, even to an empty value. An address that
  // is taken is logged and the others are still tried.
  if (std::getenv("KV_CAMSTACK_LOG") == nullptr) return;
  for (uint32_t address : {0x801ECD68u, 0x801ECCECu, 0x801EEB58u, 0x80024B24u, 0x80024CDCu}) {
    if (!hook_place_notify_both_free(address, feature_bodies().camstack_watch)) {
      log_topic("camstack", "can't watch 0x%08X", address);
    }
  }
}

// The pools are four times the game's: they need the larger guest memory.
constexpr uint32_t DETAIL_POOLS_MIN_RAM = 49194240;
constexpr unsigned DETAIL_POOL_FACTOR = 4;

void install_detail_pools(Machine* m) {
  const char* pools = std::getenv("KV_DETAIL_POOLS");
  // Only the exact value "0" turns the pools off; unset or other text leaves them on, provided the
  // guest memory is large enough.
  if (pools != nullptr && std::strcmp(pools, "0") == 0) return;
  if (m->ram_size < DETAIL_POOLS_MIN_RAM) return;
  constexpr AddressWord WORDS[] = {
      {0x801197E8, 0x812DAAC0}, {0x80119898, 0x9421FFF0}, {0x8011989C, 0x3804001F},
      {0x80119944, 0x80A3003C}, {0x8011C7F8, 0x9421FFD0},
  };
  if (!all_match(m, WORDS)) {
    log_topic("detail", "the game's pools not found: it keeps its own");
    return;
  }
  struct Placement {
    uint32_t address;
    HookFn fn;
  };
  const Placement placements[] = {
      {0x801197E8, feature_bodies().detail_pools_init},
      {0x80119898, feature_bodies().detail_pool_take},
      {0x80119944, feature_bodies().detail_pool_fits},
      {0x8011C7F8, feature_bodies().detail_share_totals},
  };
  // Looks at all four slots before placing anything, so the game's pool routines are replaced
  // together or not at all. Placing inside this loop could leave the game's routines working on
  // pools set up by the replacements.
  for (const Placement& p : placements) {
    if (!slot_both_free(p.address)) {
      log_topic("detail", "0x%08X is taken: the game keeps its pools", p.address);
      return;
    }
  }
  for (const Placement& p : placements) hook_place_replace(p.address, p.fn);
  // install_detail_watches reads this flag, so it has to run afterwards; its watch on 0x8011C7F8
  // would find that slot taken.
  feature_values.detail_pools_installed = true;
  log_topic("detail", "the meshes' pools are %u times the game's", DETAIL_POOL_FACTOR);
}

void install_detail_watches() {
  if (std::getenv("KV_DETAIL_LOG") == nullptr) return;
  auto watch = [](uint32_t address, HookFn fn) {
    if (!hook_place_notify_both_free(address, fn)) log_topic("detail", "can't watch 0x%08X", address);
  };
  // The pools' share hook records the totals itself.
  if (!feature_values.detail_pools_installed) watch(0x8011C7F8, feature_bodies().detail_totals_watch);
  watch(0x80129DDC, feature_bodies().detail_draw_watch);
  watch(0x8017C128, feature_bodies().detail_frame_watch);
}

constexpr uint32_t SCAN_BEGIN = 0x80003000;

// Works in two stages: a long pattern finds the function that stores both flags, then a second
// scan finds code that tests the first flag, whose enclosing function gets the hook.
void install_draw_flags(Machine* m) {
  uint32_t a = SCAN_BEGIN;
  for (; a < 0x8023FFBC; a += 4) {
    if (word_at(m, a) == 0x9421FFF0 && word_at(m, a + 4) == 0x7C0802A6 && word_at(m, a + 8) == 0x90010014 &&
        word_at(m, a + 12) == 0x93E1000C && word_at(m, a + 16) == 0x93C10008 &&
        word_at(m, a + 20) == 0x7C7E1B78 && is_bl_at(m, a + 24) && word_at(m, a + 28) == 0x7C7F1B78 &&
        is_bl_at(m, a + 32) && word_at(m, a + 36) == 0x7C1F1800 && upper_is(m, a + 40, 0x93CD) &&
        word_at(m, a + 44) == 0x40820008 && upper_is(m, a + 48, 0x93CD)) {
      break;
    }
  }
  // A scan that ran out leaves a at the bound, which is how a miss is told from a match.
  if (a < 0x8023FFBC) {
    // The two 0x93CD words are stw r30,d(r13); their displacements are the flags' offsets.
    int16_t x = low_of(m, a + 40);
    feature_values.draw_flags_found = true;
    feature_values.draw_flag_offsets[0] = x;
    feature_values.draw_flag_offsets[1] = low_of(m, a + 48);
    // Builds the word lwz r0,x(r13) to search for: x = -28912 gives 0x800D8F10. Without the cast
    // to 16 bits, a negative x would spread ones over the opcode half.
    uint32_t load_x = 0x800D0000u | static_cast<uint16_t>(x);
    for (uint32_t w = SCAN_BEGIN; w < 0x8023FFEC; w += 4) {
      if (word_at(m, w) != load_x || word_at(m, w + 4) != 0x2C000000 || word_at(m, w + 8) != 0x40820010)
        continue;
      // Walks back at most 64 words to the nearest stwu r1, taken as the function's start. If that
      // slot is in use, the walk ends and the outer scan goes on to the next load of the flag.
      for (uint32_t back = 1; back <= 64 && w - 4 * back >= SCAN_BEGIN; ++back) {
        uint32_t f = w - 4 * back;
        if (!upper_is(m, f, 0x9421)) continue;
        if (slot_both_free(f)) {
          feature_values.characters_draw = f;
          hook_place_replace(f, feature_bodies().camera_characters_draw_hook);
          return;
        }
        break;
      }
    }
  }
  // Also reached when the flags were found but no function could be hooked; draw_flags_found and
  // both offsets then stay set.
  log_topic("camera", "the player's draw flags not found: looking closely hides the player");
}

// Returns the address of the hooked function, or 0 when there is none. install_skinning needs it
// to recognise the code that calls it.
uint32_t install_bones(Machine* m) {
  for (uint32_t b = SCAN_BEGIN; b <= 0x8023FFD8; b += 4) {
    if (word_at(m, b) == 0x9421FFE0 && word_at(m, b + 4) == 0x7C0802A6 && word_at(m, b + 8) == 0x90010024 &&
        word_at(m, b + 12) == 0xBF61000C && word_at(m, b + 16) == 0x7C7D1B78 &&
        word_at(m, b + 20) == 0x7C9E2378 && word_at(m, b + 24) == 0x7CBF2B78 &&
        word_at(m, b + 28) == 0x7CDB3378 && is_bl_at(m, b + 32)) {
      // The first match decides: if it is taken, the search ends with the note and 0 instead of
      // trying a later lookalike.
      if (!slot_both_free(b)) break;
      hook_place_notify(b, feature_bodies().camera_bones_hook);
      feature_values.bones_function = b;
      return b;
    }
  }
  log_topic("camera", "the characters' bones not found: first person at a set height");
  return 0;
}

void install_skinning(Machine* m, uint32_t bones) {
  for (uint32_t s = SCAN_BEGIN; s < 0x8023FFEC; s += 4) {
    // The shape sought is li r4,0; bl r; mr r3,r29; bl u. The two call targets are free here and
    // judged below.
    if (word_at(m, s) != 0x38800000 || word_at(m, s + 8) != 0x7FA3EB78) continue;
    uint32_t r = guest_bl_target(m, s + 4);
    uint32_t u = guest_bl_target(m, s + 12);
    // The upper bound on r keeps the next loop finite: from 0xFFFFFE00 its end would be
    // 0xFFFFFFFC, and a would wrap to 0 without ever passing it.
    if (!is_bl_at(m, s + 4) || !is_bl_at(m, s + 12) || r == 0 || u == 0 || r >= 0xFFFFFE00u) continue;
    bool calls_bones = false;
    // What marks the right r is a call to the bones function within the 128 words from its start.
    for (uint32_t a = r; a <= r + 0x1FC && !calls_bones; a += 4) calls_bones = bl_to(m, a, bones);
    if (!calls_bones) continue;
    // Both slots are tested before either hook is placed, so the start hook is never left without
    // the replacement it goes with.
    if (slot_notify_free(r) && slot_both_free(u)) {
      hook_place_notify(r, feature_bodies().camera_skinning_start_hook);
      hook_place_replace(u, feature_bodies().camera_skinning_hook);
      feature_values.skinning_function = u;
      return;
    }
    break;
  }
  log_topic("camera", "the characters' skinning not found: first person aiming draws the whole player");
}

void install_mode_bits(Machine* m) {
  for (uint32_t a = SCAN_BEGIN; a <= 0x8023FFE4; a += 4) {
    if (!upper_is(m, a, 0x800D)) continue;
    uint16_t d = static_cast<uint16_t>(low_of(m, a));
    // The sequence ends in stw r4,d(r13), and its d must equal that of the load at a. This makes
    // it a read, change and write back of one word, not two unrelated accesses.
    if (word_at(m, a + 4) == 0x7C041878 && word_at(m, a + 8) == 0x41820008 &&
        word_at(m, a + 12) == 0x7C041B78 && word_at(m, a + 16) == 0x28040000 &&
        word_at(m, a + 20) == (0x908D0000u | d)) {
      feature_values.mode_bits_found = true;
      feature_values.mode_bits_offset = static_cast<int16_t>(d);
      return;
    }
  }
  log_topic("camera", "the player's mode bits not found: looking closely is told by the game's zoom");
}

}  // namespace

// The order must match the fields of FeatureSymbols. The installers treat an address of 0 as a
// missing symbol.
FeatureSymbols feature_symbols_from_table() {
  return {guest_symbol_address("GXSetDrawDoneCallback"), guest_symbol_address("OSReceiveMessage"),
          guest_symbol_address("C_MTXLookAt"), guest_symbol_address("C_MTXPerspective")};
}

// Follows constants through straight code from `from` up to but not including `to`, to learn what
// r3 holds there. lis r3,0x8030 and addi r3,r3,-0x7000 give 0x802F9000. Only addi, addis and calls
// are modelled, and branches are not followed. On false, value is untouched.
bool feature_track_r3(Machine* m, uint32_t from, uint32_t to, uint32_t* value) {
  bool known[32] = {};
  uint32_t values[32] = {};
  for (uint32_t a = from; a < to; a += 4) {
    uint32_t w = word_at(m, a);
    uint32_t opcode = w >> 26;
    uint32_t d = (w >> 21) & 31;
    uint32_t ra = (w >> 16) & 31;
    uint32_t imm = w & 0xFFFF;
    if ((w & 0xFC000001u) == 0x48000001u) {
      // A call may return a value in r3, so what was known about it no longer holds.
      known[3] = false;
    } else if (opcode == 15 && ra == 0) {
      // With ra 0, addis and addi use the number zero and not r0, which makes them lis and li;
      // hence these tests come before the one on known[ra].
      known[d] = true;
      values[d] = imm << 16;
    } else if (opcode == 14 && ra == 0) {
      known[d] = true;
      values[d] = static_cast<uint32_t>(int32_t{static_cast<int16_t>(imm)});
    } else if (opcode == 14 && known[ra]) {
      known[d] = true;
      values[d] = values[ra] + static_cast<uint32_t>(int32_t{static_cast<int16_t>(imm)});
    } else if (opcode == 14 || opcode == 15) {
      // The sum rests on a register that is not tracked, so the old constant in d must be
      // forgotten.
      known[d] = false;
    }
  }
  if (!known[3]) return false;
  *value = values[3];
  return true;
}

// Finds the queue in two steps with feature_track_r3: first the callback passed to the setter,
// then the queue that callback passes to the receive call. Both are first arguments and so travel
// in r3.
void feature_install_draw_done_queue(Machine* m, const FeatureSymbols& symbols) {
  uint32_t setter = symbols.gx_set_draw_done_callback;
  uint32_t receive = symbols.os_receive_message;
  if (setter == 0 || receive == 0) return;
  for (uint32_t site = 0x80003100; site <= 0x803FFFFC; site += 4) {
    if (!bl_to(m, site, setter)) continue;
    uint32_t callback = 0;
    // Eight instructions before the call are tracked. A site whose argument is unknown or lies
    // outside the code range is passed over, and the scan goes on.
    if (!feature_track_r3(m, site - 32, site, &callback) || callback < 0x80003100 || callback >= 0x80400000)
      continue;
    // Reads at most 128 words and stops at the first blr, so a receive call in the next function
    // is not mistaken for the callback's.
    for (uint32_t t = callback; t <= callback + 0x1FC; t += 4) {
      if (word_at(m, t) == BLR) break;
      if (!bl_to(m, t, receive)) continue;
      uint32_t queue = 0;
      if (feature_track_r3(m, callback, t, &queue) && queue >= 0x80000000 && queue <= 0x817FFFFF) {
        feature_values.draw_done_callback = callback;
        feature_values.draw_done_queue = queue;
        set_draw_done_queue(queue);
        log_topic("gx", "draw-done callback 0x%08X waits on queue 0x%08X", callback, queue);
        return;
      }
    }
  }
  log_topic("gx", "draw-done callback's queue not found");
}

void feature_install_widescreen(Machine* m) {
  // These fields are reset here as well, so a repeated call does not keep the results of an
  // earlier one.
  feature_values.widescreen_option_found = false;
  feature_values.widescreen_option_offset = 0;
  feature_values.menu_toggle_found = false;
  feature_values.menu_state_offset = 0;
  feature_values.frame_tick_last_option = -1;
  constexpr uint32_t OPTION_LOAD = 0x801E4C1C;
  bool compare = false;
  // The option's load must be followed within four words by cmpwi r0,1; the load alone would match
  // many other places.
  for (uint32_t a = 0x801E4C20; a <= 0x801E4C2C; a += 4) compare = compare || word_at(m, a) == 0x2C000001;
  if (!upper_is(m, OPTION_LOAD, 0x800D) || !compare) {
    game_code_note("widescreen", "the game's option not found: 16:9 stretches its picture");
    return;
  }
  int16_t d = low_of(m, OPTION_LOAD);
  feature_values.widescreen_option_found = true;
  feature_values.widescreen_option_offset = d;

  constexpr uint32_t MENU = 0x80116470;
  // Recognises the menu's toggle: it loads the same word as OPTION_LOAD, flips the lowest bit with
  // xori and stores it back at the same displacement d. If this fails, the option itself still
  // counts as found.
  bool toggle = word_at(m, 0x80116CE8) == word_at(m, OPTION_LOAD) && upper_is(m, 0x80116CEC, 0x806D) &&
                word_at(m, 0x80116CF0) == 0x68000001 &&
                word_at(m, 0x80116CF4) == (0x900D0000u | static_cast<uint16_t>(d)) &&
                word_at(m, MENU) == 0x9421FF80 && word_at(m, 0x80116474) == 0x7C0802A6 &&
                upper_is(m, 0x80116490, 0x800D) && slot_notify_free(MENU);
  if (!toggle) {
    log_topic("widescreen", "the options menu's toggle not found: the launcher sets it");
    return;
  }
  feature_values.menu_toggle_found = true;
  feature_values.menu_state_offset = low_of(m, 0x80116490);
  hook_place_notify(MENU, feature_bodies().widescreen_toggle_notify);
  if (feature_bodies().widescreen_book_install != nullptr) feature_bodies().widescreen_book_install(m);
}

void feature_install_pause_flag(Machine* m) {
  // The first function stores 1 for a nonzero r3 and 0 otherwise: neg, or, then a shift right by
  // 31. For r3 = 5, -5 | 5 has its top bit set, which gives 1. The second function stores a plain
  // 0, so one offset comes from the setter and one from the clearer.
  bool found = word_at(m, 0x800E5A14) == 0x7C0300D0 && word_at(m, 0x800E5A18) == 0x7C001B78 &&
               word_at(m, 0x800E5A1C) == 0x54000FFE && upper_is(m, 0x800E5A20, 0x900D) &&
               word_at(m, 0x800E5A24) == BLR && word_at(m, 0x801ECCE0) == 0x38000000 &&
               upper_is(m, 0x801ECCE4, 0x900D) && word_at(m, 0x801ECCE8) == BLR;
  if (!found) {
    game_code_note("hle", "pause menu flag not found: L/R icons show triggers there too");
    return;
  }
  feature_values.pause_flag_found = true;
  feature_values.pause_set_offset = low_of(m, 0x800E5A20);
  feature_values.pause_clear_offset = low_of(m, 0x801ECCE4);
}

void feature_install_letterbox(Machine* m) {
  // The offset comes from a two-instruction getter, lwz r3,d(r13) and blr. The address comes from
  // the lis and addi on r4 at 0x801D41D8 and 0x801D41E0; the lis between them fills r3 and is not
  // part of it.
  bool found = upper_is(m, 0x8012A89C, 0x806D) && word_at(m, 0x8012A8A0) == BLR &&
               upper_is(m, 0x801D41D8, 0x3C80) && upper_is(m, 0x801D41DC, 0x3C60) &&
               upper_is(m, 0x801D41E0, 0x3884) && word_at(m, 0x801D41E4) == 0x38000001;
  if (!found) {
    game_code_note("hle", "letterbox not found: only the movies fast-forward");
    return;
  }
  feature_values.letterbox_found = true;
  feature_values.letterbox_offset = low_of(m, 0x8012A89C);
  // The letterbox word lies 188 bytes into the record the game addresses.
  feature_values.letterbox_address =
      address_of_halves(static_cast<uint16_t>(low_of(m, 0x801D41D8)), low_of(m, 0x801D41E0)) + 188;
}

void feature_install_camera_group(Machine* m, const FeatureSymbols& symbols) {
  // Without the look-at call nothing else in the group is installed. The order below matters: the
  // watches read what the pools recorded, and the skinning search needs the address of the bones
  // function.
  if (!install_camera(m, symbols.mtx_look_at)) return;
  install_player(m);
  install_projection(m, symbols.mtx_perspective);
  install_fade(m);
  install_camstack_watch();
  install_detail_pools(m);
  install_detail_watches();
  install_draw_flags(m);
  uint32_t bones = install_bones(m);
  if (bones != 0) install_skinning(m, bones);
  install_mode_bits(m);
}

void feature_install_sanity_effects(Machine* m) {
  constexpr AddressWord WORDS[] = {
      {0x8006EB6C, 0x9421FFE0}, {0x8006A190, 0x9421FFF0}, {0x80069A54, 0x9421FFF0}};
  feature_values.sanity_effects_found = false;
  // These three words decide whether the feature exists at all; the hooks after the first are
  // extras whose absence leaves the rest working.
  if (!all_match(m, WORDS)) {
    game_code_note("sanity", "the game's effects not found: Sanity Effects stays off");
    return;
  }
  feature_values.sanity_effects_found = true;
  feature_random_seed(static_cast<uint32_t>(std::time(nullptr)));
  hook_place_replace(0x8006EB6C, feature_bodies().sanity_test_answer);
  // The entry word is tested first, so the hook is not placed on code that differs. Either failure
  // gives the same note.
  if (word_at(m, 0x8004305C) != 0x9421FFE0 ||
      !hook_place_notify(0x8004305C, feature_bodies().sanity_door_roll)) {
    log_topic("sanity", "the door's choice not found: Random effects at doors stays off");
  }
  if (word_at(m, 0x800697C0) == 0x9421FFC0) hook_place_replace(0x800697C0, feature_bodies().sanity_mod_gate);
  if (word_at(m, 0x80043380) == 0x9421FFC0)
    hook_place_replace(0x80043380, feature_bodies().sanity_door_arrival);
  struct Log {
    uint32_t address;
    HookFn fn;
  };
  const Log logs[] = {
      {0x8006A190, feature_bodies().sanity_wait_log},
      {0x80069A54, feature_bodies().sanity_run_log},
      {0x801AD078, feature_bodies().sanity_sound_log},
      {0x801A4884, feature_bodies().sanity_stream_log},
  };
  for (const Log& log : logs) {
    // A slot already taken costs that function's log lines and nothing else.
    if (!hook_place_notify(log.address, log.fn)) {
      log_topic("sanity", "0x%08X already taken: its log lines stay off", log.address);
    }
  }
}

namespace {
uint32_t random_state = 1;
}  // namespace

// Zero is replaced by 1 because the shifts and xors in feature_random would turn 0 into 0 forever.
void feature_random_seed(uint32_t seed) { random_state = seed != 0 ? seed : 1; }

uint32_t feature_random() {
  // xorshift32: a whole period of 2^32 - 1 from any seed but 0.
  uint32_t x = random_state;
  // From state 1: the first step gives 0x2001, the second leaves it, and the third gives 0x42021
  // (270369). The state keeps all 32 bits.
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  random_state = x;
  // Dropping the lowest bit leaves 0 to 2^31 - 1, which also fits a signed int; state 270369
  // returns 135184.
  return x >> 1;
}

void feature_install_flash_discs(Machine* m) {
  constexpr uint32_t DISC = 0x8017C9DC;
  // Besides the entry word, a known call site must really branch to the disc. If the disc cannot
  // be hooked, the two flashes below are not tried either.
  if (word_at(m, DISC) != 0x9421FFE0 || !bl_to(m, 0x80183F64, DISC) ||
      !hook_place_notify(DISC, feature_bodies().flash_disc_notify)) {
    game_code_note("effects", "the screen flash's disc 0x%08X not taken: the flash keeps its wedge", DISC);
    return;
  }
  log_topic("effects",
            "the screen flash's disc 0x%08X: its unused points folded (no wedge), in its player's half",
            DISC);
  struct Flash {
    uint32_t address;
    uint32_t prologue;
    uint32_t caller;
    HookFn fn;
  };
  const Flash flashes[] = {
      {0x80145760, 0x9421FF10, 0x80014DB0, feature_bodies().flash_notify_a},
      {0x8006B270, 0x9421FFC0, 0x8006C970, feature_bodies().flash_notify_b},
  };
  // Each flash stands alone: its entry word, the bl at `caller` and a free slot are needed, and a
  // failure leaves the other one in place.
  for (const Flash& f : flashes) {
    if (word_at(m, f.address) != f.prologue || !bl_to(m, f.caller, f.address) ||
        !hook_place_notify(f.address, f.fn)) {
      log_topic("effects", "the flash 0x%08X not taken: its flash is in player 1's half", f.address);
    }
  }
}

void feature_install_before_coop(Machine* m, const FeatureSymbols& symbols) {
  // Clears everything recorded so far, so this must come before any installer whose results should
  // last.
  feature_values = {};
  // The co-op installer needs the player whether or not the camera is found.
  if (player_words_match(m)) feature_values.player_object_offset = low_of(m, 0x80123F94);
  feature_install_draw_done_queue(m, symbols);
  feature_install_widescreen(m);
  feature_install_pause_flag(m);
  feature_install_letterbox(m);
  feature_install_camera_group(m, symbols);
  // Copied after the installers have run. An offset of 0 can also mean not found, so
  // widescreen_option_found has to be read before the option's offset is used.
  game_feature_values.widescreen_option_found = feature_values.widescreen_option_found;
  game_feature_values.widescreen_option_offset = feature_values.widescreen_option_offset;
  game_feature_values.menu_state_offset = feature_values.menu_state_offset;
}

void hle_install_game_features(Machine* m) { feature_install_before_coop(m, feature_symbols_from_table()); }

void hle_install_effect_features(Machine* m) {
  feature_install_sanity_effects(m);
  feature_install_flash_discs(m);
}
