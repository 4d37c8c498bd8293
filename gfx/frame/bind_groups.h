// The bind-group and sampler caches. Draws recorded on the main thread carry
// a 64-bit id made from the bind group's descriptor; the worker turns it back
// into the bind group when it encodes the draw. Bind groups forget by age;
// samplers live until shutdown.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace vantor::gfx {

// One descriptor entry as the id hashes it: no padding, every byte defined.
struct BindGroupEntryKey {
  uint64_t chain;
  uint32_t binding;
  uint32_t zero;
  uint64_t buffer;
  uint64_t offset;
  uint64_t size;
  uint64_t sampler;
  uint64_t view;
};
static_assert(sizeof(BindGroupEntryKey) == 56);
static_assert(offsetof(BindGroupEntryKey, buffer) == 16);
static_assert(offsetof(BindGroupEntryKey, view) == 48);

// The sampler key: address modes through maximum anisotropy.
struct SamplerKey {
  uint32_t address_u, address_v, address_w;
  uint32_t mag_filter, min_filter, mipmap_filter;
  float lod_min, lod_max;
  uint32_t compare;
  uint16_t max_anisotropy;
  uint16_t zero;
};
static_assert(sizeof(SamplerKey) == 40);
static_assert(offsetof(SamplerKey, max_anisotropy) == 36);

// A pure function of the layout and entries; the label plays no part.
uint64_t bind_group_id(const wgpu::BindGroupDescriptor& desc);
uint64_t sampler_key(const wgpu::SamplerDescriptor& desc);

// Entries are stamped with the renderer frame they were last used in.
class BindGroupCache {
 public:
  // True when the id was cached (its stamp is renewed).
  bool touch(uint64_t id, uint32_t frame);
  void insert(uint64_t id, wgpu::BindGroup group, uint32_t frame);
  wgpu::BindGroup find(uint64_t id) const;
  // Every 16th frame, drops entries unused for 33 frames or more.
  void prune(uint32_t frame);
  void clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  bool contains(uint64_t id) const { return entries_.contains(id); }
  template <typename F>
  void for_each(F&& f) const {
    for (const auto& [id, entry] : entries_) f(id, entry.group);
  }

 private:
  struct Entry {
    wgpu::BindGroup group;
    uint32_t last_use = 0;
  };
  std::unordered_map<uint64_t, Entry> entries_;
};

// The process-wide caches. The bind-group mutex guards the cache and the
// held copy (main thread inserts, worker looks up and prunes).
std::mutex& bind_group_mutex();
uint64_t cached_bind_group(const wgpu::BindGroupDescriptor& desc);
wgpu::BindGroup lookup_bind_group(uint64_t id);
wgpu::Sampler cached_sampler(const wgpu::SamplerDescriptor& desc);
// The caller holds the bind-group mutex.
void clear_bind_group_cache();
// Takes the mutex itself.
void clear_bind_group_cache_locked();
void prune_bind_groups(uint32_t frame);
// Photo mode's copy that keeps a frozen frame's bind groups alive.
void hold_bind_groups();
void release_held_bind_groups();
void clear_sampler_cache();

}  // namespace vantor::gfx
