// Bind-group and sampler caches. Inserts come from the recording thread,
// lookups and pruning from the render worker, so both maps sit under mutexes.
#include "gfx/frame/bind_groups.h"

#include "gfx/frame/frame.h"
#include "gfx/gpu.h"
#include "platform/log_line.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdio>
#include <vector>

namespace vantor::gfx {

namespace {

// Keeps bind groups and samplers under hashes of their descriptors, so equal descriptors share one
// GPU object. Recording calls cached_bind_group and passes on only the id; the worker later trades
// that id for the group through lookup_bind_group. Each use while recording renews the entry's
// frame number, and prune_bind_groups drops entries left unused. A second map can hold the groups
// of one moment, so their ids still resolve after the cache has been cleared or pruned. The two
// mutexes are never held together here.
std::mutex g_bind_group_mutex;
BindGroupCache g_cache;                                // under g_bind_group_mutex
std::unordered_map<uint64_t, wgpu::BindGroup> g_held;  // under g_bind_group_mutex
bool g_not_found_reported = false;                     // under g_bind_group_mutex
std::mutex g_sampler_mutex;
std::unordered_map<uint64_t, wgpu::Sampler> g_samplers;  // under g_sampler_mutex

uint64_t handle(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// Layout and entry count are hashed into the seed, so equal entries under different layouts get
// different ids. Objects count by handle address and entries by position: the same bindings listed
// in another order make another id.
uint64_t bind_group_id(const wgpu::BindGroupDescriptor& desc) {
  const uint64_t head[2] = {handle(desc.layout.Get()), uint64_t(desc.entryCount)};
  const uint64_t seed = XXH3_64bits(head, sizeof(head));
  std::vector<BindGroupEntryKey> keys(desc.entryCount);
  for (size_t i = 0; i < desc.entryCount; ++i) {
    const wgpu::BindGroupEntry& e = desc.entries[i];
    keys[i] = {handle(e.nextInChain),
               e.binding,
               0,
               handle(e.buffer.Get()),
               e.offset,
               e.size,
               handle(e.sampler.Get()),
               handle(e.textureView.Get())};
  }
  return XXH3_64bits_withSeed(keys.data(), keys.size() * sizeof(BindGroupEntryKey), seed);
}

// Covers the sampling state but not the label, so descriptors that differ only in label share a
// sampler.
uint64_t sampler_key(const wgpu::SamplerDescriptor& desc) {
  const SamplerKey key{uint32_t(desc.addressModeU),
                       uint32_t(desc.addressModeV),
                       uint32_t(desc.addressModeW),
                       uint32_t(desc.magFilter),
                       uint32_t(desc.minFilter),
                       uint32_t(desc.mipmapFilter),
                       desc.lodMinClamp,
                       desc.lodMaxClamp,
                       uint32_t(desc.compare),
                       desc.maxAnisotropy,
                       0};
  return XXH3_64bits(&key, sizeof(key));
}

bool BindGroupCache::touch(uint64_t id, uint32_t frame) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  it->second.last_use = frame;
  return true;
}

void BindGroupCache::insert(uint64_t id, wgpu::BindGroup group, uint32_t frame) {
  entries_[id] = Entry{std::move(group), frame};
}

wgpu::BindGroup BindGroupCache::find(uint64_t id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? wgpu::BindGroup{} : it->second.group;
}

void BindGroupCache::prune(uint32_t frame) {
  // The sweep walks the whole map, so it runs only on frames divisible by 16.
  if (entries_.empty() || frame % 16 != 0) return;
  // An entry last used in frame 100 stays at frame 128 (28 frames old) and goes at 144 (44 frames
  // old).
  std::erase_if(entries_, [&](const auto& item) { return frame - item.second.last_use >= 33; });
}

// Lets a caller keep the lock across several steps, as clear_bind_group_cache needs.
std::mutex& bind_group_mutex() { return g_bind_group_mutex; }

uint64_t cached_bind_group(const wgpu::BindGroupDescriptor& desc) {
  const uint64_t id = bind_group_id(desc);
  // Held from the lookup to the insert, so two threads with the same descriptor cannot both create
  // the group.
  std::lock_guard lock(g_bind_group_mutex);
  if (g_cache.touch(id, current_frame())) return id;
  g_cache.insert(id, gpu::device().CreateBindGroup(&desc), current_frame());
  return id;
}

wgpu::BindGroup lookup_bind_group(uint64_t id) {
  std::lock_guard lock(g_bind_group_mutex);
  if (wgpu::BindGroup group = g_cache.find(id)) return group;
  // The live cache is asked first; the held map answers for ids it has since dropped.
  if (auto it = g_held.find(id); it != g_held.end()) return it->second;
  // Reported once per process, as the flag is not reset; each miss still returns a null group.
  if (!g_not_found_reported) {
    g_not_found_reported = true;
    log_topic("gfx", "bind group %llx not found", static_cast<unsigned long long>(id));
  }
  return {};
}

wgpu::Sampler cached_sampler(const wgpu::SamplerDescriptor& desc) {
  const uint64_t key = sampler_key(desc);
  std::lock_guard lock(g_sampler_mutex);
  // A single lookup either finds the sampler or makes an empty slot to fill. Samplers are not
  // pruned and stay until clear_sampler_cache.
  auto [it, inserted] = g_samplers.try_emplace(key);
  if (inserted) it->second = gpu::device().CreateSampler(&desc);
  return it->second;
}

// Takes no lock: the caller must already hold bind_group_mutex().
void clear_bind_group_cache() { g_cache.clear(); }

// Takes the lock itself, so calling it with bind_group_mutex() held would deadlock.
void clear_bind_group_cache_locked() {
  std::lock_guard lock(g_bind_group_mutex);
  g_cache.clear();
}

void prune_bind_groups(uint32_t frame) {
  std::lock_guard lock(g_bind_group_mutex);
  g_cache.prune(frame);
}

void hold_bind_groups() {
  std::lock_guard lock(g_bind_group_mutex);
  // Each hold replaces the one before. The copied handles keep their groups alive independently of
  // the cache.
  g_held.clear();
  g_cache.for_each([](uint64_t id, const wgpu::BindGroup& group) { g_held.emplace(id, group); });
}

void release_held_bind_groups() {
  std::lock_guard lock(g_bind_group_mutex);
  g_held.clear();
}

void clear_sampler_cache() {
  std::lock_guard lock(g_sampler_mutex);
  g_samplers.clear();
}

}  // namespace vantor::gfx
