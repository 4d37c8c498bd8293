// Bind-group ids, their pruning by age, and sampler keys.
#include "gfx/frame/bind_groups.h"

#include <gtest/gtest.h>

namespace vantor::gfx {
namespace {

// The descriptor only points at the entries and the label, so both must outlive its use. The
// layout stays unset.
wgpu::BindGroupDescriptor descriptor(wgpu::BindGroupEntry* entries, size_t count, const char* label) {
  wgpu::BindGroupDescriptor desc{};
  desc.label = label;
  desc.entryCount = count;
  desc.entries = entries;
  return desc;
}

TEST(BindGroups, IdsFollowTheEntriesAndIgnoreTheLabel) {
  wgpu::BindGroupEntry a[2]{};
  a[0].binding = 0;
  a[0].offset = 256;
  a[0].size = 64;
  a[1].binding = 1;
  wgpu::BindGroupEntry b[2]{};
  b[0] = a[0];
  b[1] = a[1];
  const uint64_t id = bind_group_id(descriptor(a, 2, "first"));
  EXPECT_EQ(id, bind_group_id(descriptor(a, 2, "first")));
  // b is a separate array with equal values, so the id must come from the contents of the entries
  // and not from their address.
  EXPECT_EQ(id, bind_group_id(descriptor(b, 2, "another label")));
  b[0].offset = 512;
  EXPECT_NE(id, bind_group_id(descriptor(b, 2, "first")));
  EXPECT_NE(id, bind_group_id(descriptor(a, 1, "first")));
}

// An entry's age is the pruned frame minus the frame of its last use. At frame 143 entry 1 is
// already 43 frames old, yet it stays until the sweep at 144, which is 9 * 16.
TEST(BindGroups, EntriesArePrunedEvery16FramesOnce33FramesOld) {
  BindGroupCache cache;
  cache.insert(1, {}, 100);
  cache.insert(2, {}, 120);
  cache.prune(128);  // 28 and 8 frames old: kept
  EXPECT_TRUE(cache.contains(1));
  cache.prune(143);  // not a multiple of 16: no sweep
  EXPECT_TRUE(cache.contains(1));
  cache.prune(144);  // 44 frames old: dropped; 24: kept
  EXPECT_FALSE(cache.contains(1));
  EXPECT_TRUE(cache.contains(2));
  // Moves the last use of entry 2 from frame 120 to 150. Without this it would be 56 frames old at
  // the sweep of frame 176 and be dropped.
  EXPECT_TRUE(cache.touch(2, 150));
  cache.prune(176);  // 26 frames since the renewed use
  EXPECT_TRUE(cache.contains(2));
  EXPECT_FALSE(cache.touch(1, 176));
}

TEST(BindGroups, AnUnknownIdIsNotFound) { EXPECT_FALSE(lookup_bind_group(0x1234)); }

TEST(BindGroups, SamplerKeysDifferByAnisotropyAndIgnoreTheLabel) {
  wgpu::SamplerDescriptor a{};
  a.label = "one";
  wgpu::SamplerDescriptor b = a;
  b.label = "two";
  EXPECT_EQ(sampler_key(a), sampler_key(b));
  b.maxAnisotropy = 8;
  EXPECT_NE(sampler_key(a), sampler_key(b));
}

}  // namespace
}  // namespace vantor::gfx
