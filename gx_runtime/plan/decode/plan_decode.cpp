// Register decoders of the draw plan; see plan_decode.h.
#include "gx_runtime/plan/decode/plan_decode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace gxruntime::plan {
namespace {

// Cuts bit fields out of raw register words and turns them into the ranges, scales and flags a
// draw plan carries. Where a register comes with a written flag, an unwritten one gives a fixed
// default or leaves the output alone, so value and flag must be passed as a pair. The scissor box
// is split per axis by gxcore_scissor_spans and the pieces are crossed into rectangles by
// gxcore_scissor_rects. The code from gxcore_depth_test_mode is meant as the depth_mode argument
// of gxcore_shader_writes_depth.
constexpr int32_t kEfbWidth = 640;
constexpr int32_t kEfbHeight = 528;

// `count` must stay below 32, or the mask's shift is undefined. For example, bits(0x606, 8, 8) is
// 6.
uint32_t bits(uint32_t value, int first, int count) { return (value >> first) & ((1u << count) - 1u); }

// A float's truncation that saturates instead of overflowing the integer.
int32_t truncate_saturating(float value) {
  // NaN fails both range checks below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // The constant rounds to 2^31 as a float, so >= stops the first value that no longer fits.
  if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace

int gxcore_scissor_spans(int32_t start, int32_t end, int32_t offset, int32_t limit, ScissorSpan out[9]) {
  int count = 0;
  // The scissor coordinates wrap every 1024 pixels; every origin whose copy
  // of the box reaches the EFB contributes a piece.
  for (int k = -4; k <= 4; ++k) {
    int32_t origin = offset + k * 1024;
    // Start 342, end 981 and offset 342 give 0 to 640 for k = 0. A box from 1000 to 1100 with
    // offset 0 misses the EFB for k = 0, but k = 1 moves it to 0 to 77.
    int32_t s = std::clamp(start - origin, 0, limit);
    // `end` is inclusive, so the 1 added makes the stored end exclusive.
    int32_t e = std::clamp(end - origin + 1, 0, limit);
    // A copy wholly outside the limit clamps to an empty span and is dropped here. Each k adds at
    // most one piece, so nine entries are enough.
    if (e > s) out[count++] = {origin, s, e};
  }
  return count;
}

int gxcore_scissor_rects(uint32_t top_left, uint32_t bottom_right, uint32_t offset, ScissorRect* out,
                         int capacity) {
  if (out == nullptr || capacity <= 0) return 0;
  int32_t left = static_cast<int32_t>(bits(top_left, 12, 11));
  int32_t top = static_cast<int32_t>(bits(top_left, 0, 11));
  int32_t right = static_cast<int32_t>(bits(bottom_right, 12, 11));
  int32_t bottom = static_cast<int32_t>(bits(bottom_right, 0, 11));
  // Both corners are inclusive: equal edges still make a box one pixel wide, and only an inverted
  // box is empty.
  if (right < left || bottom < top) return 0;
  // The offset fields count in steps of two pixels.
  int32_t offset_x = static_cast<int32_t>(bits(offset, 0, 9)) * 2;
  int32_t offset_y = static_cast<int32_t>(bits(offset, 10, 9)) * 2;
  ScissorSpan xs[9];
  ScissorSpan ys[9];
  int nx = gxcore_scissor_spans(left, right, offset_x, kEfbWidth, xs);
  int ny = gxcore_scissor_spans(top, bottom, offset_y, kEfbHeight, ys);
  if (nx == 0 || ny == 0) return 0;
  int count = 0;
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      // A full output ends the walk without an error, so a result equal to `capacity` may mean
      // that further pieces were left out.
      if (count == capacity) return count;
      out[count++] = {xs[i].start, ys[j].start, xs[i].end, ys[j].end, xs[i].origin, ys[j].origin};
    }
  }
  return count;
}

TexcoordScale gxcore_texcoord_scale(uint32_t s_reg, bool s_written, uint32_t t_reg, bool t_written) {
  TexcoordScale scale{};
  scale.written = (s_written || t_written) ? 1 : 0;
  // The register holds the size less one, so a field of 255 means 256. An unwritten axis gets size
  // 1, which leaves a multiplication by it neutral.
  scale.s_size = s_written ? static_cast<uint16_t>(bits(s_reg, 0, 16) + 1u) : 1;
  scale.t_size = t_written ? static_cast<uint16_t>(bits(t_reg, 0, 16) + 1u) : 1;
  if (s_written) {
    scale.s_bias = static_cast<uint8_t>(bits(s_reg, 16, 1));
    scale.s_cylindrical = static_cast<uint8_t>(bits(s_reg, 17, 1));
    // Both offset flags sit in the S register alone; a written T register does not affect them.
    scale.line_offset = static_cast<uint8_t>(bits(s_reg, 18, 1));
    scale.point_offset = static_cast<uint8_t>(bits(s_reg, 19, 1));
  }
  if (t_written) {
    scale.t_bias = static_cast<uint8_t>(bits(t_reg, 16, 1));
    scale.t_cylindrical = static_cast<uint8_t>(bits(t_reg, 17, 1));
  }
  return scale;
}

LinePointSize gxcore_line_point_size(uint32_t reg, bool written, const uint32_t* bp,
                                     const uint8_t* bp_written, int coord_count) {
  static constexpr float kTexOffsets[8] = {0.0f, 0.0625f, 0.125f, 0.25f, 0.5f, 1.0f, 1.0f, 1.0f};
  // The register's reset value: one-pixel lines and points.
  if (!written) reg = 0x606;
  LinePointSize size{};
  // The field counts sixths of a pixel over the full width, so a twelfth gives the half width: 6
  // becomes 0.5, a one-pixel line.
  size.half_line_width = static_cast<float>(bits(reg, 0, 8)) / 12.0f;
  size.half_point_size = static_cast<float>(bits(reg, 8, 8)) / 12.0f;
  // Three bits cannot index past the eight entries; codes 5 to 7 share the offset 1.0.
  size.line_tex_offset = kTexOffsets[bits(reg, 16, 3)];
  size.point_tex_offset = kTexOffsets[bits(reg, 19, 3)];
  size.line_aspect = static_cast<uint8_t>(bits(reg, 22, 1));
  if (bp != nullptr && bp_written != nullptr) {
    // The clamp keeps the register index at or below 0x3E and each flag inside its 8-bit mask.
    int count = std::clamp(coord_count, 0, 8);
    for (int i = 0; i < count; ++i) {
      // The S registers lie two apart from 0x30. Bits 18 and 19 are the same flags that
      // gxcore_texcoord_scale reads, gathered here as one bit per coordinate.
      uint32_t index = 0x30u + 2u * static_cast<uint32_t>(i);
      if (!bp_written[index]) continue;
      size.line_offset_mask |= static_cast<uint8_t>(bits(bp[index], 18, 1) << i);
      size.point_offset_mask |= static_cast<uint8_t>(bits(bp[index], 19, 1) << i);
    }
  }
  return size;
}

PeControl gxcore_pe_control(uint32_t reg, bool written) {
  // All zero, including `written`, which tells this case from a register written with 0.
  if (!written) return {};
  return {1, static_cast<uint8_t>(bits(reg, 0, 3)), static_cast<uint8_t>(bits(reg, 3, 3)),
          static_cast<uint8_t>(bits(reg, 6, 1))};
}

SamplerMode gxcore_sampler_mode(uint32_t mode0, bool mode0_written, uint32_t mode1, bool mode1_written) {
  if (!mode0_written) mode0 = 0;
  if (!mode1_written) mode1 = 0;
  SamplerMode m{};
  m.set = (mode0_written || mode1_written) ? 1 : 0;
  // Wrap code 3 is folded onto 0, so later users see only codes 0 to 2.
  auto wrap = [](uint32_t code) { return static_cast<uint8_t>(code == 3 ? 0 : code); };
  m.wrap_s = wrap(bits(mode0, 0, 2));
  m.wrap_t = wrap(bits(mode0, 2, 2));
  m.mag_linear = static_cast<uint8_t>(bits(mode0, 4, 1));
  m.mip_mode = static_cast<uint8_t>(bits(mode0, 5, 2));
  m.min_linear = static_cast<uint8_t>(bits(mode0, 7, 1));
  m.diagonal_lod = static_cast<uint8_t>(bits(mode0, 8, 1));
  // The byte is reinterpreted as signed: 0xF0 is -16, which the division by 32 below turns into a
  // bias of -0.5.
  m.lod_bias_raw = static_cast<int8_t>(static_cast<uint8_t>(bits(mode0, 9, 8)));
  m.max_aniso_code = static_cast<uint8_t>(bits(mode0, 19, 2));
  m.lod_clamp = static_cast<uint8_t>(bits(mode0, 21, 1));
  m.min_lod_raw = static_cast<uint8_t>(bits(mode1, 0, 8));
  m.max_lod_raw = static_cast<uint8_t>(bits(mode1, 8, 8));
  // From here on come the effective settings. The raw fields above stay as the registers gave
  // them, even where anisotropy overrides the filters.
  m.address_s = m.wrap_s;
  m.address_t = m.wrap_t;
  m.eff_mag_linear = m.mag_linear;
  m.eff_min_linear = m.min_linear;
  bool mips = m.mip_mode != 0;
  // 2 stands for no mipmapping, 1 for mip mode 2 and 0 for the other mip modes.
  m.mipmap_filter = !mips ? 2 : (m.mip_mode == 2 ? 1 : 0);
  m.anisotropy = 1;
  m.mip_levels = 1;
  if (mips) {
    // Taking the smaller value keeps lod_min from passing lod_max: raw limits 64 and 32 both
    // become 2.0.
    m.lod_min = static_cast<float>(std::min(m.min_lod_raw, m.max_lod_raw)) / 16.0f;
    m.lod_max = static_cast<float>(m.max_lod_raw) / 16.0f;
    m.lod_bias = static_cast<float>(m.lod_bias_raw) / 32.0f;
    // The maximum is in sixteenths of a level and rounds up: 32 gives 2 levels, 33 gives 3, and 0
    // still gives 1.
    m.mip_levels = std::max<uint32_t>(1u, (m.max_lod_raw + 15u) >> 4);
    // Anisotropy applies only with mipmaps and forces linear filtering throughout. Codes 0 and 3
    // leave it at 1.
    if (m.max_aniso_code == 1 || m.max_aniso_code == 2) {
      m.anisotropy = m.max_aniso_code == 1 ? 2 : 4;
      m.anisotropic = 1;
      m.eff_mag_linear = 1;
      m.eff_min_linear = 1;
      m.mipmap_filter = 1;
    }
  }
  return m;
}

// Bit `op` of the mask is the answer, set for ops 0, 3, 5, 10, 12 and 15. Only the low four bits
// of `op` count, which also bounds the shift.
bool gxcore_logic_op_exact(uint32_t op) { return ((0x9429u >> (op & 15u)) & 1u) != 0; }

// The mask of gxcore_logic_op_exact without op 3, which is exact but needs no shader help.
bool gxcore_logic_op_in_shader(uint32_t op) { return ((0x9421u >> (op & 15u)) & 1u) != 0; }

LogicOpBlend gxcore_logic_op_blend(uint32_t op) {
  // Closest fixed-function blend of each logic op (the exact ones need none).
  static constexpr LogicOpBlend kTable[16] = {
      {0, 0, 1, 0}, {1, 0, 2, 0}, {1, 1, 1, 3}, {0, 0, 1, 0}, {1, 1, 2, 1}, {1, 0, 0, 1},
      {1, 0, 3, 3}, {1, 0, 3, 1}, {1, 0, 3, 3}, {1, 0, 3, 0}, {1, 0, 3, 0}, {1, 0, 1, 7},
      {0, 0, 1, 0}, {1, 0, 1, 3}, {1, 0, 3, 3}, {0, 0, 1, 0},
  };
  return kTable[op & 15u];
}

int gxcore_depth_test_mode(bool depth_on, bool compare_before_tex, bool alpha_can_discard, bool zfreeze) {
  if (!depth_on) return 0;
  // Late testing wins over the alpha and z-freeze inputs, which matter only when the compare comes
  // first.
  if (!compare_before_tex) return 2;
  return (alpha_can_discard && !zfreeze) ? 3 : 1;
}

bool gxcore_shader_writes_depth(bool depth_on, int depth_mode, bool zfreeze, bool ztex_op) {
  if (!depth_on) return false;
  // Z freeze makes the shader write depth in whichever test mode; a depth texture does so only in
  // late mode 2.
  if (zfreeze) return true;
  return depth_mode == 2 && ztex_op;
}

void gxcore_ztex_weights(int format, int32_t out[4]) {
  static constexpr int32_t kWeights[3][4] = {{0, 0, 0, 1}, {1, 0, 0, 256}, {65536, 256, 1, 0}};
  // The weights multiply four components into one depth. Format 2 joins three bytes, so 1, 2, 3
  // gives 65536 + 512 + 3 = 66051. A format outside 0 to 2 gives all zeros.
  for (int i = 0; i < 4; ++i) out[i] = (format >= 0 && format < 3) ? kWeights[format][i] : 0;
}

void gxcore_depth_params(float far_z, float z_range, int32_t out[2]) {
  out[0] = truncate_saturating(far_z);
  out[1] = truncate_saturating(z_range);
}

void gxcore_fog_a_c(uint32_t fog_a, uint32_t fog_c, float out[2]) {
  uint32_t a = bits(fog_a, 0, 20);
  uint32_t c = bits(fog_c, 0, 20);
  // With both exponents all ones, neither value is finite. A becomes 0 and C carries a signed
  // infinity, so no NaN goes on to the fog constants.
  if (bits(a, 11, 8) == 0xFF && bits(c, 11, 8) == 0xFF) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    out[0] = 0.0f;
    // A negative A gives plus infinity whatever C is; otherwise C's sign decides, and a positive C
    // gives minus infinity.
    if (bits(a, 19, 1)) {
      out[1] = inf;
    } else {
      out[1] = bits(c, 19, 1) ? inf : -inf;
    }
    return;
  }
  // The 20 bits are the sign, exponent and top 11 mantissa bits of a 32-bit float, so the shift
  // restores it: 0x3F800 becomes 1.0.
  out[0] = std::bit_cast<float>(a << 12);
  out[1] = std::bit_cast<float>(c << 12);
}

FogRange gxcore_fog_range(bool enabled, uint32_t centre, const uint32_t adjust[5], float scale_x) {
  FogRange range{};
  range.centre = 0.0f;
  range.width = 1.0f;
  // A zero scale would divide by zero below. `adjust` is not read on this path.
  if (!enabled || scale_x == 0.0f) return range;
  range.on = 1;
  float width = 2.0f * scale_x;
  // Removes the 342 bias and maps the pixel to -1 to 1 across the viewport: field 662 with scale_x
  // 320 gives 320 / 640 * 2 - 1 = 0.
  range.centre = ((static_cast<float>(bits(centre, 0, 10)) - 342.0f) / width) * 2.0f - 1.0f;
  range.width = width;
  for (int r = 0; r < 5; ++r) {
    // Each register packs two factors in 64ths, the high one stored first: 0x100 becomes 4.0.
    range.factors[2 * r] = static_cast<float>(bits(adjust[r], 12, 12)) / 64.0f;
    range.factors[2 * r + 1] = static_cast<float>(bits(adjust[r], 0, 12)) / 64.0f;
  }
  return range;
}

void gxcore_alpha_refs(uint32_t compare, bool compare_written, uint32_t dst_alpha, bool dst_alpha_written,
                       int32_t out[4]) {
  // Slots without a written register keep what the caller put there, so `out` needs its defaults
  // before the call.
  if (compare_written) {
    out[0] = static_cast<int32_t>(bits(compare, 0, 8));
    out[1] = static_cast<int32_t>(bits(compare, 8, 8));
  }
  if (dst_alpha_written) out[3] = static_cast<int32_t>(bits(dst_alpha, 0, 8));
}

}  // namespace gxruntime::plan
