// The list of game textures that glow: the front end registers them from the
// settings, the texture cache's glow test reads them. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor {

struct GlowTexture {
  int32_t format;  // GX texture format
  int32_t width;
  int32_t height;
  uint64_t hash;  // 0: any content
};

// Adds the texture unless an equal entry (all four fields) is listed, and
// sets the glow strength of listed textures.
void add_glow_texture(int32_t format, int32_t width, int32_t height, uint64_t hash, float strength);

size_t glow_texture_count();
const GlowTexture* glow_textures();
float glow_listed_strength();
// Empties the list; for tests.
void clear_glow_textures();

}  // namespace vantor
