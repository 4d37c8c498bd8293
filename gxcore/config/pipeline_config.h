// The GXCore pipeline record: the 880 bytes that name one render pipeline of
// the default GX renderer. The draw planner fills the shader part from the
// decoded register state, the draw submission wraps it, and the pipeline
// cache hashes, compares and stores the whole record, so the layout below is
// a stored format and every byte no rule sets stays zero.
#pragma once

#include "gfx/cache/pipeline_cache.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vantor::gfx::gxcore {

static_assert(std::endian::native == std::endian::little, "the stored record is little-endian");

inline constexpr uint32_t kPipelineConfigVersion = 13;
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

// The shader part, copied byte for byte from the draw's plan. Values named
// after GX registers keep the console's encodings.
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

// Offsets below are the record's: the shader part starts at byte 4.
struct PipelineConfig {
  uint32_t version = kPipelineConfigVersion;
  ShaderConfig shader;
  uint32_t sample_count = 1;
  uint32_t glow_variant = 0;  // 1: the redraw of the same geometry into the glow target
};
static_assert(sizeof(PipelineConfig) == 880);
static_assert(std::has_unique_object_representations_v<PipelineConfig>);
static_assert(offsetof(PipelineConfig, shader) == 4);
static_assert(offsetof(PipelineConfig, sample_count) == 872);
static_assert(offsetof(PipelineConfig, glow_variant) == 876);

#define KV_GXCORE_AT(field, at) static_assert(offsetof(PipelineConfig, shader.field) == (at))
KV_GXCORE_AT(num_texgens, 4);
KV_GXCORE_AT(vtx_posmtx, 5);
KV_GXCORE_AT(vtx_texmtx, 6);
KV_GXCORE_AT(vtx_color0, 7);
KV_GXCORE_AT(vtx_color1, 8);
KV_GXCORE_AT(vtx_texcoord_mask, 9);
KV_GXCORE_AT(textured, 10);
KV_GXCORE_AT(full_tev, 11);
KV_GXCORE_AT(num_tev_stages, 12);
KV_GXCORE_AT(alpha_func0, 13);
KV_GXCORE_AT(alpha_func1, 14);
KV_GXCORE_AT(alpha_logic, 15);
KV_GXCORE_AT(lighting_on, 16);
KV_GXCORE_AT(num_color_chans, 17);
KV_GXCORE_AT(fog_type, 18);
KV_GXCORE_AT(fog_ortho, 19);
KV_GXCORE_AT(fog_range, 20);
KV_GXCORE_AT(texmtx_from_vertex, 21);
KV_GXCORE_AT(chan_ctrl_mask, 22);
KV_GXCORE_AT(vtx_normal, 23);
KV_GXCORE_AT(vtx_binormal, 24);
KV_GXCORE_AT(vtx_tangent, 25);
KV_GXCORE_AT(dual_tex, 26);
KV_GXCORE_AT(num_ind_stages, 27);
KV_GXCORE_AT(ind_used_mask, 28);
KV_GXCORE_AT(zfreeze, 29);
KV_GXCORE_AT(out_6bit, 30);
KV_GXCORE_AT(dither, 31);
KV_GXCORE_AT(writes_depth, 32);
KV_GXCORE_AT(depth_placement, 33);
KV_GXCORE_AT(pixel_format, 34);
KV_GXCORE_AT(ztex_op, 35);
KV_GXCORE_AT(flat_shading, 36);
KV_GXCORE_AT(dst_alpha, 37);
KV_GXCORE_AT(logic_in_shader, 38);
KV_GXCORE_AT(shader_logic_op, 39);
KV_GXCORE_AT(light_fx, 40);
KV_GXCORE_AT(reserved, 41);
KV_GXCORE_AT(ind_texmap, 44);
KV_GXCORE_AT(ind_texcoord, 48);
KV_GXCORE_AT(channels, 52);
KV_GXCORE_AT(texgens, 84);
KV_GXCORE_AT(stages, 156);
KV_GXCORE_AT(cull_mode, 860);
KV_GXCORE_AT(depth_test, 861);
KV_GXCORE_AT(depth_func, 862);
KV_GXCORE_AT(depth_write, 863);
KV_GXCORE_AT(blend_enable, 864);
KV_GXCORE_AT(blend_subtract, 865);
KV_GXCORE_AT(blend_src, 866);
KV_GXCORE_AT(blend_dst, 867);
KV_GXCORE_AT(color_write, 868);
KV_GXCORE_AT(alpha_write, 869);
KV_GXCORE_AT(logic_blend, 870);
KV_GXCORE_AT(logic_op, 871);
#undef KV_GXCORE_AT

// The template every plan starts from: all zero but the two alpha compares,
// which pass, so equal GX state gives byte-equal records.
ShaderConfig shader_config_template();

// The record the draw submission looks its pipeline up by.
PipelineConfig make_pipeline_config(const ShaderConfig& shader, uint32_t sample_count);
// The same record with the glow flag set: only byte 876 differs.
PipelineConfig glow_variant_of(const PipelineConfig& config);

// True colour (on unless DOL_GXCORE_TRUE_COLOR begins with "0") forbids the
// 6-bit output forms. The setting is read once; tests pass the value.
bool gxcore_true_color_setting(const char* value);
bool gxcore_true_color();
bool gxcore_config_valid(const PipelineConfig& config, bool true_color);
// The pipeline cache's validity callback for the GXCore type.
bool gxcore_config_valid(const void* record);

// Values several generators derive from the shader part in the same way.
uint8_t gxcore_texture_map_mask(const ShaderConfig& config);
uint8_t gxcore_ppl_mask(const ShaderConfig& config);
bool gxcore_channel_lit(const ShaderConfig& config, uint32_t channel);
bool gxcore_indirect_active(const ShaderConfig& config);
bool gxcore_efb_snap_used(const ShaderConfig& config);

}  // namespace vantor::gfx::gxcore

namespace vantor::gfx {
template <>
struct PipelineRecordTraits<gxcore::PipelineConfig> {
  static constexpr ShaderType kType = ShaderType::GxCore;
  static constexpr PipelineRequestMode kMode = PipelineRequestMode::Normal;
  static constexpr bool kFirstFrameZero = false;
  static constexpr bool kDrawWait = true;
};
}  // namespace vantor::gfx
