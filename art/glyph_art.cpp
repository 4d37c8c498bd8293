// The glyph-art generation (see glyph_art.h).
#include "art/glyph_art.h"

#include "sdk/pad/controls/glyphs.h"
#include "textures/texture_settings.h"

namespace {

constexpr uint64_t kHdTexturesMark = 0x9E3779B97F4A7C15ull;

}  // namespace

uint64_t glyph_art_generation() {
  const uint64_t signature = controls_signature();
  return texture_settings().hd_textures ? signature ^ kHdTexturesMark : signature;
}
