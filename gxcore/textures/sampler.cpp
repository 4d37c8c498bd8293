// Sampler descriptions of texture maps (see sampler.h).
#include "gxcore/textures/sampler.h"

#include "gfx/gpu.h"

#include <algorithm>

namespace vantor::gfx::gxcore {

namespace {

// Translates decoded sampler state into a WebGPU description, with wrap values other than 1 and 2
// clamping to the edge. For textures with several mips the state is widened first, and the
// description then limits anisotropy to what the setting and filters permit.
wgpu::AddressMode address_mode(uint8_t wrap) {
  switch (wrap) {
    case 1:
      return wgpu::AddressMode::Repeat;
    case 2:
      return wgpu::AddressMode::MirrorRepeat;
    default:
      return wgpu::AddressMode::ClampToEdge;
  }
}

}  // namespace

wgpu::SamplerDescriptor gxcore_sampler_descriptor(const SamplerState& state, uint16_t max_anisotropy) {
  wgpu::SamplerDescriptor desc{};
  desc.label = "GXCore Sampler";
  desc.addressModeU = address_mode(state.wrap_s);
  desc.addressModeV = address_mode(state.wrap_t);
  desc.addressModeW = wgpu::AddressMode::Repeat;
  desc.magFilter = state.mag_linear ? wgpu::FilterMode::Linear : wgpu::FilterMode::Nearest;
  desc.minFilter = state.min_linear ? wgpu::FilterMode::Linear : wgpu::FilterMode::Nearest;
  desc.mipmapFilter =
      state.mipmap_filter == 1 ? wgpu::MipmapFilterMode::Linear : wgpu::MipmapFilterMode::Nearest;
  desc.lodMinClamp = state.lod_min;
  desc.lodMaxClamp = state.lod_max;
  desc.compare = wgpu::CompareFunction::Undefined;
  uint16_t anisotropy = 1;
  // The smaller value wins: a state of 16 under a setting of 8 gives 8, while either one below 2
  // leaves it at 1.
  if (state.anisotropy >= 2 && max_anisotropy >= 2)
    anisotropy = std::min<uint16_t>(state.anisotropy, max_anisotropy);
  // WebGPU refuses an anisotropic sampler unless all three filters are linear.
  const bool all_linear = desc.magFilter == wgpu::FilterMode::Linear &&
                          desc.minFilter == wgpu::FilterMode::Linear &&
                          desc.mipmapFilter == wgpu::MipmapFilterMode::Linear;
  if (!all_linear) anisotropy = 1;
  desc.maxAnisotropy = anisotropy;
  return desc;
}

wgpu::SamplerDescriptor gxcore_sampler_descriptor(const SamplerState& state) {
  return gxcore_sampler_descriptor(state, vantor::gpu::graphics_config().texture_anisotropy);
}

// The state is taken by value, so the caller's copy keeps its settings; with one mip or none it
// comes back unchanged.
SamplerState gxcore_sampler_for_mips(SamplerState state, uint32_t mip_count) {
  if (mip_count <= 1) return state;
  state.lod_min = 0.0f;
  // The last level is mip_count - 1, so this upper clamp cuts none off.
  state.lod_max = float(mip_count);
  state.min_linear = 1;
  state.mipmap_filter = 1;
  // Nearest magnification is left alone, since the description would drop anisotropy to 1 for it
  // anyway. The 16 is only a request, later capped by the renderer's setting.
  if (state.mag_linear && state.anisotropy <= 16) state.anisotropy = 16;
  return state;
}

}  // namespace vantor::gfx::gxcore
