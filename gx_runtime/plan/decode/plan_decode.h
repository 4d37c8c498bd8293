// Pure decoders from BP/XF register values (and their "written" flags) to the
// small records a draw plan carries: scissor rectangles, texture-coordinate
// scales, line and point sizes, PE control, sampler modes, fog, alpha
// references and depth constants. Called by the plan threads and the main
// thread at once; none keeps state. The renderer includes them from here,
// since the planner is the lower of their users.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gx_runtime/plan/layout/draw_texture.h"

namespace gxruntime::plan {

// One scissor rectangle in EFB pixels (exclusive ends) and the wrap origin
// that produced it.
struct ScissorRect {
  int32_t x0, y0, x1, y1;
  int32_t origin_x, origin_y;
};
static_assert(sizeof(ScissorRect) == 24);
static_assert(offsetof(ScissorRect, origin_x) == 16);

struct ScissorSpan {
  int32_t origin, start, end;
};
static_assert(sizeof(ScissorSpan) == 12);

struct TexcoordScale {
  uint8_t written;
  uint16_t s_size, t_size;
  uint8_t s_bias, t_bias;
  uint8_t s_cylindrical, t_cylindrical;
  uint8_t line_offset, point_offset;

  bool operator==(const TexcoordScale&) const = default;  // by member: the record has padding
};
static_assert(sizeof(TexcoordScale) == 12);
static_assert(offsetof(TexcoordScale, s_size) == 2);
static_assert(offsetof(TexcoordScale, s_bias) == 6);
static_assert(offsetof(TexcoordScale, point_offset) == 11);

struct LinePointSize {
  float half_line_width, half_point_size;  // pixels
  float line_tex_offset, point_tex_offset;
  uint8_t line_offset_mask, point_offset_mask;
  uint8_t line_aspect;
};
static_assert(sizeof(LinePointSize) == 20);
static_assert(offsetof(LinePointSize, line_offset_mask) == 16);

struct PeControl {
  uint8_t written, pixel_format, depth_format, compare_before_tex;
};
static_assert(sizeof(PeControl) == 4);

// The sampler record the renderer reads; its first byte is set when either
// mode register was written.
using SamplerMode = vantor::gfx::gxcore::SamplerState;

// Blend state that a logic op maps to (factors in GX numbering).
struct LogicOpBlend {
  uint8_t blend_enable, blend_subtract, blend_src, blend_dst;
};

struct FogRange {
  float centre, width;  // (0, 1) when off
  float factors[10];
  uint8_t on;
};

// Rectangles of the scissor box after the offset, wrapped inside the
// 640x528 EFB; returns how many were written (at most `capacity`).
int gxcore_scissor_rects(uint32_t top_left, uint32_t bottom_right, uint32_t offset, ScissorRect* out,
                         int capacity);
// The pieces of [start, end] (inclusive) along one axis for the nine wrap
// origins around `offset`; returns the count (at most nine).
int gxcore_scissor_spans(int32_t start, int32_t end, int32_t offset, int32_t limit, ScissorSpan out[9]);

TexcoordScale gxcore_texcoord_scale(uint32_t s_reg, bool s_written, uint32_t t_reg, bool t_written);
// `bp` and `bp_written` are the 256-entry BP register file and its flags.
LinePointSize gxcore_line_point_size(uint32_t reg, bool written, const uint32_t* bp,
                                     const uint8_t* bp_written, int coord_count);
PeControl gxcore_pe_control(uint32_t reg, bool written);
SamplerMode gxcore_sampler_mode(uint32_t mode0, bool mode0_written, uint32_t mode1, bool mode1_written);

bool gxcore_logic_op_exact(uint32_t op);
bool gxcore_logic_op_in_shader(uint32_t op);
LogicOpBlend gxcore_logic_op_blend(uint32_t op);

// 0 depth off, 1 early, 2 late, 3 early with a discarding alpha test.
int gxcore_depth_test_mode(bool depth_on, bool compare_before_tex, bool alpha_can_discard, bool zfreeze);
bool gxcore_shader_writes_depth(bool depth_on, int depth_mode, bool zfreeze, bool ztex_op);
void gxcore_ztex_weights(int format, int32_t out[4]);
void gxcore_depth_params(float far_z, float z_range, int32_t out[2]);

// Fog A and C from BP 0xEE and 0xF1.
void gxcore_fog_a_c(uint32_t fog_a, uint32_t fog_c, float out[2]);
FogRange gxcore_fog_range(bool enabled, uint32_t centre, const uint32_t adjust[5], float scale_x);
// Writes x, y (and w) of the alpha reference only where their registers were
// written; z is left alone.
void gxcore_alpha_refs(uint32_t compare, bool compare_written, uint32_t dst_alpha, bool dst_alpha_written,
                       int32_t out[4]);

}  // namespace gxruntime::plan
