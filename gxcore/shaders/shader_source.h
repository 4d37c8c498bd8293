// The GXCore shader module: one WGSL module with vs_main and fs_main made
// from the shader part of a pipeline record. The vertex stage reproduces the
// console's transform and lighting unit (position, normal and texture
// matrices, two colour channels with eight lights, texture coordinate
// generation with emboss and post transforms, GX depth and pixel centres);
// the fragment stage is the integer TEV of tev_text.h for full-TEV records,
// else a plain colour or texture. The pipeline creation compiles the text
// under kShaderModuleLabel and builds its layouts from the binding helpers
// below.
#pragma once

#include "gxcore/config/pipeline_config.h"
#include "gxcore/shaders/tev_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor::gfx::gxcore {

inline constexpr const char* kShaderModuleLabel = "GXCore Shader Module";

struct ShaderSourceOptions {
  bool dual_source = false;     // the device has dual-source blending
  bool efb_snap_point = false;  // EFB-snapped textures take one sample at the texel centre
  bool flat = false;            // diagnostic: every fragment is magenta after the alpha test
};

// The options for a device: the two diagnostics come from
// DOL_GXCORE_EFB_SNAP_POINT and DOL_GXCORE_FLAT (set to anything), read once.
ShaderSourceOptions gxcore_shader_options(bool dual_source);

// The whole module. Any record yields text; values outside their tables fall
// to defaults, and indices read from vertex data are clamped in the shader.
std::string gxcore_shader_source(const ShaderConfig& config, bool dual_source);
std::string gxcore_shader_source(const ShaderConfig& config, const ShaderSourceOptions& options);

// The texture bind group: group 3 with pixel constants (full TEV), else 2.
uint32_t gxcore_texture_group(const ShaderConfig& config);
// The name suffix of map `map`'s texture and sampler; their bindings are
// 2 * slot and 2 * slot + 1. With fewer than two maps in use the single map
// is always slot 0.
uint32_t gxcore_texture_slot(const ShaderConfig& config, uint32_t map);

// Whether the vertex output carries colour 1 (full TEV, or a generator that
// reads it).
bool gxcore_has_color1(const ShaderConfig& config);

// The uniform block declarations as the module has them (Light when used,
// the vertex blocks, and the pixel block for full TEV), without bindings.
std::string gxcore_uniform_structs(const ShaderConfig& config);

// Pieces of the vertex stage, also used by per-pixel lighting.
std::string gxcore_lighting_function(const ShaderConfig& config, uint32_t channel);
std::string gxcore_light_term(uint32_t diffuse_fn, uint32_t attn_fn, uint32_t light, TevHalf half,
                              bool per_pixel);
std::string gxcore_skin_band_function(const ShaderConfig& config);

// Appends the full-TEV fragment stage (helpers, output struct, fs_main).
void gxcore_fragment_source(std::string& out, const ShaderConfig& config, const ShaderSourceOptions& options);

// The fuzzing entry: a stored pipeline record as the pipeline cache hands it
// back (880 bytes; shorter input is refused as the cache refuses it), put
// through the validity test and both module forms. Returns 0.
int gxcore_record_fuzz_one(const uint8_t* data, size_t size);

}  // namespace vantor::gfx::gxcore
