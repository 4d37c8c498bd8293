// Sampler descriptions of texture maps, the cache reset's copy count and the
// spell-rim switch's environment pin.
#include "gxcore/copies/copy_registry.h"
#include "gxcore/textures/cache_reset.h"
#include "gxcore/textures/sampler.h"
#include "gxcore/textures/texture_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace vantor::gfx::gxcore;

// All three filters are linear, since WebGPU allows anisotropy above 1 only then. Tests change one
// field at a time from here.
SamplerState linear_state(uint8_t anisotropy) {
  SamplerState s{};
  s.set = 1;
  s.mag_linear = 1;
  s.min_linear = 1;
  s.mipmap_filter = 1;
  s.anisotropy = anisotropy;
  s.lod_max = 4.0f;
  return s;
}

TEST(GxCoreSampler, WrapFiltersAndAnisotropy) {
  SamplerState s = linear_state(4);
  s.wrap_s = 1;
  s.wrap_t = 2;
  wgpu::SamplerDescriptor d = gxcore_sampler_descriptor(s, 16);
  EXPECT_EQ(d.addressModeU, wgpu::AddressMode::Repeat);
  EXPECT_EQ(d.addressModeV, wgpu::AddressMode::MirrorRepeat);
  EXPECT_EQ(d.addressModeW, wgpu::AddressMode::Repeat);
  EXPECT_EQ(d.magFilter, wgpu::FilterMode::Linear);
  EXPECT_EQ(d.mipmapFilter, wgpu::MipmapFilterMode::Linear);
  EXPECT_EQ(d.lodMaxClamp, 4.0f);
  // The smaller of the texture's 4 and the setting's 16.
  EXPECT_EQ(d.maxAnisotropy, 4);

  struct Case {
    uint8_t state;
    uint16_t setting;
    uint16_t expected;
  };
  // The result is the smaller of state and setting, but at least 1: {4, 2} gives 2, and a setting
  // of 0 still gives 1, the lowest value WebGPU accepts.
  for (const Case c : {Case{4, 2, 2}, Case{1, 16, 1}, Case{4, 1, 1}, Case{16, 0, 1}}) {
    EXPECT_EQ(gxcore_sampler_descriptor(linear_state(c.state), c.setting).maxAnisotropy, c.expected)
        << int(c.state) << " " << c.setting;
  }
  // Wrap 3 is clamp; nearest filters never go anisotropic (WebGPU refuses it).
  s = linear_state(4);
  s.wrap_s = 3;
  // One nearest filter is enough to drop anisotropy from 4 to 1, although magnification and
  // minification stay linear.
  s.mipmap_filter = 2;
  d = gxcore_sampler_descriptor(s, 16);
  EXPECT_EQ(d.addressModeU, wgpu::AddressMode::ClampToEdge);
  EXPECT_EQ(d.mipmapFilter, wgpu::MipmapFilterMode::Nearest);
  EXPECT_EQ(d.maxAnisotropy, 1);
}

TEST(GxCoreSampler, MipmappedTexturesSampleAllLevels) {
  SamplerState s{};
  s.mag_linear = 1;
  s.anisotropy = 2;
  // With several levels the state is widened: LOD 0 to 5, linear minification and anisotropy
  // raised from 2 to 16, which the descriptor then cuts to the setting of 8. A single level leaves
  // anisotropy at 2.
  const SamplerState m = gxcore_sampler_for_mips(s, 5);
  EXPECT_EQ(m.lod_min, 0.0f);
  EXPECT_EQ(m.lod_max, 5.0f);
  EXPECT_EQ(m.min_linear, 1);
  EXPECT_EQ(m.anisotropy, 16);
  EXPECT_EQ(gxcore_sampler_descriptor(m, 8).maxAnisotropy, 8);
  EXPECT_EQ(gxcore_sampler_for_mips(s, 1).anisotropy, 2);
}

int g_registry_resets = 0;

TEST(GxCoreReset, BumpsTheCopyCountAndResetsTheCopyRegistry) {
  gxcore_set_copy_registry_reset([] { ++g_registry_resets; });
  // The count is shared by the whole process, so only its change is checked.
  const uint32_t before = gxcore_copy_count();
  gxcore_reset_caches();
  EXPECT_EQ(gxcore_copy_count(), before + 1);
  EXPECT_EQ(g_registry_resets, 1);
  EXPECT_EQ(gxcore_texture_cache().size(), 0u);
  // Puts the real registry reset back; otherwise later cache resets would only bump this test's
  // counter.
  gxcore_set_copy_registry_reset(gxcore_copy_registry_reset);
}

// A set variable overrides the settings: "0" and "00" force the switch off and "1" forces it on.
// Unset, the settings value passes through.
TEST(GxCoreReset, SpellRimPinnedByTheEnvironment) {
  struct Case {
    const char* value;  // null: unset
    bool settings_on;
    bool expected;
  };
  for (const Case c : {Case{"0", true, false}, Case{"1", false, true}, Case{"", false, true},
                       Case{"00", true, false}, Case{nullptr, true, true}, Case{nullptr, false, false}}) {
    if (c.value)
      setenv("VANTOR_SPELL_RIM", c.value, 1);
    else
      unsetenv("VANTOR_SPELL_RIM");
    // The reload has to follow the environment change, and the setting comes after it to show that
    // it cannot undo a pin.
    gxcore_reload_spell_rim();
    gxcore_renderer_set_spell_rim(c.settings_on);
    EXPECT_EQ(gxcore_renderer_spell_rim(), c.expected) << (c.value ? c.value : "unset");
  }
  // Unset and reloaded so that no pin carries over into later tests.
  unsetenv("VANTOR_SPELL_RIM");
  gxcore_reload_spell_rim();
}

}  // namespace
