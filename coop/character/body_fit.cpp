// Fitting moves to another body (see body_fit.h).
#include "coop/character/body_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "coop/character/character_forms.h"
#include "coop/character/move_sets.h"
#include "coop/character/player_bodies.h"
#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "platform/log_line.h"

namespace {

// Makes moves written for one skeleton play on a body with another, by rewriting bone names,
// matrices and move tracks in guest memory. coop_fit_moves_to_body builds an owner's BoneMap from
// the form's bones to the wearer's, by name and then by place. When a started move is pending,
// coop_form_moves_fit takes the weapon or the form path, which lays the move's tracks out in the
// new bone order and points the move record at them. Bones without a match can take keys from a
// kept pose. The maps, caches, pending move and state are globals that body_fit_reset clears.
constexpr float PLACE_LIMIT = 16900.0f;  // 130 units, squared
// The largest extent of a face box on each axis, in the raw 16-bit units of the body's points.
constexpr float FACE_BOX_MOST = 639.0f;
// A ring of track lists in guest memory, handed out by form_list_for. 179 lists of 2560 bytes take
// 0x6FE00 bytes, which fits inside the 0x70000 that fit_form_move tests for; a change of count or
// size has to keep within that range.
constexpr uint32_t FORM_LISTS = 0x81D90000;
constexpr uint32_t FORM_LIST_COUNT = 179;
constexpr uint32_t FORM_LIST_SIZE = 2560;
// Tracks fill the first 1280 bytes of a list, room for 80 of 16 bytes. Held keys fill the other
// 1280 at 24 bytes a channel, room for 53 channels.
constexpr uint32_t FORM_LIST_TRACKS = 1280;
constexpr uint32_t WEAPON_TRACKS = 0x824D4000;
// Room for 60 tables of 0x1000 bytes, one for each move entry of a slot. Cache numbers start at 1,
// so the first table used is at 0x824D4000 + 0x3C000 = 0x82510000.
constexpr uint32_t WEAPON_CACHE_STRIDE = 0x3C000;

struct FormList {
  uint32_t record;
  uint32_t list;
};
// A kept pose: per bone the key counts of its two channels and their first
// keys.
struct HeldPose {
  bool present = false;
  uint16_t counts[128][2] = {};
  uint8_t keys[128][2][12] = {};
};
struct BodyFitState {
  std::vector<FormList> lists;
  uint32_t next_list = 0;
  // -1 until KV_BONE_DUMP has been looked up, then 0 or 1.
  int bone_dump = -1;
  HeldPose held;
  // Set before the first attempt, so a held pose that cannot be started is not tried again until
  // body_fit_reset.
  bool held_tried = false;
};
BodyFitState state;  // game thread

// A word with its top bit set is already a guest address; any other is an offset from the body. In
// a body at 0x80100000 the word 0x120 gives 0x80100120.
uint32_t body_field(Machine* m, uint32_t body, uint32_t at) {
  const uint32_t v = coop_read32(m, body + at);
  return (v & 0x80000000u) != 0 ? v : body + v;
}

// The bone array of a body and its count; 0 when not in memory.
uint32_t bones_of(Machine* m, uint32_t body, uint32_t* bones) {
  if (!coop_pointer_ok(m, body, 40)) return 0;
  const uint32_t n = coop_read16(m, body + 8);
  *bones = body_field(m, body, 36);
  return coop_pointer_ok(m, *bones, n * BONE_RECORD_SIZE) ? n : 0;
}

struct Vec3 {
  float v[3];
};

// A bone holds a 3x4 matrix from byte 12 on, its rows 16 bytes apart. The fourth float of each
// row, at 24, 40 and 56, is the translation that translation_of reads.
Vec3 row_of(Machine* m, uint32_t bone, int row) {
  const uint32_t at = bone + 12 + 16 * static_cast<uint32_t>(row);
  return {{coop_read_float(m, at), coop_read_float(m, at + 4), coop_read_float(m, at + 8)}};
}

Vec3 normalised(Vec3 a) {
  float l = std::sqrt(a.v[0] * a.v[0] + a.v[1] * a.v[1] + a.v[2] * a.v[2]);
  // Written as a negated test so that NaN is caught as well as zero; a zero row then stays zero
  // instead of becoming NaN.
  if (!(l > 0.0f)) l = 1.0f;
  return {{a.v[0] / l, a.v[1] / l, a.v[2] / l}};
}

Vec3 translation_of(Machine* m, uint32_t bone) {
  return {{coop_read_float(m, bone + 24), coop_read_float(m, bone + 40), coop_read_float(m, bone + 56)}};
}

// The bone's place in the body: -R^T t.
Vec3 position_of(Machine* m, uint32_t bone) {
  // The matrix takes body space to bone space, so the bone's origin p solves R p + t = 0. R is
  // taken as a pure rotation, whose inverse is its transpose. Without rotation, t = (0, -50, 0)
  // puts the bone at (0, 50, 0).
  const Vec3 t = translation_of(m, bone);
  Vec3 p{};
  for (int j = 0; j < 3; ++j) {
    float s = 0.0f;
    for (int i = 0; i < 3; ++i) s += row_of(m, bone, i).v[j] * t.v[i];
    p.v[j] = -s;
  }
  return p;
}

float distance2(const Vec3& a, const Vec3& b) {
  float d2 = 0.0f;
  for (int i = 0; i < 3; ++i) d2 += (a.v[i] - b.v[i]) * (a.v[i] - b.v[i]);
  return d2;
}

// Each branch divides by the largest of the four components, which keeps the divisor well away
// from zero. The identity has trace 3, so s = 4 and w = 1. A half turn about x has diagonal 1, -1,
// -1 and trace -1, so the second branch gives s = 4 and x = 1. A matrix with NaN in it ends as the
// identity rotation.
Quaternion quaternion_of(const float r[3][3]) {
  Quaternion q{};
  const float trace = r[0][0] + r[1][1] + r[2][2];
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, 0.25f * s};
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const float s = std::sqrt(1.0f + r[0][0] - r[1][1] - r[2][2]) * 2.0f;
    q = {0.25f * s, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
  } else if (r[1][1] > r[2][2]) {
    const float s = std::sqrt(1.0f + r[1][1] - r[0][0] - r[2][2]) * 2.0f;
    q = {(r[0][1] + r[1][0]) / s, 0.25f * s, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
  } else {
    const float s = std::sqrt(1.0f + r[2][2] - r[0][0] - r[1][1]) * 2.0f;
    q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, 0.25f * s, (r[1][0] - r[0][1]) / s};
  }
  const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(l > 0.0f) || !std::isfinite(l)) return {0.0f, 0.0f, 0.0f, 1.0f};
  return {q.x / l, q.y / l, q.z / l, q.w / l};
}

// The place pass: unmatched bones whose parent is matched take the nearest
// free bone under the parent's match.
uint32_t place_pass(Machine* m, uint32_t a_bones, uint32_t na, uint32_t b_bones, uint32_t nb, BoneMap& map,
                    std::vector<uint8_t>& taken, std::vector<uint32_t>& matched_here, bool by_position) {
  uint32_t matched = 0;
  // Bones go in index order, so a match made here lets the children that come later match in the
  // same pass. Index 0 is left out on both sides, as the caller deals with the roots.
  for (uint32_t j = 1; j < na; ++j) {
    if (map.own_index[j] >= 0) continue;
    const uint32_t a = a_bones + BONE_RECORD_SIZE * j;
    const uint32_t parent = coop_read16(m, a + 76);
    if (parent >= na || map.own_index[parent] < 0) continue;
    const uint32_t wanted_parent = static_cast<uint32_t>(map.own_index[parent]);
    const Vec3 at = by_position ? position_of(m, a) : translation_of(m, a);
    int32_t best = -1;
    float nearest = PLACE_LIMIT;
    for (uint32_t k = 1; k < nb; ++k) {
      const uint32_t b = b_bones + BONE_RECORD_SIZE * k;
      if (taken[k] != 0 || coop_read16(m, b + 76) != wanted_parent) continue;
      const float d2 = distance2(at, by_position ? position_of(m, b) : translation_of(m, b));
      // Strictly nearer: of two bones at the same distance the lower index wins, and a NaN
      // distance never matches.
      if (d2 < nearest) {
        nearest = d2;
        best = static_cast<int32_t>(k);
      }
    }
    if (best < 0) continue;
    map.own_index[j] = best;
    taken[static_cast<uint32_t>(best)] = 1;
    // Recorded so that the caller can take this pass back.
    matched_here.push_back(j);
    ++matched;
  }
  return matched;
}

// In the last column -1 is a bone without a match, and -2 means that no map was given.
void dump_bones(Machine* m, const char* which, uint32_t bones, uint32_t n, const int32_t* index) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t b = bones + BONE_RECORD_SIZE * i;
    const Vec3 p = position_of(m, b);
    const Vec3 t = translation_of(m, b);
    log_topic("bones", "%s %u name %08X parent %u at %.1f %.1f %.1f near %.1f %.1f %.1f from %d", which, i,
              coop_read32(m, b + 64), unsigned{coop_read16(m, b + 76)}, double{p.v[0]}, double{p.v[1]},
              double{p.v[2]}, double{t.v[0]}, double{t.v[1]}, double{t.v[2]},
              index != nullptr ? index[i] : -2);
  }
}

// Small mesh groups near the face take the face's matrix.
void mesh_groups_follow_face(Machine* m, const CharacterForm& form, uint32_t body) {
  // A point is three signed 16-bit coordinates. A set is 276 bytes, with its point count at 8 and
  // its first point at 10. A range record is three 16-bit words: a matrix index, a point count,
  // and a word that is 0 where a new set begins.
  uint32_t points_at = body_field(m, body, 80);
  const uint32_t points_end = body_field(m, body, 52);
  const uint32_t sets = body_field(m, body, 40);
  const uint32_t ranges = body_field(m, body, 48);
  const uint32_t ranges_end = body_field(m, body, 76);
  // The ends are compared with the starts first, because the unsigned differences would otherwise
  // wrap to huge sizes.
  if (points_end < points_at || ranges_end < ranges || !coop_pointer_ok(m, ranges, ranges_end - ranges))
    return;
  const uint32_t n_points = (points_end - points_at) / 6;
  if (!coop_pointer_ok(m, points_at, n_points * 6) || !coop_pointer_ok(m, sets, 276 * 32)) return;
  struct Box {
    bool valid = false;
    float lo[3] = {}, hi[3] = {};
    uint32_t count = 0;
    uint32_t ranges = 0;
    uint32_t matrix_range = 0;  // the set's first range record
  };
  Box boxes[32];
  for (uint32_t s = 0; s < 32; ++s) {
    const uint32_t count = coop_read16(m, sets + 276 * s + 8), first = coop_read16(m, sets + 276 * s + 10);
    if (count == 0 || count == 0xFFFF || first + count > n_points) continue;
    Box& b = boxes[s];
    b.valid = true;
    b.count = count;
    for (uint32_t p = first; p < first + count; ++p) {
      for (int c = 0; c < 3; ++c) {
        const float v =
            static_cast<int16_t>(coop_read16(m, points_at + 6 * p + 2 * static_cast<uint32_t>(c)));
        if (p == first || v < b.lo[c]) b.lo[c] = v;
        if (p == first || v > b.hi[c]) b.hi[c] = v;
      }
    }
  }
  int32_t current = -1;
  uint32_t face_matrix = 0, face_most = 0;
  int32_t face_set = -1;
  for (uint32_t r = ranges; r + 6 <= ranges_end; r += 6) {
    // Range records carry no set number, so sets are counted off as they begin, passing over those
    // without a valid box. With sets 0 and 3 valid, the first zero word selects set 0 and the
    // second set 3.
    if (coop_read16(m, r + 4) == 0) {
      do {
        ++current;
      } while (current < 32 && !boxes[current].valid);
      if (current >= 32) break;
      boxes[current].matrix_range = r;
    }
    if (current < 0) continue;
    Box& b = boxes[current];
    ++b.ranges;
    const uint32_t points = coop_read16(m, r + 2);
    bool small = true;
    for (int c = 0; c < 3; ++c) small = small && b.hi[c] - b.lo[c] <= FACE_BOX_MOST;
    // The face is taken to be the small set that owns the range with the most points, and that
    // range's matrix is the face's. On a tie the earlier range stays.
    if (small && points > face_most) {
      face_most = points;
      face_matrix = coop_read16(m, r);
      face_set = current;
    }
  }
  if (face_set < 0) return;
  const Box& face = boxes[face_set];
  for (int32_t s = 0; s < 32; ++s) {
    const Box& b = boxes[s];
    // A set with a single range has a single matrix, so the one 16-bit write below moves the whole
    // set. Sets of more than 64 points are left as they are.
    if (s == face_set || !b.valid || b.ranges != 1 || b.count > 64 || b.matrix_range == 0) continue;
    if (coop_read16(m, b.matrix_range) == face_matrix) continue;
    bool inside = true;
    for (int c = 0; c < 3; ++c) {
      // The middle of the box has to lie in the face's box on all three axes; the box itself may
      // stick out.
      const float centre = (b.lo[c] + b.hi[c]) / 2.0f;
      inside = inside && centre >= face.lo[c] && centre <= face.hi[c];
    }
    if (!inside) continue;
    coop_write16(m, b.matrix_range, static_cast<uint16_t>(face_matrix));
    log_topic("player", "%s's other body: mesh group %d now follows its face", form.name, s);
  }
}

// A track: two channels of {u16 key count, u16, u32 key array}.
inline constexpr uint32_t TRACK_SIZE = 16;

// The times of the first and last key of a track table's longest channel.
bool key_times(Machine* m, uint32_t tracks, uint32_t count, uint32_t* first, uint32_t* last) {
  // Keys are 12 bytes and start with a time whose two lowest bits are something else, hence the
  // masks. A channel whose keys are not in memory is passed over, and first and last stay
  // unwritten when no channel qualifies.
  uint32_t most = 0, keys = 0;
  for (uint32_t t = 0; t < count; ++t) {
    for (uint32_t c = 0; c < 2; ++c) {
      const uint32_t ch = tracks + TRACK_SIZE * t + 8 * c;
      const uint32_t n = coop_read16(m, ch);
      if (n > most && coop_pointer_ok(m, coop_read32(m, ch + 4), 12 * n)) {
        most = n;
        keys = coop_read32(m, ch + 4);
      }
    }
  }
  if (most == 0) return false;
  *first = coop_read32(m, keys) & ~3u;
  *last = coop_read32(m, keys + 12 * (most - 1)) & ~3u;
  return true;
}

// Two held keys for an empty track's channel: the kept key at the move's
// first and last time.
uint32_t write_held_channel(Machine* m, uint32_t channel, uint32_t keys, const uint8_t key[12],
                            uint32_t first, uint32_t last) {
  // The same key at both ends holds the bone still for the whole move. The two low bits of the
  // key's first word are kept beside the new time: time 0x40 and low bits 2 give 0x42. The caller
  // must have checked that 24 bytes are free at keys.
  for (uint32_t k = 0; k < 2; ++k) {
    uint8_t* p = coop_host(m, keys + 12 * k);
    std::memcpy(p, key, 12);
    be_store32(p, ((k == 0 ? first : last) & ~3u) | (be_load32(key) & 3u));
  }
  coop_write16(m, channel, 2);
  coop_write32(m, channel + 4, keys);
  return keys + 24;
}

// The weapon case: the record's tracks laid out for the holder's bones.
bool fit_weapon_move(Machine* m, uint32_t cache_number, uint32_t record) {
  // The move set slots of cache numbers 1 to 4. fitted_pose_cache holds the same pairing, so the
  // two have to change together.
  static constexpr uint32_t SLOTS[4] = {0, 1, 7, 8};
  const FittedPoseCache& c = fitted_pose_caches[cache_number - 1];
  const MoveSetSlot& slot = coop_state.move_set_slots[SLOTS[cache_number - 1]];
  int32_t set = -1;
  // The record's position among the slot's entries picks its table, which gives each entry its
  // own. With no area set the search is skipped, and the move is reported as not fitted.
  for (uint32_t i = 0; i < 60 && c.area != 0; ++i) {
    const uint32_t e = slot.entries + 16 * i;
    if (coop_pointer_ok(m, e, 16) && coop_read32(m, e + 4) == record) {
      set = static_cast<int32_t>(i);
      break;
    }
  }
  const uint32_t tracks = coop_read32(m, record);
  const uint32_t count = coop_read16(m, record + 4);
  const uint32_t n = c.bone_count;
  // The track part of a table is 0x600 bytes, or 96 tracks, and must hold both the old count and
  // the holder's bones plus one extra track.
  if (set < 0 || count > 128 || count < c.home_names || std::max(count, n + 1) > 96 ||
      !coop_pointer_ok(m, tracks, TRACK_SIZE * count)) {
    log_topic("player", "%s's move (record 0x%08X, %u tracks, set %d) not fitted to %s",
              character_model_name(static_cast<int32_t>(c.home_model)), record, count, set,
              character_model_name(static_cast<int32_t>(c.holder_model)));
    return false;
  }
  const uint32_t table =
      WEAPON_TRACKS + cache_number * WEAPON_CACHE_STRIDE + static_cast<uint32_t>(set) * 0x1000;
  if (!coop_pointer_ok(m, table, 0x1000)) return false;
  std::vector<uint8_t> old(coop_host(m, tracks), coop_host(m, tracks) + TRACK_SIZE * count);
  uint32_t first = 0, last = 0;
  const bool timed = key_times(m, tracks, count, &first, &last);
  uint32_t keys = table + 0x600;
  // Clearing the whole track part leaves bones without a home track or a held key with empty
  // channels, and also blanks the tracks past the last one written.
  std::memset(coop_host(m, table), 0, 0x600);
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t* to = coop_host(m, table + TRACK_SIZE * k);
    const int32_t home = c.home_index[k];
    if (home >= 0 && static_cast<uint32_t>(home) < count) {
      std::memcpy(to, old.data() + TRACK_SIZE * static_cast<uint32_t>(home), TRACK_SIZE);
      continue;
    }
    for (uint32_t ch = 0; ch < 2 && timed; ++ch) {
      // A channel that no longer finds 24 free bytes stays empty rather than running past the
      // table's end.
      if (c.held[k][ch] == 0 || keys + 24 > table + 0x1000) continue;
      keys = write_held_channel(m, table + TRACK_SIZE * k + 8 * ch, keys, c.held_key[k][ch], first, last);
    }
  }
  // The track after the home body's named ones belongs to no bone, so it moves to just after the
  // holder's bones. With 40 home names, 41 tracks and a holder of 50 bones, track 40 becomes track
  // 50 and the count becomes 51.
  if (c.home_names < count)
    std::memcpy(coop_host(m, table + TRACK_SIZE * n), old.data() + TRACK_SIZE * c.home_names, TRACK_SIZE);
  coop_write32(m, record, table);
  coop_write16(m, record + 4, static_cast<uint16_t>(std::max(count, n + 1)));
  return true;
}

// The form list of a move record: its own when it had one, else the next.
uint32_t form_list_for(uint32_t record) {
  for (const FormList& l : state.lists)
    if (l.record == record) return l.list;
  const uint32_t list = FORM_LISTS + FORM_LIST_SIZE * (state.next_list % FORM_LIST_COUNT);
  // After 179 lists the ring starts over. The list's former record is forgotten here, so two
  // records never share a list in this table and the former one gets a new list if it is fitted
  // again.
  if (state.next_list >= FORM_LIST_COUNT) {
    std::erase_if(state.lists, [list](const FormList& l) { return l.list == list; });
  }
  ++state.next_list;
  state.lists.push_back({record, list});
  return list;
}

void fit_form_move(Machine* m, const FormMovesPending& p) {
  const uint32_t record = p.record;
  const uint32_t tracks = coop_read32(m, record);
  const uint32_t count = coop_read16(m, record + 4);
  if (p.owner < 0 || p.owner >= 12) return;
  const BoneMap& map = bone_maps[p.owner];
  const uint32_t na = map.form_count, nb = map.own_count;
  const bool in_lists = tracks >= FORM_LISTS && tracks < FORM_LISTS + 0x70000;
  if (std::getenv("KV_MOVES_LOG") != nullptr) {
    log_topic("moves",
              "form fit: object 0x%08X record 0x%08X tracks 0x%08X count %u, wearer's bones %u, form's %u%s",
              p.object, record, tracks, count, nb, na,
              count > 128 || count < nb ? ": NOT FITTED"
              : in_lists                ? ": already in the form's list"
                                        : "");
  }
  // Tracks that already lie in the ring were laid out for the form by an earlier call; mapping
  // them again would scramble them. A count below the wearer's bone count cannot be a move for
  // that body.
  if (na == 0 || in_lists || count > 128 || count < nb || !coop_pointer_ok(m, tracks, TRACK_SIZE * count))
    return;
  // Copied out first, because the new order may be written over the same memory and would
  // overwrite tracks still to be read.
  std::vector<uint8_t> old(coop_host(m, tracks), coop_host(m, tracks) + TRACK_SIZE * count);
  const HeldPose& held = state.held;
  const bool holding = held.present && p.held_pose_pack >= 0;
  uint32_t table = tracks;
  // The move's own table is reused when it has room for the form's bones and the extra track. Held
  // keys need the key area of a ring list, so they force one.
  if (count < na + 1 || holding) {
    // This allows a form of at most 79 bones, since 80 tracks reach exactly to the key area.
    if (TRACK_SIZE * (na + 1) > FORM_LIST_TRACKS) return;
    table = form_list_for(record);
    if (!coop_pointer_ok(m, table, FORM_LIST_SIZE)) return;
  }
  uint32_t first = 0, last = 0;
  const bool timed = holding && key_times(m, tracks, count, &first, &last);
  uint32_t keys = table + FORM_LIST_TRACKS;
  for (uint32_t j = 0; j < na; ++j) {
    uint8_t* to = coop_host(m, table + TRACK_SIZE * j);
    const int32_t from = map.own_index[j];
    if (from >= 0 && static_cast<uint32_t>(from) < count) {
      std::memcpy(to, old.data() + TRACK_SIZE * static_cast<uint32_t>(from), TRACK_SIZE);
      continue;
    }
    std::memset(to, 0, TRACK_SIZE);
    for (uint32_t ch = 0; ch < 2 && timed && j < 128; ++ch) {
      if (held.counts[j][ch] == 0 || keys + 24 > table + FORM_LIST_SIZE) continue;
      keys = write_held_channel(m, table + TRACK_SIZE * j + 8 * ch, keys, held.keys[j][ch], first, last);
    }
  }
  uint8_t* extra = coop_host(m, table + TRACK_SIZE * na);
  // The track after the wearer's bones is kept as the one after the form's bones. When the move
  // has none, an empty track fills the place, so the count written is na + 1 either way.
  if (count > nb) {
    std::memcpy(extra, old.data() + TRACK_SIZE * nb, TRACK_SIZE);
  } else {
    std::memset(extra, 0, TRACK_SIZE);
  }
  coop_write32(m, record, table);
  coop_write16(m, record + 4, static_cast<uint16_t>(na + 1));
}

}  // namespace

void bone_map_forget(int32_t index) {
  // With form_body at 0 the next coop_fit_moves_to_body no longer sees the same pair of bodies and
  // builds the map anew.
  if (index >= 0 && index < 12) bone_maps[index].form_body = 0;
}

// The bone's rotation relative to its parent: entry i, j is the dot product of the bone's row i
// and the parent's row j, which is R times the parent's transpose. Normalising the rows first
// takes out scale. A bone whose parent index is out of range gives its own rotation, and an
// unreadable bone gives the identity.
Quaternion coop_bone_pose(Machine* m, uint32_t bones, uint32_t count, uint32_t bone) {
  const uint32_t b = bones + BONE_RECORD_SIZE * bone;
  if (bone >= count || !coop_pointer_ok(m, b, BONE_RECORD_SIZE)) return {0.0f, 0.0f, 0.0f, 1.0f};
  Vec3 rows[3];
  for (int i = 0; i < 3; ++i) rows[i] = normalised(row_of(m, b, i));
  float r[3][3];
  const uint32_t parent = coop_read16(m, b + 76);
  if (parent < count) {
    Vec3 p[3];
    for (int j = 0; j < 3; ++j) p[j] = normalised(row_of(m, bones + BONE_RECORD_SIZE * parent, j));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        r[i][j] = rows[i].v[0] * p[j].v[0] + rows[i].v[1] * p[j].v[1] + rows[i].v[2] * p[j].v[2];
  } else {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[i][j] = rows[i].v[j];
  }
  return quaternion_of(r);
}

void coop_fit_moves_to_body(Machine* m, const CharacterForm& form, uint32_t body, uint32_t own) {
  if (form.owner < 0 || form.owner >= 12) return;
  BoneMap& map = bone_maps[form.owner];
  // The pair is known by its addresses alone. When another body is loaded at the same address,
  // bone_map_forget has to be called or the old map stays in use.
  if (map.form_body == body && map.own_body == own) return;
  uint32_t a_bones = 0, b_bones = 0;
  const uint32_t na_all = bones_of(m, body, &a_bones);
  const uint32_t nb = bones_of(m, own, &b_bones);
  map.form_body = body;
  map.own_body = own;
  map.own_count = nb;
  // A form_count of 0 marks a pair that cannot be fitted, and callers test for it. The addresses
  // are already stored, so the failure is remembered too and not worked out again at each call.
  map.form_count = na_all > BONE_MAP_MAX || nb > BONE_MAP_MAX ? 0 : na_all;
  for (int32_t& i : map.own_index) i = -1;
  const uint32_t na = map.form_count;
  if (na == 0) return;
  std::vector<uint8_t> taken(nb, 0);
  uint32_t by_name = 0;
  for (uint32_t i = 0; i < na; ++i) {
    const uint32_t name = coop_read32(m, a_bones + BONE_RECORD_SIZE * i + 64);
    // The first of the wearer's bones with the name wins. It is not checked for being taken, so
    // two form bones of the same name share one.
    for (uint32_t j = 0; j < nb; ++j) {
      if (coop_read32(m, b_bones + BONE_RECORD_SIZE * j + 64) != name) continue;
      map.own_index[i] = static_cast<int32_t>(j);
      taken[j] = 1;
      ++by_name;
      break;
    }
  }
  // Roots with different names are paired anyway, because the place pass works downwards from
  // matched parents and would find nothing without one.
  if (map.own_index[0] < 0 && nb > 0 && taken[0] == 0) {
    map.own_index[0] = 0;
    taken[0] = 1;
    ++by_name;
  }
  uint32_t by_place = 0;
  // Places are tried when fewer than half of the form's bones matched by name: of 60 bones, 29
  // matches lead here and 30 do not. The first pass compares the translations stored in the
  // matrices.
  if (2 * by_name < na) {
    std::vector<uint32_t> pass0;
    by_place = place_pass(m, a_bones, na, b_bones, nb, map, taken, pass0, false);
    if (2 * (by_name + by_place) < na) {
      // Still under half, so the first pass is undone and places are compared as positions in the
      // body instead. Matches by name stay. The second result is kept however few bones it finds.
      for (uint32_t j : pass0) {
        taken[static_cast<uint32_t>(map.own_index[j])] = 0;
        map.own_index[j] = -1;
      }
      std::vector<uint32_t> pass1;
      by_place = place_pass(m, a_bones, na, b_bones, nb, map, taken, pass1, true);
    }
  }
  if (state.bone_dump < 0) state.bone_dump = std::getenv("KV_BONE_DUMP") != nullptr ? 1 : 0;
  if (state.bone_dump == 1) {
    dump_bones(m, "form", a_bones, na, map.own_index);
    dump_bones(m, "wearer", b_bones, nb, nullptr);
  }
  // Matched form bones take the wearer's names in guest memory. This has to come before the search
  // for the head below, which would otherwise miss a head matched by place alone.
  for (uint32_t i = 0; i < na; ++i) {
    if (map.own_index[i] < 0) continue;
    const uint32_t j = static_cast<uint32_t>(map.own_index[i]);
    coop_write32(m, a_bones + BONE_RECORD_SIZE * i + 64, coop_read32(m, b_bones + BONE_RECORD_SIZE * j + 64));
  }
  // Without a held pose nothing supplies keys for the unmatched bones, so those around the head
  // are tied to it here.
  if (form.held_pose_pack < 0) {
    int32_t head = -1;
    for (uint32_t i = 0; i < na && head < 0; ++i)
      if (coop_read32(m, a_bones + BONE_RECORD_SIZE * i + 64) == BONE_HEAD_NAME)
        head = static_cast<int32_t>(i);
    if (head >= 0 && map.own_index[head] >= 0 && na > 1) {
      const uint32_t h = a_bones + BONE_RECORD_SIZE * static_cast<uint32_t>(head);
      uint32_t loose = 0;
      for (uint32_t l = 1; l < na; ++l) {
        if (map.own_index[l] >= 0) continue;
        const uint32_t b = a_bones + BONE_RECORD_SIZE * l;
        const uint32_t parent = coop_read16(m, b + 76);
        const bool same = std::memcmp(coop_host(m, b), coop_host(m, h), 64) == 0;
        const bool under_neck =
            parent < na && coop_read32(m, a_bones + BONE_RECORD_SIZE * parent + 64) == BONE_NECK_NAME;
        // A bone is tied to the head when its parent index is invalid, when it already has the
        // head's matrix, or when it hangs from the neck. Other unmatched bones are left alone.
        if (parent < na && !same && !under_neck) continue;
        // The two copies bring over the matrix and the parent index at 76 but leave out bytes 64
        // to 71, so the bone keeps its own name.
        std::memcpy(coop_host(m, b), coop_host(m, h), 64);
        std::memcpy(coop_host(m, b + 72), coop_host(m, h + 72), 8);
        // Mapping it to the head's match makes fit_form_move give the bone a copy of the head's
        // track.
        map.own_index[l] = map.own_index[head];
        ++loose;
      }
      if (loose != 0)
        log_topic("player", "%s's other body: %u loose bones now move with the head", form.name, loose);
    }
    mesh_groups_follow_face(m, form, body);
  }
  log_topic("player",
            "%s's moves fitted to their other body: of its %u bones, %u by name and %u by place in their %u",
            form.name, na, by_name, by_place, nb);
}

// Brings the object's map up to date and returns its form, or null when there is nothing to fit:
// no form record, the owner's own body, a body with the same word at 4 as the own one, or a pair
// that could not be mapped.
const CharacterForm* coop_form_fit(Machine* m, uint32_t object) {
  const CharacterForm* f = coop_form_record_of(m, object);
  if (f == nullptr) return nullptr;
  const uint32_t body = coop_read32(m, object + 60);
  const uint32_t own = coop_own_body(f->owner);
  if (body == own || !coop_pointer_ok(m, body, 40) || !coop_pointer_ok(m, own, 40) ||
      coop_read32(m, body + 4) == coop_read32(m, own + 4))
    return nullptr;
  coop_fit_moves_to_body(m, *f, body, own);
  return bone_maps[f->owner].form_count != 0 ? f : nullptr;
}

// The counts are those of the map that coop_form_fit has just checked; on false neither is
// written.
bool coop_form_fit_counts(Machine* m, uint32_t object, uint16_t* own_count, uint16_t* form_count) {
  const CharacterForm* f = coop_form_fit(m, object);
  if (f == nullptr) return false;
  *own_count = static_cast<uint16_t>(bone_maps[f->owner].own_count);
  *form_count = static_cast<uint16_t>(bone_maps[f->owner].form_count);
  return true;
}

FittedPoseCache* fitted_pose_cache(uint32_t slot) {
  switch (slot) {
    case 0:
      return &fitted_pose_caches[0];
    case 1:
      return &fitted_pose_caches[1];
    case 7:
      return &fitted_pose_caches[2];
    case 8:
      return &fitted_pose_caches[3];
    default:
      return nullptr;
  }
}

void fitted_pose_cache_clear(uint32_t slot) {
  if (FittedPoseCache* c = fitted_pose_cache(slot)) *c = {};
}

// Turns a fixed-point quaternion x, y, z, w, where 16384 is 1.0, into a matrix R and returns Q^T R
// S, with Q the source rest and S the target rest, both 3x3 by rows. A null rest counts as the
// identity. The key must be of unit length. Its sign is not carried through: w of -16384 with no
// rests comes out as 16384, the same rotation.
void finishing_key_rotation(const int16_t key[4], const float* source_rest, const float* target_rest,
                            int16_t out[4]) {
  const float x = key[0] / 16384.0f, y = key[1] / 16384.0f, z = key[2] / 16384.0f, w = key[3] / 16384.0f;
  const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                         {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                         {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  static constexpr float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float* q = source_rest != nullptr ? source_rest : IDENTITY;
  const float* t = target_rest != nullptr ? target_rest : IDENTITY;
  float qr[3][3] = {};  // Q^T R
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) qr[i][j] += q[3 * k + i] * r[k][j];
  float full[3][3] = {};  // Q^T R S
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) full[i][j] += qr[i][k] * t[3 * k + j];
  const Quaternion result = quaternion_of(full);
  const float parts[4] = {result.x, result.y, result.z, result.w};
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<int16_t>(std::clamp(std::lround(parts[i] * 16384.0f), -32768l, 32767l));
}

namespace {

constexpr uint32_t GUEST_MOVE_START = 0x8012E588;
// Put in lr, so the guest's return from the move start leads to this address and from there back
// to coop_form_moves_fit.
constexpr uint32_t FORM_MOVES_RESUME_PC = 0x7FFF0064;
constexpr uint32_t HELD_POSE_SLOT = 5;

// Starts the held pose's move from its pack on the object, coming back here;
// false when there is none to start.
bool start_held_pose(Machine* m, FormMovesPending& p) {
  if (!coop_load_move_set(m, HELD_POSE_SLOT, p.held_pose_pack, 0)) return false;
  const MoveSetSlot& slot = coop_state.move_set_slots[HELD_POSE_SLOT];
  // An unreadable header counts as no sets, which ends in false with p unchanged.
  const uint32_t sets = coop_pointer_ok(m, slot.header, 22) ? coop_read16(m, slot.header + 20) : 0;
  uint32_t last15 = 0, first17 = 0;
  for (uint32_t i = 0; i < sets; ++i) {
    const uint32_t e = slot.entries + 16 * i;
    if (!coop_pointer_ok(m, e, 16)) break;
    const uint32_t id = coop_read32(m, e);
    // Of the entries with id 15 the last is taken, of those with id 17 the first, and 15 goes
    // before 17. The ids 17, 15, 17, 15 give the fourth entry.
    if (id == 15) last15 = coop_read32(m, e + 4);
    if (id == 17 && first17 == 0) first17 = coop_read32(m, e + 4);
  }
  const uint32_t resource = last15 != 0 ? last15 : first17;
  if (resource == 0) return false;
  p.held_stage = 1;
  // This overwrites the record of the move that is waiting, so the caller must have put it in
  // saved_record.
  p.record = resource;
  // The guest function gets the object in r3 and the record in r4, and runs once the caller goes
  // on from the new pc.
  m->cpu.gpr[3] = p.object;
  m->cpu.gpr[4] = resource;
  m->cpu.pc = GUEST_MOVE_START;
  m->cpu.lr = FORM_MOVES_RESUME_PC;
  return true;
}

// The started move's tracks: each bone's key counts and first keys.
void keep_held_pose(Machine* m, uint32_t resource) {
  HeldPose& held = state.held;
  // Cleared first, so that tracks that cannot be read leave present false and no old pose behind.
  held = {};
  const uint32_t tracks = coop_read32(m, resource);
  const uint32_t count = std::min<uint32_t>(coop_read16(m, resource + 4), 128);
  if (!coop_pointer_ok(m, tracks, TRACK_SIZE * count)) return;
  for (uint32_t t = 0; t < count; ++t) {
    for (uint32_t ch = 0; ch < 2; ++ch) {
      const uint32_t channel = tracks + TRACK_SIZE * t + 8 * ch;
      const uint32_t keys = coop_read32(m, channel + 4);
      held.counts[t][ch] = coop_read16(m, channel);
      if (held.counts[t][ch] != 0 && coop_pointer_ok(m, keys, 12)) {
        std::memcpy(held.keys[t][ch], coop_host(m, keys), 12);
      } else {
        // A channel without readable keys counts as empty, because the fits copy the kept key
        // whenever the count is not 0.
        held.counts[t][ch] = 0;
      }
    }
  }
  held.present = true;
  log_topic("player", "the held pose kept, from %u tracks", count);
}

}  // namespace

// Runs once for most moves but twice when a held pose must be fetched. The first call then sends
// the guest off to start the pose's move and leaves return_address set; the second, with
// held_stage 1, keeps the pose and fits the move that waited. False means that nothing was
// pending.
bool coop_form_moves_fit(Machine* m) {
  FormMovesPending& p = form_moves_pending;
  if (p.return_address == 0) return false;
  if (p.kind == 7 && p.held_stage == 1) {
    // The held pose's move came back: keep its pose, let it go, then fit the
    // move that was started.
    keep_held_pose(m, p.record);
    move_set_release(m, p.record);
    p.held_stage = 0;
    p.record = p.saved_record;
  } else if (p.kind == 7 && p.held_pose_pack >= 0 && !state.held_tried) {
    state.held_tried = true;
    p.saved_record = p.record;
    // The pc now points at the guest's move start, so leave without touching it. When no pose
    // could be started, the move is fitted below without one.
    if (start_held_pose(m, p)) return true;
  }
  // The copy is used from here on, as clearing return_address frees the pending entry. The guest
  // goes back to its caller whether or not the fit succeeds.
  const FormMovesPending taken = p;
  p.return_address = 0;
  m->cpu.pc = taken.return_address;
  // Kinds 3 to 6 are the weapon caches 1 to 4.
  if (taken.kind >= 3 && taken.kind <= 6) {
    fit_weapon_move(m, static_cast<uint32_t>(taken.kind - 2), taken.record);
  } else if (taken.kind == 7) {
    fit_form_move(m, taken);
  }
  return true;
}

int bone_fit_fuzz_one(const uint8_t* data, size_t size) {
  // A 4 MB machine: the first half of the input is the form's body at
  // 0x80100000, the rest the own body at 0x80200000; the rest is zero.
  constexpr uint32_t RAM = 0x400000;
  constexpr uint32_t A = 0x80100000, B = 0x80200000, ROOM = 0x100000;
  static std::vector<uint8_t> ram(RAM, 0);
  static size_t last[2] = {};
  std::memset(ram.data() + (A & 0x7FFFFFFF), 0, last[0]);
  std::memset(ram.data() + (B & 0x7FFFFFFF), 0, last[1]);
  const size_t half = size / 2;
  last[0] = std::min<size_t>(half, ROOM);
  last[1] = std::min<size_t>(size - half, ROOM);
  std::memcpy(ram.data() + (A & 0x7FFFFFFF), data, last[0]);
  std::memcpy(ram.data() + (B & 0x7FFFFFFF), data + half, last[1]);
  Machine m{};
  m.ram = ram.data();
  m.ram_size = RAM;
  // Both bodies sit at the same addresses for each input, so a map left from an earlier one would
  // make the fit return at once.
  body_fit_reset();
  CharacterForm form = character_forms()[1];
  // The lowest bit of the first byte chooses the path: odd input has a held pose and skips the
  // loose bones and mesh groups, even input goes through them.
  form.held_pose_pack = size > 0 && (data[0] & 1) != 0 ? 86 : -1;
  coop_fit_moves_to_body(&m, form, A, B);
  uint32_t bones = 0;
  const uint32_t n = bones_of(&m, A, &bones);
  for (uint32_t i = 0; i < n && i < 8; ++i) coop_bone_pose(&m, bones, n, i);
  body_fit_reset();
  return 0;
}

// Forgets the host's side alone: tracks, bone names and matrices already rewritten in guest memory
// stay so. A pending move is dropped along with its return address, and the held pose may be tried
// again.
void body_fit_reset() {
  state = BodyFitState{};
  for (BoneMap& b : bone_maps) b = {};
  for (FittedPoseCache& c : fitted_pose_caches) c = {};
  form_moves_pending = {};
}
