// The GXCore record's template, its glow variant, its validity test and the
// values the vertex and fragment generators derive from it alike.
#include "gxcore/config/pipeline_config.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace vantor::gfx::gxcore {

// Builds the byte-comparable pipeline record and answers questions about its shader part for the
// shader generators. A plan fills in the template, make_pipeline_config wraps the result with
// version and sample count, and glow_variant_of derives the second record from that one. The mask
// and flag functions read nothing but the config they are given, so equal configs give equal
// answers; the only state kept here is the true colour setting.
ShaderConfig shader_config_template() {
  ShaderConfig config{};
  config.alpha_func0 = kGxCompareAlways;
  config.alpha_func1 = kGxCompareAlways;
  return config;
}

PipelineConfig make_pipeline_config(const ShaderConfig& shader, uint32_t sample_count) {
  PipelineConfig config{};
  config.version = kPipelineConfigVersion;
  std::memcpy(&config.shader, &shader, sizeof(ShaderConfig));
  config.sample_count = sample_count;
  config.glow_variant = 0;
  return config;
}

PipelineConfig glow_variant_of(const PipelineConfig& config) {
  PipelineConfig glow = config;
  glow.glow_variant = 1;
  return glow;
}

bool gxcore_true_color_setting(const char* value) { return value == nullptr || value[0] != '0'; }

bool gxcore_true_color() {
  // Evaluated on the first call and kept for the life of the process, so a later change of the
  // environment has no effect.
  static const bool on = gxcore_true_color_setting(std::getenv("DOL_GXCORE_TRUE_COLOR"));
  return on;
}

bool gxcore_config_valid(const PipelineConfig& config, bool true_color) {
  if (!true_color) return true;
  return config.shader.out_6bit == 0 && config.shader.dither == 0;
}

bool gxcore_config_valid(const void* record) {
  PipelineConfig config;
  // The record arrives as raw bytes; copying it into a local object puts no alignment demand on
  // the pointer.
  std::memcpy(&config, record, sizeof(config));
  return gxcore_config_valid(config, gxcore_true_color());
}

namespace {

uint32_t active_stages(const ShaderConfig& config) { return std::min<uint32_t>(config.num_tev_stages, 16); }

}  // namespace

// Bit n stands for texture map n: stages using maps 0 and 2 and an indirect stage using map 3 give
// 1 + 4 + 8 = 13. A textured config never yields 0, since map 0 is reported when no map is found
// or full_tev is off.
uint8_t gxcore_texture_map_mask(const ShaderConfig& config) {
  if (!config.textured) return 0;
  if (!config.full_tev) return 1;
  uint32_t mask = 0;
  for (uint32_t k = 0; k < active_stages(config); ++k) {
    if (config.stages[k].tex_enabled) mask |= 1u << (config.stages[k].texmap & 7);
  }
  for (uint32_t i = 0; i < 4; ++i) {
    if (config.ind_used_mask & (1u << i)) mask |= 1u << (config.ind_texmap[i] & 7);
  }
  return mask == 0 ? 1 : static_cast<uint8_t>(mask);
}

uint8_t gxcore_ppl_mask(const ShaderConfig& config) {
  if (config.light_fx == 0 || !config.lighting_on || !config.full_tev || config.num_color_chans == 0 ||
      config.flat_shading) {
    return 0;
  }
  const uint32_t generators = std::min<uint32_t>(config.num_texgens, 8);
  // One texgen of type 2 or 3 rules out both channels, not just its own.
  for (uint32_t i = 0; i < generators; ++i) {
    if (config.texgens[i].type == 2 || config.texgens[i].type == 3) return 0;
  }
  uint8_t mask = 0;
  const uint32_t channels = config.num_color_chans >= 2 ? 2 : 1;
  for (uint32_t c = 0; c < channels; ++c) {
    // Colour channel c is paired with alpha channel c + 2, and either one being enabled sets the
    // bit: with both control bits set, channels 0 and 3 enabled give mask 3.
    if ((config.chan_ctrl_mask & (1u << c)) &&
        (config.channels[c].enabled || config.channels[c + 2].enabled)) {
      mask |= static_cast<uint8_t>(1u << c);
    }
  }
  return mask;
}

bool gxcore_channel_lit(const ShaderConfig& config, uint32_t channel) {
  // The range test must come first: it keeps channel + 2 within the four channel entries, 3 at
  // most.
  if (channel > 1 || !(config.chan_ctrl_mask & (1u << channel))) return false;
  const ColorChannelConfig& color = config.channels[channel];
  const ColorChannelConfig& alpha = config.channels[channel + 2];
  // A material taken from the register needs the lighting function too.
  return color.enabled || alpha.enabled || color.mat_src == 0 || alpha.mat_src == 0;
}

bool gxcore_indirect_active(const ShaderConfig& config) {
  // A used indirect stage is enough by itself; otherwise a single active TEV stage with one of the
  // four indirect settings decides.
  if (config.ind_used_mask != 0) return true;
  for (uint32_t k = 0; k < active_stages(config); ++k) {
    const TevStageConfig& stage = config.stages[k];
    if (stage.ind_active || stage.ind_add_prev || stage.ind_wrap_s || stage.ind_wrap_t) return true;
  }
  return false;
}

bool gxcore_efb_snap_used(const ShaderConfig& config) {
  if (!config.full_tev) return false;
  for (uint32_t k = 0; k < active_stages(config); ++k) {
    if (config.stages[k].efb_snap) return true;
  }
  return false;
}

}  // namespace vantor::gfx::gxcore
