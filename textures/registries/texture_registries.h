// Two small registries the renderer asks before it makes a texture itself:
// replacement textures for the GX layer's textures (nothing registers any,
// so every lookup misses) and run-time texture providers by URI scheme for
// the UI's texture loads (none registered either). Any thread.
#pragma once

#include "gfx/frame/texture_ref.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A texture by its content: the GX layer's key for a replacement.
struct TextureReplacementKey {
  uint64_t content_hash = 0;  // XXH64, seed 0, of the texture's bytes
  uint64_t palette_hash = 0;  // of the palette entries used; 0 without
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  uint32_t paletted = 0;  // formats 8, 9 and 10
};
static_assert(sizeof(TextureReplacementKey) == 32);
static_assert(offsetof(TextureReplacementKey, width) == 16);
static_assert(offsetof(TextureReplacementKey, paletted) == 28);

// A replacement texture, drawn in place of the game's; the registry holds
// none.
struct TextureReplacement {
  vantor::gfx::SharedTexture texture;
};

std::optional<TextureReplacement> texture_replacement_find(const TextureReplacementKey& key);
std::optional<TextureReplacement> texture_replacement_find_with_tlut(const TextureReplacementKey& key);
// The GX layer's reload request, filled by the layer at start-up.
void texture_registry_set_reload_hook(void (*reload)());
// Empties the registry and asks the GX layer to make its textures again.
void texture_registry_clear();
void texture_registry_shutdown();

struct RuntimeTexture {
  uint32_t width = 0;
  uint32_t height = 0;
  const uint8_t* pixels = nullptr;
  uint64_t byte_count = 0;
  bool premultiplied = false;
};
using TextureProvider = std::function<std::optional<RuntimeTexture>(std::string_view source)>;

// The provider of the source's scheme (the text before the first "://"),
// called on the caller's thread; no value without one.
std::optional<RuntimeTexture> texture_provider_lookup(std::string_view source);
void texture_provider_register(const std::string& scheme, TextureProvider provider);
void texture_provider_unregister(const std::string& scheme);
