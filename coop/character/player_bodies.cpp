// The players' bodies (see player_bodies.h).
#include "coop/character/player_bodies.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coop/character/body_fit.h"
#include "coop/character/character_forms.h"
#include "coop/character/move_sets.h"
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/frame/frame_stand_ins.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_controller.h"
#include "machine/boot/disc_image.h"
#include "machine/memory/guest_memory.h"
#include "platform/log_line.h"

namespace {

// The game console's own 24 MB falls below this, so at that memory size the loaders that test it
// refuse and log it.
constexpr uint32_t MIN_RAM_FOR_BODIES = 32u << 20;
constexpr uint32_t GUEST_DESCRIPTOR_INIT = 0x80040E94;
constexpr uint32_t GUEST_MAKE_CHARACTER = 0x8003121C;
constexpr uint32_t GUEST_REGISTER_A = 0x801F64C8;
constexpr uint32_t GUEST_REGISTER_B = 0x801F5D18;
constexpr uint32_t GUEST_REGISTER_C = 0x801DCB58;
constexpr uint32_t GUEST_STAT = 0x80034E20;
constexpr int32_t SDATA_DEFAULT_RADIUS = -28952;
constexpr float PUT_ASIDE_X = 50000.0f;

// A field of the game's body data: a guest address when its top bit is set,
// else an offset from the body's start.
uint32_t body_field(Machine* m, uint32_t body, uint32_t at) {
  // For a body at 0x81000000, a field of 0x120 gives 0x81000120, while a field of 0x81000120 comes
  // back unchanged. Both kinds occur, so read a table address through here and not straight from
  // the body.
  const uint32_t v = coop_read32(m, body + at);
  return (v & 0x80000000u) != 0 ? v : body + v;
}

uint32_t level_table(Machine* m) { return guest_pack_child(m, body_load_chain.saved_r3, false); }

// Whether the level's table has `body` below its count with a zero entry.
bool level_lacks_body(Machine* m, int32_t body) {
  // The table is a count, the pack magic, then 8-byte entries: body 3 sits at table + 32. The
  // negative test has to precede the cast, which would turn -1 into a huge index. A missing table
  // or an index past the count gives false, so callers start no form load for it.
  const uint32_t table = level_table(m);
  if (table == 0 || body < 0 || static_cast<uint32_t>(body) >= coop_read32(m, table)) return false;
  return coop_read32(m, table + 8 + 8 * static_cast<uint32_t>(body)) == 0;
}

// `n` is how many bytes the caller means to read from the actor; a pointer without that much valid
// memory gives 0. The offset is widened as a signed value first, so a negative one wraps round and
// reads below the object.
uint32_t actor_of(Machine* m, uint32_t object, uint32_t n) {
  const int16_t offset = coop_state.actor_pointer_offset;
  if (offset == 0 || object == 0) return 0;
  const uint32_t actor = coop_read32(m, object + static_cast<uint32_t>(int32_t{offset}));
  return coop_pointer_ok(m, actor, n) ? actor : 0;
}

// Rounds the guest's r1 down to 16 bytes, then goes `below` bytes under it: r1 = 0x80401238 with
// 512 gives 0x80401030. Nothing is reserved, so the memory is good for a short use within one
// hook.
uint32_t stack_scratch(Machine* m, uint32_t below) { return (m->cpu.gpr[1] & ~15u) - below; }

// Union-find with path halving.
uint32_t find_root(std::vector<uint32_t>& parent, uint32_t e) {
  // Each step points an entry at its grandparent, shortening the path for later searches. It ends
  // because a root is its own parent, which the caller must set up for every entry first.
  while (parent[e] != e) {
    parent[e] = parent[parent[e]];
    e = parent[e];
  }
  return e;
}

}  // namespace

// Follows the first entry of a pack to the pack inside it. With `absolute` the entry holds a guest
// address, else an offset: pack 0x81000000 with 0x40 gives 0x81000040. Both ends must carry the
// magic, and an empty pack gives 0, so a result other than 0 has a readable count and magic.
uint32_t guest_pack_child(Machine* m, uint32_t pack, bool absolute) {
  if (!coop_pointer_ok(m, pack, 16) || coop_read32(m, pack + 4) != PACK_MAGIC || coop_read32(m, pack) == 0)
    return 0;
  uint32_t child = coop_read32(m, pack + 8);
  if (!absolute) child += pack;
  if (!coop_pointer_ok(m, child, 8) || coop_read32(m, child + 4) != PACK_MAGIC) return 0;
  return child;
}

// Prepares the game's loader but does not run it: on true, pc, lr and the argument registers are
// already set, so the calling hook must leave them alone and let the guest go on. On false,
// neither guest memory, the registers nor the load chain has been touched.
bool coop_start_pack_load(Machine* m, const char* path, int32_t source, int32_t target, uint32_t area) {
  // The count includes the closing zero, which the copy into guest memory needs too.
  const size_t n = std::strlen(path) + 1;
  if (n > PACK_PATH_SCRATCH_SIZE || !coop_pointer_ok(m, PACK_PATH_SCRATCH, PACK_PATH_SCRATCH_SIZE))
    return false;
  // A pack the loader would read past player 1's body area is not loaded.
  uint32_t offset = 0, length = 0;
  const uint32_t entry = disc_path_to_entry(path);
  if (entry != kDiscNoEntry && disc_entry_info(entry, &offset, &length) && length > PACK_LOAD_LIMIT) {
    log_topic("player", "%s is %u bytes, more than the %u a body pack may have: %d's body not loaded", path,
              length, PACK_LOAD_LIMIT, target);
    return false;
  }
  std::memcpy(coop_host(m, PACK_PATH_SCRATCH), path, n);
  log_topic("player", "loading %s for %d's body", path, target);
  coop_sdata_write(m, -23736, PACK_LOAD_ADDRESS);
  coop_sdata_write(m, -23656, 0);
  BodyLoadChain& c = body_load_chain;
  c.state = 2;
  // The sets in the slots have to be forgotten before the pack lands on them; otherwise a later
  // move request could be answered from overwritten memory.
  move_sets_emptied_by_body_load();
  // The two indexes differ for a form, whose body is taken from `source` in the pack and meant for
  // `target`; for a plain model they are equal.
  c.body_index = static_cast<uint32_t>(source);
  c.player_index = static_cast<uint32_t>(target);
  c.destination = area;
  // r3 to r5 are the call's first three arguments. The path is passed by guest address, since the
  // loader cannot read host memory, so the scratch must keep it until the loader is done with it.
  m->cpu.gpr[3] = PACK_PATH_SCRATCH;
  m->cpu.gpr[4] = 0;
  m->cpu.gpr[5] = 1;
  m->cpu.pc = GUEST_PACK_LOADER;
  m->cpu.lr = 0x7FFF0050;
  return true;
}

bool coop_load_model_body(Machine* m, int32_t model, uint32_t area) {
  int32_t chapter = -1;
  // Takes the first of chapters 0 to 11 whose character is `model`; the second condition ends the
  // search at the match. A model that no chapter has is refused.
  for (int32_t c = 0; c <= 11 && chapter < 0; ++c)
    if (chapter_character_model(c) == model) chapter = c;
  if (chapter < 0) return false;
  if (m->ram_size < MIN_RAM_FOR_BODIES) {
    log_topic("player", "no scratch for their chapter's data: %d has no body", model);
    return false;
  }
  char path[64];
  // The variable replaces the pack for every model, 85 included, but the body index stays `model`.
  // Text that is not a number becomes 0 and so names level00.
  if (const char* borrow = std::getenv("KV_BORROW_CHAPTER")) {
    const int b = std::atoi(borrow);
    std::snprintf(path, sizeof path, "/levels/level%02d/U_Level%02d.bin", b, b);
  } else if (model == 85) {
    std::snprintf(path, sizeof path, "%s", MODEL_85_BODY_FILE);
  } else {
    std::snprintf(path, sizeof path, "/levels/level%02d/U_Level%02d.bin", chapter, chapter);
  }
  return coop_start_pack_load(m, path, model, model, area);
}

bool coop_load_form_body(Machine* m, const CharacterForm& form, uint32_t area) {
  if (m->ram_size < MIN_RAM_FOR_BODIES) {
    log_topic("player", "no scratch for %s's other body", form.name);
    return false;
  }
  char path[64];
  // A negative scene means the chapter's main pack. Chapter 4 with scene 12 gives
  // "/levels/level04/cin0012.bin".
  if (form.scene < 0) {
    std::snprintf(path, sizeof path, "/levels/level%02d/U_Level%02d.bin", form.chapter, form.chapter);
  } else {
    std::snprintf(path, sizeof path, "/levels/level%02d/cin%04d.bin", form.chapter, form.scene);
  }
  return coop_start_pack_load(m, path, form.source_body, form.body, area);
}

// One step of a chain: `area` is the area of the step before, 0 at the start, and the order is
// player 1, player 2, player 1's form, player 2's form. A call starts at most one load, and a step
// with nothing to load falls through to the next. False means none was started from here on.
bool coop_player_body_load(Machine* m, uint32_t area) {
  const int32_t chapter = coop_state.chapter_character;
  if (area == 0) {
    const int32_t m1 = coop_p1_model();
    // No load is needed when player 1 is the chapter's own character. When this step is skipped or
    // refused, the same call goes on to player 2.
    if (m1 >= 0 && chapter >= 0 && m1 != chapter && coop_load_model_body(m, m1, BODY_AREA_P1)) return true;
  }
  if (area == 0 || area == BODY_AREA_P1) {
    const int32_t kind = coop_p2_kind();
    if (kind >= 0 && coop_load_model_body(m, kind, BODY_AREA_P2)) return true;
  }
  if (area == 0 || area == BODY_AREA_P1 || area == BODY_AREA_P2) {
    const CharacterForm* f = coop_character_model(0);
    // A form's body is loaded just when the level's table has a place for it that is still zero; a
    // filled entry is used as it is.
    if (f != nullptr && level_lacks_body(m, f->body) && coop_load_form_body(m, *f, BODY_AREA_P1_FORM))
      return true;
  }
  if (area != BODY_AREA_P2_FORM) {
    const CharacterForm* f = coop_character_model(1);
    if (f != nullptr && level_lacks_body(m, f->body) && coop_load_form_body(m, *f, BODY_AREA_P2_FORM))
      return true;
  }
  return false;
}

// Gives 0 for an index out of range and until `player_body_slot_set` has recorded a body, so
// callers must check the address.
uint32_t coop_own_body(int32_t index) { return index >= 0 && index < 12 ? player_bodies.own[index].body : 0; }

// Points the model's entry in the game's body table at the form `player` (0 or 1) has chosen, or
// back at the model's own body. Both players share that one entry, so it has to be set just before
// a character is made and set back afterwards.
void player_body_slot_set(Machine* m, int32_t model, int player) {
  int32_t index = -1;
  for (const CharacterForm& row : character_forms()) {
    if (row.model == model) {
      index = row.owner;
      break;
    }
  }
  if (index < 0 || index >= 12 || model < 0) return;
  const CharacterForm* wanted = coop_character_model(player);
  // A form belonging to another model does not count here; the entry then goes back to the own
  // body.
  if (wanted != nullptr && wanted->model != model) wanted = nullptr;
  const uint32_t table = coop_sdata_read(m, SDATA_BODY_TABLE);
  if (!coop_pointer_ok(m, table, 8) || coop_read32(m, table + 4) != PACK_MAGIC) return;
  const uint32_t count = coop_read32(m, table);
  if (count <= static_cast<uint32_t>(model)) return;
  const uint32_t e = table + 8 + 8 * static_cast<uint32_t>(model);
  if (!coop_pointer_ok(m, e, 8)) return;
  const uint32_t e_body = coop_read32(m, e);
  const uint32_t e_size = coop_read32(m, e + 4);
  // The entry may still hold a form's body from an earlier call. Recording that as the own body
  // would lose the real one, so an address equal to any of this model's form entries is not kept.
  bool own = true;
  for (const CharacterForm& row : character_forms()) {
    if (row.model != model || row.body < 0 || static_cast<uint32_t>(row.body) >= count) continue;
    if (coop_read32(m, table + 8 + 8 * static_cast<uint32_t>(row.body)) == e_body) own = false;
  }
  OwnBodyEntry& kept = player_bodies.own[index];
  if (own && (kept.table != table || kept.body != e_body)) kept = {table, e_body, e_size};
  uint32_t form_entry = 0;
  if (wanted != nullptr && wanted->body >= 0 && static_cast<uint32_t>(wanted->body) < count)
    form_entry = table + 8 + 8 * static_cast<uint32_t>(wanted->body);
  // Zero means the form's body is not loaded; the own body is then put back instead.
  const uint32_t form_body = form_entry != 0 ? coop_read32(m, form_entry) : 0;
  if (form_body != 0) {
    const uint32_t own_body = kept.body;
    // This edits the form's points in place and is reached on each switch to the form. A second
    // pass changes nothing more, since a collapsed piece already has all its points in one place.
    coop_other_body_weapon(m, *wanted, form_body, own_body);
    // Moves need fitting when the words at +4 of the two bodies differ. The old bone map is
    // dropped first so that the fit does not meet one made for another body.
    if (coop_read32(m, form_body + 4) != coop_read32(m, own_body + 4)) {
      bone_map_forget(index);
      coop_fit_moves_to_body(m, *wanted, form_body, own_body);
    }
    coop_write32(m, e, form_body);
    coop_write32(m, e + 4, coop_read32(m, form_entry + 4));
  } else if (kept.table == table) {
    coop_write32(m, e, kept.body);
    coop_write32(m, e + 4, kept.size);
  }
}

// Removes weapon pieces that the own body does not have. Points joined by polygons form a piece,
// each point is looked up in the own body, and a piece mostly absent there is shrunk to a single
// point so that its polygons cover no area. Every early return comes before the first write,
// leaving the body whole.
void coop_other_body_weapon(Machine* m, const CharacterForm& form, uint32_t body, uint32_t own) {
  if (form.weapon_set < 0 || !coop_pointer_ok(m, body, 252) || !coop_pointer_ok(m, own, 252)) return;
  const auto points_of = [m](uint32_t b, uint32_t* start) {
    *start = body_field(m, b, 80);
    const uint32_t end = body_field(m, b, 52);
    if (end < *start) return uint32_t{0};
    // A point is three 16-bit coordinates, so 1200 bytes between the two fields make 200 points. A
    // bad range gives 0, which for the form's body makes the range test below refuse.
    const uint32_t n = std::min<uint32_t>((end - *start) / 6, 65536);
    return coop_pointer_ok(m, *start, n * 6) ? n : 0;
  };
  uint32_t b_points = 0, o_points = 0;
  const uint32_t nb = points_of(body, &b_points);
  const uint32_t no = points_of(own, &o_points);
  const uint32_t sets = body_field(m, body, 40);
  const auto set_at = [&](int32_t i) { return sets + 276 * static_cast<uint32_t>(i); };
  const uint32_t s = set_at(form.weapon_set);
  if (!coop_pointer_ok(m, s, 276)) return;
  const uint32_t polygons = coop_read16(m, s), first_polygon = coop_read16(m, s + 2);
  const uint32_t count = coop_read16(m, s + 8), first = coop_read16(m, s + 10);
  // Both values are 16-bit reads held in 32 bits, so the sum cannot wrap.
  if (count == 0 || count == 0xFFFF || first + count > nb) return;
  const uint32_t polygon_table = body_field(m, body, 64);
  const uint32_t index_list = body_field(m, body, 68);
  const uint32_t element_table = body_field(m, body, 176);
  const uint32_t ranges = body_field(m, body, 48);
  const uint32_t ranges_end = body_field(m, body, 76);
  if (!coop_pointer_ok(m, polygon_table, (first_polygon + polygons) * 4) ||
      !coop_pointer_ok(m, index_list, 4) || !coop_pointer_ok(m, element_table, nb * 2) ||
      ranges_end < ranges || !coop_pointer_ok(m, ranges, ranges_end - ranges))
    return;
  // Point number to element through the element offsets.
  std::vector<uint32_t> element_of(nb, 0xFFFFFFFF);
  for (uint32_t e = 0; e < nb; ++e) {
    // The table holds byte offsets: 18 is point 3. Where several elements name one point the first
    // wins, so that polygons sharing the point meet in the same element.
    const uint32_t p = coop_read16(m, element_table + 2 * e) / 6u;
    if (p < nb && element_of[p] == 0xFFFFFFFF) element_of[p] = e;
  }
  std::vector<uint32_t> parent(nb);
  for (uint32_t e = 0; e < nb; ++e) parent[e] = e;
  const auto element = [&](uint32_t index, uint32_t* out) {
    const uint32_t at = index_list + 4 * index;
    if (!coop_pointer_ok(m, at, 4)) return false;
    const uint32_t p = coop_read16(m, at);
    if (p >= nb || element_of[p] == 0xFFFFFFFF) return false;
    *out = element_of[p];
    return true;
  };
  for (uint32_t k = 0; k < polygons; ++k) {
    const uint32_t poly = polygon_table + 4 * (first_polygon + k);
    const uint32_t vertices = coop_read8(m, poly + 1);
    const uint32_t first_index = coop_read16(m, poly + 2);
    if (vertices < 2) continue;
    uint32_t e0 = 0;
    if (!element(first_index, &e0)) return;
    // The root stays valid for the whole polygon, because other roots are hung under it and it is
    // never hung under them. Polygons over points 1 2 3 and 3 4 5 become one piece through point
    // 3; one over 7 8 9 stays apart.
    const uint32_t root = find_root(parent, e0);
    for (uint32_t v = 1; v < vertices; ++v) {
      uint32_t e = 0;
      if (!element(first_index + v, &e)) return;
      parent[find_root(parent, e)] = root;
    }
  }
  const auto point_bytes = [m](uint32_t base, uint32_t p) { return coop_host(m, base + 6 * p); };
  std::vector<uint32_t> piece(count), total(nb, 0), missing(nb, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t p = first + i;
    const uint32_t e = element_of[p] != 0xFFFFFFFF ? element_of[p] : 0;
    piece[i] = find_root(parent, e);
    ++total[piece[i]];
    bool found = false;
    for (uint32_t q = 0; q < no && !found; ++q)
      found = std::memcmp(point_bytes(b_points, p), point_bytes(o_points, q), 6) == 0;
    if (!found) ++missing[piece[i]];
  }
  // Group numbers from the draw ranges of the set.
  std::vector<uint32_t> group(count, 0xFFFF);
  int32_t current = -1;
  uint32_t ordinal = 0;
  // The ranges do not name their set; a range starting at point 0 marks the next set that has
  // points. With set 1 empty, the second such range belongs to set 2. `ordinal` counts every
  // range, so group numbers differ between ranges, and points in no range keep 0xFFFF.
  for (uint32_t r = ranges; r + 6 <= ranges_end; r += 6, ++ordinal) {
    const uint32_t range_count = coop_read16(m, r + 2), range_first = coop_read16(m, r + 4);
    if (range_first == 0) {
      int32_t next = current + 1;
      while (next <= 30) {
        const uint32_t c = coop_pointer_ok(m, set_at(next), 276) ? coop_read16(m, set_at(next) + 8) : 0;
        if (c != 0 && c != 0xFFFF) break;
        ++next;
      }
      if (next > form.weapon_set) break;
      current = next;
    }
    if (current != form.weapon_set || range_count == 0 || range_first + range_count > count) continue;
    for (uint32_t i = range_first; i < range_first + range_count; ++i) group[i] = ordinal;
  }
  uint32_t moved = 0, pieces = 0;
  std::vector<uint8_t> done(nb, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t root = piece[i];
    if (done[root] != 0) continue;
    done[root] = 1;
    // More than half must be missing: 5 of 10 keeps the piece, 6 of 10 collapses it. `i` is the
    // piece's first point, so the scans below can start there.
    if (!(missing[root] * 2 > total[root])) continue;
    std::vector<uint32_t> counts(4096, 0);
    uint32_t dominant = 0xFFFF, best = 0;
    for (uint32_t j = i; j < count; ++j) {
      if (piece[j] != root || group[j] >= 4096) continue;
      // Finds the group holding most of the piece's points; on a tie the group that reached the
      // count first stays.
      if (++counts[group[j]] > best) {
        best = counts[group[j]];
        dominant = group[j];
      }
    }
    // Picks the point of the main group closest to any point of the piece in another group. With
    // main points at x = 0 and 10 and another at 12, the squared distances are 144 and 4, so the
    // one at 10 is taken. A piece with a single group uses its first point.
    uint32_t anchor = 0xFFFFFFFF;
    float nearest = INFINITY;
    for (uint32_t j = i; j < count; ++j) {
      if (piece[j] != root || group[j] != dominant) continue;
      if (anchor == 0xFFFFFFFF) anchor = j;
      const uint8_t* a = point_bytes(b_points, first + j);
      for (uint32_t k = i; k < count; ++k) {
        if (piece[k] != root || group[k] == dominant) continue;
        const uint8_t* b = point_bytes(b_points, first + k);
        float d2 = 0.0f;
        for (int c = 0; c < 3; ++c) {
          const float d = static_cast<float>(static_cast<int16_t>(be_load16(a + 2 * c))) -
                          static_cast<float>(static_cast<int16_t>(be_load16(b + 2 * c)));
          d2 += d * d;
        }
        if (d2 < nearest) {
          nearest = d2;
          anchor = j;
        }
      }
    }
    if (anchor == 0xFFFFFFFF) anchor = i;
    // The anchor is among the points overwritten below, so its bytes are copied out first; a
    // `memcpy` onto itself would be undefined.
    uint8_t kept[6];
    std::memcpy(kept, point_bytes(b_points, first + anchor), 6);
    for (uint32_t j = i; j < count; ++j) {
      if (piece[j] != root) continue;
      // Just the coordinates change. Points, polygons and indexes keep their number and order, so
      // the tables that refer to them remain valid.
      std::memcpy(point_bytes(b_points, first + j), kept, 6);
      ++moved;
    }
    ++pieces;
  }
  if (moved != 0) {
    log_topic("player", "%s's other body: %u points of a weapon left out, in %u pieces", form.name, moved,
              pieces);
  }
}

// Gives a character in a form's body the radius of their own body. A body's radius is its value at
// +248, but at least the game's default: with default 20, form 35 and own 28, a stored 35 becomes
// 28. A second call finds 28, which is no longer the form's radius, and stops.
void coop_form_own_size(Machine* m, uint32_t player_object) {
  if (player_object == 0 || !coop_pointer_ok(m, player_object + 52, 4)) return;
  const uint32_t k = coop_read32(m, player_object + 52);
  if (!coop_pointer_ok(m, k, 632)) return;
  const CharacterForm* f = coop_form_record_of(m, k);
  if (f == nullptr) return;
  const uint32_t form_body = coop_read32(m, k + 60);
  const uint32_t own = coop_own_body(f->owner);
  if (form_body == own || !coop_pointer_ok(m, form_body, 252) || !coop_pointer_ok(m, own, 252)) return;
  const float g = coop_read_float(m, coop_sdata_address(m, SDATA_DEFAULT_RADIUS));
  const float h = coop_read_float(m, form_body + 248);
  const float l = coop_read_float(m, own + 248);
  const float r628 = coop_read_float(m, k + 628);
  // A NaN would make the comparisons below false and so slip past them into the character's
  // record.
  if (!std::isfinite(g) || !std::isfinite(h) || !std::isfinite(l) || !std::isfinite(r628)) return;
  if (g < 0.0f || l > 1000.0f || std::fabs(r628 - std::max(h, g)) > 0.01f ||
      std::fabs(r628 - std::max(l, g)) < 0.01f)
    return;
  const float r = std::max(l, g);
  // These two change just where they hold the same radius as +628; a different value there is left
  // alone.
  for (uint32_t at : {620u, 624u})
    if (std::fabs(coop_read_float(m, k + at) - r628) <= 0.01f) coop_write_float(m, k + at, r);
  coop_write_float(m, k + 628, r);
  log_topic("player", "%s (form %d): their own size, radius %.1f (the form's body gave %.1f)", f->name,
            f->form, static_cast<double>(r), static_cast<double>(r628));
}

// Builds a descriptor on the guest stack, lets the game make the character from it, then registers
// the result and keeps it in the shared state. `p2_object` is set after the registering calls, and
// stays as it was if nothing was made.
void coop_make_p2(Machine* m, uint32_t p1) {
  CoopState& s = coop_state;
  const uint32_t actor = actor_of(m, p1, 160);
  const uint32_t k = coop_pointer_ok(m, p1 + 52, 4) ? coop_read32(m, p1 + 52) : 0;
  if (actor == 0 || !coop_pointer_ok(m, k, 64)) return;
  const uint32_t d = stack_scratch(m, 512);
  if (!coop_pointer_ok(m, d, 48) || !coop_call(m, GUEST_DESCRIPTOR_INIT, {d})) return;
  float place[3] = {};
  // Without a place beside player 1, the descriptor keeps the position its initialisation gave it.
  if (coop_place_beside(m, p1, 0, nullptr, place)) {
    for (int i = 0; i < 3; ++i) coop_write_float(m, d + 4 * static_cast<uint32_t>(i), place[i]);
  }
  // The model is signed, and player 1's serves when none was asked for.
  int32_t model = static_cast<int16_t>(coop_read16(m, actor + 154));
  const int32_t asked = coop_p2_model_asked();
  if (asked >= 0) model = asked;
  coop_write32(m, d + 16, coop_read16(m, actor + 152));
  coop_write32(m, d + 20, static_cast<uint32_t>(model));
  coop_write32(m, d + 40, coop_read32(m, p1 + 8));
  // This must come before the character is made, as the form to wear is chosen through the body
  // table.
  player_body_slot_set(m, model, 1);
  const CharacterForm* f = coop_character_model(1);
  if (f != nullptr && f->model == model) log_topic("player", "player 2 wears %s's other body", f->name);
  player_bodies.making_p2 = true;
  uint32_t made = 0;
  const bool ran = coop_call(m, GUEST_MAKE_CHARACTER, {d}, &made);
  // The flag and the table entry are put back before the result is looked at, so a failed creation
  // does not leave player 2's form in the entry.
  player_bodies.making_p2 = false;
  player_body_slot_set(m, model, 0);
  if (!ran || made == 0) {
    log_topic("coop", "the game made no player 2");
    return;
  }
  const uint32_t making = s.making_offset != 0 ? coop_sdata_read(m, s.making_offset) : 0;
  coop_call(m, GUEST_REGISTER_A, {made, making});
  coop_call(m, GUEST_REGISTER_B, {made});
  coop_call(m, GUEST_REGISTER_C, {1, made});
  s.p2_object = made;
  coop_describe_object(m, "player 1", p1);
  coop_describe_object(m, coop_object_listed(m, made) ? "player 2 (listed)" : "player 2 (not in the list)",
                       made);
}

// Moves player 2 far off along x, or back beside player 1; the object itself stays. With a place
// at x = 120, putting aside gives 50120. The flag changes after the move, so a call that returns
// early can be repeated, and a repeat of the same request does nothing.
void coop_p2_put_aside(Machine* m, uint32_t p1, bool off) {
  CoopState& s = coop_state;
  // The flag travels in the "COOP" block, so a quick state keeps it.
  uint8_t& flag = s.p2_out_of_the_way;
  if (s.p2_object == 0 || (flag != 0) == off) return;
  const uint32_t k1 = coop_pointer_ok(m, p1 + 52, 4) ? coop_read32(m, p1 + 52) : 0;
  const uint32_t k2 = coop_pointer_ok(m, s.p2_object + 52, 4) ? coop_read32(m, s.p2_object + 52) : 0;
  if (!coop_pointer_ok(m, k1, 64) || !coop_pointer_ok(m, k2, 64)) return;
  float place[3] = {};
  if (!coop_place_beside(m, p1, s.p2_object, nullptr, place)) {
    // Where no place beside is found, player 1's own position is used.
    for (int i = 0; i < 3; ++i) place[i] = coop_read_float(m, k1 + 4 * static_cast<uint32_t>(i));
  }
  if (off) place[0] += PUT_ASIDE_X;
  for (int i = 0; i < 3; ++i) coop_write_float(m, k2 + 4 * static_cast<uint32_t>(i), place[i]);
  flag = off ? 1 : 0;
  log_topic("coop", "player 2 %s", off ? "put out of the way (co-op is off)" : "back beside player 1");
}

// Logs an object's state; the environment variables add the guest's own figures, the raw records
// or a memory dump. Missing parts are logged as 0, and model and health as -1, so it can be called
// with an incomplete object.
void coop_describe_object(Machine* m, const char* label, uint32_t object) {
  const CoopState& s = coop_state;
  const uint32_t k = object != 0 && coop_pointer_ok(m, object + 52, 4) ? coop_read32(m, object + 52) : 0;
  const uint32_t actor = actor_of(m, object, 160);
  const uint32_t stats =
      s.status_pointer_offset != 0 && object != 0
          ? coop_read32(m, object + static_cast<uint32_t>(int32_t{s.status_pointer_offset}))
          : 0;
  const uint32_t health_at = stats + static_cast<uint32_t>(int32_t{s.health_offset});
  const int health =
      stats != 0 && coop_pointer_ok(m, health_at, 2) ? static_cast<int16_t>(coop_read16(m, health_at)) : -1;
  float at[3] = {};
  if (coop_pointer_ok(m, k, 12))
    for (int i = 0; i < 3; ++i) at[i] = coop_read_float(m, k + 4 * static_cast<uint32_t>(i));
  log_topic("coop",
            "%s 0x%08X: object 0x%08X type %u model %d class %u health %d flags 0x%08X at %.0f %.0f %.0f",
            label, object, k, actor != 0 ? unsigned{coop_read16(m, actor + 152)} : 0u,
            actor != 0 ? int{static_cast<int16_t>(coop_read16(m, actor + 154))} : -1,
            actor != 0 ? unsigned{coop_read8(m, actor + 158)} : 0u, health,
            object != 0 ? coop_read32(m, object + 8) : 0u, static_cast<double>(at[0]),
            static_cast<double>(at[1]), static_cast<double>(at[2]));
  if (std::getenv("KV_COOP_ENEMY_LOG") != nullptr && coop_r13_valid(m)) {
    int values[3] = {};
    const uint32_t out = stack_scratch(m, 768);
    for (uint32_t which = 0; which < 3; ++which) {
      // The guest writes its answer here, so it is cleared first; a call that writes nothing logs
      // 0 and not the previous figure.
      coop_write16(m, out, 0);
      coop_call(m, GUEST_STAT, {object, which, out});
      values[which] = static_cast<int16_t>(coop_read16(m, out));
    }
    log_topic("coop", "%s: health %d sanity %d magick %d", label, values[0], values[1], values[2]);
  }
  if (std::getenv("KV_COOP_STATS") != nullptr) {
    if (std::strcmp(label, "player 1") == 0) {
      log_topic("coop", "player 1 most: health %d sanity %d magick %d (+74 %d)",
                int{static_cast<int16_t>(coop_read16(m, 0x8030A984))},
                int{static_cast<int16_t>(coop_read16(m, 0x8030A986))},
                int{static_cast<int16_t>(coop_read16(m, 0x8030A988))},
                int{static_cast<int16_t>(coop_read16(m, 0x8030A98A))});
    }
    for (const auto& [name, record] : {std::pair{"stats", stats}, std::pair{"actor", actor}}) {
      LogLine line("coop");
      line.add("%s %s:", label, name);
      if (coop_pointer_ok(m, record, 512)) {
        // Reads the record as 256 signed halfwords and prints those other than zero, with decimal
        // byte offsets.
        for (uint32_t i = 0; i < 512; i += 2) {
          const int16_t v = static_cast<int16_t>(coop_read16(m, record + i));
          if (v != 0) line.add(" +%u=%d", i, int{v});
        }
      }
      line.write();
    }
  }
  const char* dump = std::getenv("KV_RAM_DUMP");
  if (dump != nullptr && player_bodies.ram_dumped == 0) {
    const char* which = std::getenv("KV_RAM_DUMP_P2") != nullptr ? "player 2" : "player 1";
    // Compares just the start of the label, so "player 2 (listed)" matches "player 2" as well.
    if (std::strncmp(label, which, std::strlen(which)) == 0) {
      // Set before writing, so a failed dump is not tried again until the reset.
      player_bodies.ram_dumped = 1;
      // Written aside and renamed, so a dump is never seen half written.
      const std::string tmp = std::string(dump) + ".tmp";
      if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
        const bool whole = std::fwrite(m->ram, 1, m->ram_size, f) == m->ram_size;
        // Closing can fail while flushing the last bytes, so the rename waits for it as well as
        // for the full count.
        if (std::fclose(f) == 0 && whole && std::rename(tmp.c_str(), dump) == 0) {
          log_topic("coop", "guest memory written to %s", dump);
        } else {
          std::remove(tmp.c_str());
          log_topic("coop", "guest memory not written to %s", dump);
        }
      }
    }
  }
}

// Forgets the recorded own bodies, so `coop_own_body` gives 0 until they are recorded again, and
// allows another memory dump.
void player_bodies_reset() { player_bodies = {}; }
