// The planner's result for one draw, kept in its ring slot beside the draw
// record and read by the renderer's draw submission, and the planner's gap
// counters. A plan is default-constructed once per slot and reused: the
// planner resets it to the defaults below before each draw and keeps the
// capacity of its vectors (and the vertices, which the next decode writes
// over).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gx_runtime/frontend/draw_xf.h"
#include "gx_runtime/plan/decode/plan_decode.h"
#include "gx_runtime/plan/decode/plan_tmem.h"
#include "gx_runtime/plan/decode/plan_vertex.h"
#include "gx_runtime/plan/layout/draw_texture.h"
#include "gx_runtime/plan/layout/shader_config.h"
#include "gx_runtime/plan/layout/uniform_blocks.h"

// The main thread's current normal, binormal and tangent.
struct NbtState {
  float normal[3];
  float binormal[3];
  float tangent[3];
};

// The depth plane of the last triangle of the last non-frozen draw, in EFB
// pixels; the z-freeze draws after it take their depth from it.
struct ZFreezePlane {
  float slope_x, slope_y, origin;
  uint8_t valid;
};

using vantor::gfx::gxcore::DrawTexture;
using vantor::gfx::gxcore::DrawTextureImage;
using vantor::gfx::gxcore::PixelShaderConstants;
using vantor::gfx::gxcore::SamplerState;
using vantor::gfx::gxcore::ShaderConfig;
using vantor::gfx::gxcore::VertexShaderConstants;
using vantor::gfx::gxcore::VertexSharedConstants;

// The blocks every plan starts from.
constexpr VertexShaderConstants vertex_constants_defaults() {
  VertexShaderConstants v{};
  v.pixelcentercorrection[2] = 1.0f;  // depth scale 1, offset 0
  return v;
}
constexpr PixelShaderConstants pixel_constants_defaults() {
  PixelShaderConstants p{};
  p.fogf[3] = 1.0f;  // range width term with range fog off
  p.efbscale[0] = 1.0f;
  p.efbscale[1] = 1.0f;
  return p;
}

inline constexpr SamplerState kSamplerDefaults = vantor::gfx::gxcore::sampler_state_defaults();
inline constexpr DrawTexture kDrawTextureDefaults = vantor::gfx::gxcore::draw_texture_defaults();

// What the planner derives besides the shader record and keeps for its own
// later steps (line and point expansion, flat shading, in-order fix-ups).
struct PlanWork {
  uint8_t rotate_triangles = 0;  // gen-mode bit 8
  uint8_t line_point = 0;        // lines, strips and points become quads
  uint8_t logic_op_active = 0;
  uint8_t texture_matrix_mask = 0;
  uint8_t has_nbt = 0;
  uint32_t used_maps = 0;  // texture maps the draw samples, when textured
  // The units whose textures, samplers and TMEM layouts the planning wrote.
  uint8_t texture_units = 0;
  uint8_t shader_planned = 0;    // the shader record is this draw's
  uint8_t vertices_decoded = 0;  // the vertices are this draw's
};

// The carried normal, binormal and tangent a deferred plan asks for.
struct NbtRequest {
  uint8_t pending = 0;
  uint8_t has_normal = 0;  // the walk has a normal
  uint8_t has_nbt = 0;     // ... and a binormal and tangent
  float normal[3] = {};    // of the last vertex
  float tangent[3] = {};
  float binormal[3] = {};
};

struct DrawPlan {
  uint8_t ok = 0;                 // 1 planned; anything else: rejected, nothing is drawn
  const char* failure = nullptr;  // the rejection's reason text
  // Content keys of the blocks below; 0 = no key, a computed key has its
  // lowest bit set.
  uint64_t vertex_constants_key = 0;
  uint64_t pixel_constants_key = 0;
  uint64_t config_key = 0;
  ShaderConfig shader = vantor::gfx::gxcore::shader_config_defaults();
  VertexShaderConstants vertex_constants = vertex_constants_defaults();
  // The draw's transform memory and lights, held by its XF record; null when
  // the draw has none.
  const VertexSharedConstants* shared_constants = nullptr;
  uint64_t shared_constants_key = 0;
  PixelShaderConstants pixel_constants = pixel_constants_defaults();
  uint32_t vertex_count = 0;
  uint8_t viewport_valid = 0;
  float viewport[6] = {};             // x scale, y scale, z range, x origin, y origin, far z
  DrawTextureImage single_texture{};  // with exactly one sampled map
  uint32_t texture_map_mask = 0;      // with two or more sampled maps, else 0
  SamplerState single_sampler = kSamplerDefaults;
  uint8_t scissor_valid = 0;
  uint8_t scissor_count = 0;
  gxruntime::plan::ScissorRect scissor_rects[8] = {};
  std::vector<gxruntime::plan::PlanVertex> vertices;
  std::vector<uint16_t> indices;
  // What the storage of `vertices` holds for the next decode into it; kept
  // with the vectors across the reset, cleared by any other writer.
  gxruntime::plan::VertexBlank vertex_blank{};

  // The planner's working state.
  PlanWork work{};
  gxruntime::plan::PeControl pe{};
  gxruntime::plan::TexcoordScale texcoord_scales[8] = {
      {0, 1, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0, 0},
      {0, 1, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0, 0},
      {0, 1, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0, 0}};
  // The transform block the planner made for a draw without a shared XF
  // record; shared_constants points into it.
  std::shared_ptr<const gxruntime::vantor_recomp::XfUniform> own_shared;
  // In-order requests the main thread completes before submission.
  NbtRequest nbt{};
  uint8_t zfreeze_request = 0;
  uint8_t plane_published = 0;
  float published_plane[3] = {};
  uint8_t zfreeze_applied = 0;
  float applied_plane[3] = {};

  // Each texture unit's blocks, last: a draw samples one or two maps, and
  // the reset restores only the units whose blocks the planning wrote
  // (PlanWork::texture_units).
  DrawTexture textures[8] = {kDrawTextureDefaults, kDrawTextureDefaults, kDrawTextureDefaults,
                             kDrawTextureDefaults, kDrawTextureDefaults, kDrawTextureDefaults,
                             kDrawTextureDefaults, kDrawTextureDefaults};
  SamplerState samplers[8] = {kSamplerDefaults, kSamplerDefaults, kSamplerDefaults, kSamplerDefaults,
                              kSamplerDefaults, kSamplerDefaults, kSamplerDefaults, kSamplerDefaults};
  gxruntime::plan::TmemLayout tmem[8] = {};
};
// The reset copies the members before the units' blocks in one piece.
static_assert(offsetof(DrawPlan, samplers) == offsetof(DrawPlan, textures) + sizeof(DrawPlan::textures));
static_assert(offsetof(DrawPlan, tmem) == offsetof(DrawPlan, samplers) + sizeof(DrawPlan::samplers));
static_assert(sizeof(DrawPlan) == offsetof(DrawPlan, tmem) + sizeof(DrawPlan::tmem));

// One gap count: written by one thread only (its record's), and read by
// others while that thread runs (the cutscene diagnostics at every present),
// so it is atomic; relaxed loads and stores suffice for a count that is
// only ever summed, and keep the writer free of locked instructions.
class GapCount {
 public:
  GapCount() = default;
  GapCount(uint64_t value) : value_(value) {}  // NOLINT: a count reads as a number
  GapCount(const GapCount& other) : value_(other.load()) {}
  GapCount& operator=(const GapCount& other) {
    value_.store(other.load(), std::memory_order_relaxed);
    return *this;
  }
  // The owning thread only.
  GapCount& operator+=(uint64_t n) {
    value_.store(value_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    return *this;
  }
  GapCount& operator++() { return *this += 1; }
  uint64_t operator++(int) {
    const uint64_t before = load();
    *this += 1;
    return before;
  }
  uint64_t load() const { return value_.load(std::memory_order_relaxed); }
  operator uint64_t() const { return load(); }  // NOLINT: as above

 private:
  std::atomic<uint64_t> value_{0};
};
static_assert(sizeof(GapCount) == 8);

// Counters of what the planner and the sinks ignored or failed on, one
// record per planning thread (each written by that thread only), summed for
// the gap report.
struct GapCounter {
  GapCount planned;
  GapCount draws_skipped;
  GapCount cull;
  GapCount missing_vcd;
  GapCount vertex_decode_failures;
  GapCount unsupported_texgen;
  GapCount per_vertex_tex_mtx;
  GapCount unresolved_tex_matrix;
  GapCount normals_ignored;
  GapCount lighting_ignored;
  GapCount tlut_texture;
  GapCount alpha_compare_ignored;
  GapCount tev_stages_over;
  GapCount tev_multi_texmap;
  GapCount efb_copy_ignored;
  GapCount efb_copies;
  GapCount depth_copies;
  GapCount xfb_copies;
  GapCount fog_ignored;
  GapCount indirect_ignored;
  GapCount logic_op_ignored;
  GapCount logic_op_approximated;
  GapCount postmtx_ignored;
  GapCount sampler_defaulted;
  GapCount scissor_defaulted;
  GapCount scissor_multi_rect;
  GapCount pe_control_defaulted;
  GapCount zfreeze_plane_missing;
  GapCount tmem_overflow;
  GapCount tmem_preloaded;
};
// The counters in their order, for the walks that sum or print them.
inline constexpr GapCount GapCounter::* kGapCounterFields[] = {
    &GapCounter::planned,
    &GapCounter::draws_skipped,
    &GapCounter::cull,
    &GapCounter::missing_vcd,
    &GapCounter::vertex_decode_failures,
    &GapCounter::unsupported_texgen,
    &GapCounter::per_vertex_tex_mtx,
    &GapCounter::unresolved_tex_matrix,
    &GapCounter::normals_ignored,
    &GapCounter::lighting_ignored,
    &GapCounter::tlut_texture,
    &GapCounter::alpha_compare_ignored,
    &GapCounter::tev_stages_over,
    &GapCounter::tev_multi_texmap,
    &GapCounter::efb_copy_ignored,
    &GapCounter::efb_copies,
    &GapCounter::depth_copies,
    &GapCounter::xfb_copies,
    &GapCounter::fog_ignored,
    &GapCounter::indirect_ignored,
    &GapCounter::logic_op_ignored,
    &GapCounter::logic_op_approximated,
    &GapCounter::postmtx_ignored,
    &GapCounter::sampler_defaulted,
    &GapCounter::scissor_defaulted,
    &GapCounter::scissor_multi_rect,
    &GapCounter::pe_control_defaulted,
    &GapCounter::zfreeze_plane_missing,
    &GapCounter::tmem_overflow,
    &GapCounter::tmem_preloaded,
};
static_assert(sizeof(GapCounter) == 30 * 8);
