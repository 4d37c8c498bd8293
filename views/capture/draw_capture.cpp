// The draw capture's frame slots, records, held captures, photo lists and
// uniform pool. Main thread unless stated.
#include "views/capture/draw_capture.h"

#include "platform/log_line.h"
#include "views/capture/in_between.h"
#include "views/capture/view_rewrite.h"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace vantor::gfx {

namespace {

// Records each captured frame's uniform bytes and draws in one of two alternating slots, then
// serves replays from them. Frame begin decides whether the new frame is captured. The uniform
// push and the draw submission then fill the current slot, and at the frame's end the replay
// functions pass it to the view rewrite, which returns a changed copy. Held captures and the photo
// lists outlive the two frame slots. Flags set from other threads are atomic and acted on by the
// main thread, while the pool has its own mutex because copies come back from the render worker.
DrawCapture capture;

// The draw's pipeline, vertex count and textures, hashed as bytes.
struct StateRecord {
  uint64_t pipeline_key;
  uint32_t vertex_count;
  uint32_t texture_bits;
  uint32_t first_texture[2];
  uint32_t units[8];
};
// The fields add up to 8 + 4 + 4 + 8 + 32 = 56 bytes, so there is no padding. Padding would put
// undefined bytes into the hash and give equal draws different keys.
static_assert(sizeof(StateRecord) == 56);
static_assert(offsetof(StateRecord, first_texture) == 16);
static_assert(offsetof(StateRecord, units) == 24);

// At most this many first vertices make a draw's geometry key and bounds.
constexpr uint32_t kKeyVertices = 6;

// The first texture the draw binds (its single map, else the lowest of its
// maps): its address and format; false without one.
bool first_texture(const DrawPlan& plan, uint32_t* address, uint32_t* format) {
  // On false the outputs are left as they were, so the caller must set them beforehand; the
  // recorder passes fields that are already zero.
  if (plan.single_texture.valid == 1) {
    *address = plan.single_texture.address;
    *format = plan.single_texture.format;
    return true;
  }
  if (plan.texture_map_mask == 0) return false;
  // The lowest set bit picks the unit: a mask of 0x0C gives unit 2. The & 7 keeps the index within
  // eight units if only higher bits are set.
  const DrawTexture& unit = plan.textures[std::countr_zero(plan.texture_map_mask) & 7];
  if (unit.valid != 1) return false;
  *address = unit.address;
  *format = unit.format;
  return true;
}

// The 3 by 4 matrix that places a vertex: the one it names when the draw
// indexes matrices, else the draw's own.
const float* position_matrix(const DrawPlan& plan, const gxruntime::plan::PlanVertex& v) {
  // A matrix takes three rows of four floats, so the highest row accepted, 61, reads through row
  // 63.
  if (plan.shader.vtx_posmtx != 0 && plan.shared_constants != nullptr && v.position_row < 62)
    return &plan.shared_constants->transformmatrices[v.position_row][0];
  return &plan.vertex_constants.posnormalmatrix[0][0];
}

// The draw's first vertices in device coordinates: min x, min y, max x, max y.
std::array<float, 4> flat_bounds(const DrawPlan& plan, uint32_t count) {
  // The box starts inside out so that the first vertex sets all four sides. With a count of 0 it
  // would stay that way, so the caller asks only for draws that have vertices.
  std::array<float, 4> b{1e9f, 1e9f, -1e9f, -1e9f};
  const auto& p = plan.vertex_constants.projection;
  for (uint32_t i = 0; i < count; ++i) {
    const gxruntime::plan::PlanVertex& v = plan.vertices[i];
    const float* m = position_matrix(plan, v);
    float world[4] = {0, 0, 0, 1};
    for (int r = 0; r < 3; ++r)
      world[r] = m[r * 4] * v.position[0] + m[r * 4 + 1] * v.position[1] + m[r * 4 + 2] * v.position[2] +
                 m[r * 4 + 3];
    float clip[4];
    for (int r = 0; r < 4; ++r)
      clip[r] = p[r][0] * world[0] + p[r][1] * world[1] + p[r][2] * world[2] + p[r][3] * world[3];
    // A zero w is replaced by 1 to keep the division from putting infinities or NaN into the
    // bounds.
    const float w = clip[3] != 0.0f ? clip[3] : 1.0f;
    const float x = clip[0] / w, y = clip[1] / w;
    b[0] = std::min(b[0], x);
    b[1] = std::min(b[1], y);
    b[2] = std::max(b[2], x);
    b[3] = std::max(b[3], y);
  }
  return b;
}

// clear alone keeps the vectors' capacity; shrink_to_fit asks for the memory itself to be
// returned.
void give_back_memory(CaptureSlot& slot) {
  slot.payload.clear();
  slot.draws.clear();
  slot.payload.shrink_to_fit();
  slot.draws.shrink_to_fit();
}

void take_photo_drop() {
  // exchange reads and clears the request in one step, so a request made from another thread at
  // the same moment is either taken now or left for the next call.
  if (capture.drop_photo_request.exchange(0) == 0) return;
  give_back_memory(capture.photo);
}

// A null source means that payload holds the captured bytes themselves; otherwise payload is an
// in-between copy and source the capture it belongs to. The photo replay passes view -1, which
// leaves view1 at 0.
UniformCopy replay(const std::vector<uint8_t>& payload, const std::vector<CapturedDraw>& draws,
                   const std::vector<uint8_t>* source, int32_t view, uint32_t uniform_bytes,
                   const ReplayCamera& camera, const SplitCornerContext* context) {
  ViewRewrite rewrite;
  rewrite.payload = &payload;
  rewrite.draws = &draws;
  rewrite.uniform_bytes = uniform_bytes;
  rewrite.view_matrix = camera.view_matrix;
  rewrite.view = camera.view;
  rewrite.hide = camera.hide;
  rewrite.corner_turn = camera.corner_turn;
  rewrite.view1 = view == 1 ? 1 : 0;
  rewrite.view_index = view;
  rewrite.source = source;
  rewrite.context = context;
  return capture_replay_for_view(rewrite);
}

// split_on is read as it stands now, while active was settled at frame begin. Split screen
// switched on in the middle of an uncaptured frame therefore gives no replay until a later frame.
bool split_replay_possible() {
  return capture.split_on.load() != 0 && capture.active != 0 && !draw_capture_current_slot().draws.empty();
}

}  // namespace

// --- The pool (the render worker gives copies back) ---

UniformCopy UniformPool::take(size_t length) {
  // Takes the first entry that is not out, or adds one while fewer than 8 are kept. Marking the
  // entry under the lock makes it the caller's alone, so the resize below needs no lock.
  std::vector<uint8_t>* bytes = nullptr;
  {
    const std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
      if (!entry.out) {
        entry.out = true;
        bytes = entry.bytes;
        break;
      }
    }
    if (bytes == nullptr && entries_.size() < kKept) {
      bytes = new std::vector<uint8_t>();
      entries_.push_back({bytes, true});
    }
  }
  // With all 8 out, the copy is an ordinary one that is freed after use and never enters the pool.
  if (bytes == nullptr) return std::make_shared<std::vector<uint8_t>>(length, uint8_t(0));
  // Only bytes past the old size are zeroed. A reused buffer of 100 bytes taken at 150 keeps its
  // 100 old bytes and gains 50 zeros, so the user must overwrite whatever it relies on.
  bytes->resize(length, uint8_t(0));
  return UniformCopy(bytes, [this](std::vector<uint8_t>* given) { give_back(given); });
}

void UniformPool::give_back(std::vector<uint8_t>* bytes) {
  const std::lock_guard lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.bytes == bytes) {
      entry.out = false;
      return;
    }
  }
  // Let go of while it was out: nobody else has it now.
  delete bytes;
}

void UniformPool::release_all() {
  const std::lock_guard lock(mutex_);
  // Buffers that are out are only forgotten here, since someone may still be reading them.
  // give_back then finds no entry and deletes them, so each buffer is freed once.
  for (const Entry& entry : entries_)
    if (!entry.out) delete entry.bytes;
  entries_.clear();
}

size_t UniformPool::kept() {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

// --- The capture ---

DrawCapture& draw_capture() { return capture; }

UniformPool& draw_capture_pool() {
  // Never destroyed: a copy the worker still holds at exit gives itself
  // back to it.
  static UniformPool& pool = *new UniformPool;
  return pool;
}

void draw_capture_reset() {
  for (CaptureSlot& slot : capture.slots) slot = CaptureSlot{};
  capture.current = 0;
  capture.interp_wanted.store(0);
  capture.photo_wanted.store(0);
  capture.split_on.store(0);
  capture.gxcore_draws.store(1);
  capture.active = 0;
  capture.previous_captured = 0;
  capture.previous_override = nullptr;
  capture.held_valid = {};
  capture.drop_held_request.store(0);
  capture.drop_photo_request.store(0);
  capture.photo = CaptureSlot{};
  capture.stats = ReplayStats{0, 0, 0, 0, 0, 3};
  draw_capture_pool().release_all();
}

void draw_capture_set_gxcore(bool drawing) { capture.gxcore_draws.store(drawing ? 1 : 0); }

CaptureSlot& draw_capture_current_slot() { return capture.slots[capture.current]; }

const CaptureSlot& draw_capture_previous_slot() {
  // The exclusive or swaps 0 and 1, so the held captures in slots 2 to 4 are never reached this
  // way.
  return capture.previous_override != nullptr ? *capture.previous_override
                                              : capture.slots[capture.current ^ 1];
}

void draw_capture_begin_frame() {
  take_photo_drop();
  // This must be read before active is worked out anew, as it tells whether the frame just
  // finished was captured.
  capture.previous_captured = capture.active;
  // The slot just recorded becomes the previous one.
  if (capture.active != 0) capture.current ^= 1;
  // The flags are looked at once per frame, so capture never starts halfway through one. A flag
  // set during a frame counts from the next frame begin.
  const bool wanted =
      capture.interp_wanted.load() != 0 || capture.photo_wanted.load() != 0 || capture.split_on.load() != 0;
  capture.active = wanted && capture.gxcore_draws.load() != 0 ? 1 : 0;
  CaptureSlot& slot = draw_capture_current_slot();
  // Clearing without shrinking keeps the capacity, so steady capture does not allocate again each
  // frame.
  slot.payload.clear();
  slot.draws.clear();
  if (capture.active == 0) {
    // Nothing will pair with the frame before: both frame slots let go.
    capture.previous_captured = 0;
    give_back_memory(capture.slots[0]);
    give_back_memory(capture.slots[1]);
    draw_capture_pool().release_all();
  }
}

bool draw_capture_active() { return capture.active != 0; }

void draw_capture_copy_payload(uint32_t offset, const void* bytes, uint64_t length) {
  if (length == 0 || capture.active == 0 || bytes == nullptr) return;
  std::vector<uint8_t>& payload = draw_capture_current_slot().payload;
  // The sum is made in 64 bits so that a large offset cannot wrap. Gaps are filled with zeros: 64
  // bytes at offset 256 of an empty payload make it 320 bytes long, the first 256 of them zero.
  const uint64_t end = uint64_t(offset) + length;
  if (payload.size() < end) payload.resize(size_t(end), uint8_t(0));
  std::memcpy(payload.data() + offset, bytes, size_t(length));
}

void draw_capture_record_draw(const DrawPlan& plan, uint32_t vertex_offset, uint32_t transform_offset) {
  if (capture.active == 0) return;
  std::vector<CapturedDraw>& draws = draw_capture_current_slot().draws;
  const bool flat_wanted = capture.split_on.load() != 0 || capture.photo_wanted.load() != 0;
  const ShaderConfig& sh = plan.shader;
  const bool adds_light = flat_wanted && sh.blend_enable != 0 && sh.blend_subtract == 0 &&
                          sh.logic_blend == 0 && sh.blend_dst == 1;  // one: added onto what is there
  // In-between frames need one record per pair of blocks: the same blocks
  // drawn again change nothing there.
  if (!flat_wanted && !draws.empty() && draws.back().vertex_offset == vertex_offset &&
      draws.back().transform_offset == transform_offset)
    return;

  // Zeroing the record makes unused texture units hash alike every time; leftover stack bytes
  // would break the match between frames.
  StateRecord state{};
  // Without a config key the shader settings are hashed instead, and the | 1 keeps that key from
  // being 0.
  state.pipeline_key =
      plan.config_key != 0 ? plan.config_key : (XXH3_64bits(&plan.shader, sizeof(ShaderConfig)) | 1);
  state.vertex_count = plan.vertex_count;
  state.texture_bits = plan.texture_map_mask;
  first_texture(plan, &state.first_texture[0], &state.first_texture[1]);
  for (uint32_t i = 0; i < 8; ++i)
    if ((plan.texture_map_mask >> i) & 1) state.units[i] = plan.textures[i].address;

  // The smallest of the three limits keeps the loops inside both the positions buffer and the
  // plan's vertices.
  const uint32_t count =
      std::min<uint32_t>({kKeyVertices, plan.vertex_count, uint32_t(plan.vertices.size())});
  uint8_t positions[kKeyVertices * 16];
  // The first 16 bytes of each vertex go into the key, so it depends on the field order of
  // PlanVertex.
  for (uint32_t i = 0; i < count; ++i) std::memcpy(positions + i * 16, &plan.vertices[i], 16);

  CapturedDraw draw;
  draw.state_key = XXH3_64bits(&state, sizeof state);
  // Seeding with the state key separates draws that share positions but differ in pipeline or
  // textures.
  draw.geometry_key = XXH3_64bits_withSeed(positions, size_t(count) * 16, draw.state_key);
  draw.vertex_offset = vertex_offset;
  draw.transform_offset = transform_offset;
  draw.adds_light = adds_light ? 1 : 0;
  // An orthographic projection has 1 in this element and a perspective one has 0. Draws that fail
  // the test keep the zero defaults in the fields below.
  if (flat_wanted && count > 0 && plan.vertex_constants.projection[3][3] == 1.0f) {
    draw.bounds = flat_bounds(plan, count);
    // Device coordinates run from -1 to 1, so a full side is 2 and 1.8 is nine tenths of it. A
    // draw from -0.95 to 0.95 both ways measures 1.9 and counts as whole screen.
    draw.whole_screen = draw.bounds[2] - draw.bounds[0] >= 1.8f && draw.bounds[3] - draw.bounds[1] >= 1.8f;
    draw.blend = sh.blend_enable;
    draw.blend_src = sh.blend_src;
    draw.blend_dst = sh.blend_dst;
    draw.texture = state.first_texture[0];
    draw.vertex_count = plan.vertex_count;
  }
  draws.push_back(draw);
}

void set_interp_capture(int32_t on) { capture.interp_wanted.store(on != 0 ? 1 : 0); }

void draw_capture_set_photo(bool on) {
  capture.photo_wanted.store(on ? 1 : 0);
  // The lists are not freed here because this may run on any thread while the main thread reads
  // them.
  if (!on) capture.drop_photo_request.store(1);
}

void draw_capture_set_split(bool on) { capture.split_on.store(on ? 1 : 0); }

bool draw_capture_split_on() { return capture.split_on.load() != 0; }

void draw_capture_request_drop_held() { capture.drop_held_request.store(1); }

uint32_t draw_capture_pair_held(uint32_t index, const float* factors, uint32_t count, uint32_t uniform_bytes,
                                std::vector<UniformCopy>* copies) {
  if (copies != nullptr) copies->clear();
  // Dropping clears only the valid marks; the slots keep their memory until they are swapped out
  // or reset.
  if (capture.drop_held_request.exchange(0) != 0) capture.held_valid = {};
  // The index is tested before it is used to read held_valid.
  if (capture.active == 0 || index > 2 || capture.held_valid[index] == 0) return kInBetweenNotPossible;
  const uint8_t saved = capture.previous_captured;
  // The held capture stands in for the frame before, even if that frame was not captured. Both
  // values are put back afterwards so that ordinary in-between frames pair with the real previous
  // slot again.
  capture.previous_captured = 1;
  capture.previous_override = &capture.slots[2 + index];
  const uint32_t result = capture_in_between(factors, count, uniform_bytes, copies);
  capture.previous_override = nullptr;
  capture.previous_captured = saved;
  return result;
}

void draw_capture_store_held(uint32_t index) {
  // Replays of this frame have to come before this call, because they read the current slot, which
  // is exchanged below.
  if (capture.active == 0 || index > 2) return;
  // The held capture's memory goes to the current slot, which the next
  // frame begin empties for reuse.
  std::swap(capture.slots[2 + index], draw_capture_current_slot());
  capture.held_valid[index] = 1;
}

UniformCopy draw_capture_buffer(size_t length) { return draw_capture_pool().take(length); }

UniformCopy draw_capture_replay_current(int32_t view, uint32_t uniform_bytes, const ReplayCamera& camera,
                                        const SplitCornerContext* context) {
  if (!split_replay_possible()) return nullptr;
  const CaptureSlot& slot = draw_capture_current_slot();
  return replay(slot.payload, slot.draws, nullptr, view, uniform_bytes, camera, context);
}

UniformCopy draw_capture_replay_between(int32_t view, const UniformCopy& between, uint32_t uniform_bytes,
                                        const ReplayCamera& camera, const SplitCornerContext* context) {
  if (!split_replay_possible()) return nullptr;
  const CaptureSlot& slot = draw_capture_current_slot();
  if (!between) return replay(slot.payload, slot.draws, nullptr, view, uniform_bytes, camera, context);
  // The draw records come from the current slot in either case, as their offsets apply to the
  // in-between copy too.
  return replay(*between, slot.draws, &slot.payload, view, uniform_bytes, camera, context);
}

bool draw_capture_keep_photo() {
  // A pending drop is carried out before the copy, so an old request cannot delete the lists about
  // to be kept.
  take_photo_drop();
  if (capture.photo_wanted.load() == 0 || capture.active == 0) return false;
  const CaptureSlot& slot = draw_capture_current_slot();
  // Copied and not moved, since the current slot is still needed as the next frame's previous one.
  capture.photo.payload = slot.payload;
  capture.photo.draws = slot.draws;
  static const bool photo_log = std::getenv("KV_PHOTO_LOG") != nullptr;
  if (photo_log) {
    int printed = 0;
    for (const CapturedDraw& d : capture.photo.draws) {
      // A draw whose vertex block runs past the payload is skipped, which keeps the read below in
      // range.
      if (uint64_t(d.vertex_offset) + kVertexBlockSize > capture.photo.payload.size()) continue;
      float p33 = 0.0f;
      std::memcpy(&p33, capture.photo.payload.data() + d.vertex_offset + 156, 4);
      // The same test for flat draws as at recording, made here on the captured bytes.
      if (p33 != 1.0f) continue;
      log_topic("photo",
                "2D draw %d: vs %u blend %u src %u dst %u tex %08x verts %u at %.2f,%.2f..%.2f,%.2f%s%s",
                printed++, d.vertex_offset, d.blend, d.blend_src, d.blend_dst, d.texture, d.vertex_count,
                double(d.bounds[0]), double(d.bounds[1]), double(d.bounds[2]), double(d.bounds[3]),
                d.whole_screen != 0 ? " (whole screen)" : "", d.adds_light != 0 ? " (adds light)" : "");
    }
  }
  return !capture.photo.draws.empty();
}

const CaptureSlot& draw_capture_photo_lists() {
  take_photo_drop();
  return capture.photo;
}

UniformCopy draw_capture_replay_photo(uint32_t uniform_bytes, const ReplayCamera& camera) {
  take_photo_drop();
  if (capture.photo.draws.empty()) return nullptr;
  return replay(capture.photo.payload, capture.photo.draws, nullptr, -1, uniform_bytes, camera, nullptr);
}

ReplayStats replay_stats() { return capture.stats; }

bool captured_draw_matches_pattern(int32_t view, const float* matrix) {
  if (matrix == nullptr) return false;
  // The matrix is 12 floats, or 48 bytes. Bytes 12, 28 and 44 each begin the fourth float of a
  // row. For view 1, byte 28 may be 0xA1 or 0xA2.
  uint8_t b[48];
  std::memcpy(b, matrix, sizeof b);
  return b[12] == 0xD2 && b[44] == 0xE5 && (b[28] == 0xA2 || int32_t(b[28]) == 0xA0 + view);
}

}  // namespace vantor::gfx
