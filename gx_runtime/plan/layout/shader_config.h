// The shader part of a GXCore pipeline record: what the draw planner decodes
// from the GX registers of one draw and the shader generators read. It is
// hashed, compared and stored as bytes, so it has no padding and every byte
// no rule sets stays zero. Values named after GX registers keep the
// console's encodings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vantor::gfx::gxcore {

inline constexpr uint8_t kGxCompareAlways = 7;

// One colour or alpha lighting channel, from its XF control register.
struct ColorChannelConfig {
  uint8_t enabled = 0;
  uint8_t mat_src = 0;
  uint8_t amb_src = 0;
  uint8_t diffuse_fn = 0;
  uint8_t attn_fn = 0;
  uint8_t light_mask = 0;
  uint8_t reserved[2] = {};
};
static_assert(sizeof(ColorChannelConfig) == 8);
static_assert(offsetof(ColorChannelConfig, light_mask) == 5);

// One texture coordinate generator, from its XF generation and dual-texture
// registers.
struct TexGenConfig {
  uint8_t present = 0;
  uint8_t type = 0;
  uint8_t source = 0;
  uint8_t input_abc1 = 0;
  uint8_t projected = 0;
  uint8_t emboss_source = 0;
  uint8_t emboss_light = 0;
  uint8_t post_mtx = 0;
  uint8_t normalize = 0;
};
static_assert(sizeof(TexGenConfig) == 9);
static_assert(offsetof(TexGenConfig, post_mtx) == 7);
static_assert(offsetof(TexGenConfig, normalize) == 8);

// One TEV stage: colour and alpha combiners, order, swaps and indirect fields.
struct TevStageConfig {
  uint8_t color_a = 0, color_b = 0, color_c = 0, color_d = 0;
  uint8_t color_bias = 0, color_op = 0, color_clamp = 0, color_scale = 0, color_dest = 0;
  uint8_t alpha_a = 0, alpha_b = 0, alpha_c = 0, alpha_d = 0;
  uint8_t alpha_bias = 0, alpha_op = 0, alpha_clamp = 0, alpha_scale = 0, alpha_dest = 0;
  uint8_t konst_color_sel = 0;
  uint8_t konst_alpha_sel = 0;
  uint8_t ras_swap[4] = {};
  uint8_t tex_swap[4] = {};
  uint8_t texcoord = 0;
  uint8_t texmap = 0;
  uint8_t color_chan = 0;
  uint8_t tex_enabled = 0;
  uint8_t ind_stage = 0;
  uint8_t ind_format = 0;
  uint8_t ind_bias = 0;
  uint8_t ind_alpha_sel = 0;
  uint8_t ind_matrix = 0;
  uint8_t ind_matrix_kind = 0;
  uint8_t ind_wrap_s = 0;
  uint8_t ind_wrap_t = 0;
  uint8_t ind_unmodified_lod = 0;
  uint8_t ind_add_prev = 0;
  uint8_t ind_active = 0;
  uint8_t efb_snap = 0;
};
static_assert(sizeof(TevStageConfig) == 44);
static_assert(offsetof(TevStageConfig, color_dest) == 8);
static_assert(offsetof(TevStageConfig, alpha_a) == 9);
static_assert(offsetof(TevStageConfig, alpha_dest) == 17);
static_assert(offsetof(TevStageConfig, konst_color_sel) == 18);
static_assert(offsetof(TevStageConfig, ras_swap) == 20);
static_assert(offsetof(TevStageConfig, tex_swap) == 24);
static_assert(offsetof(TevStageConfig, texcoord) == 28);
static_assert(offsetof(TevStageConfig, color_chan) == 30);
static_assert(offsetof(TevStageConfig, ind_stage) == 32);
static_assert(offsetof(TevStageConfig, ind_matrix) == 36);
static_assert(offsetof(TevStageConfig, ind_wrap_s) == 38);
static_assert(offsetof(TevStageConfig, ind_active) == 42);
static_assert(offsetof(TevStageConfig, efb_snap) == 43);

struct ShaderConfig {
  uint8_t num_texgens = 0;
  uint8_t vtx_posmtx = 0;
  uint8_t vtx_texmtx = 0;
  uint8_t vtx_color0 = 0;
  uint8_t vtx_color1 = 0;
  uint8_t vtx_texcoord_mask = 0;
  uint8_t textured = 0;
  uint8_t full_tev = 0;
  uint8_t num_tev_stages = 0;
  uint8_t alpha_func0 = 0;
  uint8_t alpha_func1 = 0;
  uint8_t alpha_logic = 0;
  uint8_t lighting_on = 0;
  uint8_t num_color_chans = 0;
  uint8_t fog_type = 0;
  uint8_t fog_ortho = 0;
  uint8_t fog_range = 0;
  uint8_t texmtx_from_vertex = 0;
  uint8_t chan_ctrl_mask = 0;
  uint8_t vtx_normal = 0;
  uint8_t vtx_binormal = 0;
  uint8_t vtx_tangent = 0;
  uint8_t dual_tex = 0;
  uint8_t num_ind_stages = 0;
  uint8_t ind_used_mask = 0;
  uint8_t zfreeze = 0;
  uint8_t out_6bit = 0;
  uint8_t dither = 0;
  uint8_t writes_depth = 0;
  uint8_t depth_placement = 0;
  uint8_t pixel_format = 0;
  uint8_t ztex_op = 0;
  uint8_t flat_shading = 0;
  uint8_t dst_alpha = 0;
  uint8_t logic_in_shader = 0;
  uint8_t shader_logic_op = 0;
  uint8_t light_fx = 0;
  uint8_t reserved[3] = {};
  uint8_t ind_texmap[4] = {};
  uint8_t ind_texcoord[4] = {};
  ColorChannelConfig channels[4] = {};  // colour 0, colour 1, alpha 0, alpha 1
  TexGenConfig texgens[8] = {};
  TevStageConfig stages[16] = {};
  uint8_t cull_mode = 0;
  uint8_t depth_test = 0;
  uint8_t depth_func = 0;
  uint8_t depth_write = 0;
  uint8_t blend_enable = 0;
  uint8_t blend_subtract = 0;
  uint8_t blend_src = 0;
  uint8_t blend_dst = 0;
  uint8_t color_write = 0;
  uint8_t alpha_write = 0;
  uint8_t logic_blend = 0;
  uint8_t logic_op = 0;
};
static_assert(sizeof(ShaderConfig) == 868);

static_assert(std::has_unique_object_representations_v<ShaderConfig>);
static_assert(offsetof(ShaderConfig, ind_texmap) == 40);
static_assert(offsetof(ShaderConfig, channels) == 48);
static_assert(offsetof(ShaderConfig, texgens) == 80);
static_assert(offsetof(ShaderConfig, stages) == 152);
static_assert(offsetof(ShaderConfig, cull_mode) == 856);
static_assert(offsetof(ShaderConfig, logic_op) == 867);

// Every plan starts from this: all zero but the two alpha compares, which
// pass, so equal GX state gives byte-equal records.
constexpr ShaderConfig shader_config_defaults() {
  ShaderConfig config{};
  config.alpha_func0 = kGxCompareAlways;
  config.alpha_func1 = kGxCompareAlways;
  return config;
}

}  // namespace vantor::gfx::gxcore
