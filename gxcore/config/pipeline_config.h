// The GXCore pipeline record: the 880 bytes that name one render pipeline of
// the default GX renderer. The draw planner fills the shader part from the
// decoded register state, the draw submission wraps it, and the pipeline
// cache hashes, compares and stores the whole record, so the layout below is
// a stored format and every byte no rule sets stays zero.
#pragma once

#include "gfx/cache/pipeline_cache.h"
#include "gx_runtime/plan/layout/shader_config.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vantor::gfx::gxcore {

static_assert(std::endian::native == std::endian::little, "the stored record is little-endian");

inline constexpr uint32_t kPipelineConfigVersion = 13;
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
