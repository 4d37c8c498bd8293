// Facts about a shader record that the vertex and fragment generators of
// the GXCore module both read; private to gxcore/shaders.
#pragma once

#include "gxcore/config/pipeline_config.h"

#include <algorithm>
#include <cstdint>

namespace vantor::gfx::gxcore::source {

// Counts are cut to what the hardware has, so every index the generators
// write into a fixed-size uniform array stays inside it.
inline uint32_t generators(const ShaderConfig& c) { return std::min<uint32_t>(c.num_texgens, 8); }
inline uint32_t stages(const ShaderConfig& c) { return std::min<uint32_t>(c.num_tev_stages, 16); }
inline uint32_t ind_stages(const ShaderConfig& c) { return std::min<uint32_t>(c.num_ind_stages, 4); }

inline bool has_regular_generator(const ShaderConfig& c) {
  for (uint32_t i = 0; i < generators(c); ++i) {
    if (c.texgens[i].type == 0) return true;
  }
  return false;
}

inline bool has_emboss_generator(const ShaderConfig& c) {
  for (uint32_t i = 0; i < generators(c); ++i) {
    if (c.texgens[i].type == 1) return true;
  }
  return false;
}

inline bool regular_generator_sources(const ShaderConfig& c, uint8_t source) {
  for (uint32_t i = 0; i < generators(c); ++i) {
    if (c.texgens[i].type == 0 && c.texgens[i].source == source) return true;
  }
  return false;
}

inline bool color1_output(const ShaderConfig& c) {
  if (c.full_tev) return true;
  for (uint32_t i = 0; i < generators(c); ++i) {
    if (c.texgens[i].type == 3) return true;
  }
  return false;
}

// The lighting functions of channel 1 are emitted only when colour 1 is
// written, so the light records are needed by exactly these cases.
inline bool needs_lights(const ShaderConfig& c) {
  return (c.dual_tex && has_regular_generator(c)) || c.lighting_on || has_emboss_generator(c) ||
         gxcore_channel_lit(c, 0) || (color1_output(c) && gxcore_channel_lit(c, 1));
}

inline bool needs_post_matrices(const ShaderConfig& c) { return c.dual_tex && has_regular_generator(c); }

// The per-pixel lighting mask as the vertex output carries it.
inline uint8_t ppl_mask(const ShaderConfig& c) {
  const uint8_t mask = gxcore_ppl_mask(c);
  return color1_output(c) ? mask : static_cast<uint8_t>(mask & 1);
}

inline bool vertex_normal(const ShaderConfig& c) {
  return c.vtx_normal && (regular_generator_sources(c, 1) || c.lighting_on || has_emboss_generator(c));
}
inline bool vertex_binormal(const ShaderConfig& c) {
  return c.vtx_binormal && (regular_generator_sources(c, 4) || has_emboss_generator(c));
}
inline bool vertex_tangent(const ShaderConfig& c) {
  return c.vtx_tangent && (regular_generator_sources(c, 3) || has_emboss_generator(c));
}

// Indirect or depth state that needs the pixel block's members past the fog.
inline bool some_indirect_state(const ShaderConfig& c) {
  if (c.num_ind_stages != 0 || c.ind_used_mask != 0) return true;
  for (uint32_t k = 0; k < stages(c); ++k) {
    const TevStageConfig& s = c.stages[k];
    if (s.ind_active || s.ind_add_prev || s.ind_wrap_s || s.ind_wrap_t) return true;
  }
  return false;
}
inline bool depth_state(const ShaderConfig& c) { return c.zfreeze || c.writes_depth || c.ztex_op; }

}  // namespace vantor::gfx::gxcore::source
