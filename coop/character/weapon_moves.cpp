// Weapon moves (see weapon_moves.h).
#include "coop/character/weapon_moves.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coop/character/body_fit.h"
#include "coop/character/character_forms.h"
#include "coop/character/move_sets.h"
#include "coop/character/player_bodies.h"
#include "coop/coop_accessors.h"
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_controller.h"
#include "platform/log_line.h"

namespace {

// Both the request path and the periodic check do nothing below 40 MiB of guest memory.
// FITTED_TRACKS lies 37 MiB in and its one-megabyte window ends at 38 MiB, so it fits under this
// bound.
constexpr uint32_t WEAPON_RAM = 40u << 20;
constexpr uint32_t GUEST_HOLDER = 0x80046170;
constexpr uint32_t GUEST_IN_HAND = 0x80046254;
constexpr uint32_t GUEST_ITEM_RECORD = 0x801F6398;
constexpr uint32_t GUEST_MOVES_AGAIN = 0x80118D98;
constexpr uint32_t FITTED_TRACKS = 0x82500000;
// cos(22.5 degrees): a rest rotation and a pose more than 45 degrees apart.
// The bound allows for the rounding of the rest's 16-bit parts, so that a
// bone at 45 degrees keeps its match.
constexpr float TURN_LIMIT = 0.9238795f * (1.0f - 2e-6f);

// One item and one model whose pack has its moves. An item may have several rows: the first gives
// the default home, and a holder found in any of them counts as an owner. Item 105 lists 85, 74
// and 75, so 85 is its default home, while a holder of model 74 keeps their own moves. The order
// of an item's rows therefore matters.
struct HomeRow {
  uint16_t item;
  uint16_t home;
};
constexpr HomeRow HOMES[] = {{59, 75},   {62, 74},  {63, 69},   {64, 9},   {65, 85},  {66, 75},  {81, 150},
                             {82, 150},  {83, 150}, {84, 150},  {89, 85},  {89, 74},  {90, 73},  {91, 70},
                             {93, 74},   {93, 76},  {95, 18},   {96, 0},   {97, 73},  {100, 73}, {101, 18},
                             {102, 76},  {103, 85}, {104, 70},  {105, 85}, {105, 74}, {105, 75}, {106, 74},
                             {109, 150}, {133, 81}, {137, 81},  {138, 81}, {140, 75}, {142, 75}, {149, 18},
                             {155, 69},  {157, 69}, {168, 9},   {169, 81}, {170, 9},  {185, 69}, {222, 85},
                             {229, 18},  {233, 74}, {235, 150}, {240, 73}, {243, 70}};
static_assert(std::size(HOMES) == 47);
constexpr uint16_t OVERRIDE_ITEMS[] = {90, 95, 100, 137, 138, 140, 142, 149, 155, 157, 168, 170, 185, 229};
constexpr uint16_t FAMILY_ITEMS[] = {62, 63, 64, 66, 84, 89, 96, 97, 101, 102, 103, 104, 133};

// The position of a model here is also its index into the names, rest and tables arrays of
// WeaponState, so those arrays must keep the same length as this one.
constexpr std::array<std::pair<int16_t, uint16_t>, 12> NAME_LENGTHS = {{{0, 72},
                                                                        {9, 73},
                                                                        {18, 70},
                                                                        {69, 72},
                                                                        {70, 77},
                                                                        {73, 70},
                                                                        {74, 70},
                                                                        {75, 70},
                                                                        {76, 70},
                                                                        {81, 70},
                                                                        {85, 70},
                                                                        {150, 72}}};

// What the periodic check last asked again for, and how often. The count holds only while object,
// body, part and wanted model stay the same; a change in one of them starts it afresh.
struct Retry {
  uint32_t object, body;
  int32_t part, wants;
  uint32_t asks;
};
// The spans in `tables` point into the vectors of `names` and `rest` at the same index, so a
// change to those vectors has to be followed by new spans.
struct WeaponState {
  std::array<std::vector<uint32_t>, 12> names;
  std::array<std::vector<int16_t>, 12> rest;
  std::array<BoneNameTable, 12> tables;
  // -1 means the environment has not been read yet; afterwards 0 or 1 until the reset.
  int on = -1;  // KV_WEAPON_MOVES
  uint32_t counter[2] = {};
  Retry retry[2] = {};
  uint32_t empty_asks_object = 0, empty_asks = 0;
  int32_t wait_logged[2] = {-1, -1};
};
WeaponState state;  // game thread

int32_t name_table_index(int32_t model) {
  for (size_t i = 0; i < NAME_LENGTHS.size(); ++i)
    if (NAME_LENGTHS[i].first == model) return static_cast<int32_t>(i);
  return -1;
}

bool feature_on() {
  if (state.on < 0) {
    const char* v = std::getenv("KV_WEAPON_MOVES");
    // Unset means on. A set value goes through atol, so "0" and text without a leading number,
    // such as "off", both turn the feature off, while "1" leaves it on.
    state.on = v == nullptr || std::atol(v) != 0 ? 1 : 0;
  }
  return state.on == 1;
}

bool has_part(Machine* m, int32_t model, int32_t part) { return char_pack_find_set(m, model, part); }

const char* name_of(int32_t model) { return character_model_name(model); }

uint32_t holder_object(Machine* m, int player) {
  return player == 1 ? coop_state.p2_object : coop_player_list_node(m);
}

}  // namespace

// Gives 0 for a model without a row in NAME_LENGTHS.
uint32_t character_bone_names_length(int32_t model) {
  const int32_t i = name_table_index(model);
  return i >= 0 ? NAME_LENGTHS[static_cast<size_t>(i)].second : 0;
}

// Stores copies of both tables, so the caller's memory may go afterwards. It refuses an unknown
// model, a wrong number of names, or a rest table that is neither empty nor four values a name:
// model 0 needs 72 names and 0 or 288 rest values. A refusal leaves the earlier table as it was.
bool character_bone_names_set(int32_t model, std::span<const uint32_t> names, std::span<const int16_t> rest) {
  const int32_t i = name_table_index(model);
  if (i < 0 || names.size() != character_bone_names_length(model) ||
      (!rest.empty() && rest.size() != 4 * names.size()))
    return false;
  const size_t k = static_cast<size_t>(i);
  state.names[k].assign(names.begin(), names.end());
  state.rest[k].assign(rest.begin(), rest.end());
  // assign may have moved the vectors' storage, so the spans are made again after both copies.
  state.tables[k] = {state.names[k], state.rest[k]};
  return true;
}

const BoneNameTable* character_bone_names(int32_t model) {
  const int32_t i = name_table_index(model);
  if (i < 0 || state.names[static_cast<size_t>(i)].empty()) return nullptr;
  return &state.tables[static_cast<size_t>(i)];
}

// The dot product of two unit quaternions is the cosine of half the angle between them, which is
// why 45 degrees is tested with the cosine of 22.5. The absolute value is needed because q and -q
// are the same rotation, and the division undoes the scale of the rest values. A dot of 0.87 is
// about 60 degrees and counts as turned.
bool coop_bone_turned(const int16_t rest[4], float x, float y, float z, float w) {
  const float dot = static_cast<float>(rest[0]) * x + static_cast<float>(rest[1]) * y +
                    static_cast<float>(rest[2]) * z + static_cast<float>(rest[3]) * w;
  return std::fabs(dot) / 16384.0f < TURN_LIMIT;
}

// Finds the item number of the thing a co-op copy was made from: the copy's entry gives a thing
// id, and the guest list is searched for another node with that id, whose record holds the number
// at +12. It gives -1 for a null or unlisted copy, or when the original or its record is not
// found.
int32_t coop_copy_original(Machine* m, uint32_t copy) {
  for (const CoopCopyEntry& e : coop_state.copies) {
    if (e.copy_node != copy || copy == 0) continue;
    uint32_t node = coop_list_next(m, 0);
    // The bound ends the walk even if the guest's list loops back on itself.
    for (uint32_t n = 0; node != 0 && n < 1024; ++n, node = coop_list_next(m, node)) {
      // The copy itself is passed over, so that the search cannot end on the node it started from.
      if (node == copy || coop_read32(m, node + 16) != e.thing_id) continue;
      const uint32_t record = coop_read32(m, node + 44);
      return coop_pointer_ok(m, record, 16) ? static_cast<int32_t>(coop_read32(m, record + 12)) : -1;
    }
    return -1;
  }
  return -1;
}

// Offers another home for certain items and holders, which the caller takes only if that model's
// pack has the part. Holder 70 gets 9 and holder 85 gets 75; holder 74 gets 75 only while in form
// 5, looked up first by player and then by the object's owner. Other holders and unlisted items
// get -1, which keeps the home from HOMES.
int32_t coop_weapon_home_override(Machine* m, uint32_t player_object, int32_t holder, int32_t item) {
  bool listed = false;
  for (uint16_t i : OVERRIDE_ITEMS) listed = listed || i == item;
  if (!listed) return -1;
  if (holder == 70) return 9;
  if (holder == 85) return 75;
  if (holder != 74) return -1;
  const CharacterForm* f = coop_character_model(player_object == coop_state.p2_object ? 1 : 0);
  if (f == nullptr) f = coop_form_record_of_owner(m, player_object);
  return f != nullptr && f->form == 5 ? 75 : -1;
}

// Compares the bones two models' packs move in the same part. The common bones must be at least
// half of each side, so a small set inside a large one does not pass: with 20 and 50 bones and 20
// in common, 40 >= 20 holds but 40 >= 50 fails. A part without a mask on either side is not alike,
// while two empty masks are.
bool coop_parts_alike(Machine* m, int32_t model, int32_t other, int32_t part) {
  BoneMask a{}, b{};
  if (!moves_part_mask(m, model, part, &a) || !moves_part_mask(m, other, part, &b)) return false;
  int common = 0, na = 0, nb = 0;
  for (int i = 0; i < 3; ++i) {
    common += std::popcount(a.bits[i] & b.bits[i]);
    na += std::popcount(a.bits[i]);
    nb += std::popcount(b.bits[i]);
  }
  return 2 * common >= na && 2 * common >= nb;
}

// For the listed items, tells whether the model has the same move in one of three other groups of
// seven. Index 2 looks for parts 16, 44 and 58.
bool coop_item_part_family(Machine* m, int32_t model, int32_t item, int32_t index) {
  bool family = false;
  for (uint16_t i : FAMILY_ITEMS) family = family || i == item;
  return family &&
         (has_part(m, model, index + 14) || has_part(m, model, index + 42) || has_part(m, model, index + 56));
}

// Goes from the held item to its number, from the number to a home model, and then decides whether
// the holder's own pack is good enough. `home_out` is written only when a part is returned, so a
// caller must not read it after a negative answer.
int32_t coop_weapon_move_part(Machine* m, uint32_t player_object, int32_t holder, int32_t part,
                              int32_t* home_out) {
  // Parts below 7 are not weapon parts here, and the upper bound keeps the part within the 16-bit
  // values it is compared with below.
  if (!feature_on() || part < 7 || part > 65535 || !coop_pointer_ok(m, player_object + 52, 4) ||
      !coop_pointer_ok(m, coop_read32(m, player_object + 52), 4))
    return -2;
  uint32_t record_holder = 0, item = 0, record = 0;
  if (!coop_call(m, GUEST_HOLDER, {player_object, 1}, &record_holder) ||
      !coop_call(m, GUEST_IN_HAND, {player_object, record_holder}, &item) || item == 0 ||
      !coop_call(m, GUEST_ITEM_RECORD, {item}, &record) || !coop_pointer_ok(m, record, 16))
    return -2;
  const uint32_t inventory = coop_read32(m, record + 4);
  if (!coop_pointer_ok(m, inventory, 68)) return -2;
  int32_t number = static_cast<int32_t>(coop_read32(m, record + 12));
  // A negative number marks an item without one of its own, so a co-op copy takes its original's.
  // If that fails too, the number stays -1, matches no row of HOMES and ends as "own moves serve".
  if (number < 0) number = coop_copy_original(m, item);
  // The inventory record lists seven parts from +54. A part that is not among them does not belong
  // to the held weapon, so the check does not apply. The position found is the move's index within
  // its group.
  int32_t index = -1;
  for (uint32_t i = 0; i < 7 && index < 0; ++i)
    if (coop_read16(m, inventory + 54 + 2 * i) == part) index = static_cast<int32_t>(i);
  if (index < 0) return -2;
  int32_t home = -1;
  bool own = false;
  for (const HomeRow& r : HOMES) {
    if (r.item != number) continue;
    if (home < 0) home = r.home;
    own = own || r.home == holder;
  }
  if (home >= 0 && !own) {
    const int32_t w = coop_weapon_home_override(m, player_object, holder, number);
    // The other home replaces the default only when its pack really has the part; otherwise the
    // row from HOMES stands.
    if (w >= 0 && w != holder && has_part(m, w, part)) home = w;
  }
  if (std::getenv("KV_WPN_LOG") != nullptr) {
    log_topic("wpn", "%d asks part %d holding item %u (InvU 0x%08X, seven %u): home %d%s", holder, part,
              static_cast<uint32_t>(number), inventory, unsigned{coop_read16(m, inventory + 54)}, home,
              own ? ", theirs" : "");
  }
  // Without a bone-name table for the home nothing could be matched to the holder's bones, so the
  // holder's own moves are kept.
  if (home == holder || home < 0 || own || character_bone_names(home) == nullptr) return -1;
  if (has_part(m, holder, part)) {
    if (coop_parts_alike(m, holder, home, part)) return -1;
  } else {
    if (coop_item_part_family(m, holder, number, index)) return -1;
    // The holder lacks the part itself. Part 37 is index 2 of its group (37 % 7), so part 16 is
    // looked for first; if the holder has that, no similar part is searched for and the home's
    // moves go ahead. Without it, a similar part that the holder does have keeps their own moves.
    if (!has_part(m, holder, part % 7 + 14)) {
      const int32_t s = coop_similar_part(m, holder, part);
      if (s >= 0 && has_part(m, holder, s)) return -1;
    }
  }
  int32_t b = part;
  // A home without the asked part falls back to the first of the weapon's seven, and if it lacks
  // that as well the holder's own moves stay.
  if (!has_part(m, home, b)) b = coop_read16(m, inventory + 54);
  if (b <= 6 || !has_part(m, home, b)) return -1;
  *home_out = home;
  return b;
}

// Answers a request for a part with the weapon's home moves. It returns 1 when the object has been
// given a slot, 0 when the caller must ask again later because the slot is still in use, and -1
// when this path has nothing to give.
int32_t weapon_moves_want(Machine* m, uint32_t object, int player, int32_t model, int32_t part) {
  if (m->ram_size < WEAPON_RAM || !coop_pointer_ok(m, object + 726, 2)) return -1;
  const uint32_t p = holder_object(m, player);
  int32_t home = -1;
  const int32_t weapon_part = coop_weapon_move_part(m, p, model, part, &home);
  if (weapon_part < 0) return -1;
  // Each player has a pair of weapon slots: 0 and 1 for player 2, 7 and 8 for player 1.
  const uint32_t first = player == 1 ? 0 : 7;
  const uint32_t body = coop_read32(m, object + 60);
  CoopState& s = coop_state;
  for (uint32_t slot : {first, first + 1}) {
    const MoveSetSlot& ms = s.move_set_slots[slot];
    const FittedPoseCache* c = fitted_pose_cache(slot);
    // A loaded slot is used again only if the fit was made for this very object and body. The bone
    // indices and held keys belong to one body, so after a change of body the same pack has to be
    // loaded and fitted anew.
    if (ms.character == model && ms.part == part && ms.loaded_character == home && c->holder == object &&
        c->area == move_set_slot_area(slot) && c->holder_body == body) {
      move_set_answer(m, object, slot);
      return 1;
    }
  }
  // Loads into the slot of the pair that the object is not using now, so the table it plays from
  // is not overwritten. With its moves in slot 7 the new ones go to slot 8.
  const uint32_t slot = coop_read32(m, object + 648) == move_set_slot_area(first) ? first + 1 : first;
  const uint32_t area = move_set_slot_area(slot);
  if (coop_slot_playing(m, object, slot)) {
    // Keeps the log to one line for a waiting part, since the same request may come back many
    // times before the slot is free.
    if (state.wait_logged[player] != part) {
      state.wait_logged[player] = part;
      log_topic("player", "player %d's weapon moves: part %d waits, slot %u's move still plays", player + 1,
                part, slot);
    }
    return 0;
  }
  if (!coop_load_move_set(m, slot, home, weapon_part)) return -1;
  MoveSetSlot& ms = s.move_set_slots[slot];
  ms.character = model;
  ms.part = part;
  ms.loaded_character = home;
  const char* who = player == 1 ? "player 2" : "player 1";
  const BoneNameTable* names = character_bone_names(home);
  const uint32_t n = coop_pointer_ok(m, body, 40) ? coop_read16(m, body + 8) : 0;
  uint32_t bones = coop_pointer_ok(m, body, 40) ? coop_read32(m, body + 36) : 0;
  // The bone pointer may be a guest address or an offset from the body. With the body at
  // 0x81C00000, a word of 0x40 becomes 0x81C00040, while a word with the top bit set is taken as
  // it is.
  if ((bones & 0x80000000u) == 0) bones += body;
  if (n < 1 || n > 95 || !coop_pointer_ok(m, bones, n * BONE_RECORD_SIZE) || names == nullptr ||
      !coop_pointer_ok(m, ms.header, 22)) {
    log_topic("player", "%s (%s) holds %s's weapon: their body's bones not found, not played", who,
              name_of(model), name_of(home));
    // The pack is already in the slot but cannot be fitted. Clearing the slot's labels keeps a
    // later request from taking it for a ready one.
    ms.character = ms.part = ms.loaded_character = -1;
    return -1;
  }
  const CharacterForm* form = coop_form_fit(m, object);
  // The move playing now gives the held bones their keys.
  uint32_t tracks = 0, track_count = 0;
  const uint32_t anim = coop_read32(m, object + 64);
  uint32_t playing = 0;
  // The word at +2176 picks one of eight 272-byte entries of the animation block. The upper limit
  // of 7 keeps the reads below inside the 2178 bytes checked.
  if (coop_pointer_ok(m, anim, 2178) && coop_read16(m, anim + 2176) <= 7) {
    const uint32_t set = coop_read32(m, anim + 272 * coop_read16(m, anim + 2176) + 184);
    playing = set;
    const uint32_t data = set != 0 ? coop_read32(m, set + 4) : 0;
    if (coop_pointer_ok(m, data, 6)) {
      tracks = coop_read32(m, data);
      track_count = coop_read16(m, data + 4);
      // The tracks are used only if they fit this body: without a form there must be one more
      // track than bones, so 60 bones need 61. Tracks inside the FITTED_TRACKS window are refused
      // as well, so held keys are not taken from tracks that were themselves fitted.
      if (!coop_pointer_ok(m, tracks, 16 * track_count) || (form == nullptr && track_count != n + 1) ||
          (tracks >= FITTED_TRACKS && tracks < FITTED_TRACKS + 0x100000))
        track_count = 0;
    }
  }
  if (track_count == 0) {
    log_topic("player",
              "%s's held bones: the move playing (%u tracks) isn't their body's (%u bones): as modelled", who,
              track_count, n);
  }
  FittedPoseCache& c = *fitted_pose_cache(slot);
  // Clearing the cache also clears its area, which is set again only once the fit is complete.
  // Until then the reuse test above cannot match this slot.
  c = {};
  c.holder = object;
  c.holder_body = body;
  c.home_model = static_cast<uint32_t>(home);
  c.holder_model = static_cast<uint32_t>(model);
  c.weapon_part = static_cast<uint32_t>(weapon_part);
  c.bone_count = n;
  c.home_names = static_cast<uint32_t>(names->names.size());
  const BoneMap* map = form != nullptr ? &bone_maps[form->owner] : nullptr;
  uint32_t own_bones = 0;
  if (map != nullptr) {
    own_bones = coop_read32(m, map->own_body + 36);
    if ((own_bones & 0x80000000u) == 0) own_bones += map->own_body;
  }
  std::vector<uint8_t> turned(n, 0);
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t name = coop_read32(m, bones + BONE_RECORD_SIZE * k + 64);
    // A form's bone that corresponds to one of the own body's goes by the own bone's name, because
    // the form's names need not be those in the home's table. A bone without a counterpart keeps
    // its own name.
    if (map != nullptr && k < map->form_count && map->own_index[k] >= 0)
      name = coop_read32(m, own_bones + BONE_RECORD_SIZE * static_cast<uint32_t>(map->own_index[k]) + 64);
    c.home_index[k] = -1;
    for (size_t j = 0; j < names->names.size(); ++j) {
      if (names->names[j] == name) {
        c.home_index[k] = static_cast<int32_t>(j);
        break;
      }
    }
    // Index 0 of the home's table is left out of the turn test, as is a home without rest
    // rotations; such bones keep their match by name.
    if (c.home_index[k] >= 1 && !names->rest.empty()) {
      const Quaternion q = coop_bone_pose(m, bones, n, k);
      const int16_t* r = &names->rest[4 * static_cast<size_t>(c.home_index[k])];
      turned[k] = coop_bone_turned(r, q.x, q.y, q.z, q.w) ? 1 : 0;
    }
  }
  // A bone's motion is relative to its parent, so a matched bone below a turned one is held too.
  // Parents may come after their children in the table, so the pass repeats until nothing changes;
  // n rounds are enough for the longest chain.
  for (uint32_t round = 0; round < n; ++round) {
    bool changed = false;
    for (uint32_t k = 1; k < n; ++k) {
      const uint32_t parent = coop_read16(m, bones + BONE_RECORD_SIZE * k + 76);
      if (turned[k] == 0 && c.home_index[k] >= 0 && parent < n && turned[parent] != 0) {
        turned[k] = 1;
        changed = true;
      }
    }
    if (!changed) break;
  }
  uint32_t by_name = 0, turned_count = 0, held = 0;
  for (uint32_t k = 0; k < n; ++k) {
    // A turned bone loses its match and is treated from here on like one that was never found by
    // name. Bones that are neither matched nor given a key stay unheld.
    if (turned[k] != 0 && c.home_index[k] >= 0) {
      c.home_index[k] = -1;
      ++turned_count;
    } else if (c.home_index[k] >= 0) {
      ++by_name;
    }
    if (c.home_index[k] >= 0 || k >= track_count) continue;
    // A bone's 16-byte track has two 8-byte channels, each with a key count at +0 and a key
    // pointer at +4. The first 12 bytes of keys are copied out, so the held pose does not depend
    // on the playing move staying in memory. Bone 3's second channel is at tracks + 56.
    for (uint32_t ch = 0; ch < 2; ++ch) {
      const uint32_t channel = tracks + 16 * k + 8 * ch;
      const uint32_t keys = coop_read32(m, channel + 4);
      if (coop_read16(m, channel) == 0 || !coop_pointer_ok(m, keys, 12)) continue;
      c.held[k][ch] = 1;
      std::memcpy(c.held_key[k][ch], coop_host(m, keys), 12);
    }
    if (c.held[k][0] != 0 || c.held[k][1] != 0) ++held;
  }
  if (std::getenv("KV_WPN_BONES") != nullptr) {
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t b = bones + BONE_RECORD_SIZE * k;
      log_topic("wpn-bones", "%u parent %u at %.1f %.1f %.1f name %08X from %d held %u", k,
                unsigned{coop_read16(m, b + 76)}, double{coop_read_float(m, b + 24)},
                double{coop_read_float(m, b + 40)}, double{coop_read_float(m, b + 56)},
                coop_read32(m, b + 64), c.home_index[k],
                unsigned{c.held[k][0]} | (unsigned{c.held[k][1]} << 1));
    }
  }
  const uint32_t sets = coop_read16(m, ms.header + 20);
  uint32_t changed = 0, previous = 0;
  for (uint32_t i = 0; i < sets; ++i) {
    const uint32_t e = ms.entries + 16 * i;
    if (!coop_pointer_ok(m, e, 16)) break;
    const uint32_t data = coop_read32(m, e + 8);
    // Only data inside this slot's area whose bone count is still the home's is changed.
    // Neighbouring entries may share one data block; comparing with the previous address keeps it
    // from being counted twice when both bodies have the same number of bones.
    if (data >= area && data - area < MOVE_SET_AREA_SIZE && data != previous &&
        coop_read16(m, data + 36) == c.home_names) {
      coop_write16(m, data + 36, static_cast<uint16_t>(n));
      ++changed;
    }
    previous = data;
    const uint32_t resource = coop_read32(m, e + 4);
    // Resources already made from these entries are released, except the one the object is playing
    // from at this moment.
    if (resource != 0 && resource != playing) move_set_release(m, resource);
  }
  // From here the cache counts as a complete fit for this slot, so this has to come after the bone
  // map and the changed counts.
  c.area = area;
  // For the log only: the holder's nearest part of their own. Part 37 falls back to 16 and then to
  // 2.
  const int32_t own_part = has_part(m, model, part)            ? part
                           : has_part(m, model, part % 7 + 14) ? part % 7 + 14
                                                               : part % 7;
  BoneMask mine{}, theirs{};
  moves_part_mask(m, model, own_part, &mine);
  moves_part_mask(m, home, weapon_part, &theirs);
  std::string list;
  for (uint32_t bone = 0; bone < 192 && list.size() < 160; ++bone) {
    // The mask is three 64-bit words, so bone 70 is bit 6 of word 1.
    const uint64_t bit = uint64_t{1} << (bone % 64);
    if ((mine.bits[bone / 64] & bit) != 0 && (theirs.bits[bone / 64] & bit) == 0)
      list += " " + std::to_string(bone);
  }
  if (list.empty()) list = " none";
  log_topic("player",
            "%s (%s%s%s) holds %s's weapon: %s's part %d in slot %u (asked %d), %u of %u bones by name (%u "
            "more turned "
            "too far), %u held, from %u; %u part(s) set to %u bones; of their part %d's moves not in it "
            "(table[15]):%s "
            "(frame %llu)",
            who, name_of(model), form != nullptr ? " in " : "", form != nullptr ? form->name : "",
            name_of(home), name_of(home), weapon_part, slot, part, by_name, n, turned_count, held,
            c.home_names, changed, n, own_part, list.c_str(), static_cast<unsigned long long>(coop_frame(m)));
  move_set_answer(m, object, slot);
  return 1;
}

// Catches a player whose loaded moves do not agree with the weapon in hand, or whose moves are
// missing, and has the game ask for them again. It compares the model whose pack the current table
// came from with the one coop_weapon_move_part wants.
void coop_weapon_moves_check(Machine* m, uint32_t player_object, int player) {
  if (!feature_on() || player_object == 0 || (player != 0 && player != 1)) return;
  // Works on one call in sixteen, counted for each player apart.
  if ((++state.counter[player] & 15) != 0) return;
  if (coop_cutscene_playing(m) || coop_menu_open(m) || m->ram_size < WEAPON_RAM) return;
  const uint32_t k = coop_read32(m, player_object + 52);
  if (!coop_pointer_ok(m, k, 728)) return;
  const int32_t model = static_cast<int32_t>(coop_read32(m, k + 580));
  const uint32_t memory = coop_read32(m, k + 648);
  const int32_t part = static_cast<int32_t>(coop_read32(m, k + 660));
  if (player == 0) {
    if (!is_player_character_model(model)) return;
    if (memory == GAME_MOVE_MEMORY) {
      // Player 1's moves may be in the game's own memory. If its first 64 words are all zero no
      // table was made, and the game is asked again, at most six times for one object. A filled
      // table sets the count back, so a later loss gets its own six tries.
      bool empty = true;
      for (uint32_t i = 0; i < 64 && empty; ++i) empty = coop_read32(m, GAME_MOVE_MEMORY + 4 * i) == 0;
      if (empty) {
        if (state.empty_asks_object != player_object) state.empty_asks = 0;
        state.empty_asks_object = player_object;
        if (state.empty_asks < 6) {
          ++state.empty_asks;
          coop_call(m, GUEST_MOVES_AGAIN, {k, static_cast<uint32_t>(part), 1});
          bool made = false;
          for (uint32_t i = 0; i < 64 && !made; ++i) made = coop_read32(m, GAME_MOVE_MEMORY + 4 * i) != 0;
          log_topic("player",
                    "player 1's moves were empty (part %d, the moves memory's owner 0x%08X kind %u): asked "
                    "again, %s "
                    "(frame %llu)",
                    part, coop_sdata_read(m, -23696), coop_sdata_read(m, -23700),
                    made ? "made" : "still none", static_cast<unsigned long long>(coop_frame(m)));
        }
      } else {
        state.empty_asks = 0;
      }
    }
  }
  if (part <= 6 || !is_player_character_model(model)) return;
  const uint32_t first = player == 1 ? 0 : 7;
  int32_t slot = -1;
  for (uint32_t s : {first, first + 1})
    if (memory == move_set_slot_area(s)) slot = static_cast<int32_t>(s);
  // Player 2 is checked only while playing from one of their weapon slots. Player 1 goes on
  // without a slot, and then counts as having their own model's moves.
  if (player == 1 && slot < 0) return;
  const uint32_t body = coop_read32(m, k + 60);
  int32_t has = model;
  bool fitted = true;
  if (slot >= 0) {
    const MoveSetSlot& ms = coop_state.move_set_slots[slot];
    // A slot labelled for another model gives -2, which equals no model and so leads to a new
    // request.
    has = ms.character == model ? ms.loaded_character : -2;
    const FittedPoseCache* c = fitted_pose_cache(static_cast<uint32_t>(slot));
    // Moves from the model's own pack need no fit; those of another must have been fitted to this
    // object, area and body.
    fitted = has == model || (c->holder == k && c->area == memory && c->holder_body == body);
  }
  int32_t wants = model;
  const int32_t answer = coop_weapon_move_part(m, player_object, model, part, &wants);
  if (answer == -2) return;
  // The holder's own moves serve, so moves still loaded from another model's pack are now the
  // wrong ones.
  if (answer < 0) wants = model;
  if (std::getenv("KV_WPN_LOG") != nullptr) {
    log_topic("wpn", "player %d (%d) part %d table 0x%08X slot %d: has %d's, wants %d's (part %d)%s",
              player + 1, model, part, memory, slot, has, wants, answer,
              fitted ? "" : ", not fitted to this body");
  }
  Retry& r = state.retry[player];
  if (has == wants && fitted) {
    r = {};
    return;
  }
  if (r.object == k && r.body == body && r.part == part && r.wants == wants) {
    // Four requests for the same mismatch are the limit, so one that cannot be met does not
    // restart the moves for ever. A match clears the record and allows four more.
    if (r.asks >= 4) return;
  } else {
    r = {k, body, part, wants, 0};
  }
  ++r.asks;
  log_topic(
      "player",
      "player %d (%s) plays part %d from %s's file%s, the weapon held wants %s's: asked again (frame %llu)",
      player + 1, name_of(model), part, has >= 0 ? name_of(has) : "an unknown",
      fitted ? "" : " not fitted to this body", name_of(wants),
      static_cast<unsigned long long>(coop_frame(m)));
  coop_call(m, GUEST_MOVES_AGAIN, {k, static_cast<uint32_t>(part), 1});
}

// Forgets the name tables too, so they have to be given again before a weapon's home moves can
// play. The environment setting is read afresh at the next use.
void weapon_moves_reset() {
  for (size_t i = 0; i < state.tables.size(); ++i) {
    state.names[i].clear();
    state.rest[i].clear();
    // The spans must not outlive the contents of the vectors just cleared.
    state.tables[i] = {};
  }
  state.on = -1;
  state.counter[0] = state.counter[1] = 0;
  state.retry[0] = state.retry[1] = {};
  state.empty_asks_object = state.empty_asks = 0;
  state.wait_logged[0] = state.wait_logged[1] = -1;
}
