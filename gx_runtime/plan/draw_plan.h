// The planner's result for one draw, kept in its ring slot beside the draw
// record and read by the renderer's draw submission, and the planner's gap
// counters. A plan is default-constructed once per slot and reused: the
// planner resets it to the defaults below before each draw and keeps the
// capacity of its vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gx_runtime/plan/plan_decode.h"
#include "gx_runtime/plan/plan_vertex.h"

// The shader-facing part of a plan: the fields the renderer's pipeline
// configuration is made from. Hashed as bytes into the third plan key, so it
// has no padding.
struct PlanShader {
  uint8_t alpha_comp0 = 7;  // ALWAYS until the alpha compare register is written
  uint8_t alpha_comp1 = 7;
  uint8_t alpha_logic = 0;
  uint8_t zfreeze = 0;
  uint8_t writes_depth = 0;
  uint8_t depth_placement = 0;  // 0 off, 1 early, 2 late, 3 early with discard
  uint8_t pixel_format = 0;
  uint8_t ztex_op = 0;
  uint8_t cull_mode = 0;
  uint8_t depth_enable = 0;
  uint8_t depth_func = 0;
  uint8_t depth_update = 0;
  uint8_t blend_enable = 0;
  uint8_t blend_subtract = 0;
  uint8_t blend_src = 0;
  uint8_t blend_dst = 0;
  uint8_t colour_update = 0;
  uint8_t alpha_update = 0;
  uint8_t logic_op_active = 0;
  uint8_t logic_op = 0;
  uint8_t shader_logic_op = 0;
  uint8_t rotate_triangles = 0;  // gen-mode bit 8
  uint8_t line_point = 0;        // lines, strips and points become quads
  uint8_t fog_type = 0;
  uint8_t fog_ortho = 0;
  uint8_t range_fog = 0;
  // What the vertices carry, from the vertex walk.
  uint8_t has_position_matrix = 0;
  uint8_t has_texture_matrix = 0;
  uint8_t has_colour0 = 0;
  uint8_t has_colour1 = 0;
  uint8_t texcoord_mask = 0;
  uint8_t texture_matrix_mask = 0;
  uint8_t has_normal = 0;
  uint8_t has_nbt = 0;
};
static_assert(sizeof(PlanShader) == 34);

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

struct DrawPlan {
  uint8_t status = 0;            // 1 planned; 0 rejected (nothing is drawn)
  const char* reason = nullptr;  // the rejection's reason text
  // In-order requests the main thread completes before submission.
  uint8_t zfreeze_request = 0;
  uint8_t plane_published = 0;
  float published_plane[3] = {};
  PlanShader shader{};
  // Vertex constants (first key).
  struct VertexConstants {
    float projection[16] = {};
    float correction[4] = {0.0f, 0.0f, 1.0f, 0.0f};  // pixel-centre pair, depth-range pair
    float viewport_size[2] = {};
    float nbt[3][4] = {};
  } vertex{};
  // Pixel constants (second key).
  struct PixelConstants {
    int32_t tev_colour[8][4] = {};  // the four TEV colours, then the four konst colours
    int32_t alpha_ref[4] = {};      // two comparison references, -, destination alpha
    int32_t fog_colour[3] = {};
    int32_t fog_b_magnitude = 0;
    int32_t fog_b_shift = 0;
    float fog_a_c[2] = {};
    float fog_range[2] = {0.0f, 1.0f};  // centre and width terms
    float fog_range_factors[10] = {};
    int32_t indirect_scale[8] = {};
    int32_t indirect_matrix[3][2][4] = {};  // rows of three entries, then the scale exponent
    float sizes[8][4] = {};                 // texture width and height, coordinate s and t sizes
    float zslope[4] = {};
    float efb_scale[2] = {1.0f, 1.0f};
    int32_t ztex_weights[4] = {};
    int32_t depth_params[2] = {};
    int32_t ztex_bias = 0;
    int32_t spare = 0;
  } pixel{};
  gxruntime::plan::TexcoordScale texcoord_scales[8] = {
      {0, 1, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0, 0},
      {0, 1, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0, 0},
      {0, 1, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0, 0}};
  uint32_t vertex_count = 0;
  uint8_t viewport_captured = 0;
  float viewport[6] = {};
  uint8_t scissor_valid = 0;
  uint8_t rect_count = 0;
  gxruntime::plan::ScissorRect rects[8] = {};
  gxruntime::plan::PeControl pe{};
  uint8_t zfreeze_applied = 0;
  float applied_plane[3] = {};
  std::vector<gxruntime::plan::PlanVertex> vertices;
  std::vector<uint16_t> indices;
  // 0 = not computed; a computed key has its lowest bit set.
  uint64_t keys[3] = {};
};
static_assert(sizeof(DrawPlan::VertexConstants) == 136);
static_assert(sizeof(DrawPlan::PixelConstants) == 532);
static_assert(offsetof(DrawPlan::PixelConstants, alpha_ref) == 128);
static_assert(offsetof(DrawPlan::PixelConstants, indirect_scale) == 220);
static_assert(offsetof(DrawPlan::PixelConstants, zslope) == 476);

// Counters of what the planner and the sinks ignored or failed on, one
// record per planning thread (each written by that thread only), summed for
// the gap report.
struct GapCounter {
  uint64_t planned = 0;
  uint64_t draws_skipped = 0;
  uint64_t cull = 0;
  uint64_t missing_vcd = 0;
  uint64_t vertex_decode_failures = 0;
  uint64_t unsupported_texgen = 0;
  uint64_t per_vertex_tex_mtx = 0;
  uint64_t unresolved_tex_matrix = 0;
  uint64_t normals_ignored = 0;
  uint64_t lighting_ignored = 0;
  uint64_t tlut_texture = 0;
  uint64_t alpha_compare_ignored = 0;
  uint64_t tev_stages_over = 0;
  uint64_t tev_multi_texmap = 0;
  uint64_t efb_copy_ignored = 0;
  uint64_t efb_copies = 0;
  uint64_t depth_copies = 0;
  uint64_t xfb_copies = 0;
  uint64_t fog_ignored = 0;
  uint64_t indirect_ignored = 0;
  uint64_t logic_op_ignored = 0;
  uint64_t logic_op_approximated = 0;
  uint64_t postmtx_ignored = 0;
  uint64_t sampler_defaulted = 0;
  uint64_t scissor_defaulted = 0;
  uint64_t scissor_multi_rect = 0;
  uint64_t pe_control_defaulted = 0;
  uint64_t zfreeze_plane_missing = 0;
  uint64_t tmem_overflow = 0;
  uint64_t tmem_preloaded = 0;
};
static_assert(sizeof(GapCounter) == 30 * 8);
