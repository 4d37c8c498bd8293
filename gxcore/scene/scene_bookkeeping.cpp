// Per-draw scene marks, flats and shadow quads, light sets and cameras, and
// the scene end of the XFB copy.
#include "gxcore/scene/scene_bookkeeping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/frame/packet.h"
#include "gxcore/scene/aspect.h"
#include "gxcore/scene/room_lights.h"
#include "gxcore/scene/scene_diagnostics.h"
#include "gxcore/scene/scene_services.h"
#include "platform/fnv1a.h"
#include "platform/log_line.h"

namespace vantor::gfx::gxcore {
namespace {

// Main thread only.
struct Bookkeeping {
  ShadowRecords shadow;
  SceneState scene;
  // Compared with the mode taken at each shadow frame start, so that the log line appears only
  // when the mode changes.
  bool previous_per_view = false;
  // What interface point 3 completes for the draw seen last.
  bool pending_camera = false;
  // One flag per view slot, set together with the slot's matrix. gxcore_scene_take_uniforms spends
  // it, and a dropped draw or the next observed draw clears it.
  bool pending_slot[2] = {false, false};
  vantor::gfx::SceneRecord record;  // what the scene pass is handed
};

// The one instance that the entry points share, built at first use. gxcore_reset_scene_state
// assigns over it, so references handed out earlier stay valid and see the reset values.
Bookkeeping& book() {
  static Bookkeeping b;
  return b;
}

// A service left null counts as strength 0, which the callers treat as the effect being off.
float strength(float (*fn)()) { return fn != nullptr ? fn() : 0.0f; }

// Rows 0-2 of the draw's position matrix for vertex v (12 floats); false
// when its matrix index lies past the shared block.
bool vertex_matrix(const DrawPlan& plan, const gxruntime::plan::PlanVertex& v, float out[12]) {
  // A nonzero vtx_posmtx means that each vertex picks its own rows from the shared block.
  // Otherwise, or when the plan has no shared constants, one matrix serves all its vertices.
  if (plan.shader.vtx_posmtx != 0 && plan.shared_constants != nullptr) {
    // Three rows are copied from position_row on, so 61 is the last row accepted (61 + 3 = 64); 62
    // would read past the block.
    if (v.position_row + 3 > 64) return false;
    std::memcpy(out, plan.shared_constants->transformmatrices[v.position_row], 12 * sizeof(float));
    return true;
  }
  std::memcpy(out, plan.vertex_constants.posnormalmatrix, 12 * sizeof(float));
  return true;
}

// A flat is told by its state alone: it writes alpha but no colour, is unlit and untextured, and
// has at least 24 vertices, so a four-vertex quad never counts. The answer decides whether a
// caster box is recorded and whether the draw may be dropped.
bool is_flat(const DrawPlan& plan, const DrawFacts& facts) {
  const ShaderConfig& s = plan.shader;
  return facts.perspective && s.alpha_write != 0 && s.color_write == 0 && s.lighting_on == 0 &&
         plan.single_texture.valid == 0 && plan.vertex_count >= 24;
}

// Left squared, so the caller compares it with a squared limit and needs no root.
float centre_distance2(const float* alo, const float* ahi, const float* blo, const float* bhi) {
  float d2 = 0.0f;
  for (int a = 0; a < 3; ++a) {
    const float d = (alo[a] + ahi[a]) * 0.5f - (blo[a] + bhi[a]) * 0.5f;
    d2 += d * d;
  }
  return d2;
}

void grow(float* lo, float* hi, const float* blo, const float* bhi) {
  for (int a = 0; a < 3; ++a) {
    lo[a] = std::min(lo[a], blo[a]);
    hi[a] = std::max(hi[a], bhi[a]);
  }
}

// Runs at the first on-screen draw of a new frame while shadow effects are on. Only the counts and
// the taken flags are reset; old boxes, sets and matrices stay in memory, so read entries below
// the counts and matrices whose taken flag is set. The log throttles carry over between frames on
// purpose of their 60-frame spacing.
void start_shadow_frame(Bookkeeping& b, uint32_t frame) {
  ShadowRecords& r = b.shadow;
  r.frame = frame;
  r.stamped = true;
  r.caster_count = 0;
  r.set_count = 0;
  r.camera.taken = false;
  r.camera.vertex_offset = 0;
  for (auto& slot : r.slots) {
    slot.taken = false;
    slot.vertex_offset = 0;
  }
  // Fixed for the whole frame: boxes and sets are matched by view mask only in this mode, so a
  // change halfway would mix masked and unmasked entries.
  r.per_view = gxcore_lights_per_view() && gxcore_view1_lights_on();
  if (r.per_view != b.previous_per_view) {
    log_topic_out("shadow-view", "per view %s taken at frame start %u", r.per_view ? "on" : "off", frame);
  }
  b.previous_per_view = r.per_view;
}

// Joins the box to a recorded one nearby or appends it. The search runs from the newest entry back
// and stops at the first match, so the order of draws affects the grouping. Boxes that come close
// to each other only after growing are not joined.
void add_caster_box(ShadowRecords& r, const float* lo, const float* hi, uint8_t mask) {
  for (uint32_t i = r.caster_count; i-- > 0;) {
    CasterBox& box = r.casters[i];
    if (r.per_view && box.view_mask != mask) continue;
    // 80 units: the flats of one character's feet and body.
    if (centre_distance2(box.lo, box.hi, lo, hi) < 6400.0f) {
      grow(box.lo, box.hi, lo, hi);
      return;
    }
  }
  // When the list is full, a box near a recorded one has already been merged above; only a box
  // with no neighbour is left out.
  if (r.caster_count < kMaxCasterBoxes) {
    CasterBox& box = r.casters[r.caster_count++];
    std::memcpy(box.lo, lo, sizeof(box.lo));
    std::memcpy(box.hi, hi, sizeof(box.hi));
    box.view_mask = mask;
  } else if (r.per_view) {
    gxcore_shadow_list_full("casters", kMaxCasterBoxes, r.frame, r.casters_full_throttle);
  }
}

// Finds or creates the set for the draw's lights and widens its box. The key is returned even when
// the list is full and no set was stored, so a nonzero key does not prove that an entry exists.
uint32_t add_to_light_set(ShadowRecords& r, const DrawPlan& plan, uint8_t mask, bool have_box,
                          const float* lo, const float* hi) {
  const uint32_t key = gxcore_light_set_key(*plan.shared_constants);
  LightSet* set = nullptr;
  for (uint32_t i = 0; i < r.set_count; ++i) {
    // In per-view frames the same lights seen under masks 1 and 2 make two sets; in other frames
    // they share one.
    if (r.sets[i].key == key && (!r.per_view || r.sets[i].view_mask == mask)) {
      set = &r.sets[i];
      break;
    }
  }
  const uint32_t limit = r.per_view ? kMaxLightSets : kMaxLightSetsWhole;
  if (set == nullptr) {
    if (r.set_count < limit) {
      set = &r.sets[r.set_count++];
      set->key = key;
      set->view_mask = mask;
      std::memcpy(set->lights, plan.shared_constants->lights, sizeof(set->lights));
      for (int a = 0; a < 3; ++a) {
        // An inside-out box, so the first grow takes over the draw's box whole: min(1e9, 12) is 12
        // and max(-1e9, 40) is 40. Starting from zeros would stretch every set to the view origin.
        set->lo[a] = 1e9f;
        set->hi[a] = -1e9f;
      }
    } else if (r.per_view) {
      gxcore_shadow_list_full("sets", kMaxLightSets, r.frame, r.sets_full_throttle);
    }
  }
  // A draw without bounds still creates or finds its set, but must not touch the box, because lo
  // and hi hold nothing usable then.
  if (set != nullptr && have_box) grow(set->lo, set->hi, lo, hi);
  return key;
}

// The shadow part of a draw; true when the draw is dropped.
bool shadow_bookkeeping(Bookkeeping& b, const DrawPlan& plan, const DrawFacts& facts, uint32_t& key) {
  const SceneServices& services = scene_services();
  // Nothing is recorded in this case and key keeps the caller's 0, meaning no light set.
  if (!scene_shadow_effects_on() || facts.offscreen) return false;
  ShadowRecords& r = b.shadow;
  // The frame start is noticed here, by the first draw with a new frame number. The stamped flag
  // is needed because fresh records already hold frame 0 and a real frame 0 would look started.
  if (!r.stamped || r.frame != facts.frame) start_shadow_frame(b, facts.frame);
  const uint8_t mask = r.per_view ? gxcore_draw_view_mask(plan) : 0;
  const bool own_matrix = plan.shader.vtx_posmtx == 0;

  float m[12];
  // Only a draw with a single matrix can stand for the camera; one that indexes matrices per
  // vertex has no matrix common to all its vertices.
  if (facts.scene_draw && own_matrix) {
    std::memcpy(m, plan.vertex_constants.posnormalmatrix, sizeof(m));
    // The first suitable draw of the frame wins. Its uniform offset is not known yet, so the
    // pending flag asks gxcore_scene_take_uniforms to fill it in for this same draw.
    if (!r.camera.taken) {
      r.camera.taken = true;
      r.camera.view_mask = mask;
      std::memcpy(r.camera.matrix, m, sizeof(m));
      b.pending_camera = true;
    }
    if (r.per_view) {
      // A set bit k keeps a draw out of slot k. Mask 2 can fill slot 0, mask 1 can fill slot 1,
      // mask 0 can fill both at once, and mask 3 fills neither.
      if (!r.slots[0].taken && (mask & 1u) == 0) {
        r.slots[0].taken = true;
        std::memcpy(r.slots[0].matrix, m, sizeof(m));
        b.pending_slot[0] = true;
      }
      if (!r.slots[1].taken && (mask == 0 || mask == 1)) {
        r.slots[1].taken = true;
        std::memcpy(r.slots[1].matrix, m, sizeof(m));
        b.pending_slot[1] = true;
      }
    }
  }

  const float characters = strength(services.char_shadows_strength);
  float lo[3], hi[3];
  bool have_box = false;
  const bool flat = is_flat(plan, facts);
  if (flat) {
    have_box = gxcore_draw_view_bounds(plan, lo, hi);
    if (have_box) add_caster_box(r, lo, hi, mask);
    // The box must be recorded before the drop, since the shadow build needs it although the flat
    // itself is not drawn. At strength 0 the flat goes on as a normal draw.
    if (characters > 0.0f) return true;
  }
  const ShaderConfig& s = plan.shader;
  // The quad is also dropped while no caster has been seen, until nine shadow builds in a row had
  // none. With no_caster_builds at 9 and no box this frame it is drawn again; one new caster box
  // ahead of it is enough to drop it once more.
  if (characters > 0.0f && !flat && !facts.perspective && s.blend_enable != 0 && s.blend_src == 7 &&
      s.blend_dst == 6 && s.depth_test == 0 && plan.vertex_count == 4 &&
      (r.caster_count > 0 || b.scene.no_caster_builds < 9)) {
    return true;  // the game's own darkening quad under the flats
  }
  if (facts.scene_draw && s.color_write != 0 && s.lighting_on != 0 && plan.shared_constants != nullptr) {
    // Unlit draws with this 44 by 44 texture get no light set, so their key stays 0 and their
    // bounds widen no set's box.
    const bool small_unlit = plan.single_texture.valid != 0 && plan.single_texture.width == 44 &&
                             plan.single_texture.height == 44 && s.vtx_normal == 0 &&
                             s.channels[0].light_mask == 0;
    if (!small_unlit) {
      if (!flat) have_box = gxcore_draw_view_bounds(plan, lo, hi);
      key = add_to_light_set(r, plan, mask, have_box, lo, hi);
    }
  }
  return false;
}

// Keeps the scene flags and the projection up to date. Every scene draw overwrites the projection
// values, so the scene end uses those of the last one.
void scene_marks(Bookkeeping& b, const DrawPlan& plan, const DrawFacts& facts) {
  SceneState& sc = b.scene;
  if (facts.scene_draw) {
    ++sc.scene_draw_count;
    sc.scene_drawn = true;
    sc.ends_in_3d = true;
    const auto& m = plan.vertex_constants.projection;
    const float* c = plan.vertex_constants.pixelcentercorrection;
    const float s = gxcore_draw_aspect_scale(plan, facts);
    // The aspect scale applies to the horizontal pair only: m[0][0] = 1.2 with s = 0.75 is stored
    // as 0.9. The depth pair folds in the correction: m[2][2] = 0.5 with c[2] = 2 and c[3] = 1
    // gives 0.5 * 2 + 1 = 2.
    const float params[6] = {m[0][0] * s, m[0][2] * s,           m[1][1],
                             m[1][2],     m[2][2] * c[2] + c[3], m[2][3] * c[2]};
    std::memcpy(sc.params, params, sizeof(params));
    sc.depth_range[0] = 0.0f;
    sc.depth_range[1] = 1.0f;
    sc.valid = 1;
    sc.frame_block = lighting_block_defaults();
    // gxcore_build_scene_lighting resets the frame block but not these two, so blocks built for an
    // earlier copy are cleared here.
    sc.view_blocks[0] = lighting_block_defaults();
    sc.view_blocks[1] = lighting_block_defaults();
    sc.per_view = 0;
  } else if (sc.ends_in_3d && !facts.offscreen) {
    // The first 2D draw after the scene: the scene pass splits here.
    sc.ends_in_3d = false;
    // Runs once per switch from 3D to 2D, because ends_in_3d was just cleared; a later scene draw
    // sets it again and allows another mark. The service, when present, replaces the frame's own
    // function.
    if (scene_services().mark_scene_start != nullptr) {
      scene_services().mark_scene_start();
    } else {
      vantor::gfx::mark_scene_start();
    }
  }
}

// Copies the block's raw bytes, so later changes to the block do not reach the returned vector.
std::vector<uint8_t> block_bytes(const LightingBlock& block) {
  const auto* p = reinterpret_cast<const uint8_t*>(&block);
  return std::vector<uint8_t>(p, p + sizeof(block));
}

int32_t held_view() {
  const auto fn = scene_services().split_held_view;
  return fn != nullptr ? fn() : 0;
}

// Null services count as off, so with an empty table only the shadow effects can answer true.
bool any_scene_effect() {
  const SceneServices& s = scene_services();
  if (s.glow_active != nullptr && s.glow_active()) return true;
  if (strength(s.ssao_strength) > 0.0f) return true;
  if (s.post_active != nullptr && s.post_active()) return true;
  return scene_shadow_effects_on();
}

// Turns the frame's records into lighting blocks. The caller must have checked that the records
// belong to this frame. A per-view frame builds one block per view and copies one of them to the
// frame block; any other frame builds the frame block directly.
void build_shadows(Bookkeeping& b, uint32_t frame) {
  SceneState& sc = b.scene;
  const ShadowRecords& r = b.shadow;
  sc.frame_block.tag = r.camera.vertex_offset;
  std::memcpy(sc.frame_block.camera, r.camera.matrix, sizeof(sc.frame_block.camera));
  const int32_t interval = gxcore_shadow_log_interval();
  const int32_t casters = static_cast<int32_t>(r.caster_count);
  const int32_t sets = static_cast<int32_t>(r.set_count);
  bool log = false;
  // Interval 0 keeps the log silent. Otherwise a build is logged when its counts differ from the
  // build before it, logged or not, or when the frame divides evenly: interval 60 logs frame 120.
  if (interval != 0) {
    log = casters != sc.last_log_casters || sets != sc.last_log_sets ||
          frame % static_cast<uint32_t>(interval) == 0;
  }
  sc.last_log_casters = casters;
  sc.last_log_sets = sets;
  if (casters <= 0) {
    ++sc.no_caster_builds;
  } else {
    sc.no_caster_builds = 0;
  }
  // The same limit of nine lets the game's darkening quad through in shadow_bookkeeping, so both
  // changes depend on one counter. The call repeats at each further empty build until a caster
  // appears.
  if (sc.no_caster_builds >= 9) gxcore_invalidate_all_cached_casters();
  gxcore_count_shadow_build();
  if (r.per_view && gxcore_view1_lights_on()) {
    if (log) {
      for (uint32_t i = 0; i < r.caster_count; ++i) {
        const CasterBox& c = r.casters[i];
        log_topic_out("shadow-set", "frame %u flat %d lo %.0f %.0f %.0f hi %.0f %.0f %.0f out %u", frame,
                      static_cast<int>(i), c.lo[0], c.lo[1], c.lo[2], c.hi[0], c.hi[1], c.hi[2], c.view_mask);
      }
      for (uint32_t i = 0; i < r.set_count; ++i) {
        const LightSet& s = r.sets[i];
        log_topic_out("shadow-set", "frame %u set %d print %08x lo %.0f %.0f %.0f hi %.0f %.0f %.0f out %u",
                      frame, static_cast<int>(i), s.key, s.lo[0], s.lo[1], s.lo[2], s.hi[0], s.hi[1], s.hi[2],
                      s.view_mask);
      }
    }
    for (int32_t v = 0; v < 2; ++v) {
      const FrameCamera& slot = r.slots[v];
      // A view whose slot no draw filled borrows the frame camera's matrix, but with tag 0 instead
      // of that camera's offset.
      const float* camera = slot.taken ? slot.matrix : r.camera.matrix;
      const uint32_t tag = slot.taken ? slot.vertex_offset : 0;
      LightingBlock& block = sc.view_blocks[v];
      // The result packs two counts, taken apart for the log: 0x0000000200000005 prints as 5
      // casters and 2 unmarked.
      const uint64_t result = gxcore_build_lighting_block(block, v, v, camera, tag, log);
      if (log) {
        log_topic_out("shadow-view",
                      "frame %u view %d casters %d tiles %d vol %d set %d lamps %d camera %u (whole %u, "
                      "first draw marked 0x%x)%s unmarked %d",
                      frame, v, static_cast<int>(result & 0xFFFFFFFFu), block.tile_count, block.light_count,
                      v, static_cast<int>(gxcore_room_lights(v).lamp_count), block.tag,
                      r.camera.vertex_offset, r.camera.view_mask, slot.taken ? "" : " no draw kept in it",
                      static_cast<int>(result >> 32));
      }
    }
    sc.per_view = 1;
    // Any held view other than 1 selects view 0, which is also the answer without the service.
    sc.frame_block = sc.view_blocks[held_view() == 1 ? 1 : 0];
  } else {
    gxcore_build_lighting_block(sc.frame_block, 0, -1, r.camera.matrix, r.camera.vertex_offset, log);
  }
}

}  // namespace

uint8_t gxcore_draw_view_mask(const DrawPlan& plan) {
  const auto matches = scene_services().captured_draw_matches_pattern;
  // No vertices, or no pattern service, gives mask 0, the same value as a draw that matches
  // neither view.
  if (plan.vertices.empty() || matches == nullptr) return 0;
  float m[12];
  if (!vertex_matrix(plan, plan.vertices.front(), m)) return 0;
  uint8_t mask = 0;
  for (int32_t k = 0; k < 2; ++k) {
    if (matches(k, m)) mask |= static_cast<uint8_t>(1u << k);
  }
  return mask;
}

bool gxcore_draw_view_bounds(const DrawPlan& plan, float lo[3], float hi[3]) {
  for (int a = 0; a < 3; ++a) {
    // Inverted infinities let the first usable vertex set both ends. They stay in lo and hi when
    // the function returns false.
    lo[a] = INFINITY;
    hi[a] = -INFINITY;
  }
  bool any = false;
  for (const auto& v : plan.vertices) {
    float m[12];
    // A vertex with a matrix index out of range is left out, and the box covers the remaining
    // ones.
    if (!vertex_matrix(plan, v, m)) continue;
    for (int a = 0; a < 3; ++a) {
      const float* row = m + 4 * a;
      const float p = row[0] * v.position[0] + row[1] * v.position[1] + row[2] * v.position[2] + row[3];
      lo[a] = std::min(lo[a], p);
      hi[a] = std::max(hi[a], p);
    }
    any = true;
  }
  return any;
}

void gxcore_shadow_list_full(const char* name, int32_t limit, uint32_t frame, uint32_t& throttle) {
  // At most one line per 60 frames for each throttle: after a line at frame 100, frame 159 is
  // silent and frame 160 prints again.
  if (throttle != 0 && frame - throttle < 60) return;
  throttle = frame;
  log_topic_out("shadow", "%s full (%d) frame %u", name, limit, frame);
}

uint32_t gxcore_light_set_key(const VertexSharedConstants& shared) {
  const auto* p = reinterpret_cast<const uint8_t*>(shared.lights);
  // Setting the low bit keeps a key from ever being 0, at the price that hashes 0x10 and 0x11 both
  // become 0x11. All bytes of the lights are hashed, so the smallest change of one light makes a
  // new set.
  return fnv1a32(p, sizeof(shared.lights)) | 1u;  // 0 means "no light set"
}

SceneDrawResult gxcore_scene_observe_draw(const DrawPlan& plan, const DrawFacts& facts) {
  Bookkeeping& b = book();
  // A previous draw may have ended without reaching gxcore_scene_take_uniforms; its flags would
  // hand this draw's offset to the wrong camera.
  b.pending_camera = false;
  b.pending_slot[0] = b.pending_slot[1] = false;
  SceneDrawResult result;
  // Logged before the drop decision so that dropped flats are counted too. The glow runs, scene
  // marks and aspect vote below see only draws that go on.
  gxcore_log_frame_draws(plan, facts, is_flat(plan, facts));
  if (shadow_bookkeeping(b, plan, facts, result.shadow_set_key)) {
    result.drop = true;
    result.shadow_set_key = 0;
    b.pending_camera = false;
    b.pending_slot[0] = b.pending_slot[1] = false;
    return result;
  }
  gxcore_log_glow_runs(facts);
  scene_marks(b, plan, facts);
  gxcore_count_aspect_vote(plan, facts);
  return result;
}

void gxcore_scene_take_uniforms(const DrawFacts& facts, uint32_t vertex_offset, uint32_t shared_offset) {
  Bookkeeping& b = book();
  if (b.pending_camera) b.shadow.camera.vertex_offset = vertex_offset;
  for (int v = 0; v < 2; ++v) {
    if (b.pending_slot[v]) b.shadow.slots[v].vertex_offset = vertex_offset;
  }
  b.pending_camera = false;
  b.pending_slot[0] = b.pending_slot[1] = false;
  // The last on-screen scene draw of the frame wins; gxcore_build_scene_lighting puts these
  // offsets into the frame block.
  if (facts.scene_draw && !facts.offscreen) {
    b.scene.vertex_offset = vertex_offset;
    b.scene.shared_offset = shared_offset;
  }
}

bool gxcore_scene_effect_on() { return any_scene_effect(); }

// Returns a pointer to the shared record, which the next call overwrites. It does not clear the
// scene flags; that is a separate step after the copy.
vantor::gfx::SceneRecord* gxcore_build_scene_lighting(uint32_t frame) {
  Bookkeeping& b = book();
  SceneState& sc = b.scene;
  sc.frame_block = lighting_block_defaults();
  sc.per_view = 0;
  sc.frame_block.uniform_offset_a = sc.vertex_offset;
  sc.frame_block.uniform_offset_b = sc.shared_offset;
  // Records stamped with another frame are ignored, so no old shadows are built; the frame block
  // then holds the defaults and the two offsets.
  if (scene_shadow_effects_on() && b.shadow.stamped && b.shadow.frame == frame) build_shadows(b, frame);

  vantor::gfx::SceneRecord& record = b.record;
  std::copy(std::begin(sc.params), std::end(sc.params), record.params.begin());
  record.lighting.valid = sc.valid;
  record.lighting.frame_block = block_bytes(sc.frame_block);
  record.lighting.view_blocks[0] = block_bytes(sc.view_blocks[0]);
  record.lighting.view_blocks[1] = block_bytes(sc.view_blocks[1]);
  record.lighting.per_view = sc.per_view;
  return &record;
}

// Clears only the flags and the count. The projection, its valid mark and the uniform offsets stay
// until the next scene draw replaces them.
void gxcore_clear_scene_flags() {
  SceneState& sc = book().scene;
  sc.scene_drawn = false;
  sc.ends_in_3d = false;
  sc.scene_draw_count = 0;
}

bool gxcore_scene_end(uint32_t frame) {
  SceneState& sc = book().scene;
  // Must be read before the flags are cleared below. It is returned even when the scene was too
  // short or no effect was on.
  const bool ends_in_3d = sc.scene_drawn && sc.ends_in_3d;
  // A frame with 15 scene draws or fewer gets no scene pass.
  if (sc.scene_drawn && sc.scene_draw_count >= 16 && any_scene_effect()) {
    const vantor::gfx::SceneRecord& record = *gxcore_build_scene_lighting(frame);
    const SceneServices& services = scene_services();
    const auto mark = [&] {
      if (services.mark_scene_pass != nullptr) {
        services.mark_scene_pass(record, true);
      } else {
        vantor::gfx::mark_scene_pass(record, true);
      }
    };
    // If the frame ended in 3D, the pass belongs here at the end. If 2D draws followed, it has to
    // go in where scene_marks marked the switch, and is marked here only when that split fails.
    if (ends_in_3d) {
      mark();
    } else {
      const bool split = services.split_scene_pass != nullptr ? services.split_scene_pass(record)
                                                              : vantor::gfx::split_scene_pass(record);
      if (!split) mark();
    }
  }
  gxcore_clear_scene_flags();
  return ends_in_3d;
}

const ShadowRecords& gxcore_shadow_records() { return book().shadow; }
SceneState& gxcore_scene_state() { return book().scene; }
void gxcore_reset_scene_state() { book() = Bookkeeping{}; }

}  // namespace vantor::gfx::gxcore
