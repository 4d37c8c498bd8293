// The lighting-block builder and its cached caster entries.
#include "gxcore/scene/lighting_block.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/frame/frame.h"
#include "gxcore/scene/room_lights.h"
#include "gxcore/scene/scene_bookkeeping.h"
#include "gxcore/scene/scene_services.h"
#include "platform/log_line.h"

namespace vantor::gfx::gxcore {
namespace {

// Turns a frame's caster boxes and light sets into the shadow tiles and lights of a LightingBlock.
// A build gathers candidate casters in view space, gives them light sets, matches them to cached
// entries by world position and weighs the room lamps for each. It then ranks and fades the tiles
// and adds lit-air and shadow lamps. The cache carries positions and weights from one build to the
// next, so weights ease instead of jumping. Ages and claims are measured against the counter that
// gxcore_count_shadow_build advances, so it has to move on between frames for entries to age and
// be claimed again.
constexpr uint32_t kMaxCandidates = 32;
constexpr uint32_t kMaxTiles = 3104;  // 32 casters x (96 lamps + 1 from above)
// Starting bound of an empty box: lo begins at +1e9 and hi at -1e9, so the first min and max
// replace both.
constexpr float kEmpty = 1e9f;

// The thread that submits draws only.
struct CasterCache {
  // Both lamp views share these entries; the view field keeps them apart.
  CachedCaster entries[kCachedCasters] = {};
  // Ages are unsigned differences from this counter, which stay right when it wraps.
  uint32_t counter = 0;
};

CasterCache& cache() {
  static CasterCache c;
  return c;
}

// Keep x, y, z as three floats in this order: the grid lookup is given &world.x and reads it as an
// array of three.
struct Vec3 {
  float x, y, z;
};
Vec3 v3(const float* p) { return {p[0], p[1], p[2]}; }
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float dist2(Vec3 a, Vec3 b) { return dot(a - b, a - b); }
Vec3 abs3(Vec3 a) { return {std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)}; }
void store(float* out, Vec3 v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

float smoothstep01(float t) { return t * t * (3.0f - 2.0f * t); }
float clamp01(float t) { return std::clamp(t, 0.0f, 1.0f); }

Vec3 to_view(const float* c, Vec3 p) {
  return {c[0] * p.x + c[1] * p.y + c[2] * p.z + c[3], c[4] * p.x + c[5] * p.y + c[6] * p.z + c[7],
          c[8] * p.x + c[9] * p.y + c[10] * p.z + c[11]};
}

// Undoes to_view by subtracting the translation and multiplying by the transpose, which is the
// inverse only while the camera's 3x3 part is a pure rotation.
Vec3 to_world(const float* c, Vec3 p) {
  const Vec3 q{p.x - c[3], p.y - c[7], p.z - c[11]};
  return {c[0] * q.x + c[4] * q.y + c[8] * q.z, c[1] * q.x + c[5] * q.y + c[9] * q.z,
          c[2] * q.x + c[6] * q.y + c[10] * q.z};
}

// A possible caster in view space. The box lo..hi starts empty and grows only through the light
// sets assigned to it; from_box tells this frame's boxes from remembered casters.
struct Candidate {
  uint32_t keys[4];
  uint32_t key_count;
  Vec3 standing;
  Vec3 lo, hi;
  bool from_box;
};

// A candidate with at least one light set. center and radius come from the joined set boxes, world
// is the standing point used for matching, and entry indexes the cache, -1 until one is claimed.
struct Caster {
  Candidate c;
  Vec3 center;
  float radius;
  Vec3 world;
  int32_t entry;
};

// One caster and light pair competing for a place in the block. light is in view space, and held
// means the pair still had a drawn weight of at least 0.02 when this build began.
struct Tile {
  int32_t caster;
  int32_t lamp;  // -1: the light from above
  float weight;
  Vec3 light;
  float key;
  bool held;
};

bool inside(Vec3 p, Vec3 lo, Vec3 hi) {
  return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

float move_toward(float value, float target, float step) {
  if (target > value) return std::min(target, value + step);
  return std::max(target, value - step);
}

}  // namespace

LightingBlock lighting_block_defaults() {
  LightingBlock block{};
  for (auto& tile : block.tiles) tile.weight = 1.0f;
  return block;
}

// Returns 0 when the variable is unset. Values below 2 and text that is not a number give 120, so
// "1" gives 120 and "30" gives 30.
int32_t gxcore_shadow_log_interval() {
  const char* v = std::getenv("VANTOR_SHADOW_LOG");
  if (v == nullptr) return 0;
  const long n = std::strtol(v, nullptr, 10);
  return n < 2 ? 120 : static_cast<int32_t>(std::min<long>(n, INT32_MAX));
}

uint32_t gxcore_shadow_build_count() { return cache().counter; }
void gxcore_count_shadow_build() { ++cache().counter; }

// Only clears the valid flag. The next build then takes a new entry for the caster, whose weights
// start at their targets instead of fading from old ones.
void gxcore_invalidate_cached_casters(int32_t view) {
  for (auto& e : cache().entries) {
    if (e.view == static_cast<uint32_t>(view)) e.valid = 0;
  }
}

void gxcore_invalidate_all_cached_casters() {
  for (auto& e : cache().entries) e.valid = 0;
}

// The index is not checked; it must lie in 0 to kCachedCasters - 1.
const CachedCaster& gxcore_cached_caster(int32_t index) { return cache().entries[index]; }
void gxcore_reset_cached_casters() { cache() = CasterCache{}; }

// Appends to the lights already in the block, so it must run after the block has been reset and
// any lit-air lights are in.
void gxcore_add_shadow_lamps(LightingBlock& block, const float* camera, int32_t view_filter) {
  const auto get = scene_services().get_shadow_lamps;
  if (get == nullptr) return;
  ShadowLamp lamps[8];
  const uint32_t n = std::min<uint32_t>(get(lamps, 8), 8);
  for (uint32_t i = 0; i < n; ++i) {
    if (view_filter >= 0 && (lamps[i].view_mask & (1u << view_filter)) == 0) continue;
    // Set before the capacity test, so the flag also reports a lamp that finds no free place.
    block.shadow_lamps_present = 1;
    if (block.light_count >= kMaxBlockLights) continue;
    float* out = block.lights[block.light_count++];
    store(out, to_view(camera, v3(lamps[i].values)));
    for (int k = 3; k < 7; ++k) out[k] = lamps[i].values[k];
  }
}

uint64_t gxcore_build_lighting_block(LightingBlock& block, int32_t lamp_view, int32_t view_filter,
                                     const float* camera, uint32_t tag, bool log) {
  CasterCache& cc = cache();
  const uint32_t counter = cc.counter;
  const ShadowRecords& rec = gxcore_shadow_records();
  const SceneState& scene = gxcore_scene_state();
  RoomLights& room = gxcore_room_lights(lamp_view);
  const uint32_t view = lamp_view == 1 ? 1u : 0u;

  block = lighting_block_defaults();
  block.uniform_offset_a = scene.vertex_offset;
  block.uniform_offset_b = scene.shared_offset;
  std::memcpy(block.camera, camera, sizeof(block.camera));
  block.tag = tag;

  // The world z axis seen in view space, used as the up direction for heights, the ground plane
  // and the light from above.
  Vec3 u{camera[2], camera[6], camera[10]};
  const float ulen = std::sqrt(dot(u, u));
  // Written as a negated test so that a NaN length also stops the build, before the division
  // below. The block then holds its defaults, offsets, camera and tag.
  if (!(ulen >= 0.5f)) return 0;
  u = u * (1.0f / ulen);
  const Vec3 au = abs3(u);

  // With no filter the bit is 0 and nothing is left out. For boxes and sets a set bit hides the
  // record from that view, whereas in gxcore_add_shadow_lamps a set bit admits the lamp.
  const uint8_t view_bit = view_filter < 0 ? 0 : static_cast<uint8_t>(1u << view_filter);
  const auto left_out = [&](uint8_t mask) { return (mask & view_bit) != 0; };
  uint32_t unmarked = 0;
  bool any_box = false;
  for (uint32_t i = 0; i < rec.caster_count; ++i) {
    if (rec.casters[i].view_mask == 0) ++unmarked;
    if (!left_out(rec.casters[i].view_mask)) any_box = true;
  }
  // A caster stays a candidate for 30 builds after its last box, as only boxes refresh seen_count
  // on an existing entry.
  const auto recent = [&](const CachedCaster& e) {
    return e.valid != 0 && e.view == view && counter - e.seen_count < 31;
  };
  // Returning 0 loses no unmarked count: a box with mask 0 is never left out, so any_box would be
  // true.
  if (!any_box && std::none_of(std::begin(cc.entries), std::end(cc.entries), recent)) return 0;

  // Candidates: this frame's boxes, then remembered casters not near one.
  Candidate candidates[kMaxCandidates];
  uint32_t candidate_count = 0;
  // Does not check the array's capacity; both loops that call it do.
  const auto fresh_candidate = [&](Vec3 standing, bool from_box) {
    Candidate& c = candidates[candidate_count++];
    c = Candidate{{}, 0, standing, {kEmpty, kEmpty, kEmpty}, {-kEmpty, -kEmpty, -kEmpty}, from_box};
  };
  for (uint32_t i = 0; i < rec.caster_count && candidate_count < kMaxCandidates; ++i) {
    const CasterBox& box = rec.casters[i];
    if (left_out(box.view_mask)) continue;
    fresh_candidate((v3(box.lo) + v3(box.hi)) * 0.5f, true);
  }
  for (const auto& e : cc.entries) {
    if (candidate_count >= kMaxCandidates) break;
    if (!recent(e)) continue;
    const Vec3 p = to_view(camera, v3(e.position));
    bool near = false;
    // 6400 is 80 squared: a remembered caster within 80 units of a candidate is taken to be the
    // same one and adds nothing.
    for (uint32_t k = 0; k < candidate_count && !near; ++k) near = dist2(candidates[k].standing, p) < 6400.0f;
    if (!near) fresh_candidate(p, false);
  }

  // Light sets: the draws lit like the character that stands in them.
  for (uint32_t i = 0; i < rec.set_count; ++i) {
    const LightSet& set = rec.sets[i];
    if (left_out(set.view_mask)) continue;
    const Vec3 lo = v3(set.lo), hi = v3(set.hi), e = hi - lo;
    // Skips sets too large for a character and those too flat. dot(e, au) is the box's full extent
    // along up, so with up along y a 60 x 180 x 60 box measures 180.
    if (e.x + e.y + e.z > 1500.0f || dot(e, au) < 40.0f) continue;
    const Vec3 glo = lo - Vec3{40, 40, 40}, ghi = hi + Vec3{40, 40, 40};
    const Vec3 mid = (lo + hi) * 0.5f;
    int32_t best = -1;
    float best_d2 = 0.0f;
    // Picks the candidate inside the grown box that is nearest to the set's middle; on a tie the
    // earlier one stays.
    for (uint32_t k = 0; k < candidate_count; ++k) {
      if (!inside(candidates[k].standing, glo, ghi)) continue;
      const float d2 = dist2(candidates[k].standing, mid);
      if (best < 0 || d2 < best_d2) {
        best = static_cast<int32_t>(k);
        best_d2 = d2;
      }
    }
    if (best < 0) continue;
    Candidate& c = candidates[best];
    // A tile has room for four keys. A fifth set is dropped whole, so the box does not grow by
    // geometry whose key is missing.
    if (c.key_count >= 4) continue;
    c.keys[c.key_count++] = set.key;
    c.lo = {std::min(c.lo.x, lo.x), std::min(c.lo.y, lo.y), std::min(c.lo.z, lo.z)};
    c.hi = {std::max(c.hi.x, hi.x), std::max(c.hi.y, hi.y), std::max(c.hi.z, hi.z)};
  }

  Caster casters[kMaxCandidates];
  uint32_t caster_count = 0;
  for (uint32_t k = 0; k < candidate_count; ++k) {
    // Without a light set there is no box to take a centre or radius from, so the candidate ends
    // here.
    if (candidates[k].key_count == 0) continue;
    Caster& c = casters[caster_count++];
    c.c = candidates[k];
    c.center = (c.c.lo + c.c.hi) * 0.5f;
    const Vec3 diag = c.c.hi - c.c.lo;
    // For a 60 x 180 x 60 box the diagonal is about 199, which gives a radius of about 119.
    c.radius = std::clamp(0.6f * std::sqrt(dot(diag, diag)), 60.0f, 300.0f);
    c.world = to_world(camera, c.c.standing);
    c.entry = -1;
  }

  const uint32_t frame = vantor::gfx::current_frame();
  if (log && view_filter < 0) {
    for (uint32_t i = 0; i < rec.caster_count; ++i) {
      const CasterBox& b = rec.casters[i];
      log_topic_out("shadow-set", "frame %u flat %d lo %.0f %.0f %.0f hi %.0f %.0f %.0f", frame,
                    static_cast<int>(i), b.lo[0], b.lo[1], b.lo[2], b.hi[0], b.hi[1], b.hi[2]);
    }
    for (uint32_t i = 0; i < rec.set_count; ++i) {
      const LightSet& s = rec.sets[i];
      log_topic_out("shadow-set", "frame %u set %d print %08x lo %.0f %.0f %.0f hi %.0f %.0f %.0f", frame,
                    static_cast<int>(i), s.key, s.lo[0], s.lo[1], s.lo[2], s.hi[0], s.hi[1], s.hi[2]);
    }
  }

  Vec3 lamps[kMaxRoomLamps];
  // View space, like the caster boxes; indices match room.lamps, and the store keeps lamp_count
  // within the array.
  for (uint32_t i = 0; i < room.lamp_count; ++i) lamps[i] = to_view(camera, v3(room.lamps[i].position));

  // Match casters to remembered entries, nearest pairs first.
  for (;;) {
    int32_t best_c = -1, best_e = -1;
    // 150 units squared. Each pass claims the closest free pair, so a caster cannot take an entry
    // that lies nearer to another unmatched caster. The loop ends when no pair is within range.
    float best_d2 = 22500.0f;
    for (uint32_t i = 0; i < caster_count; ++i) {
      if (casters[i].entry >= 0) continue;
      for (int32_t e = 0; e < kCachedCasters; ++e) {
        const CachedCaster& en = cc.entries[e];
        // An entry claimed at this count is taken, which keeps two casters from sharing one set of
        // weights.
        if (en.valid == 0 || en.view != view || en.claimed_count == counter) continue;
        const float d2 = dist2(casters[i].world, v3(en.position));
        if (d2 < best_d2) {
          best_d2 = d2;
          best_c = static_cast<int32_t>(i);
          best_e = e;
        }
      }
    }
    if (best_c < 0) break;
    casters[best_c].entry = best_e;
    cc.entries[best_e].claimed_count = counter;
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < caster_count; ++i) {
    Caster& c = casters[i];
    if (c.entry < 0) {
      for (int32_t e = 0; e < kCachedCasters; ++e) {
        const CachedCaster& en = cc.entries[e];
        // Takes an invalid entry or one of this view unclaimed for more than 30 builds; valid
        // entries of the other view are never taken over.
        if (en.valid == 0 || (en.view == view && counter - en.claimed_count > 30)) {
          c.entry = e;
          break;
        }
      }
      if (c.entry < 0) continue;  // every entry in use: no shadow this time
      CachedCaster& en = cc.entries[c.entry];
      // Clears every old weight, so the new caster does not inherit another one's fades.
      en = CachedCaster{};
      en.view = view;
      en.valid = 1;
      en.fresh = 1;
      en.seen_count = counter;
    }
    CachedCaster& en = cc.entries[c.entry];
    // World space survives camera movement, so the next build can match against it.
    store(en.position, c.world);
    en.claimed_count = counter;
    if (c.c.from_box) en.seen_count = counter;
    // Compacts in place: kept never passes i, so no caster is overwritten before it is read.
    casters[kept++] = c;
  }
  caster_count = kept;

  std::vector<Tile> tiles;
  tiles.reserve(std::min<uint32_t>(kMaxTiles, caster_count * (room.lamp_count + 1)));
  bool moving[kMaxCandidates] = {};
  bool was_fresh[kMaxCandidates] = {};
  for (uint32_t i = 0; i < caster_count; ++i) {
    Caster& c = casters[i];
    CachedCaster& en = cc.entries[c.entry];
    uint8_t cell[3];
    gxcore_light_grid_lookup(room.grid, &c.world.x, cell);
    int32_t best = -1, second = -1;
    float best_w = -1.0f, second_w = -1.0f, best_d = 0.0f, second_d = 0.0f;
    for (uint8_t index : cell) {
      // Also skips the 255 that the grid lookup returns for no lamp, since lamp_count is at most
      // 96.
      if (index >= room.lamp_count) continue;
      const Vec3 l = lamps[index];
      // Ignores lamps within the caster's own box or less than 30 units above its standing point.
      if (inside(l, c.c.lo, c.c.hi) || dot(l - c.c.standing, u) < 30.0f) continue;
      const float d = std::sqrt(dist2(l, c.center));
      const float half = room.lamps[index].reach * 0.5f;
      // Full weight up to half the reach, then a smooth fall to 0 at the full reach. With reach
      // 400 and distance 300, t is 0.5 and the weight 0.5.
      const float w = half > 0.0f ? 1.0f - smoothstep01(clamp01((d - half) / half)) : 0.0f;
      if (w > best_w) {
        second = best;
        second_w = best_w;
        second_d = best_d;
        best = index;
        best_w = w;
        best_d = d;
      } else if (w > second_w) {
        second = index;
        second_w = w;
        second_d = d;
      }
    }
    const auto near_factor = [&](float d) {
      // Halves the weight of a lamp right at the caster and gives it all back at 1.2 radii. With
      // radius 100, a distance of 60 gives 0.75.
      return 0.5f + 0.5f * smoothstep01(clamp01(d / (1.2f * c.radius)));
    };
    // A new entry jumps to its targets; others close 5% of the gap per build, so a weight going
    // from 0 to 1 reaches about 0.40 after ten.
    const float rate = en.fresh != 0 ? 1.0f : 0.05f;
    bool lit = false;
    // Runs over all lamps, not just the chosen two, so that lamps no longer chosen fade towards 0.
    for (uint32_t l = 0; l < room.lamp_count; ++l) {
      float target = 0.0f;
      if (static_cast<int32_t>(l) == best) target = best_w * near_factor(best_d);
      if (static_cast<int32_t>(l) == second) target = 0.55f * second_w * near_factor(second_d);
      if (target > 0.05f) lit = true;
      en.lamp_weight[l] += (target - en.lamp_weight[l]) * rate;
    }
    // The light from above fades in when neither chosen lamp gives a target above 0.05, and fades
    // out again once one does.
    en.down_weight += ((lit ? 0.0f : 1.0f) - en.down_weight) * rate;
    // Remembered before the flag is cleared, because the tile fade further down has to jump for
    // new entries too.
    was_fresh[i] = en.fresh != 0;
    en.fresh = 0;

    if (was_fresh[i]) {
      store(en.moved_position, c.world);
      // 121 builds back makes the moving test below false, so a newly seen caster does not count
      // as moving.
      en.moved_count = counter - 121;
    } else if (dist2(c.world, v3(en.moved_position)) > 900.0f) {
      store(en.moved_position, c.world);
      en.moved_count = counter;
    }
    // A move of more than 30 units marks the caster as moving for that build and the next 120.
    moving[i] = counter - en.moved_count < 121;
    // Grows at once but shrinks by at most 1 per build, so going from 150 to 100 takes 50 builds.
    // A new entry starts at 0 and takes the caster's radius directly.
    en.radius = std::max(en.radius - 1.0f, c.radius);

    const Vec3 e = c.c.hi - c.c.lo;
    const float hmax = 1.7f * std::max(120.0f, dot(e, au));
    // Lifts a light along up until it is hmax above the standing point. For a height of 180, hmax
    // is 306, so a lamp at 100 rises by 206.
    const auto raise = [&](Vec3 p) {
      const float h = dot(p - c.c.standing, u);
      return h < hmax ? p + u * (hmax - h) : p;
    };
    for (uint32_t l = 0; l < room.lamp_count && tiles.size() < kMaxTiles; ++l) {
      // The second test keeps a tile that is still drawn in the list after its lamp has gone dark,
      // so it can fade out.
      if (en.lamp_weight[l] >= 0.02f || en.tile_weight[l] >= 0.02f) {
        tiles.push_back(Tile{static_cast<int32_t>(i), static_cast<int32_t>(l), en.lamp_weight[l],
                             raise(lamps[l]), 0.0f, en.tile_weight[l] >= 0.02f});
      }
    }
    if ((0.8f * en.down_weight >= 0.02f || en.down_tile_weight >= 0.02f) && tiles.size() < kMaxTiles) {
      tiles.push_back(Tile{static_cast<int32_t>(i), -1, 0.8f * en.down_weight, raise(c.center + u * 900.0f),
                           0.0f, en.down_tile_weight >= 0.02f});
    }
    if (log) {
      const float wb = best >= 0 ? en.lamp_weight[best] : 0.0f;
      const float ws = second >= 0 ? en.lamp_weight[second] : 0.0f;
      LogLine line("shadow");
      line.add(
          "frame %u caster %d of %d stands %.0f %.0f %.0f radius %.0f sets %d nearest lamps %d %d weights "
          "%.2f %.2f down %.2f lamps known %d",
          frame, static_cast<int>(i), static_cast<int>(caster_count), c.world.x, c.world.y, c.world.z,
          en.radius, static_cast<int>(c.c.key_count), best, second, wb, ws, en.down_weight,
          static_cast<int>(room.lamp_count));
      if (view_filter >= 0) line.add(" view %d set %d", view_filter, lamp_view);
      line.write(LogStream::Output);
    }
  }

  // Order: each caster's strongest tile first, near and moving casters ahead.
  float top[kMaxCandidates];
  std::fill(std::begin(top), std::end(top), -1.0f);
  for (const Tile& t : tiles) top[t.caster] = std::max(top[t.caster], t.weight);
  bool primary_taken[kMaxCandidates] = {};
  for (Tile& t : tiles) {
    const bool move = moving[t.caster];
    // Exact comparison works because top was copied from these same weights; the flag lets only
    // the first of equal tiles be primary.
    if (!primary_taken[t.caster] && top[t.caster] >= 0.02f && t.weight == top[t.caster]) {
      primary_taken[t.caster] = true;
      const float eye = std::sqrt(dot(casters[t.caster].center, casters[t.caster].center));
      // From weight 0.25 up a still primary tile scores between 2 and 3, above any still secondary
      // one. At 1500 units from the eye it gets 0.5 + 2 = 2.5; moving adds 1.
      t.key = std::min(4.0f * t.weight, 1.0f) * (1.0f / (1.0f + eye / 1500.0f) + 2.0f + (move ? 1.0f : 0.0f));
    } else {
      t.key = t.weight + (move ? 1.0f : 0.0f);
    }
    // A small lead for tiles already drawn, so near-equal scores do not swap places from build to
    // build.
    if (t.held) t.key += 0.25f;
  }
  std::stable_sort(tiles.begin(), tiles.end(), [](const Tile& a, const Tile& b) { return a.key > b.key; });

  // Fade and select: tiles drawn last time keep their places while they fade.
  int32_t held = 0;
  // Counted before the selection so that new tiles can only take places no held tile occupies:
  // with 10 held, at most 2 are admitted.
  for (const Tile& t : tiles) held += t.held ? 1 : 0;
  int32_t admitted = 0;
  for (size_t k = 0; k < tiles.size(); ++k) {
    const Tile& t = tiles[k];
    if (!t.held) {
      if (!(admitted + held < kMaxCasterTiles && k < 12 && t.weight >= 0.02f)) continue;
      ++admitted;
    }
    // A held tile that falls out of the first twelve or grows too weak heads for 0 instead of
    // vanishing.
    const float target = (k >= 12 || t.weight < 0.02f) ? 0.0f : t.weight;
    const Caster& c = casters[t.caster];
    CachedCaster& en = cc.entries[c.entry];
    // A reference into the cache: the fade continues from this value in the next build.
    float& drawn = t.lamp >= 0 ? en.tile_weight[t.lamp] : en.down_tile_weight;
    // Moves by at most 0.05 per build, so a full fade takes 20 builds.
    drawn = was_fresh[t.caster] ? target : move_toward(drawn, target, 0.05f);
    if (drawn < 0.02f && target < 0.02f) {
      // Zero ends the held state, which frees the place for the next build.
      drawn = 0.0f;
      continue;
    }
    if (block.tile_count >= kMaxCasterTiles) continue;
    CasterTile& out = block.tiles[block.tile_count++];
    out.used = 1;
    store(out.center, c.center);
    out.radius = en.radius;
    store(out.light, t.light);
    out.plane[0] = u.x;
    out.plane[1] = u.y;
    out.plane[2] = u.z;
    // The ground plane passes through the standing point, so dot(plane.xyz, p) + plane[3] is the
    // height of p above it.
    out.plane[3] = -dot(u, c.c.standing);
    out.weight = drawn;
    std::memcpy(out.light_set_keys, c.c.keys, sizeof(out.light_set_keys));
    out.light_set_count = c.c.key_count;
  }

  // Lit air: the lamps that matter most near the casters, faded in and out.
  const auto volumetric = scene_services().volumetric_strength;
  if (volumetric != nullptr && volumetric() > 0.0f) {
    if (caster_count > 0) {
      float score[kMaxRoomLamps];
      for (uint32_t l = 0; l < room.lamp_count; ++l) {
        float nearest = INFINITY;
        for (uint32_t i = 0; i < caster_count; ++i)
          nearest = std::min(nearest, dist2(lamps[l], casters[i].center));
        // The 100 keeps the score finite for a lamp at a caster's centre. Reach 500 at distance
        // 150 scores 2.
        score[l] = room.lamps[l].reach / (std::sqrt(nearest) + 100.0f);
      }
      for (uint32_t l = 0; l < room.lamp_count; ++l) {
        uint32_t rank = 0;
        for (uint32_t o = 0; o < room.lamp_count; ++o) {
          // Ties go to the lower index, so ranks are unique and exactly ten lamps win when there
          // are at least ten.
          if (score[o] > score[l] || (score[o] == score[l] && o < l)) ++rank;
        }
        const float target = rank < 10 ? 1.0f : 0.0f;
        StoredLamp& lamp = room.lamps[l];
        // Jumps to the target after a store, otherwise closes 4% of the gap per build; a lamp
        // fading from 1 drops out after about 113.
        lamp.air_weight += (target - lamp.air_weight) * (room.just_stored ? 1.0f : 0.04f);
      }
      // Cleared only in a build that has casters, so the jump waits until there are scores to base
      // it on.
      room.just_stored = false;
    }
    uint32_t order[kMaxRoomLamps];
    for (uint32_t l = 0; l < room.lamp_count; ++l) order[l] = l;
    std::stable_sort(order, order + room.lamp_count, [&](uint32_t a, uint32_t b) {
      return room.lamps[a].air_weight > room.lamps[b].air_weight;
    });
    for (uint32_t n = 0; n < room.lamp_count && block.light_count < kMaxBlockLights; ++n) {
      const StoredLamp& lamp = room.lamps[order[n]];
      // The order is by falling weight, so the first lamp this faint ends the list.
      if (!(lamp.air_weight > 0.01f)) break;
      float* out = block.lights[block.light_count++];
      store(out, lamps[order[n]]);
      for (int k = 0; k < 3; ++k) out[3 + k] = lamp.colour[k] * lamp.air_weight;
      out[6] = lamp.air_radius;
    }
  }

  // Comes last, so shadow lamps get the places lit air leaves: two of twelve once the ten winners
  // have settled.
  gxcore_add_shadow_lamps(block, camera, view_filter);
  return static_cast<uint64_t>(caster_count) | (static_cast<uint64_t>(unmarked) << 32);
}

}  // namespace vantor::gfx::gxcore
