// Pipeline state tables of the GXCore renderer.
#include "gxcore/pipeline/pipeline_state.h"

#include <algorithm>
#include <cstdlib>

namespace vantor::gfx::gxcore {

using wgpu::BlendFactor;

// Nearer means a larger depth value, so only the ordered compares swap: depth_func 1 becomes
// Greater and 3 becomes GreaterEqual, while Never, Equal, NotEqual and Always keep their places.
wgpu::CompareFunction gxcore_depth_compare(const PipelineConfig& config) {
  using F = wgpu::CompareFunction;
  static const F kReversed[8] = {F::Never, F::Greater,  F::Equal,     F::GreaterEqual,
                                 F::Less,  F::NotEqual, F::LessEqual, F::Always};
  // WebGPU has no separate switch for the test; Always lets each fragment through.
  if (!config.shader.depth_test) return F::Always;
  return kReversed[config.shader.depth_func & 7];
}

bool gxcore_depth_writes(const PipelineConfig& config) {
  // Turning the depth test off also stops writes, even with depth_write set, and so does a nonzero
  // glow_variant.
  return config.shader.depth_test && config.shader.depth_write && config.glow_variant == 0;
}

wgpu::ColorWriteMask gxcore_color_write_mask(const PipelineConfig& config) {
  using M = wgpu::ColorWriteMask;
  M mask = M::None;
  // Glow variant 1 writes RGB even when the record has colour writes off.
  if (config.shader.color_write || config.glow_variant == 1) mask = M::Red | M::Green | M::Blue;
  if (config.glow_variant == 1) return mask;  // the glow buffer's alpha is never written
  if (config.shader.alpha_write) mask = mask | M::Alpha;
  return mask;
}

bool gxcore_dual_source(const PipelineConfig& config, bool device_has_dual_source) {
  return config.shader.dst_alpha && device_has_dual_source;
}

BlendFactor gxcore_blend_factor(uint8_t gx_factor, bool destination, bool dual_source) {
  static const BlendFactor kSource[8] = {BlendFactor::Zero,     BlendFactor::One,
                                         BlendFactor::Dst,      BlendFactor::OneMinusDst,
                                         BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha,
                                         BlendFactor::DstAlpha, BlendFactor::OneMinusDstAlpha};
  BlendFactor factor = kSource[gx_factor & 7];
  // Factors 2 and 3 name the other side's colour: 2 is Dst as a source factor but Src as a
  // destination factor.
  if (destination && (gx_factor & 7) == 2) factor = BlendFactor::Src;
  if (destination && (gx_factor & 7) == 3) factor = BlendFactor::OneMinusSrc;
  // With two outputs the blend weight comes from the second one's alpha, which frees the first
  // one's alpha to be the value stored. Factor 4 becomes Src1Alpha; the destination-alpha factors
  // stay as they are.
  if (dual_source && factor == BlendFactor::SrcAlpha) factor = BlendFactor::Src1Alpha;
  if (dual_source && factor == BlendFactor::OneMinusSrcAlpha) factor = BlendFactor::OneMinusSrc1Alpha;
  return factor;
}

std::optional<wgpu::BlendState> gxcore_blend_state(const PipelineConfig& config,
                                                   bool device_has_dual_source) {
  const ShaderConfig& s = config.shader;
  const bool dual = gxcore_dual_source(config, device_has_dual_source);
  // Dual-source alone is enough to need a blend state, even with both blend flags off.
  if (!s.blend_enable && !s.blend_subtract && !dual) return std::nullopt;
  wgpu::BlendState blend{};
  // Subtraction wins over blend_enable and ignores the recorded factors. The result is target
  // minus source: 0.75 in the target and 0.25 drawn leave 0.5.
  if (s.blend_subtract) {
    blend.color = {wgpu::BlendOperation::ReverseSubtract, BlendFactor::One, BlendFactor::One};
  } else {
    blend.color = {wgpu::BlendOperation::Add, gxcore_blend_factor(s.blend_src, false, dual),
                   gxcore_blend_factor(s.blend_dst, true, dual)};
  }
  blend.alpha = blend.color;
  // Zero times the source plus one times the target keeps the glow buffer's alpha.
  if (config.glow_variant == 1)
    blend.alpha = {wgpu::BlendOperation::Add, BlendFactor::Zero, BlendFactor::One};
  return blend;
}

wgpu::CullMode gxcore_cull_mode(const PipelineConfig& config, bool no_cull_setting) {
  if (no_cull_setting) return wgpu::CullMode::None;
  switch (config.shader.cull_mode) {
    case 1:
      return wgpu::CullMode::Back;
    case 2:
      return wgpu::CullMode::Front;
    default:
      return wgpu::CullMode::None;
  }
}

bool gxcore_cull_drops_all(const PipelineConfig& config) { return config.shader.cull_mode == 3; }

bool gxcore_no_cull() {
  static const bool set = std::getenv("DOL_GXCORE_NOCULL") != nullptr;
  return set;
}

std::vector<wgpu::VertexAttribute> gxcore_vertex_attributes(const ShaderConfig& config) {
  using VF = wgpu::VertexFormat;
  // These four and the eight coordinate pairs are declared for every configuration; the later ones
  // depend on it.
  std::vector<wgpu::VertexAttribute> out = {
      {.format = VF::Float32x3, .offset = 0, .shaderLocation = 0},
      {.format = VF::Uint32, .offset = 12, .shaderLocation = 1},
      {.format = VF::Float32x4, .offset = 16, .shaderLocation = 2},
      {.format = VF::Float32x4, .offset = 32, .shaderLocation = 3},
  };
  for (uint32_t i = 0; i < 8; ++i) {
    // The last pair, i = 7, sits at offset 104 and location 11 and ends at 112, where the normal
    // begins.
    out.push_back({.format = VF::Float32x2, .offset = 48 + 8 * i, .shaderLocation = 4 + i});
  }
  bool sources[5] = {};
  bool emboss = false;
  // Bounds the read of `texgens` whatever count the record holds.
  const uint32_t generators = std::min<uint32_t>(config.num_texgens, 8);
  for (uint32_t i = 0; i < generators; ++i) {
    const TexGenConfig& gen = config.texgens[i];
    if (gen.type == 1) emboss = true;
    if (gen.type == 0 && gen.source < 5) sources[gen.source] = true;
  }
  // An optional attribute needs both the vertex data and a reader in the shader. These conditions
  // must agree with the generated vertex stage, since a declared input without an attribute fails
  // pipeline creation.
  if (config.vtx_normal && (config.lighting_on || sources[1] || emboss)) {
    out.push_back({.format = VF::Float32x3, .offset = 112, .shaderLocation = 12});
  }
  if (config.vtx_texmtx) out.push_back({.format = VF::Uint32x2, .offset = 124, .shaderLocation = 13});
  if (config.vtx_binormal && (sources[4] || emboss)) {
    out.push_back({.format = VF::Float32x3, .offset = 132, .shaderLocation = 14});
  }
  // Ends at byte 156, the vertex stride. With all optional attributes the total is 16, WebGPU's
  // default limit.
  if (config.vtx_tangent && (sources[3] || emboss)) {
    out.push_back({.format = VF::Float32x3, .offset = 144, .shaderLocation = 15});
  }
  return out;
}

}  // namespace vantor::gfx::gxcore
