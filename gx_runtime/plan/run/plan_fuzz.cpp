// The planner's fuzzing entry; see plan_fuzz.h.
#include "gx_runtime/plan/run/plan_fuzz.h"

#include <cstdlib>
#include <cstring>

#include "gx_runtime/plan/steps/planner.h"

using gxruntime::gxcore::GxCoreState;

namespace {

// A cursor over the fuzz input that never runs out: once the bytes are spent it yields zeros, so a
// short input still builds a whole register snapshot and draw record.
struct Bytes {
  const uint8_t* data;
  size_t size;
  // Reads big-endian, first byte highest. With only 12 34 (hex) left, take(3) gives 0x123400 and
  // leaves size at 0.
  uint32_t take(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      value = value << 8 | (size != 0 ? *data : 0u);
      if (size != 0) ++data, --size;
    }
    return value;
  }
};

void check(bool ok) {
  if (!ok) std::abort();
}

void check_plan(const DrawPlan& plan) {
  // A rejected plan draws nothing, so its other fields are not held to these rules.
  if (plan.ok != 1) return;
  check(plan.vertex_count == plan.vertices.size());
  for (uint16_t index : plan.indices) check(index < plan.vertices.size());
  check(plan.scissor_count <= 8);
  // m & (m - 1) clears the lowest set bit, so a non-zero mask needs at least two maps: 0b0110
  // leaves 0b0100 and passes, 0b0100 leaves 0 and aborts.
  check(plan.texture_map_mask == 0 || (plan.texture_map_mask & (plan.texture_map_mask - 1)) != 0);
}

}  // namespace

int gx_plan_fuzz_one(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  GxCoreState s;
  gxcore_state_clear(s);
  s.vcd_low = in.take(4);
  s.vcd_high = in.take(4);
  for (uint32_t& word : s.vat[0]) word = in.take(4);
  s.vcd_low_written = s.vcd_high_written = 1;
  s.vat_written[0] = 7;
  uint32_t registers = in.take(1) % 64;
  for (uint32_t i = 0; i < registers; ++i) {
    uint32_t reg = in.take(1);
    s.bp[reg] = in.take(3);
    s.bp_written[reg] = 1;
  }
  DrawRecord r{};
  static constexpr uint32_t kPrimitives[8] = {0x80, 0x88, 0x90, 0x98, 0xA0, 0xA8, 0xB0, 0xB8};
  r.primitive = kPrimitives[in.take(1) & 7];
  r.vertex_count = in.take(2) % 1024;
  r.vertex_size = in.take(1);
  r.state.flags = in.take(1) & 7;
  r.state.projection_type = in.take(1) & 1;
  r.state.position_matrix = in.take(1) % 12;
  r.state.complete_matrix_mask = in.take(2);
  for (uint32_t& word : r.state.viewport) word = in.take(4);
  for (uint32_t& word : r.state.projection) word = in.take(4);
  uint32_t xf_registers = in.take(1) % 32;
  for (uint32_t i = 0; i < xf_registers; ++i) {
    uint32_t k = in.take(1) % 64;
    r.xf->registers_1018[k] = in.take(4);
    // k reaches 63, so the shifted one must be 64 bits wide.
    r.xf->registers_1018_mask |= uint64_t{1} << k;
  }
  r.xf->registers_1009_mask = in.take(2) & 0x1FF;
  for (uint32_t& word : r.xf->registers_1009) word = in.take(4);
  static const uint8_t kTexels[64] = {};
  uint32_t textures = in.take(2);
  for (int t = 0; t < RECORD_TEXTURE_SLOTS; ++t) {
    if (!((textures >> t) & 1u)) continue;
    TextureSlot& slot = r.textures[t];
    slot.valid = slot.resolved = 1;
    slot.format = in.take(1) % 15;
    slot.width = in.take(2) % 2048;
    slot.height = in.take(2) % 2048;
    slot.host = kTexels;
    slot.available = sizeof kTexels;
  }
  // The payload is whatever the fields above left over, so every take must come before this; its
  // length need not match vertex_count times vertex_size.
  r.payload.assign(in.data, in.data + in.size);

  GapCounter gaps{};
  NbtState nbt{};
  ZFreezePlane plane{};
  DrawPlan sync;
  gxcore_plan_new(s, &sync, r, &gaps, &nbt, &plane, false);
  check_plan(sync);
  DrawPlan deferred;
  // The deferred path gets no carried normals or depth plane; the fix-up below supplies them from
  // zeroed state, the same start the synchronous plan had.
  gxcore_plan_draw(s, &deferred, r, &gaps, nullptr, nullptr, true);
  check_plan(deferred);
  plan_compute_keys(&deferred);
  NbtState main_nbt{};
  ZFreezePlane main_plane{};
  gxcore_plan_fixup(&deferred, &main_nbt, &main_plane, &gaps);
  check(sync.ok == deferred.ok && sync.failure == deferred.failure);
  check(sync.vertices.size() == deferred.vertices.size() && sync.indices == deferred.indices);
  // Comparing bytes is sound because ShaderConfig has no padding.
  check(std::memcmp(&sync.shader, &deferred.shader, sizeof sync.shader) == 0);
  return 0;
}
