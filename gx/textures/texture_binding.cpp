// Samplers, texture bind groups and the GX layer's shared GPU objects (see
// texture_binding.h).
#include "gx/textures/texture_binding.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "gfx/frame/frame.h"
#include "gfx/gpu.h"
#include "gfx/log.h"
#include "gx/textures/texture_cache.h"

namespace vantor::gx {

namespace {

// Turns the mode register bits of a texture binding into a sampler description, and packs the
// views and samplers of the maps into one bind group for a draw. Start-up fills one shared struct
// with the layouts and the placeholder texture, sampler and group, and the per-draw functions read
// it, so it has to run before the first bind group is built. Samplers and groups for draws are
// obtained through the layer call table, while the shared objects are created directly on the
// device.
constexpr LogModule kLog{"vantor::gx"};
// A map takes two neighbouring bindings, its view at 2 * map and its sampler at 2 * map + 1, so
// map 3 has 6 and 7. The layout, the empty group and the draw groups must all keep this order.
constexpr uint32_t kEntries = 2 * kTexMapCount;
constexpr float kNoLodLimit = 1000.0f;

// Written by gx_initialize and gx_shutdown (render worker idle); read by
// the main thread, the pipeline builder and the render worker.
struct GpuObjects {
  wgpu::BindGroupLayout texture_layout;
  wgpu::Sampler default_sampler;
  wgpu::Texture empty_texture;
  wgpu::TextureView empty_view;
  wgpu::BindGroup empty_group;
  wgpu::PipelineLayout pipeline_layout;
  // Kept at 1 or more, since WebGPU rejects a sampler with an anisotropy of 0.
  uint16_t max_anisotropy = 1;
};
GpuObjects objects;

// The minification filter's code: 0 nearest, 1 linear, 2-5 with mipmaps
// (nearest or linear texels, nearest or linear level).
constexpr uint32_t kMinCodes[8] = {0, 2, 3, 0, 1, 4, 5, 0};
// Rows without mipmaps leave `mip` undefined; gx_sampler_descriptor puts its own value there
// instead of copying it.
struct MinFilter {
  wgpu::FilterMode min;
  wgpu::MipmapFilterMode mip;
  bool mipmaps;
};
constexpr MinFilter kMinFilters[6] = {
    {wgpu::FilterMode::Nearest, wgpu::MipmapFilterMode::Undefined, false},
    {wgpu::FilterMode::Linear, wgpu::MipmapFilterMode::Undefined, false},
    {wgpu::FilterMode::Nearest, wgpu::MipmapFilterMode::Nearest, true},
    {wgpu::FilterMode::Linear, wgpu::MipmapFilterMode::Nearest, true},
    {wgpu::FilterMode::Nearest, wgpu::MipmapFilterMode::Linear, true},
    {wgpu::FilterMode::Linear, wgpu::MipmapFilterMode::Linear, true},
};

wgpu::AddressMode wrap(uint32_t mode, DrawOrigin origin) {
  switch (mode) {
    case 0:
      return wgpu::AddressMode::ClampToEdge;
    case 1:
      return wgpu::AddressMode::Repeat;
    case 2:
      return wgpu::AddressMode::MirrorRepeat;
    // Callers pass two bits, so only 3 arrives here.
    default:
      if (origin == DrawOrigin::Host) log_fatal(kLog, "invalid wrap mode {}", mode);
      static bool said = false;  // main thread
      if (!said) {
        said = true;
        log_report(kLog, LogLevel::Warning, "invalid wrap mode {}: clamped", mode);
      }
      return wgpu::AddressMode::ClampToEdge;
  }
}

}  // namespace

wgpu::SamplerDescriptor gx_sampler_descriptor(const TextureBinding& binding, DrawOrigin origin) {
  const uint32_t mode0 = binding.mode0;
  // Bits 5-7 index the code table: a mode0 of 0xC0 gives 6, which maps to code 5, linear texels
  // and linear levels. The raw values 3 and 7 fall back to nearest.
  const uint32_t code = kMinCodes[(mode0 >> 5) & 7];
  if (code >= std::size(kMinFilters)) log_fatal(kLog, "invalid filter mode {}", code);
  const MinFilter& min = kMinFilters[code];
  wgpu::SamplerDescriptor desc{};
  desc.label = "Generated Filtering Sampler";
  desc.addressModeU = wrap(mode0 & 3, origin);
  desc.addressModeV = wrap((mode0 >> 2) & 3, origin);
  // The layout binds 2D views only, so the W mode has no effect.
  desc.addressModeW = wgpu::AddressMode::Repeat;
  desc.magFilter = (mode0 & (1u << 4)) != 0 ? wgpu::FilterMode::Linear : wgpu::FilterMode::Nearest;
  desc.minFilter = min.min;
  const uint32_t anisotropy_code = (mode0 >> 19) & 3;
  const uint16_t max = std::max<uint16_t>(objects.max_anisotropy, 1);
  // With a maximum of 16, code 1 gives 8 and code 2 gives 16. With a maximum of 1 the halving
  // would give 0, hence the lower bound.
  const uint16_t anisotropy = anisotropy_code == 1   ? std::max<uint16_t>(max / 2, 1)
                              : anisotropy_code == 2 ? max
                                                     : 1;
  const gfx::TextureRef* texture = binding.texture.get();
  const auto own_filter = texture != nullptr ? static_cast<wgpu::MipmapFilterMode>(texture->mipmap_filter)
                                             : wgpu::MipmapFilterMode{};
  // A nonzero mipmap_filter on the texture overrides the level filter and LOD range from the
  // registers.
  const bool own = texture != nullptr && texture->mipmap_filter != 0;
  // Both clamps at 0 hold sampling to the top level, unless the texture brings its own filter,
  // which opens the whole chain.
  if (!min.mipmaps) {
    desc.mipmapFilter = own ? own_filter : wgpu::MipmapFilterMode::Nearest;
    desc.lodMinClamp = 0.0f;
    desc.lodMaxClamp = own ? kNoLodLimit : 0.0f;
    desc.maxAnisotropy = 1;
    return desc;
  }
  desc.mipmapFilter = min.mip;
  if (own) {
    desc.lodMinClamp = 0.0f;
    desc.lodMaxClamp = kNoLodLimit;
  } else {
    // LOD limits are bytes in sixteenths of a level: a mode1 of 0x2008 gives a minimum of 0.5 and
    // a maximum of 2.0.
    desc.lodMinClamp = static_cast<float>(binding.mode1 & 0xFF) / 16.0f;
    // A minimum above the maximum would make no sampler at all.
    desc.lodMaxClamp = std::max(desc.lodMinClamp, static_cast<float>((binding.mode1 >> 8) & 0xFF) / 16.0f);
  }
  if (texture != nullptr && texture->custom_mips) {
    desc.maxAnisotropy = 1;
  } else {
    desc.maxAnisotropy = anisotropy;
    // WebGPU accepts an anisotropy above 1 only when all three filters are linear, so nearest
    // filters chosen above are replaced.
    if (anisotropy >= 2) {
      desc.minFilter = wgpu::FilterMode::Linear;
      desc.magFilter = wgpu::FilterMode::Linear;
      desc.mipmapFilter = wgpu::MipmapFilterMode::Linear;
    }
  }
  return desc;
}

uint64_t gx_texture_bind_group(const ShaderInfo& info, DrawOrigin origin) {
  // Maps read only by indirect lookups count too: masks 0b001 and 0b100 give 0b101, so maps 0 and
  // 2 get their own textures.
  const uint32_t used = info.sampledTextures | info.indTexMaps;
  if (used == 0) return 0;
  const GxLayerCalls& calls = gx_layer_calls();
  wgpu::BindGroupEntry entries[kEntries]{};
  for (uint32_t map = 0; map < kTexMapCount; ++map) {
    const TextureBinding& binding = gx_state.tex_binds[map];
    wgpu::BindGroupEntry& texture = entries[2 * map];
    wgpu::BindGroupEntry& sampler = entries[2 * map + 1];
    texture.binding = 2 * map;
    sampler.binding = 2 * map + 1;
    // A group must fill every binding of its layout, so unused maps and maps without a texture
    // take the placeholders.
    if ((used & (1u << map)) != 0 && binding.texture != nullptr) {
      texture.textureView = binding.texture->view;
      sampler.sampler = calls.sampler(gx_sampler_descriptor(binding, origin));
    } else {
      texture.textureView = objects.empty_view;
      sampler.sampler = objects.default_sampler;
    }
  }
  wgpu::BindGroupDescriptor desc{};
  desc.label = "GX Texture Bind Group";
  desc.layout = objects.texture_layout;
  desc.entryCount = kEntries;
  // The descriptor points into this function's stack, so the entries are valid only during the
  // call below.
  desc.entries = entries;
  return calls.bind_group(desc);
}

void gx_initialize(const wgpu::Device& device, const wgpu::BindGroupLayout& group0,
                   const wgpu::BindGroupLayout& group1, uint16_t max_anisotropy) {
  // Set before the device check, because gx_sampler_descriptor needs it even without a device.
  objects.max_anisotropy = std::max<uint16_t>(max_anisotropy, 1);
  if (!device) return;  // samplers alone (tests)
  wgpu::BindGroupLayoutEntry layout_entries[kEntries]{};
  for (uint32_t i = 0; i < kEntries; ++i) {
    wgpu::BindGroupLayoutEntry& e = layout_entries[i];
    e.binding = i;
    e.visibility = wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment;
    if (i % 2 == 0) {
      e.texture.sampleType = wgpu::TextureSampleType::Float;
      e.texture.viewDimension = wgpu::TextureViewDimension::e2D;
    } else {
      e.sampler.type = wgpu::SamplerBindingType::Filtering;
    }
  }
  wgpu::BindGroupLayoutDescriptor layout_desc{};
  layout_desc.label = "GX Texture Bind Group Layout";
  layout_desc.entryCount = kEntries;
  layout_desc.entries = layout_entries;
  objects.texture_layout = device.CreateBindGroupLayout(&layout_desc);

  wgpu::SamplerDescriptor sampler_desc{};
  sampler_desc.label = "GX Default Sampler";
  objects.default_sampler = device.CreateSampler(&sampler_desc);

  // Nothing is uploaded: WebGPU zero-initialises textures, so sampling this one gives transparent
  // black.
  wgpu::TextureDescriptor texture_desc{};
  texture_desc.label = "GX Empty Texture";
  texture_desc.usage = wgpu::TextureUsage::TextureBinding;
  texture_desc.size = {1, 1, 1};
  texture_desc.format = wgpu::TextureFormat::RGBA8Unorm;
  objects.empty_texture = device.CreateTexture(&texture_desc);
  objects.empty_view = objects.empty_texture.CreateView();

  wgpu::BindGroupEntry entries[kEntries]{};
  for (uint32_t i = 0; i < kEntries; ++i) {
    entries[i].binding = i;
    if (i % 2 == 0) {
      entries[i].textureView = objects.empty_view;
    } else {
      entries[i].sampler = objects.default_sampler;
    }
  }
  wgpu::BindGroupDescriptor group_desc{};
  group_desc.label = "GX Empty Texture Bind Group";
  group_desc.layout = objects.texture_layout;
  group_desc.entryCount = kEntries;
  group_desc.entries = entries;
  objects.empty_group = device.CreateBindGroup(&group_desc);

  // The position here is the group index shaders use, which puts textures in group 2.
  const wgpu::BindGroupLayout groups[3] = {group0, group1, objects.texture_layout};
  wgpu::PipelineLayoutDescriptor pipeline_desc{};
  pipeline_desc.label = "GX Pipeline Layout";
  pipeline_desc.bindGroupLayoutCount = 3;
  pipeline_desc.bindGroupLayouts = groups;
  objects.pipeline_layout = device.CreatePipelineLayout(&pipeline_desc);
}

void gx_initialize() {
  const gfx::SharedBuffers& shared = gfx::shared_buffers();
  gx_initialize(gpu::device(), shared.static_layout, shared.uniform_layout,
                gpu::graphics_config().texture_anisotropy);
}

void gx_shutdown() {
  objects = GpuObjects{};
  gx_release_textures();
}

const wgpu::PipelineLayout& gx_pipeline_layout() { return objects.pipeline_layout; }

// The pointer refers to the shared struct, so the group behind it is gone after gx_shutdown.
const wgpu::BindGroup* gx_empty_texture_bind_group() {
  return objects.empty_group ? &objects.empty_group : nullptr;
}

}  // namespace vantor::gx
