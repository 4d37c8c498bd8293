// Texture bind group layouts by mask, created once under the layout mutex.
#include "gxcore/pipeline/layouts.h"

#include <array>
#include <mutex>
#include <vector>

namespace vantor::gfx::gxcore {

namespace {

// Written and read by the pipeline-building threads under g_layout_mutex.
std::mutex g_layout_mutex;
// Indexed by the mask itself, so a uint8_t cannot run past the end. Slot 0 stays empty because a
// zero mask becomes 1 before the lookup.
std::array<wgpu::BindGroupLayout, 256> g_texture_layouts;
// Holding a reference keeps the device alive, so the pointer comparison cannot match a new device
// placed at a freed address.
wgpu::Device g_layout_device;

}  // namespace

wgpu::BindGroupLayout gxcore_texture_layout(const wgpu::Device& device, uint8_t mask) {
  if (mask == 0) mask = 1;
  std::lock_guard lock(g_layout_mutex);
  // Layouts of another device cannot be used with this one.
  if (g_layout_device.Get() != device.Get()) {
    g_texture_layouts = {};
    g_layout_device = device;
  }
  wgpu::BindGroupLayout& slot = g_texture_layouts[mask];
  if (slot) return slot;
  std::vector<wgpu::BindGroupLayoutEntry> entries;
  for (uint32_t m = 0; m < 8; ++m) {
    if (!(mask & (1u << m))) continue;
    wgpu::BindGroupLayoutEntry texture{};
    // Bindings follow the map number and are not packed: mask 0b101 gives 0, 1 for map 0 and 4, 5
    // for map 2, so a map keeps its bindings whichever others are present.
    texture.binding = 2 * m;
    texture.visibility = wgpu::ShaderStage::Fragment;
    texture.texture.sampleType = wgpu::TextureSampleType::Float;
    texture.texture.viewDimension = wgpu::TextureViewDimension::e2D;
    entries.push_back(texture);
    wgpu::BindGroupLayoutEntry sampler{};
    sampler.binding = 2 * m + 1;
    sampler.visibility = wgpu::ShaderStage::Fragment;
    sampler.sampler.type = wgpu::SamplerBindingType::Filtering;
    entries.push_back(sampler);
  }
  wgpu::BindGroupLayoutDescriptor desc{};
  desc.label = "GXCore Texture Bind Group Layout";
  desc.entryCount = entries.size();
  desc.entries = entries.data();
  // The descriptor only points into `entries`, so the vector must live until this call returns.
  slot = device.CreateBindGroupLayout(&desc);
  return slot;
}

void reset_gxcore_layouts() {
  std::lock_guard lock(g_layout_mutex);
  g_texture_layouts = {};
  // With the device forgotten too, the next request takes the new-device path above.
  g_layout_device = nullptr;
}

uint32_t gxcore_texture_layout_count() {
  std::lock_guard lock(g_layout_mutex);
  uint32_t count = 0;
  for (const auto& layout : g_texture_layouts) count += layout ? 1 : 0;
  return count;
}

}  // namespace vantor::gfx::gxcore
