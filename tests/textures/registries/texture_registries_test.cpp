// The two registries: replacement lookups always miss and clearing asks
// for a reload; providers are found by exact scheme only.
#include "textures/registries/texture_registries.h"

#include <gtest/gtest.h>

namespace {

// Checks the replacement registry through a reload counter and the provider registry through a
// call counter. The reload counter is global so that a hook without captures can reach it.
int g_reloads = 0;

TEST(TextureRegistries, ReplacementLookupsMissAndClearAsksForAReload) {
  EXPECT_FALSE(texture_replacement_find(TextureReplacementKey{.content_hash = 1, .width = 4, .height = 4}));
  EXPECT_FALSE(texture_replacement_find_with_tlut(TextureReplacementKey{.format = 8, .paletted = 1}));
  texture_registry_set_reload_hook([] { ++g_reloads; });
  texture_registry_shutdown();
  EXPECT_EQ(g_reloads, 1);
  // With the hook removed, clearing must still work and leave the count at 1.
  texture_registry_set_reload_hook(nullptr);
  texture_registry_clear();
  EXPECT_EQ(g_reloads, 1);
}

TEST(TextureRegistries, ProvidersByScheme) {
  int calls = 0;
  static const uint8_t pixel[4] = {1, 2, 3, 4};
  texture_provider_register("gen", [&](std::string_view source) -> std::optional<RuntimeTexture> {
    ++calls;
    EXPECT_EQ(source, "gen://portrait");
    return RuntimeTexture{1, 1, pixel, 4, false};
  });
  // No scheme, an empty scheme, a text shorter than the separator, a different case and an
  // unregistered scheme.
  for (const char* source : {"ui/a.png", "://x", "ab", "GEN://portrait", "other://x"}) {
    EXPECT_FALSE(texture_provider_lookup(source)) << source;
  }
  EXPECT_EQ(calls, 0);
  const auto found = texture_provider_lookup("gen://portrait");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->width, 1u);
  EXPECT_EQ(calls, 1);
  // The provider holds a reference to the local calls, so it must be gone before the test returns.
  texture_provider_unregister("gen");
  EXPECT_FALSE(texture_provider_lookup("gen://portrait"));
}

}  // namespace
