// The glow list: the textures whose draws glow, registered by the renderer
// API, and the test whether a draw's texture is one of them. An entry with
// hash 0 matches any content of its size and format; a non-zero hash is the
// texture's block hash. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vantor::gfx::gxcore {

struct GlowTextureEntry {
  uint32_t format;
  uint32_t width;
  uint32_t height;
  uint32_t zero;
  uint64_t hash;  // 0: any content
};
static_assert(sizeof(GlowTextureEntry) == 24);

// Appends unless an equal entry is there.
void gxcore_add_glow_texture(uint32_t format, uint32_t width, uint32_t height, uint64_t hash);
std::span<const GlowTextureEntry> gxcore_glow_textures();
void gxcore_clear_glow_textures();  // tests

// While the texture's palette changed less than 9 frames ago, an entry of
// hash 0 matches too (a palette animation lights the texture); otherwise
// only a hash equal to the texture's block hash does.
bool gxcore_texture_glows(uint32_t address, uint32_t format, uint32_t width, uint32_t height,
                          const uint8_t* data, uint32_t readable, const uint8_t* palette,
                          uint32_t palette_entries, uint32_t palette_readable, uint32_t frame);

}  // namespace vantor::gfx::gxcore
