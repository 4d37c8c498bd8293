// Move sets and character packs (see move_sets.h).
#include "coop/character/move_sets.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "coop/character/body_fit.h"
#include "coop/character/character_forms.h"
#include "coop/coop_accessors.h"
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_state.h"
#include "machine/boot/disc_image.h"
#include "platform/log_line.h"

namespace {

// Finds characters' move sets in their pack files on the disc and hands them to the game. A
// request enters at hle_moves_want; moves_want works out who is asking, serves the two players
// from slots in guest memory that coop_load_move_set fills, and for other characters only changes
// the part number. When a pack lacks the wanted part, coop_pick_part_in chooses a replacement, if
// need be by comparing the bones that parts move. Pack tables, bone masks and those comparisons
// are cached in state until move_sets_reset, failed lookups included.
constexpr uint32_t SCRATCH = 0x81D90000;
constexpr uint32_t HEADER_RAM = 30999552;  // room for the scratch's 1024 bytes
// The scratch starts 30998528 bytes into RAM; this leaves room for the 32 bytes of a part's head.
constexpr uint32_t PART_RAM = 30998560;
constexpr uint32_t MOVES_RAM = 28u << 20;
constexpr uint32_t GUEST_SET_PARSER = 0x8011E89C;
constexpr uint32_t GUEST_SET_BUILDER = 0x8012484C;
constexpr uint32_t GUEST_RESOURCE_HANDLE = 0x8012E414;
constexpr uint32_t GUEST_RESOURCE_FREE = 0x8012E9AC;
constexpr uint32_t GUEST_MOVES_WANT = 0x80132970;
constexpr uint32_t GAME_PACK_COUNT = 0x80582370;
constexpr uint32_t GAME_PACK_TABLE = 0x80582374;
constexpr uint32_t GAME_PLAYER_MODEL = 0x80582764;
constexpr uint32_t PART_CACHE_SIZE = 96;
constexpr uint32_t SIMILAR_CACHE_SIZE = 32;

// Also kept for a part that could not be read, with found false and an empty mask, so the disc is
// not asked again.
struct PartInfo {
  int32_t character;
  int32_t part;
  bool found;
  BoneMask mask;
};
struct SimilarPart {
  int32_t character;
  int32_t part;
  int32_t result;
};

struct MoveSetsState {
  std::vector<CharPackHeader> packs;
  std::vector<PartInfo> parts;
  std::vector<SimilarPart> similar;
  int32_t substitute_logged = -1;
  int32_t wait_logged[2] = {-1, -1};
  uint32_t last_memory[2] = {};
  int moves_log = -1;
  int no_copies = -1;
};
MoveSetsState state;  // game thread

// Taking the array by reference keeps sizeof at 32. Character 23 gives /Chars/char0023.cpk.
char* pack_path(char (&path)[32], int32_t character) {
  std::snprintf(path, sizeof path, "/Chars/char%04d.cpk", static_cast<int>(character));
  return path;
}

// Reads disc bytes to the host through the guest scratch, whose bytes are
// put back afterwards.
bool read_through_scratch(Machine* m, uint32_t disc_offset, uint32_t length, uint8_t* out) {
  // On failure neither the scratch nor out has been touched.
  if (!coop_pointer_ok(m, SCRATCH, length)) return false;
  std::vector<uint8_t> saved(coop_host(m, SCRATCH), coop_host(m, SCRATCH) + length);
  disc_read(m, SCRATCH, disc_offset, length);
  std::memcpy(out, coop_host(m, SCRATCH), length);
  std::memcpy(coop_host(m, SCRATCH), saved.data(), length);
  return true;
}

// A table entry is 16 bytes, big-endian: the part's offset within the pack, its length, then its
// number in the 16 bits at byte 8.
uint16_t entry_part(const uint8_t* entry) { return be_load16(entry + 8); }

bool table_has(const uint8_t* table, uint32_t count, int32_t part) {
  for (uint32_t i = 0; i < std::min(count, CHAR_PACK_MAX_ENTRIES); ++i)
    if (entry_part(table + 16 * i) == part) return true;
  return false;
}

// The entry of a part in a cached pack, or null.
const uint8_t* pack_entry(const CharPackHeader* pack, int32_t part) {
  if (pack == nullptr) return nullptr;
  for (uint32_t i = 0; i < pack->count; ++i)
    if (entry_part(pack->table + 16 * i) == part) return pack->table + 16 * i;
  return nullptr;
}

int popcount(const BoneMask& a) {
  return std::popcount(a.bits[0]) + std::popcount(a.bits[1]) + std::popcount(a.bits[2]);
}

bool moves_log_on() {
  if (state.moves_log < 0) state.moves_log = std::getenv("KV_MOVES_LOG") != nullptr ? 1 : 0;
  return state.moves_log == 1;
}

// Player 2's copy of a thing by the thing's id, from the copies the co-op
// world keeps; making a missing copy is the co-op world's own.
uint32_t p2_copy_of(uint32_t id) {
  for (const CoopCopyEntry& e : coop_state.copies)
    if (e.copy_node != 0 && e.thing_id == id) return e.copy_node;
  return 0;
}

// The header and entries keep their old values, so character must be tested before they are used;
// -1 there also keeps the slot from matching a request.
void slot_empty(MoveSetSlot& slot) {
  slot.character = slot.part = -1;
  slot.loaded_character = -1;
}

}  // namespace

// Slots 0 to 5 lie end to end. Slot 6 has an address of its own, and higher slots are counted from
// another base, so an area cannot be found by multiplying alone.
uint32_t move_set_slot_area(uint32_t slot) {
  if (slot <= 5) return 0x81800000u + slot * MOVE_SET_AREA_SIZE;
  if (slot == 6) return 0x82400000u;
  return 0x81F00000u + slot * MOVE_SET_AREA_SIZE;
}

uint32_t char_pack_entry_count(const uint8_t header[1024], uint32_t* table_offset) {
  const uint32_t count = be_load32(header + 16);
  const uint32_t offset = be_load32(header + 20);
  *table_offset = offset;
  // The whole table must lie in the 1024 header bytes: at offset 64, 60 entries end exactly at
  // 1024. The sum is made in 64 bits so that a huge offset cannot wrap round and pass. The offset
  // is handed out even when the count is refused.
  if (count > CHAR_PACK_MAX_ENTRIES || uint64_t{offset} + 16ull * count > 1024) return 0;
  return count;
}

const CharPackHeader* char_pack_header(Machine* m, int32_t character) {
  // A pack that failed before is found here as not valid, so its file is looked up only once. When
  // the cache is full, a new character gets null.
  for (const CharPackHeader& p : state.packs)
    if (p.character == character) return p.valid ? &p : nullptr;
  if (state.packs.size() >= CHAR_PACK_CACHE_SIZE) return nullptr;
  // The answers point into the cache: it never grows past its first room.
  state.packs.reserve(CHAR_PACK_CACHE_SIZE);
  CharPackHeader& p = state.packs.emplace_back();
  p = {};
  p.character = character;
  char path[32];
  const uint32_t entry = disc_path_to_entry(pack_path(path, character));
  if (entry == kDiscNoEntry || !disc_entry_info(entry, &p.offset, &p.size) || p.size < 1024 ||
      m->ram_size < HEADER_RAM)
    return nullptr;
  uint8_t header[1024];
  if (!read_through_scratch(m, p.offset, 1024, header)) return nullptr;
  uint32_t table = 0;
  p.count = char_pack_entry_count(header, &table);
  // A pack whose table was refused still counts as valid, only with no entries.
  p.valid = true;
  if (p.count != 0) std::memcpy(p.table, header + table, 16 * p.count);
  return &p;
}

bool char_pack_find_set(Machine* m, int32_t character, int32_t part) {
  return pack_entry(char_pack_header(m, character), part) != nullptr;
}

// Reads the track count and the records' place from the part's 32-byte head, then marks the bone
// named at byte 6 of each 296-byte record.
bool moves_part_info(Machine* m, int32_t character, int32_t part, BoneMask* mask) {
  for (const PartInfo& p : state.parts) {
    if (p.character == character && p.part == part) {
      *mask = p.mask;
      return p.found;
    }
  }
  PartInfo info{character, part, false, {}};
  const CharPackHeader* pack = char_pack_header(m, character);
  const uint8_t* e = pack_entry(pack, part);
  if (e != nullptr && m->ram_size >= PART_RAM) {
    const uint32_t offset = be_load32(e), length = be_load32(e + 4);
    uint8_t head[32];
    // Offset and length come from the file, so the part must fit inside the pack before anything
    // is read. Once an entry was found, pack cannot be null.
    if (length >= 32 && uint64_t{offset} + length <= pack->size &&
        read_through_scratch(m, pack->offset + offset, 32, head)) {
      const uint32_t tracks = be_load16(head + 20), at = be_load32(head + 24);
      if (tracks >= 1 && tracks <= 110 && uint64_t{at} + 296ull * tracks <= length) {
        std::vector<uint8_t> records(296 * tracks);
        if (read_through_scratch(m, pack->offset + offset + at, 296 * tracks, records.data())) {
          info.found = true;
          for (uint32_t t = 0; t < tracks; ++t) {
            const uint32_t bone = be_load16(records.data() + 296 * t + 6);
            // Bone 70 sets bit 6 of word 1. Numbers from 192 up have no bit and are dropped.
            if (bone < 192) info.mask.bits[bone / 64] |= uint64_t{1} << (bone % 64);
          }
        }
      }
    }
  }
  // With the cache full the answer is still right, but the disc is read again for each such
  // request.
  if (state.parts.size() < PART_CACHE_SIZE) state.parts.push_back(info);
  *mask = info.mask;
  return info.found;
}

bool moves_part_mask(Machine* m, int32_t character, int32_t part, BoneMask* mask) {
  if (!moves_part_info(m, character, part, mask)) return false;
  // Takes away the bones of the base part, part % 7, or of part 0 if that is missing, which leaves
  // what is special to this part. Part 23 loses the bones of part 2. A part below 7 is its own
  // base and ends up empty; with no base found, nothing is taken away.
  BoneMask base{};
  if (!moves_part_info(m, character, part % 7, &base)) moves_part_info(m, character, 0, &base);
  for (int i = 0; i < 3; ++i) mask->bits[i] &= ~base.bits[i];
  return true;
}

// Lets the other player characters vote on which bones the wanted part moves, then picks the part
// of this character that fits the vote best, or -1.
int32_t coop_similar_part(Machine* m, int32_t character, int32_t part) {
  for (const SimilarPart& s : state.similar)
    if (s.character == character && s.part == part) return s.result;
  std::array<uint32_t, 192> moved{};
  uint32_t n = 0;
  for (int32_t j = 0; j < 256; ++j) {
    BoneMask mask{};
    if (j == character || !is_player_character_model(j) || !moves_part_mask(m, j, part, &mask)) continue;
    ++n;
    for (uint32_t b = 0; b < 192; ++b) moved[b] += (mask.bits[b / 64] >> (b % 64)) & 1;
  }
  BoneMask target{};
  for (uint32_t b = 0; b < 192; ++b)
    if (n < 2 * moved[b]) target.bits[b / 64] |= uint64_t{1} << (b % 64);
  int32_t result = -1, best = 0;
  const CharPackHeader* pack = n != 0 ? char_pack_header(m, character) : nullptr;
  for (uint32_t i = 0; pack != nullptr && i < pack->count; ++i) {
    const int32_t o = entry_part(pack->table + 16 * i);
    BoneMask mask{};
    // Only parts with the same remainder by 7 are compared; part 23 can be replaced by 9 or 16 but
    // not by 10.
    if (o == part || o % 7 != part % 7 || !moves_part_mask(m, character, o, &mask)) continue;
    BoneMask in{}, out{};
    for (int k = 0; k < 3; ++k) {
      in.bits[k] = mask.bits[k] & target.bits[k];
      out.bits[k] = mask.bits[k] & ~target.bits[k];
    }
    // Shared bones count for a part and extra ones against it: 9 shared and 4 extra score 5. Since
    // best starts at 0, a part with as many extra bones as shared ones is never picked, and on a
    // tie the earlier entry stays.
    const int32_t score = popcount(in) - popcount(out);
    if (score > best) {
      best = score;
      result = o;
    }
  }
  log_topic("player", "moves: %d's file has no part %d: %s %d (%d)", character, part,
            result >= 0 ? "their part" : "no part of theirs plays its moves", result, best);
  // A result of -1 is kept too, which spares the long search and its log line next time.
  if (state.similar.size() < SIMILAR_CACHE_SIZE) state.similar.push_back({character, part, result});
  return result;
}

// Tries the part itself, then c % 7 + 14, then c % 7, and last a similar part. For 23 that means
// 23, 16 and 2; if only 2 is there, the similar-part search goes first and 2 is the fallback. If
// none of the three is there, c comes back unchanged without a search.
int32_t coop_pick_part_in(Machine* m, int32_t character, const uint8_t* table, uint32_t count, int32_t c) {
  if (count == 0) return c;
  const auto has = [&](int32_t p) { return table_has(table, count, p); };
  if (has(c)) return c;
  const int32_t d = has(c % 7 + 14) ? c % 7 + 14 : c;
  const int32_t candidate = has(d) ? d : has(d % 7) ? d % 7 : d;
  if (c < 7 || candidate == c) return candidate;
  if (candidate >= 7 && has(candidate)) return candidate;
  const int32_t s = coop_similar_part(m, character, c);
  // The search reads the character's pack from the disc, while the table came from the caller, so
  // the result is checked against the table again.
  return s >= 0 && has(s) ? s : candidate;
}

// An empty or unreadable table gives the asked part back unchanged.
int32_t coop_pick_part(Machine* m, int32_t character, uint32_t table, uint32_t count, int32_t part) {
  const uint32_t n = std::min(count, CHAR_PACK_MAX_ENTRIES);
  if (n == 0) return part;
  if (!coop_pointer_ok(m, table, 16 * n)) return part;
  return coop_pick_part_in(m, character, coop_host(m, table), n, part);
}

bool coop_slot_playing(Machine* m, uint32_t object, uint32_t slot) {
  const uint32_t anim = coop_read32(m, object + 64);
  // Eight layers of 272 bytes fill the first 2176 bytes, and the 16-bit number of the current
  // layer follows them, hence 2178.
  if (!coop_pointer_ok(m, anim, 2178)) return false;
  const uint32_t layer = coop_read16(m, anim + 2176);
  if (layer > 7) return false;
  const uint32_t set = coop_read32(m, anim + 272 * layer + 184);
  const uint32_t area = move_set_slot_area(slot);
  const auto inside = [area](uint32_t p) { return p >= area && p - area < MOVE_SET_AREA_SIZE; };
  // Either the set entry or the resource it points to may lie in the slot's area; both count as
  // playing from it.
  return inside(set) || (set != 0 && inside(coop_read32(m, set + 4)));
}

// The free routine takes a handle, not the resource, so the handle is looked up first. A null
// resource, a failed lookup or a handle of 0 frees nothing.
void move_set_release(Machine* m, uint32_t resource) {
  uint32_t handle = 0;
  if (resource == 0) return;
  if (!coop_call(m, GUEST_RESOURCE_HANDLE, {resource}, &handle) || handle == 0) return;
  coop_write8(m, handle + 22, 0);
  coop_call(m, GUEST_RESOURCE_FREE, {handle});
}

bool coop_load_move_set(Machine* m, uint32_t slot, int32_t character, int32_t part) {
  if (slot >= MOVE_SET_SLOT_COUNT) return false;
  fitted_pose_cache_clear(slot);
  MoveSetSlot& s = coop_state.move_set_slots[slot];
  const uint32_t area = move_set_slot_area(slot);
  // The old sets are released first, while their entries can still be read; the disc reads below
  // write over the same area.
  if (s.character >= 0 && coop_pointer_ok(m, s.header, 22)) {
    const uint32_t sets = coop_read16(m, s.header + 20);
    for (uint32_t i = 0; i < sets; ++i) {
      const uint32_t e = s.entries + 16 * i;
      if (!coop_pointer_ok(m, e, 16)) break;
      move_set_release(m, coop_read32(m, e + 4));
    }
  }
  // Emptied before anything can fail, so a return before the slot is filled again leaves nothing
  // that a later request could match.
  slot_empty(s);
  char path[32];
  pack_path(path, character);
  uint32_t offset = 0, size = 0;
  const uint32_t entry = disc_path_to_entry(path);
  if (entry == kDiscNoEntry || !disc_entry_info(entry, &offset, &size) || size < 1024 ||
      !coop_pointer_ok(m, area, MOVE_SET_AREA_SIZE)) {
    log_topic("coop", "player 2's moves: no %s", path);
    return false;
  }
  // The area starts with the index by set id. The part's data follows from byte 1024, and the
  // built entries start at the next 32-byte boundary after it.
  const uint32_t data = area + 1024;
  disc_read(m, data, offset, 1024);
  uint32_t table_offset = 0;
  const uint32_t count = char_pack_entry_count(coop_host(m, data), &table_offset);
  uint8_t table[1024] = {};
  // The table is copied out because the part is read to the same address as the pack header and
  // overwrites it.
  std::memcpy(table, coop_host(m, data) + table_offset, 16 * count);
  const int32_t played = coop_pick_part_in(m, character, table, count, part);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = table + 16 * i;
    if (entry_part(e) != played) continue;
    const uint32_t at = be_load32(e), length = be_load32(e + 4);
    // Rounds the end of the data up to 32 bytes: an end at 0x81800405 gives 0x81800420. The spare
    // room behind it is for the entries, whose count is not known until the part is parsed.
    const uint64_t boundary = (uint64_t{data} + length + 31) & ~uint64_t{31};
    if (length == 0 || uint64_t{at} + length > size || boundary + MOVE_SET_SPARE > area + MOVE_SET_AREA_SIZE)
      break;
    disc_read(m, data, offset + at, length);
    uint32_t header = 0;
    const bool parsed = coop_call(m, GUEST_SET_PARSER, {data, 0}, &header);
    const uint32_t first = static_cast<uint32_t>(boundary);
    if (parsed && header != 0) coop_call(m, GUEST_SET_BUILDER, {header, first});
    // Cleared first, so an id this part does not have reads as 0 and not as an entry of the
    // previous part.
    std::memset(coop_host(m, area), 0, 4 * MOVE_SET_INDEX_WORDS);
    const uint32_t sets = coop_pointer_ok(m, header, 22) ? coop_read16(m, header + 20) : 0;
    for (uint32_t k = 0; k < sets; ++k) {
      const uint32_t set = first + 16 * k;
      if (set + 16 > area + MOVE_SET_AREA_SIZE) break;
      const uint32_t id = coop_read32(m, set);
      // Set id 5 has its entry's address at area + 20. Ids beyond the index are left out.
      if (id < MOVE_SET_INDEX_WORDS) coop_write32(m, area + 4 * id, set);
    }
    // Records the part that was asked for, not the one played in its place, so the same request
    // matches this slot next time and loads nothing.
    s = {character, part, header, first, character};
    log_topic("coop", "player 2's moves: part %d of %s (%u bytes, %u sets, part %d played)", part, path,
              length, sets, played);
    return parsed && header != 0;
  }
  log_topic("coop", "player 2's moves: no part %d in %s", part, path);
  return false;
}

void move_set_answer(Machine* m, uint32_t object, uint32_t slot) {
  const MoveSetSlot& s = coop_state.move_set_slots[slot];
  coop_write32(m, object + 644, s.header);
  // This index address is also how the slot a character plays from is recognised later.
  coop_write32(m, object + 648, move_set_slot_area(slot));
  coop_write32(m, object + 652, s.entries);
  coop_write16(m, object + 726, MOVE_SET_INDEX_WORDS);
}

namespace {

// The request's answer: 1 served from a slot, 0 it waits, -1 the game's
// routine runs (r4 perhaps changed).
int32_t moves_want(Machine* m) {
  const uint32_t object = m->cpu.gpr[3];
  const int32_t part = static_cast<int32_t>(m->cpu.gpr[4]);
  if (part < 0 || !coop_pointer_ok(m, object + 580, 4) || m->ram_size < MOVES_RAM) return -1;
  const CoopState& c = coop_state;
  const int32_t model = static_cast<int32_t>(coop_read32(m, object + 580));
  const uint32_t node = coop_player_list_node(m);
  bool p2 = c.p2_object != 0 && coop_read32(m, c.p2_object + 52) == object;
  // In co-op, a character not linked at p2_object + 52 still counts as player 2 if it has the
  // model asked for them and is not the one in the player list's node.
  if (!p2 && c.mod_coop != 0 && model == coop_p2_model_asked())
    p2 = node == 0 || coop_read32(m, node + 52) != object;
  if (!is_player_character_model(model)) return -1;
  const bool p1 = !p2 && static_cast<int16_t>(coop_read16(m, GAME_PLAYER_MODEL)) == model;
  if (moves_log_on()) {
    log_topic("moves", "%s (character %d, object 0x%08X) asks part %d (lr 0x%08X)",
              p2   ? "player 2"
              : p1 ? "player 1"
                   : "another",
              model, object, part, m->cpu.lr);
  }
  if (p2 || (node != 0 && coop_read32(m, node + 52) == object)) {
    // Weapon moves come before the slots: an answer of 0 or more ends the request here.
    const int32_t weapon = weapon_moves_want(m, object, p2 ? 1 : 0, model, part);
    if (weapon >= 0) return weapon;
  }
  if (!p2 && !p1) {
    const uint32_t table = coop_read32(m, GAME_PACK_TABLE);
    const uint32_t count = coop_read32(m, GAME_PACK_COUNT);
    if ((table & 0x80000000u) == 0 || count < 1 || count > 64) return -1;
    const int32_t picked = coop_pick_part(m, model, table, count, part);
    if (picked != part && state.substitute_logged != part) {
      state.substitute_logged = part;
      log_topic("player", "moves part %d not in %d's file: %d instead", part, model, picked);
    }
    // The game's routine still runs, but with the replacement part in r4.
    m->cpu.gpr[4] = static_cast<uint32_t>(picked);
    return -1;
  }
  // Player 2 has slots 0 and 1, player 1 has 2 and 3. The pair lets a new part load while the
  // moves in the other slot are still in use.
  const uint32_t first = p2 ? 0 : 2;
  for (uint32_t slot : {first, first + 1}) {
    const MoveSetSlot& s = c.move_set_slots[slot];
    if (s.character == model && s.part == part && s.loaded_character == model) {
      move_set_answer(m, object, slot);
      return 1;
    }
  }
  // Picks the slot the object's index does not point at. An object using neither slot gets the
  // first.
  const uint32_t slot = coop_read32(m, object + 648) == move_set_slot_area(first) ? first + 1 : first;
  // A move from the chosen slot can still be running although the object's index has moved on.
  // Loading now would overwrite it, so the request waits.
  if (coop_slot_playing(m, object, slot)) {
    int32_t& logged = state.wait_logged[p2 ? 1 : 0];
    if (logged != part) {
      logged = part;
      log_topic("coop", "player %d's moves: part %d waits, slot %u's move still plays", p2 ? 2 : 1, part,
                slot);
    }
    return 0;
  }
  // After a failed load the game's own routine takes the request with r4 unchanged.
  if (!coop_load_move_set(m, slot, model, part)) return -1;
  move_set_answer(m, object, slot);
  return 1;
}

}  // namespace

void hle_moves_want(Machine* m) {
  const int32_t answer = moves_want(m);
  // Set last: the game's routines called on the way pass through the
  // dispatcher, which uses the same flags.
  hook_run_guest_after = answer < 0 ? 1 : 0;
  if (answer >= 0) m->cpu.gpr[3] = static_cast<uint32_t>(answer);
}

void hle_moves_let_go(Machine* m) {
  const CoopState& s = coop_state;
  // Left out for a single call site, and only while player 2 exists with their equipment swapped
  // in; any other call runs the game's routine.
  hook_run_guest_after =
      s.p2_equipment_swapped != 0 && s.p2_object != 0 && m->cpu.lr == 0x80131D14 ? uint8_t{0} : uint8_t{1};
}

void hle_find_by_id(Machine* m) {
  hook_run_guest_after = 1;
  const CoopState& s = coop_state;
  // Outside player 2's turn and equipment swap, ids keep the meaning the game gives them.
  if (s.p2_object == 0 || (s.p2_equipment_swapped == 0 && s.turn == 0)) return;
  const uint32_t id = m->cpu.gpr[3];
  const uint32_t lr = m->cpu.lr;
  // Two callers that look up player 2's own id get player 2's object directly. The two callers
  // below get player 2's copy of a thing, or the game's own search when there is no copy.
  if ((lr == 0x800C9E34 || lr == 0x800C99AC) && id == coop_read32(m, s.p2_object + 16)) {
    m->cpu.gpr[3] = s.p2_object;
    hook_run_guest_after = 0;
    return;
  }
  if (lr == 0x800C9DF4 || lr == 0x800C996C) {
    if (state.no_copies < 0) state.no_copies = std::getenv("KV_COOP_NO_COPIES") != nullptr ? 1 : 0;
    if (state.no_copies == 1) return;
    const uint32_t copy = p2_copy_of(id);
    if (copy != 0) {
      m->cpu.gpr[3] = copy;
      hook_run_guest_after = 0;
    }
  }
}

// Checks which slot a player's index points into and asks for their moves again if that slot is
// not theirs: player 1 in slot 0 or 1, or player 2 in one of these while it holds another
// character's moves.
void coop_moves_theirs_again(Machine* m, uint32_t player_object, int player) {
  if (player_object == 0 || (player != 0 && player != 1)) return;
  const uint32_t k = coop_read32(m, player_object + 52);
  if (!coop_pointer_ok(m, k, 728)) return;
  const uint32_t memory = coop_read32(m, k + 648);
  const int32_t model = static_cast<int32_t>(coop_read32(m, k + 580));
  // Turns an area address into its slot number: 0x81900000 less the base is 0x100000, which
  // rotates to 1. An address inside an area keeps its low bits above the number, and one below the
  // base wraps round, so neither comes out as a small slot number.
  const uint32_t slot = std::rotl(memory - 0x81800000u, 12);
  const auto slot_model = [](uint32_t s) { return coop_state.move_set_slots[s].character; };
  if ((slot == 2 || slot == 3) && player == 0 && slot_model(slot) == model) return;
  if (slot != 0 && slot != 1) return;
  if (player == 1 && slot_model(slot) == model) return;
  // One try for each index address, so a request that changes nothing is not repeated on every
  // call.
  if (state.last_memory[player] == memory) return;
  state.last_memory[player] = memory;
  log_topic("coop", "player %d (%d) played slot %u's moves (%d's): theirs again", player + 1, model, slot,
            slot_model(slot));
  const int32_t part = coop_state.move_set_slots[slot].part;
  // An emptied slot has part -1, which is asked for as part 0.
  coop_call(m, GUEST_MOVES_WANT, {k, part < 0 ? 0u : static_cast<uint32_t>(part)});
  if (player != 0) return;
  // Read again, because the request may have given the player another index.
  const uint32_t index = coop_read32(m, k + 648);
  if (!coop_pointer_ok(m, index, 4 * MOVE_SET_INDEX_WORDS)) return;
  for (uint32_t i = 0; i < MOVE_SET_INDEX_WORDS; ++i)
    if (coop_read32(m, index + 4 * i) != 0) return;
  const uint32_t header = coop_read32(m, k + 644);
  const uint32_t entries = coop_read32(m, k + 652);
  const uint32_t count = coop_pointer_ok(m, header, 22) ? coop_read16(m, header + 20) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t e = entries + 16 * i;
    if (!coop_pointer_ok(m, e, 16)) break;
    const uint32_t id = coop_read32(m, e);
    if (id < MOVE_SET_INDEX_WORDS) coop_write32(m, index + 4 * id, e);
  }
  log_topic("coop", "player 1's moves table was empty: made from %u sets", count);
}

void move_sets_emptied_by_body_load() {
  // Only forgets the slots: no resource is released, and character -1 keeps the next load from
  // following the old entries.
  for (uint32_t slot = 0; slot <= 5; ++slot) slot_empty(coop_state.move_set_slots[slot]);
  fitted_pose_cache_clear(0);
  fitted_pose_cache_clear(1);
}

int char_pack_fuzz_one(const uint8_t* data, size_t size) {
  uint8_t header[1024] = {};
  // Input shorter than a header is padded with zeros.
  std::memcpy(header, data, std::min<size_t>(size, sizeof header));
  uint32_t table_offset = 0;
  const uint32_t count = char_pack_entry_count(header, &table_offset);
  if (count == 0) return 0;
  // No disc and a machine too small for the scratch: the similar-part search
  // finds no other pack.
  static std::vector<uint8_t> ram(0x10000, 0);
  Machine m{};
  m.ram = ram.data();
  m.ram_size = static_cast<uint32_t>(ram.size());
  // Results cached for character 70 by an earlier input would otherwise decide this one.
  move_sets_reset();
  // Byte 1024, if present, is the part asked for. The default 23 is above 6, so it can reach the
  // similar-part search.
  const int32_t asked = size > 1024 ? data[1024] : 23;
  coop_pick_part_in(&m, 70, header + table_offset, count, asked);
  move_sets_reset();
  return 0;
}

// Pointers handed out by char_pack_header are dead after this, and the cached environment switches
// are read again on next use.
void move_sets_reset() { state = MoveSetsState{}; }
