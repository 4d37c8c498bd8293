// The GX uniform block's byte image (see gx_uniforms.h). The order of the
// appends is the order of the members in the generated struct.
#include "gx/shader/gx_uniforms.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/log.h"
#include "gx/processor/layer_calls.h"
#include "gx/state/gx_state.h"

namespace vantor::gx {

namespace {

constexpr LogModule kLog{"vantor::gx"};
constexpr std::array<float, 6> kTexOffsets{0.0f, 1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1.0f};
constexpr uint32_t kLargestFloatBits = 0x7F7FFFFF;

std::vector<uint8_t> bytes;  // main thread; kept between draws

template <typename T>
void put(const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof(T));
}
void put_f32(float v) { put(v); }
void put_u32(uint32_t v) { put(v); }

// A line or point texture offset selector as a fraction of a texel. The
// register has room for 6 and 7, which mean nothing: said once, taken as 0.
float tex_offset(uint32_t selector) {
  if (selector < kTexOffsets.size()) return kTexOffsets[selector];
  static bool said = false;
  if (!said) {
    said = true;
    log_report(kLog, LogLevel::Warning, "invalid tex offset {}: no offset", selector);
  }
  return 0.0f;
}

void line_members(const ShaderInfo& info) {
  const GxState& s = gx_state;
  const bool points = info_primitive_mode(info) == 3;
  uint32_t mask = 0;
  for (uint32_t k = 0; k < kTexGenCount; ++k) {
    const TexCoordScale& scale = s.tex_coord_scales[k];
    if ((points ? scale.point_offset : scale.line_offset) != 0) mask |= 1u << k;
  }
  put_f32(static_cast<float>(points ? s.point_size : s.line_width) / 6.0f);
  put_f32(!points && s.line_half_aspect != 0 ? 0.5f : 1.0f);
  put_f32(tex_offset(points ? s.point_tex_offset : s.line_tex_offset));
  put_u32(mask);
}

void matrix(const Matrix3x4& m) { put(m); }

void channel_colours(const ShaderInfo& info) {
  const GxState& s = gx_state;
  for (uint32_t k = 0; k < 2; ++k) {
    if ((info.sampledColorChannels & (1u << k)) == 0) continue;
    for (uint32_t part : {k, k + 2}) {
      if (channel_ambient_member(s.chan_ctrl[part])) put(s.chan_colors[part].ambient);
      if (channel_material_member(s.chan_ctrl[part])) put(s.chan_colors[part].material);
    }
  }
}

// (width, height, LOD bias, 0) of the texture bound to a map.
void texture_size_bias(uint32_t map, float render_over_logical) {
  const TextureBinding& b = gx_tex_bind(map);
  const float width = static_cast<float>(b.width_override != 0 ? b.width_override : (b.image0 & 0x3FF) + 1);
  const float height =
      static_cast<float>(b.height_override != 0 ? b.height_override : ((b.image0 >> 10) & 0x3FF) + 1);
  float bias = static_cast<float>(static_cast<int8_t>((b.mode0 >> 9) & 0xFF)) / 32.0f;
  // A texture whose levels were drawn at another size than the game's (the
  // byte after the source format: hand-made levels) moves its bias by the
  // ratio of its size, and of the render size, to the game's.
  if (b.texture != nullptr && b.texture->custom_mips && b.texture->width != 0) {
    const float texel_ratio = static_cast<float>(b.texture->width) / width;
    bias += std::log2(render_over_logical / std::max(texel_ratio, 0.001f));
  }
  put(std::array<float, 4>{width, height, bias, 0.0f});
}

}  // namespace

std::span<const uint8_t> build_gx_uniforms(const ShaderInfo& info, uint32_t vtx_start,
                                           const uint32_t array_offsets[kArrayStartCount]) {
  const GxState& s = gx_state;
  bytes.clear();
  bytes.reserve(info.uniformSize);
  float render[2] = {0.0f, 0.0f};
  float logical[2] = {0.0f, 0.0f};
  gx_layer_calls().view_sizes(render, logical);

  put_u32(vtx_start);
  put_u32(s.current_pn_mtx);
  put_f32(render[0]);
  put_f32(render[1]);
  put_f32(logical[0]);
  put_f32(logical[1]);
  put_u32(0);
  put_u32(0);
  for (uint32_t k = 0; k < kArrayStartCount; ++k) put_u32(array_offsets[k]);
  if (info_primitive_mode(info) != 0) line_members(info);
  put(s.proj);
  for (const PosNrmMatrix& m : s.pos_mtx) matrix(m.pos);
  for (const Matrix3x4& m : s.tex_mtx) matrix(m);
  for (const PosNrmMatrix& m : s.pos_mtx) matrix(m.nrm);
  for (uint32_t r = 0; r < 4; ++r)
    if ((info.loadsTevReg & (1u << r)) != 0) put(s.tev_colors[r]);
  if ((info.flags & kInfoLights) != 0) {
    put(s.lights);
    for (const ChannelColours& c : s.chan_colors) put_u32(c.light_mask);
  }
  channel_colours(info);
  for (uint32_t k = 0; k < 4; ++k)
    if ((info.sampledKColors & (1u << k)) != 0) put(s.tev_konst_colors[k]);
  if (info.usesPTTexMtx != 0)
    for (const Matrix3x4& m : s.post_mtx) matrix(m);
  if ((info.flags & kInfoFog) != 0) {
    put(s.fog_color);
    // The orthographic depth is scaled by A as it stands, without B's shift.
    put_f32(s.fog_ortho != 0 ? std::bit_cast<float>((s.fog_raw_a & 0xFFFFF) << 12) : s.fog_a);
    put_f32(s.fog_b);
    put_f32(s.fog_c);
    put_u32(kLargestFloatBits);
  }
  for (const TexCoordScale& t : s.tex_coord_scales)
    put(std::array<float, 4>{static_cast<float>(t.scale_s) + 1.0f, static_cast<float>(t.scale_t) + 1.0f, 0.0f,
                             0.0f});
  if (info.usesIndMtx != 0) {
    for (const IndMatrix& m : s.ind_mtx) {
      put(std::array<float, 4>{m.rows[0][0], m.rows[0][1], m.rows[1][0], m.rows[1][1]});
      put(std::array<float, 4>{m.rows[2][0], m.rows[2][1], std::ldexp(1.0f, m.scale_exponent), 0.0f});
    }
  }
  const float render_over_logical =
      std::min(render[0] / std::max(logical[0], 1.0f), render[1] / std::max(logical[1], 1.0f));
  for (uint32_t n = 0; n < kTexMapCount; ++n)
    if ((info.sampledTextures & (1u << n)) != 0) texture_size_bias(n, render_over_logical);
  return bytes;
}

gfx::BufferRange fill_gx_uniforms(const ShaderInfo& info, uint32_t vtx_start,
                                  const uint32_t array_offsets[kArrayStartCount]) {
  const std::span<const uint8_t> block = build_gx_uniforms(info, vtx_start, array_offsets);
  gx_state.state_dirty = 0;
  return gx_layer_calls().push_uniform(block.data(), block.size());
}

}  // namespace vantor::gx
